#include <gtest/gtest.h>

#include <cfenv>
#include <ios>

#include "base/EngineMath.h"
#include "base/FloatEnvironment.h"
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

// Exact powers, and a power just below a halfway point between two floats:
// 0x1.1c71c8p-4 ^ 0x1.38e38ep-1 is 0x1.914652ffafc4d...p-3 (as double and
// extended precision agree), a hair under the midpoint 0x1.914653p-3, so the
// correctly rounded float is 0x1.914652p-3. A single-precision pow that
// lands on the far side gives 0x1.914654p-3. The speech reader's glide
// meets this case: 5 of 72 frames left, weights 11 and 18.
TEST(PowRounded, GivesTheCorrectlyRoundedPower) {
    struct Case {
        float x, y, expected;
    };
    const Case cases[] = {
        {0.25f, 0.5f, 0.5f},
        {0.5f, 3.0f, 0.125f},
        {0x1.e79e7ap-1f, 1.0f, 0x1.e79e7ap-1f},
        {0.75f, 0.0f, 1.0f},
        {0x1.1c71c8p-4f, 0x1.38e38ep-1f, 0x1.914652p-3f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floatBits(powRounded(c.x, c.y)), floatBits(c.expected)) << std::hexfloat << c.x << " ^ " << c.y;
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
