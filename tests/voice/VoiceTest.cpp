#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "base/RateConstants.h"
#include "base/Timestamp.h"
#include "synth/voice/Voice.h"
#include "base/PatchParams.h"

namespace orvel {
namespace {

// The fixture clears the voice with memset.
static_assert(std::is_trivially_copyable_v<Voice>);

// A voice on a neutral patch: oscillator 1 a pulse of colour 128 (the
// constant -1), the others off, filters bypassed, no distortion, envelope 1
// at full level at once, centre pan.
struct VoiceFixture : ::testing::Test {
    float p[kVoiceParamCount];
    RateConstants rc = computeRateConstants(44100);
    TimestampCounter timestamps{1, 100, 100};
    Voice voice;
    float voiceBuffer[kMaxFrame];
    float parallelBuffer[kMaxFrame];
    float channel[2 * kMaxFrame];

    VoiceFixture() {
        const float neutral[59] = {
            64, 64,                            // pan, transpose
            2, 0, 64, 64, 128, 128,            // oscillator 1
            0, 0, 64, 64, 64, 128,             // oscillator 2
            0, 0, 64, 64, 64, 128,             // oscillator 3
            0, 64, 0, 0, 64, 0,                // filters 1 and 2
            0, 64,                             // routing, balance
            0, 32, 128, 64,                    // distortion
            0, 0, 128, 64, 64, 128,            // envelope 1
            0, 0, 128, 64, 64, 128,            // envelope 2
            0, 0, 0, 64, 0, 0, 0,              // LFO 1
            0, 0, 0, 64, 0, 0, 0,              // LFO 2
            0};                                // phase reset
        std::memcpy(p, neutral, sizeof p);
        std::memset(&voice, 0, sizeof voice);
        voice.reset(timestamps);
    }
    void start(int key = 60, int velocity = 100) {
        voice.applyParams(p, rc);
        voice.noteOn(key, velocity, rc);
    }
    // One engine frame: evaluation, control step, render into a cleared channel buffer.
    void frame(int n = 128) {
        voice.applyParams(p, rc);
        voice.updateModulators(rc);
        std::memset(channel, 0, sizeof channel);
        voice.render(n, voiceBuffer, parallelBuffer, channel);
    }
};

TEST_F(VoiceFixture, ResetReadsTheCounterForOscillatorsThenLfos) {
    EXPECT_EQ(voice.osc[0].noiseSeed, 100u);
    EXPECT_EQ(voice.osc[1].noiseSeed, 101u);
    EXPECT_EQ(voice.osc[2].noiseSeed, 102u);
    EXPECT_EQ(voice.lfo[0].randomSeed, 103u);
    EXPECT_EQ(voice.lfo[1].randomSeed, 104u);
    EXPECT_EQ(voice.filter[0].stride, 1);
}

TEST_F(VoiceFixture, AmplitudeRampsOverTheFirstFrame) {
    start();
    frame();
    const float g = std::sqrt(0.5f);
    for (int k = 0; k < 128; ++k) {
        ASSERT_EQ(channel[2 * k], -(k / 128.0f) * g) << k;
        ASSERT_EQ(channel[2 * k + 1], -(k / 128.0f) * g) << k;
    }
    EXPECT_EQ(voice.amplitude, 1.0f);
    frame();
    EXPECT_EQ(channel[0], -g);
    EXPECT_EQ(channel[255], -g);
}

// The ramp spans the whole frame at every rate: a ramp of a fixed 128 steps
// overshoots in the longer frames of the higher rates and, beyond 256
// samples, swings further from the target at every frame.
TEST_F(VoiceFixture, AmplitudeReachesItsTargetInOneFrameAtEveryRate) {
    const float g = std::sqrt(0.5f);
    for (int32_t rate : {44100, 48000, 88200, 96000, 176400, 192000}) {
        rc = computeRateConstants(rate);
        const int n = rc.frameSize;
        std::memset(&voice, 0, sizeof voice);
        voice.reset(timestamps);
        start();
        frame(n);
        EXPECT_NEAR(voice.amplitude, 1.0f, 1e-5f) << rate;
        EXPECT_NEAR(channel[2 * (n - 1)], -g * static_cast<float>(n - 1) / static_cast<float>(n), 1e-5f)
            << rate;
        for (int f = 0; f < 4; ++f) {
            frame(n);
            EXPECT_NEAR(channel[0], -g, 1e-5f) << rate << " frame " << f;
            EXPECT_NEAR(channel[2 * (n - 1)], -g, 1e-5f) << rate << " frame " << f;
        }
    }
}

TEST_F(VoiceFixture, PanningGains) {
    struct Case {
        float pan, left, right;
    } cases[] = {{64, std::sqrt(0.5f), std::sqrt(0.5f)}, {0, 1, 0}, {128, 0, 1}, {32, std::sqrt(0.75f), 0.5f}};
    for (const Case& c : cases) {
        p[PatchParam::pan] = c.pan;
        start();
        voice.amplitude = 1.0f;
        frame();
        EXPECT_EQ(voice.gainLeft, c.left) << c.pan;
        EXPECT_EQ(voice.gainRight, c.right) << c.pan;
        EXPECT_EQ(channel[20], -c.left) << c.pan;
        EXPECT_EQ(channel[21], -c.right) << c.pan;
    }
}

TEST_F(VoiceFixture, FilterBalance) {
    struct Case {
        float balance, weight1, weight2;
    } cases[] = {{64, 1, 1}, {0, 1, 0}, {127, 1.0f / 64, 1}, {32, 1, 0.5f}, {63.7f, 1 + 0.3f / 64, 1}};
    for (const Case& c : cases) {
        p[PatchParam::filterBalance] = c.balance;
        voice.applyParams(p, rc);
        EXPECT_NEAR(voice.filterWeight1, c.weight1, 1e-6) << c.balance;
        EXPECT_NEAR(voice.filterWeight2, c.weight2, 1e-6) << c.balance;
    }
}

// Filter 1 a low pass, filter 2 a high pass, on a sine; the voice's output
// is compared with the same units run by hand in the routing's order.
TEST_F(VoiceFixture, FilterRoutings) {
    const float lowPass[3] = {1, 70, 60}, highPass[3] = {3, 60, 30};
    std::memcpy(p + PatchParam::filterMode1, lowPass, sizeof lowPass);
    std::memcpy(p + PatchParam::filterMode2, highPass, sizeof highPass);
    p[PatchParam::oscMode1] = 3;   // sine
    p[PatchParam::pan] = 128; // right side only: the output is the voice signal itself
    p[PatchParam::filterBalance] = 40; // parallel weights 1 and 0.625
    for (float routing : {0.0f, 1.0f, 5.0f, 2.0f}) {
        p[PatchParam::filterRouting] = routing;
        start(72);
        voice.amplitude = 1.0f;
        for (int f = 0; f < 3; ++f) {
            voice.applyParams(p, rc);
            voice.updateModulators(rc);
            Voice before = voice;
            std::vector<float> raw(128, 0.0f), expected(128, 0.0f), second(128, 0.0f);
            before.osc[0].render(raw.data(), 128);
            if (routing == 2.0f) {
                before.filter[0].process(raw.data(), expected.data(), 128);
                before.filter[1].process(raw.data(), second.data(), 128);
                for (int k = 0; k < 128; ++k) expected[k] = expected[k] * 1.0f + second[k] * 0.625f;
            } else {
                before.filter[0].process(raw.data(), expected.data(), 128);
                if (routing != 0.0f) before.filter[1].process(expected.data(), expected.data(), 128);
            }
            std::memset(channel, 0, sizeof channel);
            voice.render(128, voiceBuffer, parallelBuffer, channel);
            for (int k = 0; k < 128; ++k) ASSERT_EQ(channel[2 * k + 1], expected[k]) << routing << " " << k;
            EXPECT_EQ(channel[0], 0.0f);
        }
        if (routing == 0.0f) {
            // Filter 2 did not run: its states are frozen at their reset values.
            EXPECT_EQ(voice.filter[1].low, 0.0f);
            EXPECT_EQ(voice.filter[1].band, 0.0f);
        }
        voice.reset(timestamps);
    }
}

TEST_F(VoiceFixture, SilentOscillatorsStillRunTheChain) {
    p[PatchParam::oscMode1] = 0;                 // oscillator 1 off too
    p[PatchParam::distMode] = 3, p[PatchParam::distAmount] = 0, p[PatchParam::distBias] = 3;  // bit crusher with mask 3 << 9: a constant 3/64
    start();
    voice.amplitude = 1.0f;
    frame();
    EXPECT_EQ(channel[1], 3.0f / 64 * std::sqrt(0.5f));
    p[PatchParam::distMode] = 0;
    frame();
    EXPECT_EQ(channel[1], 0.0f);
}

TEST_F(VoiceFixture, NoteOnSetsPitchAndKeepsState) {
    p[PatchParam::transpose] = 66;  // transpose +2
    start(60, 90);
    EXPECT_EQ(voice.key, 60);
    EXPECT_EQ(voice.velocity, 90.0f);
    EXPECT_EQ(voice.gate, 1);
    EXPECT_EQ(voice.osc[0].basePitch, 62.0f);
    EXPECT_NEAR(voice.osc[0].increment, std::exp2(2.0 / 12) * rc.pitchIncrement, 2.0);
    frame();
    voice.noteOff();
    frame();
    EXPECT_EQ(voice.env[0].state, EnvelopeState::release);  // released at the next tick
    voice.env[0].level = 80.0f;
    const uint32_t phase = voice.osc[0].phase;
    const float amplitude = voice.amplitude;
    start(67, 50);  // the voice is reused while it still sounds
    EXPECT_EQ(voice.env[0].state, EnvelopeState::attack);
    EXPECT_EQ(voice.env[0].level, 80.0f);
    EXPECT_EQ(voice.osc[0].phase, phase);
    EXPECT_EQ(voice.amplitude, amplitude);
    EXPECT_EQ(voice.osc[1].basePitch, 69.0f);
    p[PatchParam::phaseReset] = 1;  // phase reset
    start(67, 50);
    for (const Oscillator& o : voice.osc) EXPECT_EQ(o.phase, 0u);
}

TEST_F(VoiceFixture, KeySyncedLfoRestartsAtNoteOn) {
    p[PatchParam::lfoWave1] = 0, p[PatchParam::lfoKeySync1] = 1, p[PatchParam::lfoPhase1] = 64, p[PatchParam::lfoAmount1] = 100;  // saw, key sync, start at half a cycle
    start();
    frame();
    EXPECT_EQ(voice.lfo[0].output, 50.0f);
    EXPECT_EQ(voice.lfo[1].output, 0.0f);
}

}  // namespace
}  // namespace orvel
