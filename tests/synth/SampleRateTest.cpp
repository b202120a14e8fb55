// The accepted sample rates: frames that fit the buffers, finite renders at
// every common rate, and a clear refusal of the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/EngineMath.h"
#include "base/SimdPath.h"
#include "tests/support/Fixtures.h"
#include "tests/support/SongFixtures.h"

namespace orvel {
namespace {

using testing::EngineFixture;

constexpr int32_t kCommonRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

TEST(SampleRate, EveryAcceptedRateHasAFrameThatFitsTheBuffers) {
    int32_t previous = 0;
    for (int32_t rate = kMinSampleRate; rate <= kMaxSampleRate; ++rate) {
        const int32_t frame = computeRateConstants(rate).frameSize;
        ASSERT_GE(frame, 1) << rate;
        ASSERT_LE(frame, kMaxFrame) << rate;
        ASSERT_GE(frame, previous) << rate;
        // The compile-time formula rounds as the processor's conversion does.
        const float x = 128.0f * static_cast<float>(rate) / 44100.0f + 0.5f;
        ASSERT_EQ(frame, roundToInt32(x)) << rate;
        previous = frame;
    }
    EXPECT_EQ(previous, kMaxFrame);  // the buffers are not larger than the highest rate needs
}

// Every program of the crafted song on its own channel, under the song's
// global block (reverb, delay, master filter and compressor all at work):
// two notes per channel held for a second, then released for a second. The
// requests are not multiples of the frame, and the output is filled with NaN
// beforehand, so a finite result also shows that every sample was written;
// the values after the requested length must stay untouched. Every lane
// path gives the scalar path's bits at every rate: above 44100 Hz the
// frames are not whole numbers of vectors, so the lanes' leftover samples
// are at work.
TEST(SampleRate, EveryUnitRendersFiniteAtEveryCommonRate) {
    const SongWriter song = testing::everyUnitSong();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SimdPath widest = activeSimdPath();
    for (int32_t rate : kCommonRates) {
        const uint32_t second = static_cast<uint32_t>(rate);
        const size_t guard = 2 * kMaxFrame;
        const auto render = [&](SimdPath path) {
            useSimdPath(path);
            EngineFixture engine(song.patches, 1, rate);
            EXPECT_TRUE(engine.accepted) << rate;
            engine.synth->setGlobals(song.globals.data());
            std::vector<uint8_t> on, off;
            for (int c = 0; c < 16; ++c) {
                const uint8_t key = static_cast<uint8_t>(30 + 5 * c);
                on.insert(on.end(), {static_cast<uint8_t>(0xC0 + c), static_cast<uint8_t>(c),
                                     static_cast<uint8_t>(0x90 + c), key, 100,
                                     static_cast<uint8_t>(key + 7), 90});
                off.insert(off.end(), {static_cast<uint8_t>(0x80 + c), key, 0,
                                       static_cast<uint8_t>(key + 7), 0});
            }
            std::vector<float> out(2 * 2 * static_cast<size_t>(second) + guard, nan);
            engine.midi(on);
            uint32_t done = 0;
            const uint32_t request = 1000;
            while (done < 2 * second) {
                if (done >= second && done < second + request) engine.midi(off);
                const uint32_t n = std::min(request, 2 * second - done);
                engine.synth->render(out.data() + 2 * static_cast<size_t>(done), n);
                done += n;
            }
            useSimdPath(widest);
            return out;
        };
        const std::vector<float> out = render(SimdPath::scalar);
        float peak = 0.0f;
        for (size_t i = 0; i < 4 * static_cast<size_t>(second); ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << rate << " sample " << i / 2;
            peak = std::max(peak, std::fabs(out[i]));
        }
        EXPECT_GT(peak, 0.01f) << rate;  // not a silence
        for (size_t i = 4 * static_cast<size_t>(second); i < out.size(); ++i) {
            ASSERT_TRUE(std::isnan(out[i])) << rate << " written past the end at " << i;
        }
        for (SimdPath path : {SimdPath::sse2, SimdPath::avx2}) {
            if (static_cast<int>(path) > static_cast<int>(widest)) continue;
            const std::vector<float> lanes = render(path);
            for (size_t i = 0; i < out.size(); ++i) {
                ASSERT_EQ(floatBits(lanes[i]), floatBits(out[i])) << rate << " Hz, " << simdPathName(path) << ", value " << i;
            }
        }
    }
}

TEST(SampleRate, RatesOutsideTheRangeAreRefusedAndStaySilent) {
    const int32_t refused[] = {std::numeric_limits<int32_t>::min(), -44100, 0, 8000, 22050,
                               kMinSampleRate - 1, kMaxSampleRate + 1, 384000,
                               std::numeric_limits<int32_t>::max()};
    for (int32_t rate : refused) {
        // A sounding engine first, so that the refusal has something to stop.
        EngineFixture engine({testing::plainPatch()});
        ASSERT_TRUE(engine.accepted);
        engine.midi({0x90, 60, 100});
        engine.render(256);
        EXPECT_FALSE(engine.synth->init(engine.bank.data(), static_cast<uint32_t>(engine.bank.size()), rate))
            << rate;
        EXPECT_EQ(engine.synth->frameSize(), 0) << rate;
        engine.midi({0x90, 64, 100});
        int32_t counts[17];
        engine.synth->countVoices(counts);
        EXPECT_EQ(counts[16], 0) << rate;

        std::vector<float> out(2 * 1000, 0.5f);
        engine.synth->render(out.data(), 1000);
        for (float s : out) ASSERT_EQ(s, 0.0f) << rate;
        std::vector<float> left(1000, 0.25f), right(1000, -0.25f);
        engine.synth->render(left.data(), 1000, right.data(), true);  // adds nothing
        for (size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(left[i], 0.25f) << rate;
            ASSERT_EQ(right[i], -0.25f) << rate;
        }
        engine.synth->render(left.data(), 1000, right.data(), false);
        for (size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(left[i], 0.0f) << rate;
            ASSERT_EQ(right[i], 0.0f) << rate;
        }
        engine.midi({0xFF});  // a system reset stays refused
        EXPECT_EQ(engine.synth->frameSize(), 0) << rate;

        // An accepted rate afterwards starts the engine again.
        ASSERT_TRUE(engine.synth->init(engine.bank.data(), static_cast<uint32_t>(engine.bank.size()), 48000));
        engine.synth->setGlobals(testing::cleanGlobals().data());
        engine.midi({0x90, 60, 100});
        engine.synth->countVoices(counts);
        EXPECT_EQ(counts[16], 1) << rate;
        const std::vector<float> sound = engine.render(2000);
        float peak = 0.0f;
        for (float s : sound) peak = std::max(peak, std::fabs(s));
        EXPECT_GT(peak, 0.01f) << rate;
    }
}

}  // namespace
}  // namespace orvel
