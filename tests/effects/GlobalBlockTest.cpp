// The global block's values as the engine hands them to the global units:
// reverb 0..3, global delay 4..10, master filter 11..12, master compressor 13..21.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "synth/effects/Compressor.h"
#include "synth/effects/MasterFilter.h"
#include "synth/effects/ModDelay.h"
#include "synth/effects/Reverb.h"

namespace orvel {
namespace {

// Builds the four global units from one 22-byte block, each reading its own slice, so a wrong
// offset shows up as wrong settings in the test below.
struct GlobalUnits {
    // One allocation holds both delay lines, the left in the first 32768 floats and the right in
    // the rest. The delay keeps raw pointers into it, so it must not be resized.
    std::vector<float> lines = std::vector<float>(2 * 32768);
    std::unique_ptr<Reverb> reverb = std::make_unique<Reverb>();
    ModDelay delay{};
    std::unique_ptr<Compressor> compressor = std::make_unique<Compressor>();
    MasterFilter filter{};

    explicit GlobalUnits(const std::array<uint8_t, 22>& block) {
        float v[22];
        for (int i = 0; i < 22; ++i) v[i] = block[i];
        reverb->init();
        delay.lineLeft = lines.data();
        delay.lineRight = lines.data() + 32768;
        // Line length minus one: with a power-of-two length, masking an index wraps it within the
        // line.
        delay.mask = 32767;
        delay.init();
        *compressor = Compressor{};
        compressor->init();
        reverb->set(v, 1.0f);
        // Seven values from index 4: mix, feedback, left, right, rate, depth, phase.
        delay.set(v + 4, 1.0f);
        compressor->set(v + 13);
        filter.set(v[11], v[12]);
    }
};

struct BlockCase {
    const char* name;
    std::array<uint8_t, 22> block;
    std::array<double, 6> gains;
    float damping, lowCut, inputGain;
    // In samples, 248 per step: 62 * 248 = 15376 and 66 * 248 = 16368.
    int32_t delayLeft, delayRight;
    float feedback, wet;
    // The mode word joins mode and stereo: 2 with 1 gives 3, while 0 with 0 gives 5.
    int32_t compMode, lookAheadLength;
    double inputScale;
    // The ratio is the byte over 128, so 21 gives 0.1640625.
    float ratio, attack, outputGain;
    float lowCutCoeff, highCutCoeff;
};

TEST(GlobalBlock, UnitSettings) {
    const BlockCase cases[] = {
        {"song",
         {38, 112, 32, 63, 97, 80, 62, 66, 0, 0, 64, 12, 75, 2, 1, 1, 18, 65, 21, 0, 36, 64},
         {0.912030698, 0.891344293, 0.880358512, 0.873290403, 0.98461758, 0.994743235},
         0.875f, 0.00390625f, 0.4921875f,
         15376, 16368, 0.25f, 0.515625f,  // the left reads one sample later: 15375 samples
         3, 794, 3.78915, 0.1640625f, 1.0f, 1.0f,
         0.01031494140625f, 0.3525390625f},
        {"all zero",
         {},
         {0.0, 0.0, 0.0, 0.0, 5.75436986e-11, 0.000329930359},
         0.0f, 0.0f, 0.0f,
         0, 0, -1.0f, -1.0f,
         5 /* off */, 0, 128.0, 0.0f, 1.0f, 0.00048828125f,  // makeup 8 * 2^-10 times 2^-4
         0.00006103515625f, 0.00006103515625f},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        GlobalUnits u(c.block);
        // The tolerance is relative, so an expected gain of 0 has to be matched exactly.
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(u.reverb->gains[k], c.gains[k], 2e-6 * c.gains[k]) << k;
        EXPECT_EQ(u.reverb->damping, c.damping);
        EXPECT_EQ(u.reverb->lowCut, c.lowCut);
        EXPECT_EQ(u.reverb->inputGain, c.inputGain);
        EXPECT_EQ(u.delay.delayLeft, c.delayLeft);
        EXPECT_EQ(u.delay.delayRight, c.delayRight);
        EXPECT_EQ(u.delay.feedback, c.feedback);
        EXPECT_EQ(u.delay.wet, c.wet);
        // Needs no column in the table, since the depth byte (index 9) is 0 in both blocks.
        EXPECT_EQ(u.delay.depth, 0u);
        EXPECT_EQ(u.compressor->mode, c.compMode);
        EXPECT_EQ(u.compressor->lookAheadLength, c.lookAheadLength);
        EXPECT_NEAR(u.compressor->inputScale, c.inputScale, 1e-5);
        EXPECT_EQ(u.compressor->ratio, c.ratio);
        EXPECT_EQ(u.compressor->attack, c.attack);
        EXPECT_FLOAT_EQ(u.compressor->outputGain, c.outputGain);
        EXPECT_EQ(u.filter.lowCutCoeff, c.lowCutCoeff);
        EXPECT_EQ(u.filter.highCutCoeff, c.highCutCoeff);
    }
}

}  // namespace
}  // namespace orvel
