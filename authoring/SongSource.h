// A song's text sources as a whole: the score, the sound file it names, and
// the image they compile into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"
#include "authoring/SourceError.h"

namespace orvel {

// Reads a whole score or sound file of at most kMaxSoundFileSize bytes
// (see InputFile.h); false with `error` as "PATH: cannot read: REASON".
bool readTextFile(const std::string& path, std::string& text, std::string& error);

// Reads the score at `scorePath` and the sound file its header names into
// `song`. Returns false with every mistake in `errors`. A score or sound
// file that cannot be read is reported with the reason; the sound file's
// against the place in the score that names it. `filesRead`, when given,
// gets the path of each file it reads or tries to read: the score, then the
// sound file once the header names it (so that a tool can refuse to write
// over any of them).
bool readSongSource(const std::string& scorePath, SongWriter& song, SourceErrors& errors,
                    std::vector<std::string>* filesRead = nullptr);
// The same for a score whose text is read already (by a tool that looked at
// the file's kind first), so that the score is read once: also from a pipe.
bool readSongSource(const std::string& scorePath, const std::string& scoreText, SongWriter& song,
                    SourceErrors& errors, std::vector<std::string>* filesRead = nullptr);

// The image of `song`, checked as the tools check every image they write:
// false with errors (a delta beyond 24 bits, a section beyond its limit, an
// image the validation refuses) reported against `sourceName`. `warnings`
// gets what the image holds but the player cannot use (speech texts beyond
// the 63 that controller 4 selects).
bool buildSongImage(const SongWriter& song, const std::string& sourceName,
                    std::vector<uint8_t>& image, SourceErrors& errors,
                    std::vector<std::string>& warnings);

}  // namespace orvel
