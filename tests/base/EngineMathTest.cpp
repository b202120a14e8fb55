#include <gtest/gtest.h>

#include <cfenv>
#include <ios>

#include "base/EngineMath.h"
#include "base/FloatEnvironment.h"
#include "tests/support/PowerCases.h"
#include "tests/support/RoundingCases.h"

namespace orvel {
namespace {

TEST(RoundToInt32, FollowsTheProcessorConversion) {
    FloatEnvironmentGuard guard;
    for (const auto& c : testing::kRoundingCases) {
        EXPECT_EQ(roundToInt32(c.input), c.expected) << "input " << c.input;
    }
}

TEST(FloatEnvironmentGuard, RoundsToNearestInsideAndRestoresTheCaller) {
    volatile float one = 1.0f, small = 1e-8f;
    std::fesetround(FE_UPWARD);
    EXPECT_GT(one + small, 1.0f);
    {
        FloatEnvironmentGuard guard;
        EXPECT_EQ(one + small, 1.0f);
        EXPECT_EQ(roundToInt32(2.5f), 2);
        // Subnormals are kept: no flush to zero.
        volatile float tiny = 1e-38f;
        EXPECT_GT(tiny / 1000.0f, 0.0f);
    }
    EXPECT_GT(one + small, 1.0f);
    std::fesetround(FE_TONEAREST);
}

TEST(PhaseFraction, TakesTheTop23Bits) {
    EXPECT_EQ(phaseFraction(0), 0.0f);
    EXPECT_EQ(phaseFraction(0x80000000u), 0.5f);
    EXPECT_EQ(phaseFraction(0x000001FFu), 0.0f);  // below the 23 bits
    EXPECT_EQ(phaseFraction(0xFFFFFFFFu), 1.0f - 1.0f / 8388608.0f);
}

// The shared cases hold exact powers and glide powers near a halfway point,
// where a single-precision pow can miss by one ulp.
TEST(PowRounded, GivesTheCorrectlyRoundedPower) {
    for (const auto& c : testing::kPowerCases) {
        EXPECT_EQ(floatBits(powRounded(c.x, c.y)), floatBits(c.expected))
            << std::hexfloat << c.x << " ^ " << c.y;
    }
}

TEST(ClampParameter, ClearsTheSignAndCapsAt128) {
    EXPECT_EQ(floatBits(clampParameter(-0.0f)), 0u);
    EXPECT_EQ(clampParameter(-3.0f), 0.0f);
    EXPECT_EQ(clampParameter(137.0f), 128.0f);
    EXPECT_EQ(clampParameter(77.5f), 77.5f);
}

}  // namespace
}  // namespace orvel
