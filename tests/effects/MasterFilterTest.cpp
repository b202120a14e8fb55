#include <gtest/gtest.h>

#include <vector>

#include "synth/effects/MasterFilter.h"

namespace orvel {
namespace {

TEST(MasterFilterSet, Coefficients) {
    struct Case { float value; float coeff; };
    const Case cases[] = {{0, 0.00006103515625f}, {12, 0.01031494140625f}, {75, 0.3525390625f}, {127, 1.0f}};
    for (const Case& c : cases) {
        MasterFilter f{};
        f.set(c.value, c.value);
        EXPECT_EQ(f.lowCutCoeff, c.coeff) << "value " << c.value;
        EXPECT_EQ(f.highCutCoeff, c.coeff) << "value " << c.value;
    }
}

// Both bytes 127: the low cut becomes a first difference and the high cut is
// skipped, its states untouched.
TEST(MasterFilterProcess, OpenHighCutIsSkipped) {
    MasterFilter f{};
    f.set(127, 127);
    f.highCutLeft = 5.0f;
    f.highCutRight = -5.0f;
    float mix[] = {1, 10, 3, 10, 2, 4};
    f.process(mix, 3);
    const float expected[] = {1, 10, 2, 0, -1, -6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mix[i], expected[i]) << i;
    EXPECT_EQ(f.highCutLeft, 5.0f);
    EXPECT_EQ(f.highCutRight, -5.0f);
}

TEST(MasterFilterProcess, SongSettings) {
    MasterFilter f{};
    f.set(12, 75);
    // An impulse passes the low cut whole, then the high cut's first step.
    std::vector<float> mix(2 * 128, 0.0f);
    mix[0] = 1.0f;
    f.process(mix.data(), 128);
    EXPECT_EQ(mix[0], 0.3525390625f);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(mix[2 * i + 1], 0.0f);  // sides are independent
    // A constant level is removed by the low cut (down to the float resolution of its state).
    for (int frame = 0; frame < 40; ++frame) {
        std::fill(mix.begin(), mix.end(), 0.5f);
        f.process(mix.data(), 128);
    }
    EXPECT_NEAR(mix[254], 0.0f, 1e-5f);
    EXPECT_NEAR(mix[255], 0.0f, 1e-5f);
}

// Before the global block is applied both coefficients are 0: silence.
TEST(MasterFilterProcess, ZeroedFilterIsSilent) {
    MasterFilter f{};
    std::vector<float> mix(256, 0.75f);
    f.process(mix.data(), 128);
    for (float v : mix) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace orvel
