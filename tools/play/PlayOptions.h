// orvel-play's command line:
//   orvel-play [--song FILE] [--seed N]
//   orvel-play --help | --version
// Without --song it plays the compiled-in song. Without --seed the random
// sources are seeded from the processor's time-stamp counter, as in the
// player; --seed N makes the sound the same as orvel-render --seed N.
#pragma once

#include <cstdint>
#include <string>

namespace orvel {

struct PlayOptions {
    std::string songPath;       // empty: the compiled-in song
    bool reproducible = false;  // --seed given
    uint32_t seed = 0;
};

enum class PlayCommand { Run, Help, Version, BadArguments };

// Fills `options` from the command line. On Help `message` is the help text,
// on Version the version line, on BadArguments a one-line reason.
PlayCommand parsePlayOptions(int argc, char** argv, PlayOptions& options, std::string& message);

}  // namespace orvel
