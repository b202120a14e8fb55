/*
 * Turns a sample rate, which must be above zero because it is a divisor, into the constants that
 * depend on it.
 */
#include "synth/RateConstants.h"

#include <cmath>

#include "synth/EngineMath.h"

namespace orvel {

RateConstants computeRateConstants(int32_t sampleRate) {
    const float rate = static_cast<float>(sampleRate);
    const float twoPi = 6.2831854820251465f;
    RateConstants rc;
    rc.pitchIncrement = 261.6255798339844f * 2147483648.0f / rate;
    // 1 at 44100 Hz, 0.5 at 88200 Hz.
    rc.rateScale = 44100.0f / rate;
    rc.sin150 = std::sin(twoPi * 150.0f / rate);
    rc.cos150 = std::cos(twoPi * 150.0f / rate);
    rc.frameSize = roundToInt32(128.0f * rate / 44100.0f + 0.5f);
    return rc;
}

}  // namespace orvel
