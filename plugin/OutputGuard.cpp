/*
 * Clamps a buffer in place and counts the samples it rewrites.
 */
#include "plugin/OutputGuard.h"

#include <cmath>

namespace orvel {

uint32_t guardOutput(float* samples, uint32_t count) {
    uint32_t changed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float x = samples[i];
        // NaN fails both this comparison and the next, so it reaches its own test; infinities are
        // clamped.
        if (x > kOutputGuardLimit) {
            samples[i] = kOutputGuardLimit;
        } else if (x < -kOutputGuardLimit) {
            samples[i] = -kOutputGuardLimit;
        } else if (std::isnan(x)) {
            samples[i] = 0.0f;
        } else {
            continue;
        }
        ++changed;
    }
    return changed;
}

}  // namespace orvel
