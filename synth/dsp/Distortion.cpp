/*
 * Shapes blocks of samples with a curve, a bit crush, a sample-and-hold or a pair of filters,
 * chosen by mode number. Control values pass through set, which derives the coefficients of the
 * selected mode alone, so a mode change has to go through set before the next process call. The
 * curves and the crusher keep nothing between samples, so stereo input runs through them as one
 * row of 2 x frames values. The hold and the filters carry their state from block to block, and
 * init clears it.
 */
#include "synth/dsp/Distortion.h"

#include <cmath>
#include <cstring>

#include "base/EngineMath.h"
#include "base/ParamScale.h"

namespace orvel {

namespace {

constexpr float kOne32768th = 3.0517578125e-05f;

void saturateValues(float drive, float bias, float gain, const float* src, float* dst, int n);
void clipValues(float drive, float bias, float gain, const float* src, float* dst, int n);

// In-place calls need no copy; memmove also allows for buffers that partly overlap.
void copyIfApart(const float* src, float* dst, int n) {
    if (src != dst) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(float));
}

void saturateValues(float drive, float bias, float gain, const float* src, float* dst, int n) {
    for (int k = 0; k < n; ++k) dst[k] = saturate(src[k] * drive + bias) * gain;
}

void clipValues(float drive, float bias, float gain, const float* src, float* dst, int n) {
    for (int k = 0; k < n; ++k) {
        float y = src[k] * drive + bias;
        // The comparison is false for a NaN, which therefore leaves as 1 and not as NaN.
        y = y < 1.0f ? y : 1.0f;
        y = y > -1.0f ? y : -1.0f;
        dst[k] = y * gain;
    }
}

// Quantises by scaling down, rounding and multiplying back up. With amount 1 and drive 1 the step
// is 257 and the scale about 127.5, so 0.5 becomes 63.75, rounds to 64, and 64 * 257 = 16448 gives
// about 0.502.
void crushValues(const Distortion& d, const float* src, float* dst, int n) {
    const float scale = d.crushScale;
    const uint32_t step = static_cast<uint32_t>(d.crushStep);
    const int32_t mask = d.crushMask;
    for (int k = 0; k < n; ++k) {
        // The product wraps like the processor's 32-bit multiply.
        int32_t q = static_cast<int32_t>(static_cast<uint32_t>(roundToInt32(src[k] * scale)) * step);
        q = q < 32767 ? q : 32767;
        q = q > -32767 ? q : -32767;
        // The XOR follows the limit, so the mask can push the output past 1: bias 64 gives the
        // mask 32768, and a q of 0 leaves as 1.0.
        dst[k] = static_cast<float>(q ^ mask) * kOne32768th;
    }
}

}  // namespace

// Works on the magnitude and puts the sign back at the end, which keeps the curve odd. Both fits
// give about 0.7854 at 1, so they join there. The fold above 2 is gradual: 4 gives about 1.12, but
// 8 only about 0.79.
float saturate(float y) {
    const uint32_t bits = floatBits(y);
    const float a = bitsToFloat(bits & 0x7FFFFFFFu);
    const float a2 = a * a;
    const float a4 = a2 * a2;
    // Single-precision steps with double-precision coefficients.
    float g;
    // A biased exponent of 127 means a magnitude in [1, 2), so one integer test selects the fit.
    // The lane kernel repeats these steps with the same grouping and rounding; regrouping terms
    // here alone would end the bit equality between the two.
    if (((bits >> 23) & 0xFFu) == 127u) {
        // [1, 2): the reflected fit, pi/2 - arctan(1/a).
        const float num = a * toFloat(a2 + 0.431597974);
        const float den = toFloat(toFloat(a4 + toFloat(0.76443945 * a2)) + 0.05831938);
        g = toFloat(1.5707963267948966 - static_cast<double>(num / den));
    } else {
        const float num = a * (1.0f + toFloat(0.43157974 * a2));
        const float den = (1.0f + toFloat(0.76443945 * a2)) + toFloat(0.05831938 * a4);
        g = num / den;
    }
    return (bits & 0x80000000u) ? -g : g;
}

// Leaves the coefficients and both memos alone. The arctangent memo's valid flag must therefore
// already be zero, or belong to an earlier result, before set first reads it.
void Distortion::init() {
    holdPhase = 0;
    heldLeft = 0.0f;
    heldRight = 0.0f;
    filterLeft.init();
    filterRight.init();
}

