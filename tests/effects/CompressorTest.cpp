#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "synth/effects/Compressor.h"

namespace orvel {
namespace {

using Params = std::array<float, 9>;  // mode, stereo, auto gain, look-ahead, threshold, ratio, attack, release, output

// The record is large (about 110 KB), so tests keep it on the heap, zeroed as the engine does.
std::unique_ptr<Compressor> makeCompressor(const Params& p) {
    auto c = std::make_unique<Compressor>();
    *c = Compressor{};
    c->init();
    c->set(p.data());
    return c;
}

TEST(CompressorSet, ModeWord) {
    struct Case { float m, s; int32_t mode; };
    const Case cases[] = {
        {0, 0, 5}, {0, 1, 7},  // off
        {1, 0, 0}, {1, 1, 2}, {2, 0, 1}, {2, 1, 3},
        {3, 0, 0}, {4, 1, 3}, {5, 0, 4}, {6, 1, 7},
        {1.5f, 0.5f, 1},  // both round to even: m 2, s 0
    };
    for (const Case& k : cases) {
        auto c = makeCompressor({k.m, k.s, 0, 0, 64, 0, 0, 0, 64});
        EXPECT_EQ(c->mode, k.mode) << "m " << k.m << " s " << k.s;
    }
}

TEST(CompressorSet, LookAheadLengthAndMakeup) {
    struct Case { float lookAhead, autoGain, output; int32_t length; float outputGain; };
    const Case cases[] = {
        {0, 1, 64, 0, 1.0f},
        {2, 1, 80, 88, 2.0f},
        {18, 0, 64, 794, 8.0f * 0.03125f},   // threshold 64 is 2^-5: makeup 8 * threshold
        {128, 0, 48, 5645, 0.25f * 0.5f},
        {255, 1, 64, 5699, 1.0f},            // beyond the line: clamped to its last slot
    };
    for (const Case& k : cases) {
        auto c = makeCompressor({2, 0, k.autoGain, k.lookAhead, 64, 0, 0, 0, k.output});
        EXPECT_EQ(c->lookAheadLength, k.length) << "look-ahead " << k.lookAhead;
        EXPECT_FLOAT_EQ(c->outputGain, k.outputGain) << "look-ahead " << k.lookAhead;
    }
}

TEST(CompressorSet, FirstModeDecidesTheStartingGain) {
    // init leaves previousMode 0, so a first mode of 0 (peak linked) is no change.
    auto peakLinked = makeCompressor({1, 0, 0, 0, 64, 0, 0, 0, 64});
    EXPECT_EQ(peakLinked->gainLeft, 0.0f);
    auto rms = makeCompressor({2, 1, 0, 0, 64, 0, 0, 0, 64});
    EXPECT_EQ(rms->gainLeft, 1.0f);
    EXPECT_EQ(rms->gainRight, 1.0f);
}

TEST(CompressorProcess, OffLeavesTheBufferUntouched) {
    auto c = makeCompressor({0, 1, 1, 10, 0, 128, 0, 0, 100});
    std::vector<float> buffer(256);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::sin(0.1f * static_cast<float>(i));
    const std::vector<float> before = buffer;
    c->process(buffer.data(), buffer.data(), 128);
    EXPECT_EQ(buffer, before);
}

// Threshold 128 (level 1, inputScale 1/8) and no auto gain: the unit's path
// gain is inputScale * outputGain = 1, so the output is the input delayed by
// lookAheadLength + 1 samples, times the smoothed gain.
TEST(CompressorProcess, LookAheadDelaysTheSignal) {
    for (float lookAhead : {0.0f, 2.0f}) {
        auto c = makeCompressor({3, 1, 0, lookAhead, 128, 0, 0, 0, 64});
        const int delay = c->lookAheadLength + 1;
        std::vector<float> buffer(2 * 256, 0.0f);
        buffer[2 * 3] = 0.5f;
        buffer[2 * 5 + 1] = -0.25f;
        c->process(buffer.data(), buffer.data(), 128);
        c->process(buffer.data() + 256, buffer.data() + 256, 128);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(buffer[2 * i], i == 3 + delay ? 0.5f : 0.0f) << "sample " << i;
            ASSERT_EQ(buffer[2 * i + 1], i == 5 + delay ? -0.25f : 0.0f) << "sample " << i;
        }
    }
}

// A constant level on the left of a peak-per-side unit: the detector reads the
// level / threshold, and the gain follows the curve 1 / (1 + (d - 1) * ratio).
TEST(CompressorProcess, GainCurveAboveTheThreshold) {
    struct Case { float level, ratio, attack; float gainAfterOne, gainAfterMany; };
    const Case cases[] = {
        {24.0f, 64, 0, 0.5f, 0.5f},                 // d = 3, ratio 0.5
        {24.0f, 128, 0, 1.0f / 3.0f, 1.0f / 3.0f},  // ratio 1 holds the level at the threshold
        {24.0f, 0, 0, 1.0f, 1.0f},                  // ratio 0: no compression
        {8.0f, 64, 0, 1.0f, 1.0f},                  // d exactly 1: t = 1
        {4.0f, 128, 0, 1.0f, 1.0f},                 // below the threshold
        {24.0f, 64, 64, 1.0f - 0.5f / 64.0f, 0.5f}, // attack 1/64 glides towards 0.5
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "level " << k.level << " ratio " << k.ratio);
        // Peak per side; the mode change from init's previousMode 0 sets the gains to 1.
        auto c = makeCompressor({1, 1, 0, 0, 128, k.ratio, k.attack, 0, 64});
        std::vector<float> buffer(2 * 128);
        for (int i = 0; i < 128; ++i) buffer[2 * i] = k.level;
        c->process(buffer.data(), buffer.data(), 1);
        EXPECT_FLOAT_EQ(c->gainLeft, k.gainAfterOne);
        EXPECT_EQ(c->gainRight, 1.0f);  // silent side keeps its gain
        for (int f = 0; f < 40; ++f) {
            for (int i = 0; i < 128; ++i) buffer[2 * i] = k.level;
            c->process(buffer.data(), buffer.data(), 128);
        }
        // A gliding gain comes to rest within a few float steps of its target.
        EXPECT_NEAR(c->gainLeft, k.gainAfterMany, 1e-5f);
        EXPECT_NEAR(buffer[2 * 127], k.level * k.gainAfterMany, 1e-4f);
    }
}

