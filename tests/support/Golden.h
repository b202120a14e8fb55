// Access to the golden songs: their images, float renders and step traces.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace orvel::testing {

struct GoldenSong {
    const char* name;
    double seconds;
};

// Test names show the song's name only.
inline void PrintTo(const GoldenSong& song, std::ostream* os) { *os << song.name; }

// The golden songs with their render lengths.
const std::vector<GoldenSong>& goldenSongs();

// Where the golden files are looked for: the environment variable
// ORVEL_GOLDEN_DIR when set, else ../shared/golden beside the source tree.
std::string goldenSearchPath();

// goldenSearchPath() when the golden files are there; empty otherwise.
std::string goldenDirectory();

// True when the environment variable CI is "true": there the golden files
// must be present, and a missing folder is a failure instead of a skip.
bool goldenFilesRequired();

// What to say when the golden folder is missing: where it was looked for and
// how to point elsewhere.
std::string missingGoldenMessage();

// For GoogleTest bodies and SetUp: sets dir to the golden directory, or ends
// the test when the files are missing, with a failure where they are
// required and a skip elsewhere, both saying where they were looked for.
#define ORVEL_GOLDEN_DIRECTORY_OR_END(dir)                                                  \
    do {                                                                                    \
        dir = ::orvel::testing::goldenDirectory();                                          \
        if (dir.empty()) {                                                                  \
            if (::orvel::testing::goldenFilesRequired())                                    \
                FAIL() << ::orvel::testing::missingGoldenMessage();                         \
            GTEST_SKIP() << ::orvel::testing::missingGoldenMessage();                       \
        }                                                                                   \
    } while (false)

// Compares a render with its golden render bit for bit: NaN, and -0.0
// against 0.0, count as differences. Returns an empty string when every
// value has the same bits; otherwise a report of the length mismatch, or of
// the first differing value (sample index, time, left or right, both values
// with their bits), how many values differ, the largest difference and the
// signal-to-error ratio. Interleaved stereo at the given sample rate; the
// report calls the two sides by the names given.
std::string compareRenderBits(const std::vector<float>& ours, const std::vector<float>& golden,
                              int rate, const char* oursName = "ours",
                              const char* goldenName = "golden");

bool readFile(const std::string& path, std::vector<uint8_t>& bytes);

// Reads the samples of a 16-bit PCM or 32-bit float WAV file as floats
// (16-bit samples divided by 32768). Returns false with a reason otherwise.
bool readWav(const std::string& path, std::vector<float>& samples, int& channels, int& rate,
             std::string& error);

}  // namespace orvel::testing
