#include "audio/Pcm16.h"

#include <cmath>

#include "base/EngineMath.h"
#include "base/FloatEnvironment.h"

namespace orvel {

int16_t pcm16FromScaled(float scaled) {
    if (std::isnan(scaled)) return 0;
    // Clamping before the conversion keeps out-of-range values (where the
    // processor's conversion gives INT32_MIN whatever the sign) on their side;
    // rounding is monotonic, so the result is that of rounding, then clamping.
    if (scaled >= static_cast<float>(kPcm16Limit)) return kPcm16Limit;
    if (scaled <= static_cast<float>(-kPcm16Limit)) return -kPcm16Limit;
    return static_cast<int16_t>(roundToInt32(scaled));
}

void convertToPcm16(const float* floats, int16_t* destination, uint32_t byteLength,
                    const std::atomic<float>& volumeScale) {
    // Ties go to even whatever rounding mode the calling thread has set.
    FloatEnvironmentGuard environment;
    const uint32_t count = byteLength / 2;
    for (uint32_t i = 0; i < count; ++i)
        destination[i] = pcm16FromScaled(floats[i] * volumeScale.load(std::memory_order_relaxed));
}

}  // namespace orvel
