// The renderer's WAV output, stereo at 44100 Hz (or the rate asked for):
//   pcm16: RIFF, a 16-byte `fmt ` chunk (format tag 1), `data`: 44 bytes of
//          header before the 16-bit samples;
//   float: RIFF, an 18-byte `fmt ` chunk (format tag 3, extension size 0), a
//          `fact` chunk holding the number of stereo frames, `data`: 58 bytes
//          of header before the 32-bit float samples.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/EngineMath.h"

namespace orvel {

enum class SampleFormat { Pcm16, Float };

constexpr uint32_t kWavRate = 44100;

// Bytes of one stereo frame in the format.
constexpr uint32_t wavFrameBytes(SampleFormat f) { return f == SampleFormat::Pcm16 ? 4u : 8u; }

// Bytes before the samples: RIFF header, fmt chunk, the float format's fact
// chunk, and the data chunk's tag and size.
constexpr size_t wavHeaderSize(SampleFormat f) {
    return f == SampleFormat::Pcm16 ? 12 + (8 + 16) + 8 : 12 + (8 + 18) + (8 + 4) + 8;
}

// Most stereo frames whose file sizes still fit the header's 32-bit fields:
// the RIFF size counts everything after its own 8 bytes.
constexpr uint64_t wavMaxFrames(SampleFormat f) {
    return (0xFFFFFFFFull - (wavHeaderSize(f) - 8)) / wavFrameBytes(f);
}

// The header of a file holding `frames` stereo frames (frames <= wavMaxFrames)
// at `rate` Hz, wavHeaderSize(format) bytes.
std::vector<uint8_t> wavHeader(SampleFormat format, uint64_t frames, uint32_t rate = kWavRate);

// One sample as the audio output converts it: x 32768, rounded to nearest
// even, clamped to +-32600. NaN gives 0.
inline int16_t pcm16Sample(float x) {
    if (std::isnan(x)) return 0;
    // Far beyond full scale the scaled value leaves the integer range, where
    // the conversion gives INT32_MIN whatever the sign: clamp by sign instead.
    if (x >= 65536.0f) return 32600;
    if (x <= -65536.0f) return -32600;
    int32_t v = roundToInt32(x * 32768.0f);
    if (v > 32600) v = 32600;
    if (v < -32600) v = -32600;
    return static_cast<int16_t>(v);
}

// Appends `count` floats (interleaved samples) to `out` in the format, little-endian.
void appendSamples(SampleFormat format, const float* samples, size_t count, std::vector<uint8_t>& out);

}  // namespace orvel
