/*
 * Derives one set of biquad coefficients from the boost amount and runs it over interleaved stereo
 * in place. Both sides share the coefficients but keep their own history, which carries over from
 * one block to the next.
 */
#include "synth/effects/BassBoost.h"

#include <cmath>

#include "base/EngineMath.h"

namespace orvel {

void BassBoost::set(float amount, const RateConstants& rc) {
    enabled = roundToInt32(amount);
    // An amount that rounds to 0 leaves here, so the old coefficients stay and process() passes
    // the signal unchanged.
    if (enabled == 0) return;
    const float s = rc.sin150, c = rc.cos150;
    if (formed && formedAmount == floatBits(amount) && formedSin == floatBits(s) && formedCos == floatBits(c)) return;
    formed = 1;
    formedAmount = floatBits(amount);
    formedSin = floatBits(s);
    formedCos = floatBits(c);
    const float A = exp2Rounded(amount / 128.0f);  // the 0 Hz gain is A squared
    // The root equals sqrt(2A): at amount 128, A is 2 and it is sqrt(5 - 1) = 2.
    const float B = s * std::sqrt((A * A + 1.0f) - (A - 1.0f) * (A - 1.0f));
    const float a0 = (A + 1.0f) + (A - 1.0f) * c + B;
    b0 = A * ((A + 1.0f) - (A - 1.0f) * c + B) / a0;
    b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c) / a0;
    b2 = A * ((A + 1.0f) - (A - 1.0f) * c - B) / a0;
    a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c) / a0;
    a2 = ((A + 1.0f) + (A - 1.0f) * c - B) / a0;
}

namespace {

// One side of the interleaved buffer (every second value from `samples`).
inline void filterSide(const BassBoost& f, float* samples, int n, float& x1, float& x2, float& y1,
                       float& y2) {
    for (int i = 0; i < n; ++i) {
        const float x = samples[2 * i];
        const float y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        // The older value moves first, or the previous input would be lost.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[2 * i] = y;
    }
}

}  // namespace

void BassBoost::process(float* buffer, int n) {
    if (enabled == 0) return;
    filterSide(*this, buffer, n, x1Left, x2Left, y1Left, y2Left);
    filterSide(*this, buffer + 1, n, x1Right, x2Right, y1Right, y2Right);
}

}  // namespace orvel
