/*
 * Checks the bass boost filter on its own at 44100 Hz: the coefficients that set() derives, the
 * settled gain for a constant stereo input, and the amounts that leave the unit off so that
 * process() passes samples through.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/RateConstants.h"
#include "synth/effects/BassBoost.h"

namespace orvel {
namespace {

TEST(BassBoostSet, FullAmountCoefficients) {
    BassBoost b{};
    b.set(128.0f, computeRateConstants(44100));
    EXPECT_EQ(b.enabled, 128);
    // The feedback terms are subtracted, so the 0 Hz gain is (b0 + b1 + b2) / (1 + a1 + a2), here
    // 0.000904 / 0.000226 = 4.
    EXPECT_NEAR(b.b0, 1.010742f, 2e-6f);
    EXPECT_NEAR(b.b1, -1.978290f, 2e-6f);
    EXPECT_NEAR(b.b2, 0.968452f, 2e-6f);
    EXPECT_NEAR(b.a1, -1.978629f, 2e-6f);
    EXPECT_NEAR(b.a2, 0.978855f, 2e-6f);
}

// A constant input settles at the 0 Hz gain A^2 = 4^(p / 128).
TEST(BassBoostProcess, GainAtZeroHertz) {
    struct Case { float amount; float gain; };
    const Case cases[] = {{128, 4.0f}, {64, 2.0f}, {32, 1.41421356f}};
    for (const Case& c : cases) {
        BassBoost b{};
        b.set(c.amount, computeRateConstants(44100));
        std::vector<float> buffer(2 * 128);
        // process() overwrites the buffer, so each frame refills it, while the filter history in b
        // carries on over 51200 samples, long enough for the slow low-frequency response to
        // settle.
        for (int frame = 0; frame < 400; ++frame) {
            for (int i = 0; i < 128; ++i) {
                buffer[2 * i] = 0.25f;
                buffer[2 * i + 1] = -0.5f;
            }
            b.process(buffer.data(), 128);
        }
        EXPECT_NEAR(buffer[254], 0.25f * c.gain, 2e-3f) << "amount " << c.amount;
        EXPECT_NEAR(buffer[255], -0.5f * c.gain, 4e-3f) << "amount " << c.amount;
    }
}

TEST(BassBoostSet, AmountRoundsToOnOrOff) {
    struct Case { float amount; bool on; };
    const Case cases[] = {{0.0f, false}, {0.5f, false}, {1.5f, true}, {1.0f, true}};
    for (const Case& c : cases) {
        BassBoost b{};
        b.b0 = 7.0f;  // left alone when the unit is switched off
        b.set(c.amount, computeRateConstants(44100));
        EXPECT_EQ(b.enabled != 0, c.on) << "amount " << c.amount;
        EXPECT_EQ(b.b0 == 7.0f, !c.on) << "amount " << c.amount;
        float buffer[4] = {0.5f, -0.5f, 0.25f, 1.0f};
        b.process(buffer, 2);
        // When on, one changed sample is enough to pass; when off, both must be untouched.
        EXPECT_EQ(buffer[0] == 0.5f && buffer[3] == 1.0f, !c.on) << "amount " << c.amount;
    }
}

}  // namespace
}  // namespace orvel
