// Positions in a song: what the reader takes and refuses, how bars follow
// the song's time signatures, and the frame of a tick against the player's
// own steps (a controller event added at that tick must be stepped at
// exactly the frame computed for the song without it).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sequencer/OfflinePlayer.h"
#include "sequencer/SongLength.h"
#include "sequencer/SongPosition.h"
#include "song/piece/PieceImage.h"
#include "tests/support/Fixtures.h"

namespace orvel {
namespace {

TEST(SongPosition, ReadsBarsBeatsAndTimes) {
    const struct {
        const char* text;
        SongPosition::Kind kind;
        uint32_t bar, beat;
        bool beatGiven;
        uint64_t frames;
    } cases[] = {
        {"89", SongPosition::Kind::Bar, 89, 1, false, 0},
        {"89:3", SongPosition::Kind::Bar, 89, 3, true, 0},
        {"4294967295:4294967295", SongPosition::Kind::Bar, 4294967295u, 4294967295u, true, 0},
        {"12.5s", SongPosition::Kind::Time, 1, 1, false, 551250},
        {"0s", SongPosition::Kind::Time, 1, 1, false, 0},
        {".5s", SongPosition::Kind::Time, 1, 1, false, 22050},
        // 0.005 s is 220.5 frames: the tie goes to the even frame, from the digits.
        {"0.005s", SongPosition::Kind::Time, 1, 1, false, 220},
        {"0.015s", SongPosition::Kind::Time, 1, 1, false, 662},
        {"0.00500000000000000000001s", SongPosition::Kind::Time, 1, 1, false, 221},
        {"2m10.5s", SongPosition::Kind::Time, 1, 1, false, 130 * 44100 + 22050},
        {"2m", SongPosition::Kind::Time, 1, 1, false, 120 * 44100},
        {"0m7s", SongPosition::Kind::Time, 1, 1, false, 7 * 44100},
        {"99999999999999s", SongPosition::Kind::Time, 1, 1, false, UINT64_MAX},
        {"999999999999999999999999m", SongPosition::Kind::Time, 1, 1, false, UINT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SongPosition p;
        std::string error;
        ASSERT_TRUE(parseSongPosition(c.text, p, error)) << error;
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.text, c.text);
        if (c.kind == SongPosition::Kind::Bar) {
            EXPECT_EQ(p.bar, c.bar);
            EXPECT_EQ(p.beat, c.beat);
            EXPECT_EQ(p.beatGiven, c.beatGiven);
        } else {
            EXPECT_EQ(p.frames, c.frames);
        }
    }
}

TEST(SongPosition, RefusesWhatIsNoPosition) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "is not a position"},       {"abc", "is not a position"},  {"-3", "is not a position"},
        {"12.5", "is not a position"},   {"89:", "count from 1"},       {":3", "is not a position"},
        {"0", "count from 1"},           {"3:0", "count from 1"},       {"4294967296", "count from 1"},
        {"1:2:3", "is not a position"},  {"s", "is not a position"},    {".s", "is not a position"},
        {"2ms", "is not a position"},    {"2m10", "is not a position"}, {"m10s", "is not a position"},
        {"1e3s", "is not a position"},   {"12.5 s", "is not a position"}, {"89 ", "is not a position"},
        {"+5s", "is not a position"},    {"5.5.5s", "is not a position"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SongPosition p;
        std::string error;
        EXPECT_FALSE(parseSongPosition(c.text, p, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find(std::string("'") + c.text + "'"), std::string::npos) << error;
    }
}

// The frames of a few positions in a song of known signatures: 3/4 from
// tick 0, 6/8 from tick 7 x 96 (the 3/4 bar it cuts short after one beat
// counts as bar 3; a 2/4 given first at that time and a repeat of the 6/8
// later change nothing), at a division of 96 and 120 quarter notes a minute, so
// that a tick is 500000 x 441 / 960000 = 229.6875 frames.
struct Meters : ::testing::Test {
    std::vector<uint8_t> image;
    SongIndex index{};
    void SetUp() override {
        SongWriter w;
        w.timeDivision = 96;
        w.globals = testing::cleanGlobals();
        w.addPatch(testing::plainPatch());
        w.addTempo(0, 500000, 3, 4);
        w.addTempo(7 * 96, 500000, 2, 4);  // the last signature of a time holds
        w.addTempo(7 * 96, 500000, 6, 8);
        w.addTempo(7 * 96 + 100, 500000, 6, 8);  // the same signature again starts no bar
        w.program(0, 0, 0);
        w.note(0, 0, 60, 100);
        w.noteOff(0, 7 * 96 + 2 * 288 + 48, 60);  // bar 6, second beat
        image = w.build();
        ASSERT_TRUE(parseSong(image.data(), index));
    }
    bool frameOf(const std::string& text, uint64_t& frame, std::string& error) {
        SongPosition p;
        if (!parseSongPosition(text, p, error)) return false;
        return songPositionFrame(index, p, frame, error);
    }
};

TEST_F(Meters, BarsFollowTheSignatures) {
    const struct {
        const char* position;
        uint64_t tick;
    } cases[] = {
        {"1", 0}, {"1:3", 192}, {"2", 288}, {"3", 576}, {"4", 672}, {"4:2", 720}, {"5", 960}, {"6:2", 1296},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        uint64_t frame = 0;
        std::string error;
        ASSERT_TRUE(frameOf(c.position, frame, error)) << error;
        EXPECT_EQ(frame, songFrameAtTick(index, c.tick));
    }
    uint64_t frame = 0;
    std::string error;
    ASSERT_TRUE(frameOf("4:2", frame, error));
    EXPECT_EQ(frame, 165375u);  // 720 ticks x 229.6875
}

// The bar clock, following playing, shows each position from its own frame
// on, and the beat before it one frame earlier.
TEST_F(Meters, TheBarClockShowsEachBeatFromItsFrameOn) {
    const struct {
        const char* position;
        uint64_t bar, beat;
    } cases[] = {
        {"1:2", 1, 2}, {"2", 2, 1}, {"3", 3, 1}, {"4", 4, 1}, {"4:6", 4, 6}, {"5", 5, 1}, {"6:2", 6, 2},
    };
    SongBarClock clock(index);
    SongBarClock::BarBeat before = clock.at(0);
    EXPECT_EQ(before.bar, 1u);
    EXPECT_EQ(before.beat, 1u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        uint64_t frame = 0;
        std::string error;
        ASSERT_TRUE(frameOf(c.position, frame, error)) << error;
        const SongBarClock::BarBeat early = clock.at(frame - 1), at = clock.at(frame);
        EXPECT_EQ(at.bar, c.bar);
        EXPECT_EQ(at.beat, c.beat);
        EXPECT_TRUE(early.bar < at.bar || early.beat + 1 == at.beat) << early.bar << ":" << early.beat;
    }
    // Past the end, the last event's bar and beat.
    const SongBarClock::BarBeat end = clock.at(UINT64_MAX);
    EXPECT_EQ(end.bar, 6u);
    EXPECT_EQ(end.beat, 2u);
}

TEST_F(Meters, PositionsOutsideTheSongNameTheEnd) {
    const struct {
        const char* position;
        const char* error;
    } cases[] = {
        {"7", "bar 7 is past the song's end (bar 6)"},
        {"4000000000", "bar 4000000000 is past the song's end (bar 6)"},
        {"6:3", "bar 6 beat 3 is past the song's end (bar 6 beat 2)"},
        {"3:2", "bar 3 has 1 beat; there is no beat 2"},
        {"2:4", "bar 2 has 3 beats; there is no beat 4"},
        {"5:7", "bar 5 has 6 beats; there is no beat 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        uint64_t frame = 0;
        std::string error;
        EXPECT_FALSE(frameOf(c.position, frame, error));
        EXPECT_EQ(error, c.error);
    }
    // A time is left to the caller, which knows how long it plays.
    uint64_t frame = 0;
    std::string error;
    ASSERT_TRUE(frameOf("99999s", frame, error));
    EXPECT_EQ(frame, uint64_t{99999} * 44100);
}

void noteStep(void* context, const SongPlayer& player, const uint8_t* buffer) {
    auto* steps = static_cast<std::vector<std::pair<uint32_t, uint64_t>>*>(context);
    if ((buffer[0] & 0xF0) == 0xB0) steps->push_back({player.songTime, player.samplePosition});
}

// The frame at which the player steps a controller event at `tick` added to
// the song.
uint64_t playedFrameOfTick(SongWriter w, uint32_t tick) {
    w.controller(0, tick, 1, 5);
    const std::vector<uint8_t> image = w.build();
    auto offline = std::make_unique<OfflinePlayer>();
    std::vector<std::pair<uint32_t, uint64_t>> steps;
    offline->player.midiObserver = noteStep;
    offline->player.observerContext = &steps;
    EXPECT_TRUE(offline->open(image.data(), 0));
    std::vector<float> out(2 * 65536);
    while (offline->player.playing) offline->render(out.data(), 65536);
    for (const auto& s : steps)
        if (s.first == tick) return s.second;
    ADD_FAILURE() << "no step at tick " << tick;
    return 0;
}

// Ticks between events, on events, after tempo changes and where the
// remainder sum wraps, each against the player's step for an event there.
TEST(SongFrameAtTick, IsWhereThePlayerWouldStepAnEventThere) {
    SongWriter w;
    w.timeDivision = 96;
    w.globals = testing::cleanGlobals();
    w.addPatch(testing::plainPatch());
    w.addTempo(0, 371519);
    w.addTempo(50, 999999, 5, 8);
    w.addTempo(3000, 123457);
    w.program(0, 0, 0);
    for (uint32_t t = 3; t < 6000; t += 41) {
        w.note(0, t, 60, 90);
        w.noteOff(0, t + 17, 60);
    }
    const std::vector<uint8_t> image = w.build();
    SongIndex index{};
    ASSERT_TRUE(parseSong(image.data(), index));
    for (uint32_t tick : {3u, 20u, 49u, 50u, 51u, 2999u, 3000u, 3001u, 4444u, 6006u}) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(songFrameAtTick(index, tick), playedFrameOfTick(w, tick));
    }
    // The step walk's inverse: the latest tick whose frame is at most the
    // frame asked, for every frame of the song in order.
    std::vector<uint64_t> frameOfTick(6007);
    for (uint32_t t = 0; t < frameOfTick.size(); ++t) frameOfTick[t] = songFrameAtTick(index, t);
    SongStepWalk walk(index);
    uint32_t expected = 0;
    for (uint64_t frame = 0; frame <= frameOfTick.back() + 10; frame += 97) {
        while (expected + 1 < frameOfTick.size() && frameOfTick[expected + 1] <= frame) ++expected;
        ASSERT_EQ(walk.tickAtFrame(frame), expected) << "frame " << frame;
    }
    // Before the first event nothing is played; the last step is the end.
    EXPECT_EQ(songFrameAtTick(index, 0), 0u);
    EXPECT_EQ(songLastTick(index), 6006u);
    EXPECT_EQ(songFrameAtTick(index, songLastTick(index)), songEndFrame(index));
    EXPECT_EQ(songFrameAtTick(index, UINT64_MAX), songEndFrame(index));
}

// The piece in 4/4 throughout: bar 89 starts 88 x 4 x timeDivision ticks in.
TEST(SongPosition, ThePiecesBars) {
    SongIndex index{};
    ASSERT_TRUE(parseSong(kPieceImage, index));
    SongPosition p;
    std::string error;
    ASSERT_TRUE(parseSongPosition("89", p, error));
    uint64_t frame = 0;
    ASSERT_TRUE(songPositionFrame(index, p, frame, error)) << error;
    EXPECT_EQ(frame, songFrameAtTick(index, 88u * 4 * static_cast<uint32_t>(index.timeDivision)));
    EXPECT_GT(frame, 120u * 44100);
    ASSERT_TRUE(parseSongPosition("400", p, error));
    EXPECT_FALSE(songPositionFrame(index, p, frame, error));
    EXPECT_EQ(error, "bar 400 is past the song's end (bar 116)");
}

}  // namespace
}  // namespace orvel
