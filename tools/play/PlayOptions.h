// orvel-play's command line:
//   orvel-play [--song FILE | --watch FILE] [--from POSITION] [--to POSITION] [--seed N]
//   orvel-play --help | --version
// Without --song it plays the compiled-in song. Without --seed the random
// sources are seeded from the processor's time-stamp counter, as in the
// player; --seed N makes the sound the same as orvel-render --seed N.
// --watch FILE plays FILE and plays each new version of it (and of a
// score's sound file) when it is saved, from where the song has got to.
// --from and --to play a span, positions as SongPosition.h reads them.
#pragma once

#include <cstdint>
#include <string>

#include "sequencer/SongPosition.h"

namespace orvel {

struct PlayOptions {
    std::string songPath;       // empty: the compiled-in song
    bool reproducible = false;  // --seed given
    uint32_t seed = 0;

    bool watch = false;  // --watch: songPath is watched for new versions
    bool hasFrom = false, hasTo = false;
    SongPosition from, to;
};

enum class PlayCommand { Run, Help, Version, BadArguments };

// Fills `options` from the command line. On Help `message` is the help text,
// on Version the version line, on BadArguments a one-line reason.
PlayCommand parsePlayOptions(int argc, char** argv, PlayOptions& options, std::string& message);

}  // namespace orvel
