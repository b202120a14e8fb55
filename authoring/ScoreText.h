// The score: a song's events as text, the file that `orvel-song compile`
// reads. It names its sound file and lays out tempo and the notes,
// programs, controllers and bends of the 16 channels in time.
#pragma once

#include <string>

#include "authoring/SongWriter.h"
#include "authoring/SourceError.h"

namespace orvel {

struct ScoreSource {
    std::string soundsPath;  // as written in the score, relative to the score's folder
};

// Reads the score at `path` (its text is `text`) into the time division,
// song length, tempo and channel events of `song`; program names resolve
// against song.patches (read from the sound file first, whose path comes
// from scanScoreHeader). Returns false with every mistake in `errors`.
bool readScore(const std::string& path, const std::string& text, SongWriter& song,
               SourceErrors& errors);

// Finds the sound file named by the score's header without reading the rest.
bool scanScoreHeader(const std::string& path, const std::string& text, ScoreSource& header,
                     SourceErrors& errors);

// The score of `song`, naming `soundsPath`: readScore of the result gives
// back the same time division, song length, tempo and events, in the same
// order within each tick.
std::string writeScore(const SongWriter& song, const std::string& soundsPath);

}  // namespace orvel
