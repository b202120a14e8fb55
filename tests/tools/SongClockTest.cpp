// orvel-play's song clock: the time to the last event and the bar and beat
// heard at a moment, along tempo and time-signature changes.
#include <gtest/gtest.h>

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

// A song with 96 ticks a quarter note, notes at `firstTick` and `lastTick`.
std::vector<uint8_t> song(const std::vector<Tempo>& tempo, uint32_t firstTick, uint32_t lastTick) {
    SongWriter w;
    w.timeDivision = 96;
    for (const Tempo& t : tempo) w.addTempo(t.tick, t.micros, t.numerator, t.denominator);
    w.globals = testing::cleanGlobals();
    w.addPatch(testing::plainPatch());
    w.program(0, firstTick, 0);
    w.note(0, firstTick, 60, 100);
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

}  // namespace
}  // namespace orvel
