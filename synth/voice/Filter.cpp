/*
 * Filters a signal with a two-state (low, band) recursion whose response is picked by mode.
 * process() chooses a runFilter instance once per call, so the sample loop has no branch on the
 * response. The states carry over between calls, which lets a signal be filtered block by block.
 */
#include "synth/voice/Filter.h"

#include <cmath>
#include <cstring>

#include "synth/EngineMath.h"

namespace orvel {

namespace {

// Two state-variable iterations per sample with the same input, which makes
// the filter behave like one running at twice the sample rate.
template <int Response>
void runFilter(Filter& flt, const float* src, float* dst, int n) {
    const float f = flt.frequency;
    const float q = flt.damping;
    const int stride = flt.stride;
    float low = flt.low;
    float band = flt.band;
    for (int k = 0; k < n; ++k) {
        // The input is read before the same slot is written, so src and dst may be the same
        // buffer.
        const float x = src[k * stride];
        low += f * band;
        float h = x - q * band - low;
        band += f * h;
        low += f * band;
        h = x - q * band - low;
        band += f * h;
        float y;
        if constexpr (Response == 1) {
            y = low;
        } else if constexpr (Response == 2) {
            y = band;
        } else if constexpr (Response == 3) {
            y = h;
        } else if constexpr (Response == 4) {
            // The low terms cancel, leaving x - q * band with the band from before its last
            // update.
            y = h + low;
        } else {
            y = h + band + low;
        }
        dst[k * stride] = y;
    }
    flt.low = low;
    flt.band = band;
}

}  // namespace

void Filter::init() {
    low = 0.0f;
    band = 0.0f;
    stride = 1;
}

void Filter::set(const float* params, float rateScale) {
    mode = roundToInt32(params[0]);
    // 128 gives rateScale itself, and 0 gives 2^-10 of it.
    frequency = std::exp2(10.0f * (params[1] * (1.0f / 128.0f) - 1.0f)) * rateScale;
    damping = 1.0f - params[2] * (1.0f / 128.0f);
}

void Filter::process(const float* src, float* dst, int n) {
    // Only the low three bits count: 9 acts as 1, while 0, 6 and 7 bypass.
    switch (mode & 7) {
        case 1: runFilter<1>(*this, src, dst, n); break;
        case 2: runFilter<2>(*this, src, dst, n); break;
        case 3: runFilter<3>(*this, src, dst, n); break;
        case 4: runFilter<4>(*this, src, dst, n); break;
        case 5: runFilter<5>(*this, src, dst, n); break;
        default:
            // Bypass: a contiguous copy (only reached with stride 1); states frozen.
            if (src != dst) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(float));
            break;
    }
}

}  // namespace orvel
