// The audio output's thread logic against a scripted sound buffer whose play
// cursor the test moves: what each fill locks, renders and writes, the wrap,
// lost and refused buffers, the play position, the volume, open's undo on
// failure and close ending the thread. Also the 16-bit conversion.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioOutput.h"
#include "audio/Pcm16.h"
#include "tests/support/ScriptedSoundBuffer.h"

namespace orvel {
namespace {

using testing::RampSource;
using testing::rampValue;
using testing::ringSamples;
using testing::ScriptedSoundBuffer;

constexpr int32_t kRing = static_cast<int32_t>(kRingBytes);

// ---------------------------------------------------------------- conversion

TEST(Pcm16, ScalesRoundsTiesToEvenAndClamps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        int16_t out;
    } cases[] = {
        {1.5f, 32600},
        {-1.5f, -32600},
        {0.5f, 16384},
        {-0.25f, -8192},
        {1.0f, 32600},
        {-1.0f, -32600},
        {32599.0f / 32768, 32599},
        {32601.0f / 32768, 32600},
        // Halfway between two integers: to the even one.
        {0.5f / 32768, 0},
        {1.5f / 32768, 2},
        {2.5f / 32768, 2},
        {-0.5f / 32768, 0},
        {-1.5f / 32768, -2},
        {-2.5f / 32768, -2},
        {0.0f, 0},
        {-0.0f, 0},
        // Scaled beyond the 32-bit integer range (2^31 and up), where the
        // processor's conversion gives the most negative integer: by sign.
        {65536.0f, 32600},
        {2147483648.0f / 32768, 32600},
        {1e30f, 32600},
        {inf, 32600},
        {-65536.0f, -32600},
        {-2147483904.0f / 32768, -32600},
        {-1e30f, -32600},
        {-inf, -32600},
        {nan, 0},
        {-nan, 0},
    };
    const std::atomic<float> scale{kFullScale};
    for (const auto& c : cases) {
        int16_t out[2] = {0x1234, 0x1234};
        convertToPcm16(&c.in, out, 2, scale);
        EXPECT_EQ(out[0], c.out) << c.in;
        EXPECT_EQ(out[1], 0x1234) << "wrote past the byte length for " << c.in;
    }
}

// ---------------------------------------------------------------- fills

class OutputFill : public ::testing::Test {
protected:
    std::unique_ptr<ScriptedSoundBuffer> buffer = std::make_unique<ScriptedSoundBuffer>();
    std::unique_ptr<AudioOutput> output = std::make_unique<AudioOutput>();
    std::unique_ptr<RampSource> source = std::make_unique<RampSource>();

    void SetUp() override {
        ASSERT_TRUE(output->openStream(buffer->operations(), RampSource::render, source.get(), false));
    }
    // A fresh buffer and source, for the next case of a table.
    void reopen() {
        output->close();
        buffer = std::make_unique<ScriptedSoundBuffer>();
        source = std::make_unique<RampSource>();
        SetUp();
    }
    void TearDown() override { output->close(); }

    // Moves the play cursor to `at` and runs one pass of the thread.
    void fillAt(uint32_t at) {
        buffer->cursor = at;
        output->fill();
    }
    // The ring from `offset`, `bytes` long, holds the stream's floats from
    // `firstFloat` on.
    void expectRamp(uint32_t offset, uint32_t bytes, uint64_t firstFloat) {
        const std::vector<int16_t> got = ringSamples(buffer->ring, offset, bytes);
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != rampValue(firstFloat + i)) {
                ADD_FAILURE() << "ring byte " << (offset + 2 * i) % kRingBytes << ": " << got[i]
                              << ", expected " << rampValue(firstFloat + i);
                return;
            }
    }
    void expectSilence(uint32_t offset, uint32_t bytes) {
        for (int16_t s : ringSamples(buffer->ring, offset, bytes))
            if (s != 0) {
                ADD_FAILURE() << "not silence from ring byte " << offset;
                return;
            }
    }
    // No other thread holds the output's lock.
    bool lockIsFree() {
        bool entered = false;
        std::thread([&] {
            entered = output->lock.tryEnter();
            if (entered) output->lock.leave();
        }).join();
        return entered;
    }
};

TEST_F(OutputFill, OpenClearsTheRingAndStartsPlaying) {
    expectSilence(0, kRingBytes);
    EXPECT_EQ(buffer->plays.load(), 1);
    EXPECT_TRUE(buffer->locks.empty());
    EXPECT_TRUE(source->calls.empty());
    EXPECT_EQ(output->playPosition(), -kRing);  // the silent lap is playing
}