// The linked detectors drive both sides from (left + right) / 2.
TEST(CompressorProcess, LinkedPeakDrivesBothSides) {
    auto c = makeCompressor({1, 0, 0, 0, 128, 64, 0, 0, 64});
    c->gainLeft = c->gainRight = 1.0f;
    std::vector<float> buffer(2 * 128);
    for (int i = 0; i < 128; ++i) {
        buffer[2 * i] = 48.0f;  // mean 24: d = 3
        buffer[2 * i + 1] = 0.0f;
    }
    c->process(buffer.data(), buffer.data(), 128);
    EXPECT_EQ(c->gainLeft, 0.5f);
    EXPECT_EQ(c->gainRight, 0.5f);
    EXPECT_EQ(buffer[2 * 1], 24.0f);
}

TEST(CompressorProcess, RmsRunningSumsOverTheWindow) {
    struct Case { float stereo; float sumLeft, sumRight; };
    const Case cases[] = {
        {1, 2048.0f, 512.0f},   // per side: 8192 * 0.25 and 8192 * 0.0625
        {0, 1152.0f, 0.0f},     // linked: 8192 * 0.375^2
    };
    for (const Case& k : cases) {
        auto c = makeCompressor({2, k.stereo, 0, 0, 128, 0, 0, 0, 64});
        std::vector<float> buffer(2 * 128);
        for (int f = 0; f < kRmsLength / 128; ++f) {
            for (int i = 0; i < 128; ++i) {
                buffer[2 * i] = 0.5f;
                buffer[2 * i + 1] = 0.25f;
            }
            c->process(buffer.data(), buffer.data(), 128);
        }
        EXPECT_EQ(c->rmsIndex, 0);
        EXPECT_EQ(c->rmsSumLeft, k.sumLeft);
        EXPECT_EQ(c->rmsSumRight, k.sumRight);
        // Another full window: squares leaving the window are subtracted.
        for (int f = 0; f < kRmsLength / 128; ++f) {
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            c->process(buffer.data(), buffer.data(), 128);
        }
        EXPECT_EQ(c->rmsSumLeft, 0.0f);
        EXPECT_EQ(c->rmsSumRight, 0.0f);
    }
}

TEST(CompressorSet, ModeChangeClearsDetectorsOnly) {
    auto c = makeCompressor({2, 1, 0, 5, 64, 64, 0, 0, 64});
    std::vector<float> buffer(2 * 128, 0.75f);
    c->process(buffer.data(), buffer.data(), 128);
    c->gainLeft = 0.25f;
    const int32_t lookAheadIndex = c->lookAheadIndex;
    const float params[9] = {2, 1, 0, 5, 64, 64, 0, 0, 64};
    c->set(params);  // same mode: nothing cleared
    EXPECT_EQ(c->gainLeft, 0.25f);
    EXPECT_NE(c->rmsSumLeft, 0.0f);
    const float peak[9] = {1, 1, 0, 5, 64, 64, 0, 0, 64};
    c->set(peak);
    EXPECT_EQ(c->gainLeft, 1.0f);
    EXPECT_EQ(c->rmsSumLeft, 0.0f);
    EXPECT_EQ(c->rmsHistory[2 * 5], 0.0f);
    EXPECT_EQ(c->rmsIndex, 128);                 // positions stay
    EXPECT_EQ(c->lookAheadIndex, lookAheadIndex);
    EXPECT_NE(c->lookAheadLine[0], 0.0f);        // and so does the look-ahead line
}

}  // namespace
}  // namespace orvel