void Distortion::set(const float* params, float rateScale) {
    mode = roundToInt32(params[0]);
    // Every 16 units double the drive: 32 gives 1, 0 gives 0.25 and 128 gives 64. It stays above
    // zero, which the division by its arctangent below relies on.
    drive = exp2Remembered(drivePower, (params[1] - 32.0f) * 0.0625f);
    const float amount = params[2];
    const float biasParam = params[3];
    switch (distortionModeOf(mode & 15)) {
        case DistortionMode::saturate:
            // Recomputes the arctangent only when the drive's bits differ from the remembered
            // ones, as set may run often with an unchanged drive.
            if (!driveArctangent.valid || driveArctangent.argument != floatBits(drive)) {
                driveArctangent = {floatBits(drive), 1, static_cast<float>(std::atan(static_cast<double>(drive)))};
            }
            // Normalises the curve: at drive 1, amount 128 and centred bias, an input of 1 gives
            // 0.7854 / 0.7854, about 1.
            outputGain = (amount * kOne128th) / driveArctangent.value;
            // Scaling the bias by the drive makes it an offset on the undriven input: 64 is none,
            // 96 adds 0.5 before the drive.
            bias = ((biasParam - 64.0f) * (1.0f / 64.0f)) * drive;
            break;
        case DistortionMode::clip:
            outputGain = amount * kOne128th;
            bias = ((biasParam - 64.0f) * (1.0f / 64.0f)) * drive;
            break;
        case DistortionMode::crush: {
            const float s = 256.0f * amount + 1.0f;
            crushStep = roundToInt32(s);
            crushScale = 32768.0f / s * drive;
            crushMask = static_cast<int32_t>(static_cast<uint32_t>(roundToInt32(biasParam)) << 9);
            break;
        }
        case DistortionMode::reduce:
            // At amount 128 the product is out of range and converts to
            // 0x80000000, so the doubled increment is 0: the hold never ends.
            holdIncrement = static_cast<uint32_t>(roundToInt32(
                                octaveScale(amount) * 2147483648.0f)) * 2u;
            break;
        case DistortionMode::lowPass:
        case DistortionMode::bandPass:
        case DistortionMode::highPass:
        case DistortionMode::notch:
        case DistortionMode::all: {
            // Modes 5..9 become filter modes 1..5, with amount as the cutoff and bias as the
            // damping control. Both sides share the settings but keep separate states.
            const float filterParams[3] = {static_cast<float>(mode - 4), amount, biasParam};
            filterLeft.set(filterParams, rateScale);
            filterRight.set(filterParams, rateScale);
            break;
        }
        case DistortionMode::off: break;  // also the undefined 10..15: nothing more to set
    }
}

void Distortion::processMono(const float* src, float* dst, int n) {
    switch (distortionModeOf(mode)) {
        case DistortionMode::saturate: saturateValues(drive, bias, outputGain, src, dst, n); break;
        case DistortionMode::clip: clipValues(drive, bias, outputGain, src, dst, n); break;
        case DistortionMode::crush: crushValues(*this, src, dst, n); break;
        case DistortionMode::reduce: {
            const uint32_t inc = holdIncrement;
            uint32_t phase = holdPhase;
            float held = heldLeft;
            for (int k = 0; k < n; ++k) {
                const uint32_t next = phase + inc;
                // A sum smaller than the old phase has wrapped past 2^32, which is the moment to
                // take a new sample. An increment of 2^30 wraps on every fourth sample; until the
                // first wrap after init the output is 0.
                if (next < phase) held = src[k];
                phase = next;
                dst[k] = held;
            }
            holdPhase = phase;
            heldLeft = held;
            break;
        }
        case DistortionMode::lowPass:
        case DistortionMode::bandPass:
        case DistortionMode::highPass:
        case DistortionMode::notch:
        case DistortionMode::all: filterLeft.process(src, dst, n); break;
        case DistortionMode::off: copyIfApart(src, dst, n); break;  // also every undefined mode
    }
}

void Distortion::processStereo(const float* src, float* dst, int frames, ShapeValues lanes) {
    const int values = 2 * frames;
    switch (distortionModeOf(mode)) {
        // Stateless: along the values, several at a time with the lane code.
        case DistortionMode::saturate:
            if (lanes) lanes(false, drive, bias, outputGain, src, dst, values);
            else saturateValues(drive, bias, outputGain, src, dst, values);
            break;
        case DistortionMode::clip:
            if (lanes) lanes(true, drive, bias, outputGain, src, dst, values);
            else clipValues(drive, bias, outputGain, src, dst, values);
            break;
        case DistortionMode::crush: crushValues(*this, src, dst, values); break;
        case DistortionMode::reduce: {
            // Both sides are sampled at the same frame.
            const uint32_t inc = holdIncrement;
            uint32_t phase = holdPhase;
            float left = heldLeft;
            float right = heldRight;
            for (int k = 0; k < frames; ++k) {
                const uint32_t next = phase + inc;
                if (next < phase) {
                    left = src[2 * k];
                    right = src[2 * k + 1];
                }
                phase = next;
                dst[2 * k] = left;
                dst[2 * k + 1] = right;
            }
            // Written back so that a hold period can span block boundaries.
            holdPhase = phase;
            heldLeft = left;
            heldRight = right;
            break;
        }
        case DistortionMode::lowPass:
        case DistortionMode::bandPass:
        case DistortionMode::highPass:
        case DistortionMode::notch:
        case DistortionMode::all:
            // Each filter walks one side of the interleaved data. The stride remains 2 afterwards,
            // so processMono on the same object needs an init first.
            filterLeft.stride = 2;
            filterRight.stride = 2;
            filterLeft.process(src, dst, frames);
            filterRight.process(src + 1, dst + 1, frames);
            break;
        case DistortionMode::off: copyIfApart(src, dst, values); break;
    }
}

}  // namespace orvel
