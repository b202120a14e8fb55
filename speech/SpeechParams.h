// The 25 filter parameters the formant renderer works with, and the
// sample-rate constants the resonator formulas use.
#pragma once

#include <cstdint>

namespace orvel {

// One two-pole resonator: y[n] = a*x[n] + b*y[n-1] + c*y[n-2].
struct ResonatorCoeffs {
    float a;
    float b;
    float c;
};

constexpr int kSpeechResonators = 7;
// Factor of the renderer's two DC-removal stages: a high-pass near 85 Hz at
// 44100 Hz (the nearest float to 0.012).
constexpr float kSpeechDcFactor = 0.012f;

// Resonators 0 (nasal) to 6, then the four source and bypass gains. The
// renderer glides all 25 floats linearly, member by member.
struct SpeechParams {
    ResonatorCoeffs resonators[kSpeechResonators];
    float voiceGain;       // channel signal into the excitation
    float aspirationGain;  // noise into the excitation
    float fricationGain;   // noise into the drive of resonators 2 to 6
    float bypassGain;      // drive passed straight to the output
};
static_assert(sizeof(SpeechParams) == 25 * sizeof(float));

// Constants fixed by the sample rate.
struct SpeechRates {
    uint32_t sampleRate;  // Hz
    float radiansPerHz;   // 2 pi / sampleRate
    float negPiPerHz;     // -pi / sampleRate
};

}  // namespace orvel
