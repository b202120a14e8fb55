// A song's text sources as a whole: the score, the sound file it names, and
// the image they compile into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"
#include "authoring/SourceError.h"

namespace orvel {

// Largest text file the tools read (a score of a whole piece is far smaller).
constexpr size_t kMaxSourceFileSize = 64u << 20;

// Reads a whole file; false with `error` saying why.
bool readTextFile(const std::string& path, std::string& text, std::string& error);

// Reads the score at `scorePath` and the sound file its header names into
// `song`. Returns false with every mistake in `errors`. `filesRead`, when
// given, gets the path of each file it reads or tries to read: the score,
// then the sound file once the header names it (so that a tool can refuse
// to write over any of them).
bool readSongSource(const std::string& scorePath, SongWriter& song, SourceErrors& errors,
                    std::vector<std::string>* filesRead = nullptr);

// The image of `song`, checked as the tools check every image they write:
// false with errors (a delta beyond 24 bits, a section beyond its limit, an
// image the validation refuses) reported against `sourceName`. `warnings`
// gets what the image holds but the player cannot use (speech texts beyond
// the 63 that controller 4 selects).
bool buildSongImage(const SongWriter& song, const std::string& sourceName,
                    std::vector<uint8_t>& image, SourceErrors& errors,
                    std::vector<std::string>& warnings);

// True when `bytes` look like a text source rather than a song image: an
// image starts with a small little-endian time division, a score with text.
bool looksLikeTextSource(const std::vector<uint8_t>& bytes);

}  // namespace orvel
