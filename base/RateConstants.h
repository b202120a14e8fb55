// Constants derived from the sample rate and shared by the units.
#pragma once

#include <cstdint>

namespace orvel {

// The sample rates the engine accepts, in Hz; Synth::init refuses any other.
// The units' coefficients are set for 44100 Hz and scaled by 44100 / rate:
// below 44100 Hz filters and reverb loops can leave their stable range and
// diverge. Above the highest rate a frame no longer fits the frame buffers.
constexpr int32_t kMinSampleRate = 44100;
constexpr int32_t kMaxSampleRate = 192000;

// Samples per engine frame at a sample rate: 128 * rate / 44100 + 0.5,
// formed in single precision and rounded to the nearest integer (ties to
// even), 128 at 44100 Hz. Written out so that it can also size the buffers
// at compile time; for rates in the accepted range the value lies far inside
// the integer range, where this rounding is the processor's.
constexpr int32_t frameSizeFor(int32_t sampleRate) {
    const float x = 128.0f * static_cast<float>(sampleRate) / 44100.0f + 0.5f;
    const int32_t whole = static_cast<int32_t>(x);  // truncated: x is positive
    const float fraction = x - static_cast<float>(whole);  // exact
    if (fraction > 0.5f || (fraction == 0.5f && (whole & 1) != 0)) return whole + 1;
    return whole;
}

// Largest frame the engine's buffers hold: the frame at the highest accepted
// rate. The frame size never falls as the rate rises, so every accepted rate
// fits.
constexpr int kMaxFrame = 558;
static_assert(kMaxFrame == frameSizeFor(kMaxSampleRate),
              "the frame buffers must hold one frame at the highest accepted rate");

struct RateConstants {
    float pitchIncrement;  // phase step of key 60 with neutral offsets, times 2
    float rateScale;       // 44100 / sample rate
    float sin150;          // sin(2 pi 150 / sample rate), for the bass shelf
    float cos150;          // cos(2 pi 150 / sample rate)
    int32_t frameSize;     // samples per engine frame: frameSizeFor(sample rate)
};

// For a rate in [kMinSampleRate, kMaxSampleRate].
RateConstants computeRateConstants(int32_t sampleRate);

}  // namespace orvel
