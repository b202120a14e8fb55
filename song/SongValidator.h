// Checks a song image from outside the program before anything reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvel {

// Largest time division whose tickScale (timeDivision x 10000) fits 32 bits.
constexpr int32_t kMaxTimeDivision = 429496;
constexpr int32_t kMinGlobalBlock = 22;  // the engine reads the first 22 bytes (kGlobalParamCount)

// Returns true when the `size` bytes at `data` form a song that the parser,
// the sequencer and the engine read only inside the image: every section and
// track lies inside the file and the file ends with the speech block, the time
// division is 1..429496, the global block holds 22..16384 bytes with each of
// its first 22 bytes at most 128, every patch record lies inside the bank with
// parameter bytes 0..83 at most 128, every program change selects an existing
// program, and a used speech block holds its offset table and every text with
// its ending zero byte. Otherwise returns false with `error` naming the
// section, the fault and its byte offset.
//
// The rule the validator is held to: no song it accepts renders a NaN or an
// infinity. A value that it lets through and that makes the engine render
// one is a fault of the validator, to be closed by a check here.
bool validateSong(const uint8_t* data, size_t size, std::string& error);

}  // namespace orvel