TEST_F(OutputFill, FirstFillRunsFromOffsetZeroToTheAlignedCursor) {
    fillAt(1000);
    ASSERT_EQ(buffer->locks.size(), 1u);
    EXPECT_EQ(buffer->locks[0].offset, 0u);
    EXPECT_EQ(buffer->locks[0].bytes, 992u);
    EXPECT_EQ(source->calls, std::vector<uint32_t>{248});
    expectRamp(0, 992, 0);
    expectSilence(992, kRingBytes - 992);
    ASSERT_EQ(buffer->unlocks.size(), 1u);
    EXPECT_EQ(buffer->unlocks[0].part1, buffer->ring);
    EXPECT_EQ(buffer->unlocks[0].part2, nullptr);
}

TEST_F(OutputFill, NothingHappensUntilTheCursorPassesThe32ByteBoundary) {
    const struct {
        uint32_t cursor;
        bool fills;
        uint32_t offset, bytes;
    } steps[] = {
        {0, false, 0, 0},    {31, false, 0, 0},  {32, true, 0, 32},   {63, false, 0, 0},
        {100, true, 32, 64}, {127, false, 0, 0}, {128, true, 96, 32}, {128, false, 0, 0},
    };
    uint64_t floats = 0;
    for (const auto& s : steps) {
        const size_t locksBefore = buffer->locks.size(), callsBefore = source->calls.size();
        const size_t unlocksBefore = buffer->unlocks.size();
        fillAt(s.cursor);
        if (!s.fills) {
            EXPECT_EQ(buffer->locks.size(), locksBefore) << "locked at cursor " << s.cursor;
            EXPECT_EQ(buffer->unlocks.size(), unlocksBefore) << "unlocked at cursor " << s.cursor;
            EXPECT_EQ(source->calls.size(), callsBefore) << "rendered at cursor " << s.cursor;
            continue;
        }
        ASSERT_EQ(buffer->locks.size(), locksBefore + 1) << "no fill at cursor " << s.cursor;
        EXPECT_EQ(buffer->locks.back().offset, s.offset) << s.cursor;
        EXPECT_EQ(buffer->locks.back().bytes, s.bytes) << s.cursor;
        ASSERT_EQ(source->calls.size(), callsBefore + 1);
        EXPECT_EQ(source->calls.back(), s.bytes / 4) << s.cursor;
        expectRamp(s.offset, s.bytes, floats);
        floats += s.bytes / 2;
    }
}

TEST_F(OutputFill, FillPastTheEndContinuesAtOffsetZero) {
    // A first fill up to 64992; then the cursor wraps round.
    const struct {
        uint32_t cursor;
        uint32_t part1, part2;  // bytes
    } cases[] = {
        {100, 544, 96},  // aligned cursor 96: two parts
        {20, 544, 0},    // aligned cursor 0: the fill ends at the ring's end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor);
        reopen();
        fillAt(65000);
        fillAt(c.cursor);
        ASSERT_EQ(buffer->locks.size(), 2u);
        EXPECT_EQ(buffer->locks[1].offset, 64992u);
        EXPECT_EQ(buffer->locks[1].bytes, c.part1 + c.part2);
        EXPECT_EQ(source->calls[1], (c.part1 + c.part2) / 4);
        const BufferRegions& parts = buffer->unlocks.back();
        EXPECT_EQ(parts.part1, buffer->ring + 64992);
        EXPECT_EQ(parts.length1, c.part1);
        EXPECT_EQ(parts.part2, c.part2 ? buffer->ring : nullptr);
        EXPECT_EQ(parts.length2, c.part2);
        // Part 2 takes the floats that follow part 1's.
        expectRamp(64992, c.part1, 64992 / 2);
        expectRamp(0, c.part2, 64992 / 2 + c.part1 / 2);
        expectRamp(c.part2, 64992 - c.part2, c.part2 / 2);  // the first fill, where not overwritten
    }
}

