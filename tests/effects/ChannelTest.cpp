#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "base/RateConstants.h"
#include "synth/effects/Channel.h"
#include "base/PatchParams.h"

namespace orvel {
namespace {

namespace P = PatchParam;
// Place of a patch byte among the channel's parameters.
constexpr size_t at(int patchByte) { return static_cast<size_t>(channelParamIndex(patchByte)); }

// Channel parameters with every unit neutral: volume 128, no sends,
// distortion off, delay mix 64 (no wet), compressor off, no bass boost.
std::array<float, kChannelParamCount> neutralParams() {
    std::array<float, kChannelParamCount> p{};
    p[at(P::channelVolume)] = 128;
    p[at(P::chDistDrive)] = 32;  // distortion off, neutral drive
    p[at(P::chDistAmount)] = 127;
    p[at(P::chDistBias)] = 64;
    p[at(P::delayMix)] = 64;  // delay: no wet, no feedback
    p[at(P::delayFeedback)] = 64;
    p[at(P::delayLfoDepth)] = 0;
    p[at(P::delayLfoPhase)] = 64;
    p[at(P::compMode)] = 0;  // compressor off
    p[at(P::compThreshold)] = 64;
    p[at(P::compOutputGain)] = 64;
    return p;
}

// A channel with its own 2048-sample delay lines, as the engine attaches them.
struct ChannelFixture {
    std::vector<float> lines = std::vector<float>(2 * 2048);
    std::unique_ptr<Channel> channel = std::make_unique<Channel>();
    RateConstants rc = computeRateConstants(44100);
    explicit ChannelFixture(const std::array<float, kChannelParamCount>& params) {
        *channel = Channel{};
        channel->modDelay.lineLeft = lines.data();
        channel->modDelay.lineRight = lines.data() + 2048;
        channel->modDelay.mask = 2047;
        channel->init();
        channel->set(params.data(), rc);
    }
};

TEST(ChannelSet, LevelsAndOrder) {
    std::array<float, kChannelParamCount> p = neutralParams();
    p[at(P::channelVolume)] = 125.015625f;  // controller 7 at 127 through an entry of amount 127
    p[at(P::reverbSendLevel)] = 64;
    p[at(P::delaySendLevel)] = 128;
    p[at(P::effectOrder)] = 0.5f;
    ChannelFixture f(p);
    const float g = 0.6f * 125.015625f / 128.0f;
    EXPECT_EQ(f.channel->gain, g);
    EXPECT_EQ(f.channel->reverbSendLevel, 0.3f * g);
    EXPECT_EQ(f.channel->delaySendLevel, 0.6f * g);
    EXPECT_EQ(f.channel->effectOrder, 0);
}

// The chain's output times gain goes into the mix, and the sum of the two
// sides times each send level into the mono sends, added to what is there.
TEST(ChannelProcess, MixAndSends) {
    struct Case { float volume, reverb, delay; float gain, reverbLevel, delayLevel; };
    const Case cases[] = {
        {128, 64, 0, 0.6f, 0.3f * 0.6f, 0.0f},
        {64, 0, 128, 0.3f, 0.0f, 0.6f * 0.3f},
        {0, 128, 128, 0.0f, 0.0f, 0.0f},  // volume 0 silences the sends too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume);
        std::array<float, kChannelParamCount> p = neutralParams();
        p[at(P::channelVolume)] = c.volume;
        p[at(P::reverbSendLevel)] = c.reverb;
        p[at(P::delaySendLevel)] = c.delay;
        ChannelFixture f(p);
        std::vector<float> buffer(2 * 128), mix(2 * 128, 0.5f), reverb(128, 0.25f), delay(128, -0.25f);
        for (int i = 0; i < 128; ++i) {
            buffer[2 * i] = 1.0f;
            buffer[2 * i + 1] = 0.5f;
        }
        f.channel->process(buffer.data(), reverb.data(), delay.data(), mix.data(), 128);
        for (int i = 0; i < 128; ++i) {
            ASSERT_FLOAT_EQ(mix[2 * i], 0.5f + 1.0f * c.gain);
            ASSERT_FLOAT_EQ(mix[2 * i + 1], 0.5f + 0.5f * c.gain);
            ASSERT_FLOAT_EQ(reverb[i], 0.25f + 1.5f * c.reverbLevel);
            ASSERT_FLOAT_EQ(delay[i], -0.25f + 1.5f * c.delayLevel);
        }
    }
}

// Hard clip with bias 0.5 and an inverting delay (mix 0) on a silent input:
// distortion first gives the delayed, inverted bias, which is still silence
// before the delay has filled; delay first gives the bias at once.
TEST(ChannelProcess, EffectOrder) {
    struct Case { float order; bool distortionFirst; };
    const Case cases[] = {{0, true}, {0.4f, true}, {0.5f, true}, {1, false}, {3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "effect order " << c.order);
        std::array<float, kChannelParamCount> p = neutralParams();
        p[at(P::effectOrder)] = c.order;
        p[at(P::chDistMode)] = 2;  // hard clip, drive 1, level 1, bias 0.5
        p[at(P::chDistDrive)] = 32;
        p[at(P::chDistAmount)] = 128;
        p[at(P::chDistBias)] = 96;
        p[at(P::delayMix)] = 0;  // wet -1, delays 80 samples
        p[at(P::delayTimeLeft)] = 10;
        p[at(P::delayTimeRight)] = 10;
        ChannelFixture f(p);
        std::vector<float> buffer(2 * 128, 0.0f), mix(2 * 128, 0.0f), reverb(128), delay(128);
        f.channel->process(buffer.data(), reverb.data(), delay.data(), mix.data(), 128);
        const float early = c.distortionFirst ? 0.0f : 0.5f;
        EXPECT_EQ(buffer[0], early);
        EXPECT_EQ(buffer[1], early);
        // After the delay has filled: distortion first reads the inverted bias back.
        EXPECT_EQ(buffer[2 * 100], c.distortionFirst ? -0.5f : 0.5f);
        EXPECT_EQ(mix[2 * 100], buffer[2 * 100] * 0.6f);
    }
}

// The compressor runs first, then the bass boost: a compressor with only its
// look-ahead delay set shifts an impulse, and the bass boost then filters it.
TEST(ChannelProcess, CompressorRunsBeforeTheBassBoost) {
    std::array<float, kChannelParamCount> p = neutralParams();
    p[at(P::bassBoost)] = 128;                                           // bass boost on
    p[at(P::compMode)] = 3;  // peak per side, threshold 1, no look-ahead
    p[at(P::compStereo)] = 1;
    p[at(P::compLookahead)] = 0;
    p[at(P::compThreshold)] = 128;
    p[at(P::compRatio)] = 0;  // ratio 0: a pure one-sample delay
    p[at(P::compAttack)] = 0;
    p[at(P::compRelease)] = 0;
    p[at(P::compOutputGain)] = 64;
    ChannelFixture f(p);
    std::vector<float> buffer(2 * 128, 0.0f), mix(2 * 128, 0.0f), reverb(128), delay(128);
    buffer[0] = 1.0f;
    f.channel->process(buffer.data(), reverb.data(), delay.data(), mix.data(), 128);
    EXPECT_EQ(buffer[0], 0.0f);
    EXPECT_EQ(buffer[2], f.channel->bassBoost.b0);  // the boost's impulse response, one sample late
    EXPECT_EQ(buffer[4], f.channel->bassBoost.b1 - f.channel->bassBoost.a1 * f.channel->bassBoost.b0);
}

}  // namespace
}  // namespace orvel
