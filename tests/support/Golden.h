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
    float tolerance;  // absolute, full scale 1.0
};

// Test names show the song's name only.
inline void PrintTo(const GoldenSong& song, std::ostream* os) { *os << song.name; }

// The golden songs with their render lengths and tolerances.
const std::vector<GoldenSong>& goldenSongs();

// Directory of the golden files (the environment variable ORVEL_GOLDEN_DIR,
// else ../shared/golden beside the source tree); empty when it is not present.
std::string goldenDirectory();

bool readFile(const std::string& path, std::vector<uint8_t>& bytes);

// Reads the samples of a 16-bit PCM or 32-bit float WAV file as floats
// (16-bit samples divided by 32768). Returns false with a reason otherwise.
bool readWav(const std::string& path, std::vector<float>& samples, int& channels, int& rate,
             std::string& error);

}  // namespace orvel::testing
