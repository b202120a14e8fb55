/*
 * Checks the distortion unit mode by mode, from raw parameter values to output samples. The
 * helpers build a unit through init and then set, and the tests feed it mono or interleaved stereo
 * buffers, often in place. The curves and the bit crusher are compared with worked values one
 * sample at a time. The rate reducer and the filter modes keep state between samples, so they run
 * over longer buffers, and their order of calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/Modes.h"
#include "synth/dsp/Distortion.h"

namespace orvel {
namespace {

// The mode is a float as the parameters are, which lets a test pass values that no DistortionMode
// names. The array order of mode, drive, amount and bias is the one that set reads.
Distortion makeDistortion(float mode, float drive, float amount, float bias) {
    Distortion d{};
    d.init();
    const float p[4] = {mode, drive, amount, bias};
    d.set(p, 1.0f);
    return d;
}
Distortion makeDistortion(DistortionMode mode, float drive, float amount, float bias) {
    return makeDistortion(static_cast<float>(mode), drive, amount, bias);
}

// The unit is taken by reference, so any state it holds moves on by one sample with each call.
float processOne(Distortion& d, float x) {
    float y = 0;
    d.processMono(&x, &y, 1);
    return y;
}

TEST(Distortion, SaturationCurve) {
    struct Case {
        float y, expected, tolerance;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},      {0.5f, 0.4636f, 5e-4f},  {1.0f, 0.7854f, 5e-4f},  // arctangent fit below 1
        {1.5f, 0.9828f, 5e-4f},  {1.999f, 1.107f, 1e-3f},                          // reflected fit on [1, 2)
        {2.0f, 1.0925f, 5e-4f},  {3.0f, 1.163f, 1e-3f},   {10.0f, 0.668f, 1e-3f},  // fold-back from 2 on
        {50.0f, 0.147f, 1e-3f},  {-1.5f, -0.9828f, 5e-4f}, {-3.0f, -1.163f, 1e-3f},
    };
    for (const Case& c : cases) EXPECT_NEAR(saturate(c.y), c.expected, c.tolerance) << c.y;
    // A comparison by value cannot tell -0 from 0, so the sign bit is read directly.
    EXPECT_TRUE(std::signbit(saturate(-0.0f)));
    EXPECT_LT(saturate(2.0f), saturate(1.9999999f));  // the seam where the forms meet
}

TEST(Distortion, SaturationNormalisedByTheDrive) {
    // Drive 1, no bias: out = saturate(x) / arctan(1).
    Distortion d = makeDistortion(DistortionMode::saturate, 32, 128, 64);
    // saturate(1) is about 0.7854, the arctangent of 1, so the quotient is 1. For 0.5 it is 0.4636
    // / 0.7854 = 0.5903.
    EXPECT_NEAR(processOne(d, 1.0f), 1.0f, 1e-4);
    EXPECT_NEAR(processOne(d, 0.5f), 0.5903f, 1e-3);
    Distortion biased = makeDistortion(DistortionMode::saturate, 48, 64, 96);  // drive 2, bias (32/64) x 2 = 1
    EXPECT_FLOAT_EQ(biased.drive, 2.0f);
    EXPECT_FLOAT_EQ(biased.bias, 1.0f);
    // With a bias, silence comes out as a constant: 0.7854 x 0.5 / 1.1071, about 0.355. The factor
    // 0.5 is the amount, 64 / 128.
    EXPECT_NEAR(processOne(biased, 0.0f), saturate(1.0f) * 0.5f / std::atan(2.0f), 1e-6);
}

// The amount scales after the clip: 100 / 128 = 0.78125, so 1.5 is cut to 1 and leaves as 0.78125.
// These fractions are exact in binary, which allows an exact comparison.
TEST(Distortion, HardClip) {
    Distortion d = makeDistortion(DistortionMode::clip, 32, 100, 64);
    struct Case {
        float x, expected;
    } cases[] = {{1.5f, 0.78125f}, {-2.0f, -0.78125f}, {0.5f, 0.390625f}, {0.0f, 0.0f}};
    for (const Case& c : cases) EXPECT_EQ(processOne(d, c.x), c.expected) << c.x;
}

// Samples become 16-bit integers, are rounded to multiples of the step and then take the mask by
// exclusive or. For 0.5 and step 257, 16384 / 257 is about 63.75, which rounds to 64 and gives
// 16448. Because the mask comes last, the output can pass full scale: 32767 ^ 32768 is 65535,
// almost 2.
TEST(Distortion, BitCrusher) {
    struct Case {
        float amount, bias, x, expected;
    } cases[] = {
        {0, 0, 0.1f, 3277.0f / 32768},           // 16-bit quantiser
        {0, 0, -0.1f, -3277.0f / 32768},
        {0, 0, 2.0f, 32767.0f / 32768},          // clamped
        {0, 0, -2.0f, -32767.0f / 32768},
        {1, 0, 0.5f, 64.0f * 257 / 32768},       // step 257: round(63.75) x 257
        {0, 3, 0.0f, 3.0f / 64},                 // mask 3 << 9 on a zero input
        {0, 64, 2.0f, (32767 ^ (64 << 9)) / 32768.0f},  // the mask goes on after the clamp
        {0, 1, -1.0f / 32768, (-1 ^ 512) / 32768.0f},   // on the two's-complement pattern
    };
    for (const Case& c : cases) {
        Distortion d = makeDistortion(DistortionMode::crush, 32, c.amount, c.bias);
        EXPECT_EQ(processOne(d, c.x), c.expected) << c.amount << " " << c.bias << " " << c.x;
    }
    const Distortion d = makeDistortion(DistortionMode::crush, 32, 1, 3);
    EXPECT_EQ(d.crushStep, 257);
    EXPECT_EQ(d.crushMask, 3 * 512);
}

// Starts at 1, so a zero in the output can only be the initially held value.
std::vector<float> ramp(int n) {
    std::vector<float> x(n);
    for (int k = 0; k < n; ++k) x[k] = static_cast<float>(k + 1);
    return x;
}

// The increment is a 32-bit phase step, and an input is taken when the phase wraps. With 2^27 that
// happens on every 32nd sample: outputs 0 to 30 are 0, and output 31 is the input 32.
TEST(Distortion, SampleRateReducerHolds) {
    // Amount 128: the increment wraps to 0 and the initial 0 holds for ever.
    Distortion frozen = makeDistortion(DistortionMode::reduce, 32, 128, 0);
    EXPECT_EQ(frozen.holdIncrement, 0u);
    std::vector<float> x = ramp(1000);
    frozen.processMono(x.data(), x.data(), 1000);
    for (float y : x) ASSERT_EQ(y, 0.0f);
    // Amount 64: a hold rate of 2^-5, so every 32nd input is taken.
    Distortion slow = makeDistortion(DistortionMode::reduce, 32, 64, 0);
    EXPECT_EQ(slow.holdIncrement, 1u << 27);
    std::vector<float> y = ramp(200);
    slow.processMono(y.data(), y.data(), 100);
    // 100 is no multiple of 32, so a phase that restarted with the call would take its next input
    // at the wrong index.
    slow.processMono(y.data() + 100, y.data() + 100, 100);  // the phase carries across calls
    for (int k = 0; k < 200; ++k) ASSERT_EQ(y[k], 32.0f * ((k + 1) / 32)) << k;
}

// The right side is the negated left, so taking the two sides in different frames would break the
// equality. The input rises steadily, so each newly taken value counts as one change.
TEST(Distortion, SampleRateReducerStereoSamplesBothSidesTogether) {
    Distortion d = makeDistortion(DistortionMode::reduce, 32, 109, 0);
    std::vector<float> x(2000);
    for (int k = 0; k < 1000; ++k) {
        x[2 * k] = static_cast<float>(k + 1);
        x[2 * k + 1] = -static_cast<float>(k + 1);
    }
    d.processStereo(x.data(), x.data(), 1000);
    int changes = 0;
    for (int k = 0; k < 1000; ++k) {
        ASSERT_EQ(x[2 * k + 1], -x[2 * k]) << k;
        if (k > 0 && x[2 * k] != x[2 * k - 2]) ++changes;
    }
    EXPECT_NEAR(changes, 1000 * std::exp2(10.0 * (109.0 / 128 - 1)), 2.0);  // about 0.36 per frame
}

// The filter modes hand the signal to Filter objects inside the unit, so the distortion mode has
// to be translated to the matching FilterMode.
TEST(Distortion, FilterModes) {
    // High pass at amount 3 removes a constant.
    Distortion hp = makeDistortion(DistortionMode::highPass, 32, 3, 0);
    EXPECT_EQ(hp.filterLeft.mode, static_cast<int32_t>(FilterMode::highPass));
    // A high pass this low settles slowly, so a long buffer is run and only its last sample is
    // checked.
    std::vector<float> dc(44100, 0.5f);
    hp.processMono(dc.data(), dc.data(), 44100);
    EXPECT_NEAR(dc.back(), 0.0f, 1e-3);
    // Stereo runs one filter per side: a silent right side stays silent and
    // the left side equals a mono filter.
    Distortion stereo = makeDistortion(DistortionMode::lowPass, 32, 60, 90);
    Distortion mono = makeDistortion(DistortionMode::lowPass, 32, 60, 90);
    std::vector<float> lr(512), left(256);
    for (int k = 0; k < 256; ++k) {
        lr[2 * k] = left[k] = std::sin(0.05f * k);
        lr[2 * k + 1] = 0.0f;
    }
    stereo.processStereo(lr.data(), lr.data(), 256);
    mono.processMono(left.data(), left.data(), 256);
    for (int k = 0; k < 256; ++k) {
        ASSERT_EQ(lr[2 * k], left[k]);
        ASSERT_EQ(lr[2 * k + 1], 0.0f);
    }
}

// The count is in frames, so 2 covers four values. Reusing the same unit for the reference works
// only because clipping keeps no state; a reducer or filter mode would need a second unit.
TEST(Distortion, StereoShapesEveryValue) {
    Distortion d = makeDistortion(DistortionMode::clip, 40, 128, 64);
    const float src[4] = {0.1f, -0.2f, 0.9f, -0.9f};
    float dst[4];
    d.processStereo(src, dst, 2);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(dst[k], processOne(d, src[k]));
}

// Drive, amount and bias are away from neutral, and the inputs go beyond 1, so any shaping or
// clipping would show. The in-place call must leave the buffer as it was.
TEST(Distortion, OffAndUndefinedModesCopy) {
    for (float mode : {0.0f, 10.0f, 15.0f, 17.0f, 250.0f, -3.0f}) {
        Distortion d = makeDistortion(mode, 90, 50, 70);
        const float src[4] = {0.5f, -1.5f, 3.0f, 0.0f};
        float dst[4] = {};
        d.processMono(src, dst, 4);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(dst[k], src[k]) << mode;
        float inPlace[4] = {0.5f, -1.5f, 3.0f, 0.0f};
        d.processStereo(inPlace, inPlace, 2);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(inPlace[k], src[k]) << mode;
    }
}

}  // namespace
}  // namespace orvel
