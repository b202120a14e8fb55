#include "synth/effects/Compressor.h"

#include <cmath>
#include <cstring>

#include "base/EngineMath.h"
#include "base/RateConstants.h"

namespace orvel {

namespace {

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
    mode = compressorSettingOf(roundToInt32(params[0]), roundToInt32(params[1]));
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

namespace {

// The compressor's loop for one detector mode: each sample's detector values
// and then both sides' gains and outputs. The detector and the gains each
// wait on their own previous values, so in one loop their steps fill each
// other's waits. A sample's input is read before its output is written, so
// in may be out.
template <CompressorDetector Detector>
void compress(Compressor& c, const float* in, float* out, int n) {
    const float scale = c.inputScale, rat = c.ratio, gainOut = c.outputGain, att = c.attack, rel = c.release;
    const int32_t length = c.lookAheadLength;
    float peakL = c.peakLeft, peakR = c.peakRight;
    float sumL = c.rmsSumLeft, sumR = c.rmsSumRight;
    int32_t r = c.rmsIndex;
    int32_t index = c.lookAheadIndex;
    float gains[2] = {c.gainLeft, c.gainRight};
    for (int i = 0; i < n; ++i) {
        const float l = in[2 * i], rt = in[2 * i + 1];
        float detector[2];
        if constexpr (Detector == CompressorDetector::peakLinked) {  // peak of the sides' mean
            detector[0] = detector[1] = peakStep(peakL, (l + rt) * 0.5f) * scale;
        } else if constexpr (Detector == CompressorDetector::rmsLinked) {  // RMS of the sides' mean
            const float x = (l + rt) * 0.5f;
            const float sq = x * x;
            sumL = sumL - c.rmsHistory[r] + sq;
            c.rmsHistory[r] = sq;
            detector[0] = detector[1] = rootOf(sumL) * kRmsNormal * scale;
            r = (r + 1) & (kRmsLength - 1);
        } else if constexpr (Detector == CompressorDetector::peakPerSide) {  // peak of each side
            detector[0] = peakStep(peakL, l) * scale;
            detector[1] = peakStep(peakR, rt) * scale;
        } else {  // rmsPerSide: RMS of each side
            const float sqL = l * l, sqR = rt * rt;
            sumL = sumL - c.rmsHistory[2 * r] + sqL;
            c.rmsHistory[2 * r] = sqL;
            sumR = sumR - c.rmsHistory[2 * r + 1] + sqR;
            c.rmsHistory[2 * r + 1] = sqR;
            detector[0] = rootOf(sumL) * kRmsNormal * scale;
            detector[1] = rootOf(sumR) * kRmsNormal * scale;
            r = (r + 1) & (kRmsLength - 1);
        }

        // Gain and output of both sides, from the same look-ahead position.
        float* slot = c.lookAheadLine + 2 * index;
        for (int side = 0; side < 2; ++side) {
            const float x = side == 0 ? l : rt;
            const float delayed = slot[side];
            slot[side] = x * scale;
            const float d = detector[side];
            const float target = d >= 1.0f ? 1.0f / (1.0f + (d - 1.0f) * rat) : 1.0f;
            float& g = gains[side];
            g += (target < g ? att : rel) * (target - g);
            out[2 * i + side] = delayed * gainOut * g;
        }
        if (++index > length) index = 0;
    }
    c.peakLeft = peakL;
    c.peakRight = peakR;
    c.rmsSumLeft = sumL;
    c.rmsSumRight = sumR;
    c.rmsIndex = r;
    c.gainLeft = gains[0];
    c.gainRight = gains[1];
    c.lookAheadIndex = index;
}

}  // namespace

void Compressor::process(const float* in, float* out, int n) {
    if (compressorIsOff(mode)) {
        if (in != out) std::memcpy(out, in, 2 * static_cast<size_t>(n) * sizeof(float));
        return;
    }
    switch (compressorDetectorOf(mode)) {
        case CompressorDetector::peakLinked: compress<CompressorDetector::peakLinked>(*this, in, out, n); break;
        case CompressorDetector::rmsLinked: compress<CompressorDetector::rmsLinked>(*this, in, out, n); break;
        case CompressorDetector::peakPerSide: compress<CompressorDetector::peakPerSide>(*this, in, out, n); break;
        case CompressorDetector::rmsPerSide: compress<CompressorDetector::rmsPerSide>(*this, in, out, n); break;
    }
}

}  // namespace orvel
