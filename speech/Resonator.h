// The formant resonator and the two formulas that set it up.
#pragma once

#include "speech/SpeechParams.h"

namespace orvel {

// A two-pole resonator reading its coefficients from a triple it is connected
// to (a member of the speech synthesizer's current parameters), so that the
// gliding coefficients take effect sample by sample.
struct Resonator {
    const ResonatorCoeffs* coeffs;
    float y1;  // previous output
    float y2;  // output before that

    // One sample through the filter.
    float process(float x) {
        const float y = (coeffs->c * y2 + coeffs->b * y1) + coeffs->a * x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Gain of a level glided from levelA (t = 0) to levelB (t = 1). Levels are in
// units where 70 is a gain of 1 and every 6 units double it.
float levelToGain(float levelA, float levelB, float t);

// Coefficients of a resonator at frequency Hz with bandwidth Hz whose gain at
// 0 Hz is exactly gain.
void setResonator(ResonatorCoeffs& coeffs, float frequency, float bandwidth, float gain,
                  const SpeechRates& rates);

}  // namespace orvel
