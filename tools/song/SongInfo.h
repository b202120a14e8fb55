// What `orvel-song info` prints about a song: its size, time division,
// length (stored, and the last event's tick and time under the tempo map),
// the tempo events, per channel the counts of notes, program changes, bends
// and controller values, the programs with their names, entries and
// polyphony, the global block and the speech texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"

namespace orvel {

// `song` is the parsed, validated `image` read from `songPath`.
void printSongInfo(std::FILE* out, const std::string& songPath, const SongWriter& song,
                   const std::vector<uint8_t>& image);

}  // namespace orvel
