// The renderer's WAV output: a 44-byte header (RIFF, a 16-byte `fmt ` chunk,
// `data`) and the samples as 16-bit PCM or 32-bit float, 44100 Hz stereo.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/EngineMath.h"

namespace orvel {

enum class SampleFormat { Pcm16, Float };

constexpr uint32_t kWavRate = 44100;
constexpr size_t kWavHeaderSize = 44;

// Bytes of one stereo frame in the format.
constexpr uint32_t wavFrameBytes(SampleFormat f) { return f == SampleFormat::Pcm16 ? 4u : 8u; }

// Most stereo frames whose file sizes still fit the header's 32-bit fields.
constexpr uint64_t wavMaxFrames(SampleFormat f) {
    return (0xFFFFFFFFull - (kWavHeaderSize - 8)) / wavFrameBytes(f);
}

// The header of a file holding `frames` stereo frames (frames <= wavMaxFrames).
std::array<uint8_t, kWavHeaderSize> wavHeader(SampleFormat format, uint64_t frames);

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
