/*
 * Filters the interleaved stereo mix in place, with coefficients from set and per-side states that
 * process carries from one call to the next.
 */
#include "synth/effects/MasterFilter.h"

namespace orvel {

void MasterFilter::set(float lowCutValue, float highCutValue) {
    const float low = (lowCutValue + 1.0f) * 0.0078125f;
    const float high = (highCutValue + 1.0f) * 0.0078125f;
    lowCutCoeff = low * low;
    // 127 gives 128 * 2^-7 = 1 without rounding, so the exact comparison in process holds; 63
    // gives 0.25.
    highCutCoeff = high * high;
}

void MasterFilter::process(float* mix, int n) {
    const float lc = lowCutCoeff, hc = highCutCoeff;
    float lowL = lowCutLeft, lowR = lowCutRight;
    if (hc == 1.0f) {
        // High cut fully open: the stage is skipped and its states keep their values.
        for (int i = 0; i < n; ++i) {
            // Uses the state left by earlier samples, then updates it; swapping the two steps
            // would change the response.
            const float hL = mix[2 * i] - lowL;
            lowL += lc * hL;
            mix[2 * i] = hL;
            const float hR = mix[2 * i + 1] - lowR;
            lowR += lc * hR;
            mix[2 * i + 1] = hR;
        }
    } else {
        float highL = highCutLeft, highR = highCutRight;
        for (int i = 0; i < n; ++i) {
            const float hL = mix[2 * i] - lowL;
            lowL += lc * hL;
            highL += hc * (hL - highL);
            // Outputs the already updated state, unlike the low cut.
            mix[2 * i] = highL;
            const float hR = mix[2 * i + 1] - lowR;
            lowR += lc * hR;
            highR += hc * (hR - highR);
            mix[2 * i + 1] = highR;
        }
        highCutLeft = highL;
        highCutRight = highR;
    }
    lowCutLeft = lowL;
    lowCutRight = lowR;
}

}  // namespace orvel
