#include "base/Sine.h"

#include <cmath>

namespace orvel {

float sine(float x) {
    // x - 2 pi trunc(x / 2 pi), formed exactly: the remainder keeps the sign of x.
    float r = std::fmod(x, kTwoPi);
    if (r < 0.0f) r += kTwoPi;
    float y;
    if (r <= kHalfPi) {
        y = r;
    } else if (r <= kThreeHalfPi) {
        y = kPi - r;
    } else {
        y = r - kTwoPi;
    }
    return sinePolynomial(y);
}

}  // namespace orvel
