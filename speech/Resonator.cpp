#include "speech/Resonator.h"

#include <cmath>

namespace orvel {

float levelToGain(float levelA, float levelB, float t) {
    const float level = levelA + (levelB - levelA) * t;
    // The factor is the double nearest to 1/6, so the product and the power
    // are formed in double precision; only the gain is rounded to a float.
    constexpr double kSixth = 0.16666666666666666;
    return static_cast<float>(std::exp2(static_cast<double>(level - 70.0f) * kSixth));
}

void setResonator(ResonatorCoeffs& coeffs, float frequency, float bandwidth, float gain,
                  const SpeechRates& rates) {
    // The exponential and the cosine are evaluated in double precision and
    // rounded; everything else is single precision.
    const float r = static_cast<float>(std::exp(static_cast<double>(rates.negPiPerHz * bandwidth)));
    const float cosine =
        static_cast<float>(std::cos(static_cast<double>(rates.radiansPerHz * frequency)));
    coeffs.c = -(r * r);
    coeffs.b = 2.0f * r * cosine;
    // Normalised so that the gain at 0 Hz, a / (1 - b - c), is exactly gain.
    coeffs.a = gain * (1.0f - coeffs.b - coeffs.c);
}

}  // namespace orvel
