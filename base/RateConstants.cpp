#include "base/RateConstants.h"

#include <cmath>

namespace orvel {

RateConstants computeRateConstants(int32_t sampleRate) {
    const float rate = static_cast<float>(sampleRate);
    RateConstants rc;
    rc.pitchIncrement = 261.6255798339844f * 2147483648.0f / rate;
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