TEST_F(OutputFill, LostBufferAtThePositionReadIsRestoredAFewTimesAWake) {
    buffer->lostReads = 1;
    fillAt(1000);
    EXPECT_EQ(buffer->restores.load(), 1);
    EXPECT_EQ(source->calls, std::vector<uint32_t>{248});
    expectRamp(0, 992, 0);

    // A buffer that stays lost: the wake gives up with the lock left, and
    // the next wake tries again.
    buffer->lostReads = -1;
    fillAt(2000);
    EXPECT_EQ(buffer->restores.load(), 1 + kRestoresPerWake);
    EXPECT_EQ(source->calls.size(), 1u);
    EXPECT_TRUE(lockIsFree());
    fillAt(2000);
    EXPECT_EQ(buffer->restores.load(), 1 + 2 * kRestoresPerWake);
    EXPECT_EQ(source->calls.size(), 1u);

    buffer->lostReads = 0;
    fillAt(2000);
    ASSERT_EQ(buffer->locks.size(), 2u);
    EXPECT_EQ(buffer->locks[1].offset, 992u);
    EXPECT_EQ(buffer->locks[1].bytes, 1984u - 992);
}

TEST_F(OutputFill, LostBufferAtTheLockSkipsThatRange) {
    const struct {
        const char* name;
        int lostLocks;
        uint32_t moveOnRestore;
        std::vector<uint32_t> calls;  // sample counts rendered
    } cases[] = {
        // Restored, the cursor read again 64 bytes on: only those are filled.
        {"once, cursor moved", 1, 64, {16}},
        {"once, cursor still", 1, 0, {}},
        {"for ever", -1, 64, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        buffer->lostLocks = c.lostLocks;
        buffer->moveOnRestore = c.moveOnRestore;
        fillAt(1000);
        EXPECT_EQ(source->calls, c.calls);
        ASSERT_FALSE(buffer->locks.empty());
        EXPECT_EQ(buffer->locks[0].offset, 0u);
        EXPECT_EQ(buffer->locks[0].bytes, 992u);
        EXPECT_TRUE(lockIsFree());
        expectSilence(0, 992);  // skipped, not filled
        if (c.lostLocks < 0) {
            EXPECT_EQ(buffer->restores.load(), kRestoresPerWake);
            EXPECT_EQ(buffer->locks.size(), size_t{1} + kRestoresPerWake);
        } else if (!c.calls.empty()) {
            ASSERT_EQ(buffer->locks.size(), 2u);
            EXPECT_EQ(buffer->locks[1].offset, 992u);
            EXPECT_EQ(buffer->locks[1].bytes, 64u);
            expectRamp(992, 64, 0);
        }
        // The skipped bytes still count as played: the position follows the cursor.
        const uint32_t cursor = buffer->cursor.load();
        EXPECT_EQ(output->playPosition(), static_cast<int32_t>(cursor) - kRing);
    }
}

TEST_F(OutputFill, RefusedLockStillRendersAndDropsTheSamples) {
    buffer->failLocks = true;
    fillAt(1000);
    EXPECT_EQ(source->calls, std::vector<uint32_t>{248});
    expectSilence(0, kRingBytes);
    ASSERT_EQ(buffer->unlocks.size(), 1u);
    EXPECT_EQ(buffer->unlocks[0].part1, nullptr);
    EXPECT_EQ(buffer->unlocks[0].part2, nullptr);

    // The next fill goes on behind the dropped range, with the samples that
    // follow the dropped ones.
    buffer->failLocks = false;
    fillAt(2016);
    ASSERT_EQ(buffer->locks.size(), 2u);
    EXPECT_EQ(buffer->locks[1].offset, 992u);
    expectRamp(992, 2016 - 992, 992 / 2);
}

TEST_F(OutputFill, VolumeScalesTheNextFill) {
    output->setVolume(0.5f);
    fillAt(64);
    const std::vector<int16_t> got = ringSamples(buffer->ring, 0, 64);
    for (size_t i = 0; i < got.size(); ++i)  // halves, halfway cases to even
        EXPECT_EQ(got[i], static_cast<int16_t>(std::nearbyint(rampValue(i) * 0.5))) << i;
    output->setVolume(0.0f);
    fillAt(128);
    expectSilence(64, 64);
}

// ---------------------------------------------------------------- play position

TEST_F(OutputFill, PlayPositionFollowsTheCursorWithinAQuarterRingOfTheLastFill) {
    // The stream offset of the byte at `cursor` in lap `lap` of the ring;
    // lap 0 is the silent one that plays first.
    auto streamOffset = [](int32_t lap, uint32_t cursor) {
        return lap * kRing + static_cast<int32_t>(cursor) - kRing;
    };
    const struct {
        bool fill;  // fill at the cursor first
        uint32_t cursor;
        int32_t expected;
    } steps[] = {
        {false, 0, streamOffset(0, 0)},
        {false, 1000, streamOffset(0, 1000)},
        {true, 1000, streamOffset(0, 1000)},
        {false, 992 + 16383, streamOffset(0, 992 + 16383)},
        {false, 992 + 16384, streamOffset(0, 992 + 16383)},  // a quarter ring past the fill: kept
        {false, 40000, streamOffset(0, 992 + 16383)},
        {true, 40000, streamOffset(0, 40000)},
        {true, 65000, streamOffset(0, 65000)},
        {false, 500, streamOffset(1, 500)},  // round the end: the first rendered lap
        {true, 500, streamOffset(1, 500)},
        {true, 30000, streamOffset(1, 30000)},
        {true, 60000, streamOffset(1, 60000)},
        {false, 10000, streamOffset(2, 10000)},
    };
    for (const auto& s : steps) {
        if (s.fill) fillAt(s.cursor);
        buffer->cursor = s.cursor;
        EXPECT_EQ(output->playPosition(), s.expected)
            << "cursor " << s.cursor << (s.fill ? " after a fill" : "");
    }
}

TEST_F(OutputFill, BetweenFillsTellsWhereTheNextRenderedSampleWillBeHeard) {
    fillAt(1000);
    fillAt(3000);
    bool ran = false;
    const int32_t next = output->betweenFills([](void* flag) { *static_cast<bool*>(flag) = true; }, &ran);
    EXPECT_TRUE(ran);
    // 2976 bytes have been rendered: the next one is written at ring offset
    // 2976 and heard when the cursor comes round to it, one lap later.
    fillAt(30000);
    ASSERT_EQ(source->calls.size(), 3u);
    expectRamp(2976, 2, 2976 / 2);
    fillAt(60000);
    buffer->cursor = 2976;
    EXPECT_EQ(output->playPosition(), next);
}

// ---------------------------------------------------------------- open and close

TEST(OutputOpen, FailureUndoesEverythingThroughClose) {
    const struct {
        const char* name;
        bool failClearLock, failPlay;
    } cases[] = {{"the ring cannot be cleared", true, false}, {"the stream does not play", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = std::make_unique<ScriptedSoundBuffer>();
        auto output = std::make_unique<AudioOutput>();
        RampSource source;
        buffer->failClearLock = c.failClearLock;
        buffer->failPlay = c.failPlay;
        EXPECT_FALSE(output->openStream(buffer->operations(), RampSource::render, &source, true));
        EXPECT_NE(output->failure[0], '\0');
        EXPECT_EQ(buffer->releases.load(), 1);
        EXPECT_FALSE(output->thread.started);
        EXPECT_FALSE(output->event.created);
        EXPECT_FALSE(output->lock.initialised);
        output->close();  // nothing left to release
        EXPECT_EQ(buffer->releases.load(), 1);
        EXPECT_EQ(source.callCount.load(), 0);
    }
}

TEST(OutputOpen, CloseEndsTheThreadBeforeReleasingTheBuffer) {
    auto buffer = std::make_unique<ScriptedSoundBuffer>();
    auto output = std::make_unique<AudioOutput>();
    RampSource source;
    source.watched = buffer.get();
    buffer->advancePerRead = 4096;
    ASSERT_TRUE(output->openStream(buffer->operations(), RampSource::render, &source, true));
    EXPECT_TRUE(output->thread.started);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (source.callCount.load() < 3 && std::chrono::steady_clock::now() < deadline) {
        output->wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(source.callCount.load(), 3) << "the thread does not fill";

    output->close();
    EXPECT_FALSE(output->thread.started);
    EXPECT_EQ(buffer->releases.load(), 1);
    const int calls = source.callCount.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kWakeMilliseconds));
    EXPECT_EQ(source.callCount.load(), calls) << "the thread still renders after close";
    EXPECT_EQ(source.callsAfterRelease.load(), 0);
    output->close();
    EXPECT_EQ(buffer->releases.load(), 1);
}

TEST(OutputOpen, WithoutAnAudioDriverOpenFailsCleanly) {
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "no-such-driver", 1), 0);
    auto output = std::make_unique<AudioOutput>();
    RampSource source;
    EXPECT_FALSE(output->open(RampSource::render, &source, nullptr));
    EXPECT_NE(std::string(output->failure).find("no sound device"), std::string::npos) << output->failure;
    EXPECT_FALSE(output->thread.started);
    EXPECT_FALSE(output->lock.initialised);
    EXPECT_EQ(output->playPosition(), 0);  // closed: nothing to read
    output->close();
    EXPECT_EQ(source.callCount.load(), 0);
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace orvel
