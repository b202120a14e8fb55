// orvel-play's song clock: the time to the last event and the bar and beat
// heard at a moment, along tempo and time-signature changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "authoring/SongWriter.h"
#include "song/Song.h"
#include "tests/support/Fixtures.h"
#include "tools/play/SongClock.h"

namespace orvel {
namespace {

struct Tempo {
    uint32_t tick, micros;
    uint8_t numerator, denominator;
};

// A song with 96 ticks a quarter note (or `division`), notes at `firstTick`
// and `lastTick`, and note-offs between them where the 24-bit deltas need them.
std::vector<uint8_t> song(const std::vector<Tempo>& tempo, uint32_t firstTick, uint32_t lastTick,
                          int32_t division = 96) {
    SongWriter w;
    w.timeDivision = division;
    for (const Tempo& t : tempo) w.addTempo(t.tick, t.micros, t.numerator, t.denominator);
    w.globals = testing::cleanGlobals();
    w.addPatch(testing::plainPatch());
    w.program(0, firstTick, 0);
    w.note(0, firstTick, 60, 100);
    for (uint64_t t = uint64_t{firstTick} + 0xFFFFFF; t < lastTick; t += 0xFFFFFF)
        w.noteOff(0, static_cast<uint32_t>(t), 61);
    w.noteOff(0, lastTick, 60);
    return w.build();
}

TEST(SongClock, LastEventAndBarsAlongTempoAndSignature) {
    const struct {
        const char* name;
        std::vector<Tempo> tempo;
        uint32_t firstTick, lastTick;
        double lastEventSeconds;
        double at;  // seconds after play began
        BarBeat expected;
    } cases[] = {
        // 120 quarter notes a minute: a beat is 0.5 s, a 4/4 bar 2 s.
        {"at the start", {{0, 500000, 4, 4}}, 0, 960, 5.0, 0.0, {1, 1}},
        {"second beat", {{0, 500000, 4, 4}}, 0, 960, 5.0, 0.75, {1, 2}},
        {"second bar", {{0, 500000, 4, 4}}, 0, 960, 5.0, 2.25, {2, 1}},
        // Playing starts at the first event (a tempo event is one), here on beat 2.
        {"late first event", {}, 96, 960, 4.5, 0.1, {1, 2}},
        {"no tempo track: 120 and 4/4", {}, 0, 384, 2.0, 1.6, {1, 4}},
        {"three-four", {{0, 500000, 3, 4}}, 0, 960, 5.0, 1.75, {2, 1}},
        // Twice as fast from bar 2 (tick 384) on: 2 s, then a beat is 0.25 s.
        {"faster from bar 2", {{0, 500000, 4, 4}, {384, 250000, 4, 4}}, 0, 768, 3.0, 2.375, {2, 2}},
        {"faster, bars run on", {{0, 500000, 4, 4}, {384, 250000, 4, 4}}, 0, 768, 3.0, 3.25, {3, 2}},
        // Six-eight from bar 2: the beat is an eighth (0.25 s), six a bar.
        {"six-eight", {{0, 500000, 4, 4}, {384, 500000, 6, 8}}, 0, 960, 5.0, 2.3, {2, 2}},
        {"six-eight, next bar", {{0, 500000, 4, 4}, {384, 500000, 6, 8}}, 0, 960, 5.0, 3.6, {3, 1}},
        // Three-four from the second beat of bar 2: that bar ends there.
        {"signature mid-bar", {{0, 500000, 4, 4}, {480, 500000, 3, 4}}, 0, 960, 5.0, 2.75, {3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = song(c.tempo, c.firstTick, c.lastTick);
        SongIndex index{};
        ASSERT_TRUE(parseSong(image.data(), index));
        const SongClock clock(index);
        EXPECT_NEAR(clock.lastEventSeconds(), c.lastEventSeconds, 1e-9);
        const BarBeat got = clock.at(c.at);
        EXPECT_EQ(got.bar, c.expected.bar);
        EXPECT_EQ(got.beat, c.expected.beat);
    }
}

// What the fuzzing of the clock found and its neighbours: a tempo of 0, which
// made at(0) convert an infinity to an integer, times that are not numbers
// or out of all range, the far tick, the slowest tempo and signature bytes of
// 0. Every answer is a bar and a beat from 1, the beat inside its bar.
TEST(SongClock, ZeroTempoAndTimesOutOfRange) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kAtTheEnd = -1000;  // stands for lastEventSeconds()
    const struct {
        const char* name;
        std::vector<Tempo> tempo;
        uint32_t lastTick;
        double lastEventSeconds;
        double at;
        BarBeat expected;
    } cases[] = {
        // The ticks under a tempo of 0 pass at once: to the last event, or
        // to the next tempo change.
        {"tempo 0 throughout, at 0", {{0, 0, 4, 4}}, 960, 0.0, 0.0, {3, 3}},
        {"tempo 0 throughout, later", {{0, 0, 4, 4}}, 960, 0.0, 10.0, {3, 3}},
        {"tempo 0, then 120", {{0, 0, 4, 4}, {384, 500000, 4, 4}}, 960, 3.0, 0.0, {2, 1}},
        {"tempo 0, then 120, later", {{0, 0, 4, 4}, {384, 500000, 4, 4}}, 960, 3.0, 0.75, {2, 2}},
        {"120, then tempo 0", {{0, 500000, 4, 4}, {384, 0, 4, 4}}, 960, 2.0, 2.5, {3, 3}},
        {"not a number", {{0, 500000, 4, 4}}, 960, 5.0, kNaN, {1, 1}},
        {"minus infinity", {{0, 500000, 4, 4}}, 960, 5.0, -kInfinity, {1, 1}},
        {"negative", {{0, 500000, 4, 4}}, 960, 5.0, -3.0, {1, 1}},
        {"infinity", {{0, 500000, 4, 4}}, 960, 5.0, kInfinity, {UINT32_MAX, 1}},
        {"the largest double", {{0, 500000, 4, 4}}, 960, 5.0, std::numeric_limits<double>::max(), {UINT32_MAX, 1}},
        // Half a beat into a bar far beyond 2^32.
        {"a bar beyond 2^32", {{0, 500000, 4, 4}}, 960, 5.0, 1e12 + 0.25, {UINT32_MAX, 1}},
        // 238 steps of 2^24 - 1 ticks and one of 7022830, each truncated:
        // 918749999925 samples. There the song is 41666666.7 quarters in.
        {"the far tick", {{0, 500000, 4, 4}}, 4000000000u, 918749999925.0 / 44100, kAtTheEnd, {10416667, 3}},
        // The tempo of all ones is 4294966855 once x 441 is kept to 32 bits,
        // as the sequencer keeps it: 960 ticks are 4294966 samples, and 50 s
        // are 492.8 ticks, the second beat of bar 2.
        {"the slowest tempo", {{0, 0xFFFFFFFFu, 4, 4}}, 960, 4294966.0 / 44100, 50.0, {2, 2}},
        // A signature byte of 0 stands for 4/4.
        {"denominator 0", {{0, 500000, 3, 0}}, 960, 5.0, 2.25, {2, 1}},
        {"numerator 0", {{0, 500000, 0, 8}}, 960, 5.0, 2.25, {2, 1}},
        // A denominator above four times the division makes a beat of one
        // tick: 0.1 s is 19.2 ticks, in bars of two.
        {"denominator 255", {{0, 500000, 2, 255}}, 960, 5.0, 0.1, {10, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = song(c.tempo, 0, c.lastTick);
        SongIndex index{};
        ASSERT_TRUE(parseSong(image.data(), index));
        const SongClock clock(index);
        EXPECT_NEAR(clock.lastEventSeconds(), c.lastEventSeconds, 1e-9);
        const BarBeat got = clock.at(c.at == kAtTheEnd ? clock.lastEventSeconds() : c.at);
        EXPECT_EQ(got.bar, c.expected.bar);
        EXPECT_EQ(got.beat, c.expected.beat);
    }
}

}  // namespace
}  // namespace orvel
