// The engine's sine, shared by the sine and phase-modulation oscillators and
// the sine LFO.
#pragma once

#include "base/EngineMath.h"

namespace orvel {

constexpr float kPi = 3.1415927f;         // pi rounded to float
constexpr float kHalfPi = 1.5707964f;     // pi / 2 rounded to float
constexpr float kThreeHalfPi = 4.712389f; // 3 pi / 2 rounded to float
constexpr float kTwoPi = 6.2831855f;      // 2 pi rounded to float

// The sine polynomial on [-pi/2, pi/2]: single-precision steps with the
// coefficients in double precision, each step rounded to float.
inline float sinePolynomial(float y) {
    const float y2 = y * y;
    float t = toFloat(0.0083143 - static_cast<double>(toFloat(0.00018542 * y2)));
    t = toFloat(-0.16666 + static_cast<double>(y2 * t));
    return y * (1.0f + y2 * t);
}

// x in radians (any sign): reduced exactly to [0, 2 pi), folded into
// [-pi/2, pi/2] and evaluated by the polynomial; accurate to about 7e-6.
float sine(float x);

}  // namespace orvel
