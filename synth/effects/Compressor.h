// Feed-forward compressor: peak or RMS detection, linked or per side, a
// look-ahead delay on the signal path, a soft gain curve above the threshold,
// attack/release smoothing of the gain and optional makeup gain.
#pragma once

#include <cstdint>

#include "base/EngineMath.h"
#include "base/Modes.h"

namespace orvel {

constexpr int kLookAheadCapacity = 5700;  // look-ahead line pairs
constexpr int kRmsLength = 8192;          // RMS window in samples
// The scalar unit and the lanes share these, so both give the same bits.
constexpr float kPeakDecay = 0.9998f;                // peak envelope's decay per sample, at every rate
constexpr float kRmsNormal = 0.011048543266952038f;  // 1 / sqrt(kRmsLength)

struct Compressor {
    int32_t mode;          // compressorSettingOf: bit 2 set off (compressorIsOff), bits 0..1 the detector
    int32_t previousMode;  // mode of the last set; a change clears the detectors
    float inputScale;      // 1 / (8 * threshold)
    float ratio;           // 0: no compression, 1: level held at the threshold
    float outputGain;
    float attack;          // gain smoothing coefficients, 1 = instant
    float release;
    PowerMemo powers[4];   // set()'s powers: threshold, attack, release, output gain
    int32_t lookAheadLength;  // the signal is delayed by lookAheadLength + 1 samples
    int32_t lookAheadIndex;
    float gainLeft;
    float gainRight;
    float peakLeft;        // peak envelopes (linked peak uses peakLeft only)
    float peakRight;
    int32_t rmsIndex;
    float rmsSumLeft;      // running sums of squares (linked RMS uses rmsSumLeft only)
    float rmsSumRight;
    float lookAheadLine[2 * kLookAheadCapacity];  // (left, right) pairs, already times inputScale
    float rmsHistory[2 * kRmsLength];             // (left, right) squares; linked uses the first half

    // On a zeroed record: mode 2, everything else stays 0.
    void init();
    // 9 parameters on the 0..128 scale: mode, stereo, auto gain, look-ahead (ms),
    // threshold, ratio, attack, release, output gain.
    void set(const float* params);
    // n interleaved stereo samples from in to out (the engine passes in == out).
    void process(const float* in, float* out, int n);
};

}  // namespace orvel
