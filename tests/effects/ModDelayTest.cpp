#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "synth/effects/ModDelay.h"

namespace orvel {
namespace {

// A unit with its own lines of mask + 1 floats, initialised and set.
struct DelayFixture {
    std::vector<float> left, right;
    ModDelay unit{};
    explicit DelayFixture(int32_t mask, std::array<float, 7> params) : left(mask + 1), right(mask + 1) {
        unit.lineLeft = left.data();
        unit.lineRight = right.data();
        unit.mask = mask;
        unit.init();
        unit.set(params.data(), 1.0f);
    }
};

struct SetCase {
    int32_t mask;
    std::array<float, 7> params;  // mix, feedback, left, right, rate, depth, phase
    float wet, dry, feedback;
    int32_t delayLeft, delayRight;
    uint32_t phaseIncrement, depth, phaseShift;
};

TEST(ModDelaySet, ConvertsParameters) {
    const SetCase cases[] = {
        // Channel unit: 8 samples per time step, slowest LFO, half-cycle shift.
        {2047, {0, 128, 127, 1, 0, 64, 0}, -1.0f, 0.0f, 1.0f, 1016, 8, 1928, 512, 0x80000000u},
        // No wet, fastest stored LFO rate, no shift.
        {2047, {64, 64, 0, 0, 127, 128, 64}, 0.0f, 1.0f, 0.0f, 0, 0, 1869866, 1023, 0},
        {2047, {96, 32, 10, 20, 64, 0, 128}, 0.5f, 0.5f, -0.5f, 80, 160, 61685, 0, 0x80000000u},
        // Global unit: 248 samples per step.
        {32767, {97, 80, 62, 66, 0, 0, 64}, 0.515625f, 0.484375f, 0.25f, 15376, 16368, 1928, 0, 0},
        // A quarter cycle ahead on the right.
        {32767, {0, 0, 128, 128, 64, 1, 96}, -1.0f, 0.0f, -1.0f, 31744, 31744, 61685, 8, 0x40000000u},
    };
    for (const SetCase& c : cases) {
        DelayFixture f(c.mask, c.params);
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " mix " << c.params[0]);
        EXPECT_EQ(f.unit.wet, c.wet);
        EXPECT_EQ(f.unit.dry, c.dry);
        EXPECT_EQ(f.unit.feedback, c.feedback);
        EXPECT_EQ(f.unit.delayLeft, c.delayLeft);
        EXPECT_EQ(f.unit.delayRight, c.delayRight);
        EXPECT_EQ(f.unit.phaseIncrement, c.phaseIncrement);
        EXPECT_EQ(f.unit.depth, c.depth);
        EXPECT_EQ(f.unit.phaseShift, c.phaseShift);
    }
}

// With line slot k holding the value k, a read returns the fractional slot it
// interpolated at, so the delay each side applies can be read off directly.
struct ReadCase {
    uint32_t phase;
    float phaseParam;  // 96 puts the right side's LFO a quarter cycle ahead
    float right, left;
};

TEST(ModDelayRead, FollowsTheTriangleAndInterpolates) {
    const ReadCase cases[] = {
        {0u, 64, 1400.0f, 1401.0f},         // no sweep: right 100 samples back, left 99
        {0x40000000u, 64, 888.5f, 889.5f},  // tri 2^31: 611.5 samples back on the right
        {0x80000000u, 64, 377.0f, 378.0f},  // tri at its top: 1022 + almost 1 samples of sweep
        {0xC0000000u, 64, 888.5f, 889.5f},  // falling side mirrors the rising one (up to 2^-23)
        {0u, 96, 888.5f, 1401.0f},          // the shift moves the right side only
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " shift " << c.phaseParam);
        // wet 1, dry 0, no feedback; time 12.5 gives delay 100; full depth 1023.
        DelayFixture f(2047, {128, 64, 12.5f, 12.5f, 64, 128, c.phaseParam});
        for (int k = 0; k < 2048; ++k) f.left[k] = f.right[k] = static_cast<float>(k);
        f.unit.writeIndex = 1500;
        f.unit.phase = c.phase;
        float buffer[2] = {7.0f, 9.0f};
        f.unit.processChannel(buffer, 1);
        EXPECT_NEAR(buffer[1], c.right, 2e-4f);
        EXPECT_NEAR(buffer[0], c.left, 2e-4f);
        EXPECT_EQ(f.right[1500], 9.0f);  // input plus zero feedback
        EXPECT_EQ(f.left[1500], 7.0f);
        EXPECT_EQ(f.unit.writeIndex, 1501);
        EXPECT_EQ(f.unit.phase, c.phase + 61685u);
    }
    // The exact quarter-cycle read.
    DelayFixture f(2047, {128, 64, 12.5f, 12.5f, 64, 128, 64});
    for (int k = 0; k < 2048; ++k) f.right[k] = static_cast<float>(k);
    f.unit.writeIndex = 1500;
    f.unit.phase = 0x40000000u;
    float buffer[2] = {0.0f, 0.0f};
    f.unit.processChannel(buffer, 1);
    EXPECT_EQ(buffer[1], 888.5f);
}

