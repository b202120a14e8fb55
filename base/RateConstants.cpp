#include "base/RateConstants.h"

#include <cmath>

namespace orvel {

namespace {
constexpr float kMiddleC = 261.6255798339844f;
}  // namespace

RateConstants computeRateConstants(int32_t sampleRate) {
    const float rate = static_cast<float>(sampleRate);
    RateConstants rc;
    // Middle C (key 60) in Hz, 440 x 2^(-9/12), rounded to float; times 2^31
    // instead of 2^32, so key 60 with neutral offsets sounds an octave lower.
    rc.pitchIncrement = kMiddleC * 2147483648.0f / rate;
    rc.rateScale = 44100.0f / rate;
    // The shelf's angle is formed and its sine and cosine taken in double
    // precision (with the single-precision 2 pi), then rounded.
    const double angle = 6.2831854820251465 * 150.0 / sampleRate;
    rc.sin150 = static_cast<float>(std::sin(angle));
    rc.cos150 = static_cast<float>(std::cos(angle));
    rc.frameSize = frameSizeFor(sampleRate);
    return rc;
}

}  // namespace orvel
