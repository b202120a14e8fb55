// Constants derived from the sample rate and shared by the units.
#pragma once

#include <cstdint>

namespace orvel {

// Largest frame the engine's buffers hold; frameSize never exceeds it.
constexpr int kMaxFrame = 280;

struct RateConstants {
    float pitchIncrement;  // phase step of key 60 with neutral offsets, times 2
    float rateScale;       // 44100 / sample rate
    float sin150;          // sin(2 pi 150 / sample rate), for the bass shelf
    float cos150;          // cos(2 pi 150 / sample rate)
    int32_t frameSize;     // samples per engine frame: 128 at 44100 Hz
};

RateConstants computeRateConstants(int32_t sampleRate);

}  // namespace orvel