TEST(ModDelayChannel, ZeroWetPassesAndPauses) {
    DelayFixture f(2047, {64, 100, 10, 10, 64, 64, 64});
    std::vector<float> buffer(256);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0.25f + static_cast<float>(i);
    const std::vector<float> before = buffer;
    f.unit.processChannel(buffer.data(), 128);
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(f.unit.writeIndex, 0);
    EXPECT_EQ(f.unit.phase, 0u);
    for (float v : f.left) ASSERT_EQ(v, 0.0f);
}

// Mix 0 leaves only the inverted echo; feedback 0 makes each echo change sign.
TEST(ModDelayChannel, InvertedEchoesWithAlternatingFeedback) {
    DelayFixture f(2047, {0, 0, 10, 10, 64, 0, 64});  // delays 80 (left reads 79), depth 0
    std::vector<float> buffer(2 * 256, 0.0f);
    buffer[0] = 1.0f;
    buffer[1] = 2.0f;
    f.unit.processChannel(buffer.data(), 128);
    f.unit.processChannel(buffer.data() + 256, 128);  // frames continue seamlessly
    for (int i = 0; i < 256; ++i) {
        const float left = i == 79 ? -1.0f : i == 158 ? 1.0f : i == 237 ? -1.0f : 0.0f;
        const float right = i == 80 ? -2.0f : i == 160 ? 2.0f : i == 240 ? -2.0f : 0.0f;
        ASSERT_EQ(buffer[2 * i], left) << "sample " << i;
        ASSERT_EQ(buffer[2 * i + 1], right) << "sample " << i;
    }
}

// The song's global delay: the mono send comes back 15375 samples later on the
// left and 16368 on the right, scaled by the wet share only, and again after
// each further round trip with the feedback.
TEST(ModDelayGlobal, SongSettingsEchoTheSendIntoTheMix) {
    DelayFixture f(32767, {97, 80, 62, 66, 0, 0, 64});
    const int total = 31 * 1024;
    std::vector<float> send(total, 0.0f), mix(2 * total, 0.0f);
    send[0] = 1.0f;
    mix[0] = 0.125f;  // the mix is added to, not replaced; no dry share
    for (int at = 0; at < total; at += 128) f.unit.processGlobal(send.data() + at, mix.data() + 2 * at, 128);
    const float wet = 0.515625f;
    for (int i = 0; i < total; ++i) {
        const float left = i == 0 ? 0.125f : i == 15375 ? wet : i == 30750 ? wet * 0.25f : 0.0f;
        const float right = i == 16368 ? wet : 0.0f;
        ASSERT_EQ(mix[2 * i], left) << "sample " << i;
        ASSERT_EQ(mix[2 * i + 1], right) << "sample " << i;
    }
}

}  // namespace
}  // namespace orvel
