#include "synth/effects/Compressor.h"

#include <cmath>
#include <cstring>

#include "base/EngineMath.h"
#include "base/RateConstants.h"

namespace orvel {

namespace {

constexpr float kPeakDecay = 0.9998f;                       // per sample, at every rate
constexpr float kRmsNormal = 0.011048543266952038f;         // 1 / sqrt(kRmsLength)
constexpr float kLookAheadSamplesPerMs = 44.1f;
constexpr int32_t kMaxLookAheadLength = kLookAheadCapacity - 1;

// Rounding can leave a running sum of squares a little below zero after a loud
// passage; its root is then taken as 0 so that no NaN enters the gain.
inline float rootOf(float sum) { return sum > 0.0f ? std::sqrt(sum) : 0.0f; }

inline float peakStep(float& peak, float x) {
    const float a = std::fabs(x);
    const float decayed = peak * kPeakDecay;
    peak = a > decayed ? a : decayed;
    return peak;
}

}  // namespace

void Compressor::init() { mode = 2; }

void Compressor::set(const float* params) {
    const int32_t m = roundToInt32(params[0]);
    const int32_t s = roundToInt32(params[1]);
    mode = ((m - 1) & 5) + 2 * s;
    const bool autoGain = roundToInt32(params[2]) != 0;
    int32_t length = roundToInt32(params[3] * kLookAheadSamplesPerMs);
    if (length < 0) length = 0;  // also the NaN result 0x80000000
    if (length > kMaxLookAheadLength) length = kMaxLookAheadLength;
    lookAheadLength = length;
    const float threshold = octaveScaleRemembered(powers[0], params[4]);
    inputScale = 1.0f / (8.0f * threshold);
    ratio = params[5] / 128.0f;
    attack = exp2Remembered(powers[1], -12.0f * params[6] / 128.0f);
    release = exp2Remembered(powers[2], -16.0f * params[7] / 128.0f);
    const float makeup = autoGain ? 1.0f : 8.0f * threshold;
    outputGain = makeup * exp2Remembered(powers[3], (params[8] - 64.0f) / 16.0f);

    if (mode != previousMode) {
        previousMode = mode;
        peakLeft = peakRight = 0.0f;
        rmsSumLeft = rmsSumRight = 0.0f;
        std::memset(rmsHistory, 0, sizeof rmsHistory);
        gainLeft = gainRight = 1.0f;
    }
}

void Compressor::process(const float* in, float* out, int n) {
    if (mode & 4) {
        if (in != out) std::memcpy(out, in, 2 * static_cast<size_t>(n) * sizeof(float));
        return;
    }
    const float scale = inputScale, rat = ratio, gainOut = outputGain, att = attack, rel = release;
    const int32_t length = lookAheadLength;
    const int detectorMode = mode & 3;
    // Detection and gain work per sample on their own state, so a long request
    // can be taken in pieces of one engine frame without changing the result.
    float detector[2 * kMaxFrame];
    while (n > 0) {
        const int count = n < kMaxFrame ? n : kMaxFrame;

        // Detection over the whole piece before any sample changes.
        switch (detectorMode) {
            case 0: {
                float peak = peakLeft;
                for (int i = 0; i < count; ++i) {
                    const float x = (in[2 * i] + in[2 * i + 1]) * 0.5f;
                    detector[2 * i] = detector[2 * i + 1] = peakStep(peak, x) * scale;
                }
                peakLeft = peak;
                break;
            }
            case 1: {
                float sum = rmsSumLeft;
                int32_t r = rmsIndex;
                for (int i = 0; i < count; ++i) {
                    const float x = (in[2 * i] + in[2 * i + 1]) * 0.5f;
                    const float sq = x * x;
                    sum = sum - rmsHistory[r] + sq;
                    rmsHistory[r] = sq;
                    detector[2 * i] = detector[2 * i + 1] = rootOf(sum) * kRmsNormal * scale;
                    r = (r + 1) & (kRmsLength - 1);
                }
                rmsSumLeft = sum;
                rmsIndex = r;
                break;
            }
            case 2: {
                float peakL = peakLeft, peakR = peakRight;
                for (int i = 0; i < count; ++i) {
                    detector[2 * i] = peakStep(peakL, in[2 * i]) * scale;
                    detector[2 * i + 1] = peakStep(peakR, in[2 * i + 1]) * scale;
                }
                peakLeft = peakL;
                peakRight = peakR;
                break;
            }
            default: {
                float sumL = rmsSumLeft, sumR = rmsSumRight;
                int32_t r = rmsIndex;
                for (int i = 0; i < count; ++i) {
                    const float l = in[2 * i], rt = in[2 * i + 1];
                    const float sqL = l * l, sqR = rt * rt;
                    sumL = sumL - rmsHistory[2 * r] + sqL;
                    rmsHistory[2 * r] = sqL;
                    sumR = sumR - rmsHistory[2 * r + 1] + sqR;
                    rmsHistory[2 * r + 1] = sqR;
                    detector[2 * i] = rootOf(sumL) * kRmsNormal * scale;
                    detector[2 * i + 1] = rootOf(sumR) * kRmsNormal * scale;
                    r = (r + 1) & (kRmsLength - 1);
                }
                rmsSumLeft = sumL;
                rmsSumRight = sumR;
                rmsIndex = r;
                break;
            }
        }

        // Gain and output of both sides, from the same look-ahead position.
        // Each side's gain waits on its previous value, so the two sides go
        // side by side, one filling the other's wait.
        int32_t index = lookAheadIndex;
        float gains[2] = {gainLeft, gainRight};
        for (int i = 0; i < count; ++i) {
            float* slot = lookAheadLine + 2 * index;
            for (int side = 0; side < 2; ++side) {
                const float x = in[2 * i + side];
                const float delayed = slot[side];
                slot[side] = x * scale;
                const float d = detector[2 * i + side];
                const float target = d >= 1.0f ? 1.0f / (1.0f + (d - 1.0f) * rat) : 1.0f;
                float& g = gains[side];
                g += (target < g ? att : rel) * (target - g);
                out[2 * i + side] = delayed * gainOut * g;
            }
            if (++index > length) index = 0;
        }
        gainLeft = gains[0];
        gainRight = gains[1];
        lookAheadIndex = index;

        in += 2 * count;
        out += 2 * count;
        n -= count;
    }
}

}  // namespace orvel
