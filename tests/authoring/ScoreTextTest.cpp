// The score text: what small scores read into, the round trip of written
// scores back to the same image bytes (crafted songs, random songs and the
// golden images), the header scan and the messages of faulty scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "authoring/ScoreText.h"
#include "authoring/SongWriter.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

constexpr const char* kPath = "songs/piece.score";
constexpr uint32_t q = 96;  // a quarter at the default division

SongWriter::PatchRecord namedPatch(const std::string& name) {
    SongWriter::PatchRecord p{};
    p.name = name;
    return p;
}

// A song whose sound file defined programs of these names.
SongWriter withPrograms(const std::vector<std::string>& names) {
    SongWriter w;
    for (const std::string& n : names) w.addPatch(namedPatch(n));
    return w;
}

// Every event in stored order (stable by tick, as build() orders them), one
// line per track, and the stored length, so that a difference shows which
// event differs.
std::string describe(const SongWriter& w) {
    uint32_t last = 0;
    for (const auto& e : w.tempo) last = std::max(last, e.tick);
    for (const SongWriter::ChannelEvents& ch : w.channels) {
        for (const auto* track : {&ch.notes, &ch.programs, &ch.bends})
            for (const auto& e : *track) last = std::max(last, e.tick);
        for (const auto& track : ch.controllers)
            for (const auto& e : track) last = std::max(last, e.tick);
    }
    std::string out = "division " + std::to_string(w.timeDivision) + " length " +
                      std::to_string(w.songLength ? static_cast<uint32_t>(*w.songLength) : last) + "\n";
    auto sorted = [](auto events) {
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& x, const auto& y) { return x.tick < y.tick; });
        return events;
    };
    out += "tempo:";
    for (const auto& e : sorted(w.tempo))
        out += " " + std::to_string(e.tick) + "=" + std::to_string(e.microsPerQuarter) + "," +
               std::to_string(e.numerator) + "/" + std::to_string(e.denominator) + "/" +
               std::to_string(e.third);
    out += "\n";
    auto track = [&](const char* name, int c, const std::vector<SongWriter::ChannelEvent>& events) {
        if (events.empty()) return;
        out += "ch" + std::to_string(c + 1) + " " + name + ":";
        for (const auto& e : sorted(events))
            out += " " + std::to_string(e.tick) + "=" + std::to_string(e.a) + "," + std::to_string(e.b);
        out += "\n";
    };
    for (int c = 0; c < kChannelCount; ++c) {
        track("notes", c, w.channels[c].notes);
        track("programs", c, w.channels[c].programs);
        track("bends", c, w.channels[c].bends);
        for (int k = 0; k < 7; ++k)
            track(("cc" + std::to_string(k + 1)).c_str(), c, w.channels[c].controllers[k]);
    }
    return out;
}

// ---------------------------------------------------------------- reading

struct ReadCase {
    const char* name;
    const char* score;  // after `sounds "s.toml"`
    std::function<void(SongWriter&)> expect;  // events added to a song of division 96
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ScoreRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ScoreRead, GivesTheEvents) {
    const ReadCase& c = GetParam();
    SongWriter song = withPrograms({"bass", "lead", "pad"});
    SourceErrors errors;
    ASSERT_TRUE(readScore(kPath, std::string("sounds \"s.toml\"\n") + c.score, song, errors))
        << errors.format();
    SongWriter expected = withPrograms({"bass", "lead", "pad"});
    expected.timeDivision = 96;
    c.expect(expected);
    EXPECT_EQ(describe(song), describe(expected));
    EXPECT_EQ(song.build(), expected.build());
}

const ReadCase kReadCases[] = {
    {"LengthsAndNames", "channel 1 { c4:q d4:e. e4:e3 f#4:w+q bb3:2h n61:7 c-1:s g9:x }",
     [](SongWriter& w) {
         uint32_t t = 0;
         for (auto [key, len] : std::vector<std::pair<int, uint32_t>>{
                  {60, q}, {62, 3 * q / 4}, {64, q / 3}, {66, 5 * q}, {58, 4 * q}, {61, 7},
                  {0, q / 4}, {127, q / 16}}) {
             w.note(0, t, static_cast<uint8_t>(key), 100);
             w.noteOff(0, t + len, static_cast<uint8_t>(key));
             t += len;
         }
     }},
    {"DotsTripletsAndCounts", "channel 1 { c4:q.. c4:3e3 c4:h.+1 }",
     [](SongWriter& w) {
         w.note(0, 0, 60, 100), w.noteOff(0, 7 * q / 4, 60);
         w.note(0, 7 * q / 4, 60, 100), w.noteOff(0, 11 * q / 4, 60);
         w.note(0, 11 * q / 4, 60, 100), w.noteOff(0, 11 * q / 4 + 3 * q + 1, 60);
     }},
    {"LengthCarriesOverAndRestsMove", "channel 2 { c4 d4:e e4 r f4:h r:q g4 }",
     [](SongWriter& w) {
         w.note(1, 0, 60, 100), w.noteOff(1, q, 60);
         w.note(1, q, 62, 100), w.noteOff(1, 3 * q / 2, 62);
         w.note(1, 3 * q / 2, 64, 100), w.noteOff(1, 2 * q, 64);
         w.note(1, 5 * q / 2, 65, 100), w.noteOff(1, 9 * q / 2, 65);
         w.note(1, 11 * q / 2, 67, 100), w.noteOff(1, 13 * q / 2, 67);
     }},
    {"VelocityDefaultAndOverride", "channel 1 { c4 vel 70 d4 e4:v127 f4 }",
     [](SongWriter& w) {
         const uint8_t v[] = {100, 70, 127, 70};
         for (uint8_t i = 0; i < 4; ++i) {
             const uint8_t key = static_cast<uint8_t>(60 + (i == 0 ? 0 : i == 1 ? 2 : i == 2 ? 4 : 5));
             w.note(0, i * q, key, v[i]), w.noteOff(0, (i + 1) * q, key);
         }
     }},
    {"ChordsStartTogetherAndEndInOrder", "channel 1 { c4+e4+g4:h:v90 a4 }",
     [](SongWriter& w) {
         w.note(0, 0, 60, 90), w.note(0, 0, 64, 90), w.note(0, 0, 67, 90);
         w.noteOff(0, 2 * q, 60), w.noteOff(0, 2 * q, 64), w.noteOff(0, 2 * q, 67);
         w.note(0, 2 * q, 69, 100), w.noteOff(0, 4 * q, 69);
     }},
    {"TiesJoinNotesAcrossChords", "channel 1 { c4:w~ c4~+e4:q c4:q e4:q }",
     [](SongWriter& w) {
         w.note(0, 0, 60, 100);
         w.note(0, 4 * q, 64, 100);
         w.noteOff(0, 5 * q, 64);  // e4 is not held on: it ends with its quarter
         w.noteOff(0, 6 * q, 60);
         w.note(0, 6 * q, 64, 100), w.noteOff(0, 7 * q, 64);
     }},
    {"BarPositionsAndSecondVoice",
     "channel 1 { @2:1 c4:h @2:3:12 e4:e @1:1 g4:w | }",
     [](SongWriter& w) {
         w.note(0, 4 * q, 60, 100), w.noteOff(0, 6 * q, 60);
         w.note(0, 6 * q + 12, 64, 100), w.noteOff(0, 6 * q + 12 + q / 2, 64);
         w.note(0, 0, 67, 100), w.noteOff(0, 4 * q, 67);
     }},
    {"TempoForms",
     "tempo 120\ntempo @2:1 92.5 3/4\ntempo @2:1 500001us third 24\ntempo @4:1 60 6/8\n"
     "channel 1 { @4:1 c4:e @4:2 c4:e @5:1 c4:e }",
     [](SongWriter& w) {
         w.addTempo(0, 500000, 4, 4, 8);
         w.addTempo(4 * q, 648649, 3, 4, 8);  // 60000000 / 92.5 rounded
         w.addTempo(4 * q, 500001, 3, 4, 24);
         const uint32_t bar4 = 4 * q + 2 * 3 * q;
         w.addTempo(bar4, 1000000, 6, 8, 8);
         w.note(0, bar4, 60, 100), w.noteOff(0, bar4 + q / 2, 60);
         w.note(0, bar4 + q / 2, 60, 100), w.noteOff(0, bar4 + q, 60);
         w.note(0, bar4 + 3 * q, 60, 100), w.noteOff(0, bar4 + 3 * q + q / 2, 60);
     }},
    {"SignatureInsideABarStartsABar",
     "tempo 120 4/4\ntempo @1:3 120 3/4\nchannel 1 { @2:1 c4:h. | @3:1 e4:q }",
     [](SongWriter& w) {
         w.addTempo(0, 500000, 4, 4, 8);
         w.addTempo(2 * q, 500000, 3, 4, 8);
         w.note(0, 2 * q, 60, 100), w.noteOff(0, 5 * q, 60);
         w.note(0, 5 * q, 64, 100), w.noteOff(0, 6 * q, 64);
     }},
    {"BarPositionsUnderEachOfSeveralSignatures",
     "tempo 120 4/4\ntempo @2:1 120 3/4\ntempo @3:1 120 2/4\ntempo @4:1 120 6/8\n"
     "channel 1 { @5:1 c4:e @4:6 c4:e @3:2 c4:e @2:3 c4:e @1:4 c4:e }",
     [](SongWriter& w) {
         // Bars start at 0, 4q, 7q, 9q and 12q; a beat of 6/8 is an eighth.
         w.addTempo(0, 500000, 4, 4, 8);
         w.addTempo(4 * q, 500000, 3, 4, 8);
         w.addTempo(7 * q, 500000, 2, 4, 8);
         w.addTempo(9 * q, 500000, 6, 8, 8);
         for (uint32_t t : {12 * q, 9 * q + 5 * q / 2, 8 * q, 6 * q, 3 * q})
             w.note(0, t, 60, 100), w.noteOff(0, t + q / 2, 60);
     }},
    {"SignaturesAtOneTickLeaveTheLast",
     "tempo exact 500000 0 0 8\ntempo 120 3/4\nchannel 1 { @2:1 c4 }",
     [](SongWriter& w) {
         w.addTempo(0, 500000, 0, 0, 8);
         w.addTempo(0, 500000, 3, 4, 8);
         w.note(0, 3 * q, 60, 100), w.noteOff(0, 4 * q, 60);
     }},
    {"ProgramsControllersAndBends",
     "channel 3 { program lead program 2 cc 3 200 mod 5 volume 127 bend 8192 bend 1 255 "
     "program \"pad\" c4 }",
     [](SongWriter& w) {
         w.program(2, 0, 1), w.program(2, 0, 2);
         w.controller(2, 0, 3, 200), w.controller(2, 0, 1, 5), w.controller(2, 0, 7, 127);
         w.bend(2, 0, 0, 64), w.bend(2, 0, 1, 255);
         w.program(2, 0, 2);
         w.note(2, 0, 60, 100), w.noteOff(2, q, 60);
     }},
    {"RampsStepAndLandOnTheEnd",
     "channel 1 { volume 0..10 10 every 4 cc 2 5..5 q bend 8192..8200 4 c4 }",
     [](SongWriter& w) {
         // 0 + 10 x t / 10 at t = 0, 4, 8, then the end value at 10.
         for (auto [t, v] : std::vector<std::pair<uint32_t, uint8_t>>{{0, 0}, {4, 4}, {8, 8}, {10, 10}})
             w.controller(0, t, 7, v);
         w.controller(0, 0, 2, 5);  // a ramp that does not move sends its value once
         for (uint32_t t = 0; t <= 4; ++t) {
             const int v = 8192 + 2 * static_cast<int>(t);
             w.bend(0, t, static_cast<uint8_t>(v & 127), static_cast<uint8_t>(v >> 7));
         }
         w.note(0, 0, 60, 100), w.noteOff(0, q, 60);
     }},
    {"RampsRoundAndDropRepeats", "channel 1 { cc 4 3..0 8 every 1 c4 }",
     [](SongWriter& w) {
         // 3 - 3t/8 with the step 3t/8 rounded to nearest, halves up:
         // 3 3 2 2 1 1 1 0 0 for t = 0..8.
         for (auto [t, v] : std::vector<std::pair<uint32_t, uint8_t>>{{0, 3}, {2, 2}, {4, 1}, {7, 0}})
             w.controller(0, t, 4, v);
         w.note(0, 0, 60, 100), w.noteOff(0, q, 60);
     }},
    {"PatternsRepeatTransposeAndNest",
     "pattern hit { c4:e r:e }\n"
     "pattern bar { vel 60 play hit x2 @2:1 e4:s }\n"
     "channel 1 { vel 80 play hit x2 +2 c4 }\n"
     "channel 2 { play bar -12 c4 }\n",
     [](SongWriter& w) {
         w.note(0, 0, 62, 80), w.noteOff(0, q / 2, 62);
         w.note(0, q, 62, 80), w.noteOff(0, 3 * q / 2, 62);
         w.note(0, 2 * q, 60, 80), w.noteOff(0, 3 * q, 60);
         // bar: two hits at velocity 60, then e4 at its own bar 2, a
         // sixteenth long; the pattern lasts to that sixteenth's end.
         w.note(1, 0, 48, 60), w.noteOff(1, q / 2, 48);
         w.note(1, q, 48, 60), w.noteOff(1, 3 * q / 2, 48);
         w.note(1, 4 * q, 52, 60), w.noteOff(1, 4 * q + q / 4, 52);
         w.note(1, 4 * q + q / 4, 60, 100), w.noteOff(1, 5 * q + q / 4, 60);
     }},
    {"ExactFormKeepsBytesAndOrder",
     "channel 16 { @5 off 200 @5 on 200 255 on 0 0 @0 on 60 1 @7 c4:1 }",
     [](SongWriter& w) {
         w.noteOff(15, 5, 200), w.note(15, 5, 200, 255), w.note(15, 5, 0, 0);
         w.note(15, 0, 60, 1);
         w.note(15, 7, 60, 100), w.noteOff(15, 8, 60);
     }},
    {"DeltaAtTheLimit", "channel 1 { c4:1 @16777216 c4:1 }",
     [](SongWriter& w) {
         w.note(0, 0, 60, 100), w.noteOff(0, 1, 60);
         w.note(0, 1 + 0xFFFFFF, 60, 100), w.noteOff(0, 2 + 0xFFFFFF, 60);
     }},
    {"StoredLength", "length 3:1\nchannel 1 { c4 }",
     [](SongWriter& w) {
         w.songLength = 8 * q;
         w.note(0, 0, 60, 100), w.noteOff(0, q, 60);
     }},
    {"DivisionAndCommentsAndSeveralBlocks",
     "division 480 # ticks per quarter\n# a comment line\n"
     "channel 1 { c#4:e # the rest of the line\n} channel 1 { @1 d4:1 }",
     [](SongWriter& w) {
         w.timeDivision = 480;
         w.note(0, 0, 61, 100), w.noteOff(0, 240, 61);
         w.note(0, 1, 62, 100), w.noteOff(0, 2, 62);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScoreRead,
                         ::testing::ValuesIn(std::vector<ReadCase>(
                             std::begin(kReadCases), std::end(kReadCases))),
                         [](const auto& info) { return std::string(info.param.name); });


// Right at the limits a score reads; one repeat more and it is refused at
// the play that goes past them.
TEST(ScoreRead, LimitsOfEventsAndSteps) {
    const struct {
        const char* score;    // after `sounds "s.toml"`
        size_t notes;         // the note events made, when read
        const char* error;    // the error after the file name, when refused
    } cases[] = {
        // Two events a repeat.
        {"pattern p { c4:1 }\nchannel 1 { play p x262144 }", 524288, nullptr},
        {"pattern p { c4:1 }\nchannel 1 { play p x262145 }", 0,
         "3:13: the score makes more than 524288 events; the limit is reached in this play of 'p'"},
        // c4 and its key, the play, and three steps a repeat (two rests and
        // the repeat) but the first's: 3 x 699050 + 2 = 2097152.
        {"pattern r { r:1 r:1 }\nchannel 1 { c4 play r x699050 }", 2, nullptr},
        {"pattern r { r:1 r:1 }\nchannel 1 { c4 play r x699051 }", 0,
         "3:16: performing the score takes more than 2097152 steps (a step for each statement, key "
         "of a note and repeat of a pattern, every time it plays); the limit is reached in this "
         "play of 'r'"},
    };
    for (const auto& c : cases) {
        SongWriter song = withPrograms({"bass"});
        SourceErrors errors;
        const bool read = readScore(kPath, std::string("sounds \"s.toml\"\n") + c.score, song, errors);
        if (c.error) {
            EXPECT_FALSE(read) << c.score;
            EXPECT_EQ(errors.format(), std::string(kPath) + ":" + c.error + "\n") << c.score;
        } else {
            ASSERT_TRUE(read) << c.score << "\n" << errors.format();
            EXPECT_EQ(song.channels[0].notes.size(), c.notes) << c.score;
        }
    }
}

// Ramps of every shape, up to the longest, store their value at each step
// where it changes and nowhere else: from + (to - from) x t / length,
// rounded to nearest with halves up, at every `every` ticks and at the end.
TEST(ScoreRead, RampsStoreEachChangeAtItsFirstStep) {
    const struct {
        bool bend;  // else volume
        int from, to;
        uint64_t length, every;
    } cases[] = {
        {false, 0, 127, 1000, 1},       {false, 127, 0, 1000, 7},
        {false, 0, 100, 10, 1},         {false, 0, 100, 10, 3},
        {false, 5, 5, 100000, 1},       {false, 3, 4, 999999, 2},
        {true, 0, 16383, 100000, 3},    {true, 16383, 8192, 999999, 1000},
        {true, 1, 16383, 16383, 1},     {false, 0, 127, 16777215, 1},
        {true, 0, 16383, 4294967295u, 1}, {true, 16383, 0, 4294967295u, 65537},
    };
    for (const auto& c : cases) {
        const std::string ramp = std::string(c.bend ? "bend " : "volume ") + std::to_string(c.from) +
                                 ".." + std::to_string(c.to) + " " + std::to_string(c.length) +
                                 " every " + std::to_string(c.every);
        SongWriter song = withPrograms({"bass"});
        SourceErrors errors;
        ASSERT_TRUE(readScore(kPath, "sounds \"s.toml\"\nchannel 1 { " + ramp + " c4 }", song, errors))
            << ramp << "\n" << errors.format();
        std::vector<std::pair<uint64_t, int>> stored;
        for (const auto& e : c.bend ? song.channels[0].bends : song.channels[0].controllers[6])
            stored.push_back({e.tick, c.bend ? e.a | (e.b << 7) : e.a});
        const int64_t span = c.to - c.from;
        const uint64_t size = static_cast<uint64_t>(span < 0 ? -span : span);
        auto valueAt = [&](uint64_t t) {
            const int64_t m = static_cast<int64_t>((2 * size * t + c.length) / (2 * c.length));
            return static_cast<int>(c.from + (span < 0 ? -m : m));
        };
        // The step before step `t`.
        auto before = [&](uint64_t t) { return t % c.every != 0 ? t / c.every * c.every : t - c.every; };
        ASSERT_FALSE(stored.empty()) << ramp;
        EXPECT_EQ(stored.front(), (std::pair<uint64_t, int>{0, c.from})) << ramp;
        EXPECT_EQ(stored.back().second, c.to) << ramp;
        for (size_t i = 1; i < stored.size(); ++i) {
            const auto [t, v] = stored[i];
            ASSERT_TRUE(t <= c.length && (t % c.every == 0 || t == c.length)) << ramp << ": tick " << t;
            EXPECT_EQ(v, valueAt(t)) << ramp << ": tick " << t;
            // A change, and the first: the step before still holds the value stored before.
            EXPECT_EQ(valueAt(before(t)), stored[i - 1].second) << ramp << ": tick " << t;
        }
        // Where the steps are few enough, every one of them, one by one.
        if (c.length / c.every <= 1000000) {
            std::vector<std::pair<uint64_t, int>> expected;
            for (uint64_t t = 0;; t = std::min(t + c.every, c.length)) {
                if (expected.empty() || valueAt(t) != expected.back().second) expected.push_back({t, valueAt(t)});
                if (t == c.length) break;
            }
            EXPECT_EQ(stored, expected) << ramp;
        }
    }
}

TEST(ScoreRead, ReplacesTheEventsAndKeepsTheSounds) {
    SongWriter song = withPrograms({"bass"});
    song.globals.assign(22, 7);
    song.addTempo(5, 1);
    song.note(3, 9, 1, 1);
    song.songLength = 99;
    SourceErrors errors;
    ASSERT_TRUE(readScore(kPath, "sounds \"s.toml\" channel 1 { c4 }", song, errors)) << errors.format();
    SongWriter expected = withPrograms({"bass"});
    expected.globals.assign(22, 7);
    expected.timeDivision = 96;
    expected.note(0, 0, 60, 100), expected.noteOff(0, q, 60);
    EXPECT_EQ(song.build(), expected.build());
}

// ---------------------------------------------------------------- round trips

// The score of `song` read back (with the same sound file) and built again.
void expectRoundTrip(const SongWriter& song) {
    const std::vector<uint8_t> image = song.build();
    const std::string score = writeScore(song, "sounds/the \"piece\".toml");
    SongWriter back;
    back.globals = song.globals;
    back.patches = song.patches;
    back.texts = song.texts;
    back.rawBank = song.rawBank;
    back.rawSpeech = song.rawSpeech;
    back.trailing = song.trailing;
    SourceErrors errors;
    ASSERT_TRUE(readScore(kPath, score, back, errors)) << errors.format() << "\n" << score;
    EXPECT_EQ(describe(back), describe(song)) << score;
    EXPECT_EQ(back.build(), image) << score;
    ScoreSource header;
    ASSERT_TRUE(scanScoreHeader(kPath, score, header, errors)) << errors.format();
    EXPECT_EQ(header.soundsPath, "sounds/the \"piece\".toml");
}

// A song that uses every event form the image allows.
SongWriter everyFeatureSong() {
    SongWriter w = withPrograms({"bass", "lead 2", "bass", "", "a\"b", "pad"});
    w.globals.assign(22, 0);
    w.timeDivision = 384;
    w.songLength = 12345;  // unlike the last event's tick
    // Several tempo events at one tick, odd bytes, a delta at the 24-bit limit.
    w.addTempo(0, 500000);
    w.addTempo(0, 371519, 3, 4, 24);
    w.addTempo(0, 0, 0, 0, 0);
    w.addTempo(384, 648649, 7, 8, 8);
    w.addTempo(384 + 0xFFFFFF, 0xFFFFFFFF, 255, 255, 255);
    for (int c = 0; c < kChannelCount; ++c) {
        // Every channel: a note a quarter long, its key and start set by the channel.
        w.note(c, static_cast<uint32_t>(c), static_cast<uint8_t>(40 + c), static_cast<uint8_t>(1 + c));
        w.noteOff(c, static_cast<uint32_t>(c + 384), static_cast<uint8_t>(40 + c));
    }
    // Zero deltas: a chord and events stacked at one tick.
    for (uint8_t k : {60, 64, 67}) w.note(0, 1000, k, 90);
    for (uint8_t k : {60, 64, 67}) w.noteOff(0, 1096, k);
    // A delta at the 24-bit limit.
    w.note(1, 384 + 0xFFFFFF, 50, 60);
    w.noteOff(1, 385 + 0xFFFFFF, 50);
    // Running values that wrap: keys and velocities of 128 and more.
    w.note(2, 500, 200, 255), w.note(2, 500, 128, 128), w.noteOff(2, 600, 200), w.noteOff(2, 600, 128);
    w.note(2, 700, 127, 128), w.noteOff(2, 800, 127);
    // An end before its start at one tick, and an end with no start.
    w.noteOff(3, 900, 60), w.note(3, 900, 60, 100), w.noteOff(3, 1000, 60);
    w.noteOff(3, 1100, 61);
    // Overlapping notes of one key.
    w.note(4, 500, 60, 100), w.note(4, 548, 60, 90), w.noteOff(4, 596, 60), w.noteOff(4, 644, 60);
    // A note of no length, and an end that another event precedes at its tick.
    w.note(5, 500, 60, 100), w.noteOff(5, 500, 60);
    w.note(5, 600, 61, 100), w.note(5, 700, 62, 100), w.noteOff(5, 700, 61), w.noteOff(5, 800, 62);
    // Two notes ending at one tick in the other order than they started.
    w.note(6, 500, 60, 100), w.note(6, 500, 64, 100), w.noteOff(6, 596, 64), w.noteOff(6, 596, 60);
    // Programs: by name, a duplicate name, no name, a name in quotes, bytes of
    // 128 and more (the low 7 bits select), several at one tick.
    for (uint8_t p : {0, 1, 2, 3, 4, 5, 130, 133}) w.program(7, 10, p);
    w.program(7, 0, 0), w.program(7, 0xFFFFFF, 5);
    // Controllers 1..7 and bends, friendly and byte values, ramps and single values.
    for (int k = 1; k <= 7; ++k) {
        w.controller(8, 20, k, static_cast<uint8_t>(k));
        w.controller(8, 20, k, static_cast<uint8_t>(120 + k * 10));
    }
    w.bend(8, 30, 0, 64), w.bend(8, 30, 127, 127), w.bend(8, 30, 128, 0), w.bend(8, 31, 0, 255);
    // Lengths that have names and lengths that do not.
    uint32_t t = 2000;
    for (uint32_t len : {384u, 576u, 128u, 5u, 3072u, 1536u + 96u, 24u, 1u}) {
        w.note(9, t, 70, 100), w.noteOff(9, t + len, 70);
        t += len;
    }
    // Events added out of tick order; build() sorts them, keeping order within a tick.
    w.note(10, 300, 70, 80), w.note(10, 100, 71, 80), w.noteOff(10, 400, 70), w.noteOff(10, 200, 71);
    w.controller(10, 50, 7, 1), w.controller(10, 10, 7, 2), w.controller(10, 50, 7, 3);
    // A note at the last tick a time reaches, with a chain of starts every
    // 24-bit delta before it (added from the end backwards).
    w.note(11, 0xFFFFFFFE, 60, 1), w.noteOff(11, 0xFFFFFFFF, 60);
    for (uint32_t t = 0xFFFFFFFE - 0xFFFFFF; t > 11 + 384; t -= 0xFFFFFF) w.note(11, t, 61, 1);
    return w;
}

TEST(ScoreRoundTrip, EveryFeatureGivesTheSameImage) {
    const SongWriter song = everyFeatureSong();
    ASSERT_NO_THROW(song.build());
    expectRoundTrip(song);
}

TEST(ScoreRoundTrip, StoredLengthsAndDivisions) {
    for (std::optional<int32_t> length : std::vector<std::optional<int32_t>>{std::nullopt, 0, 96, -1, 0x7FFFFFFF}) {
        for (int32_t division : {1, 7, 96, 429496}) {
            SongWriter w = withPrograms({"x"});
            w.timeDivision = division;
            w.songLength = length;
            w.note(0, 0, 60, 100), w.noteOff(0, 96, 60);
            SCOPED_TRACE(std::to_string(division) + " " + (length ? std::to_string(*length) : "-"));
            expectRoundTrip(w);
        }
    }
}

TEST(ScoreRoundTrip, EmptySongAndRawBank) {
    SongWriter empty;
    expectRoundTrip(empty);
    // With a raw bank, the programs that exist are those of its offset table.
    SongWriter raw;
    raw.rawBank = std::vector<uint8_t>{8, 0, 0, 0, 8, 0, 0, 0, 1, 2, 3};
    raw.note(0, 0, 60, 100), raw.noteOff(0, 1, 60), raw.program(0, 0, 1), raw.program(0, 0, 129);
    expectRoundTrip(raw);
}

// Random songs whose events crowd few ticks and few keys, so that starts,
// ends, zero-length notes and overlaps meet in every order.
TEST(ScoreRoundTrip, RandomCrowdedSongs) {
    std::mt19937 random(20240611);
    auto pick = [&](std::initializer_list<int> values) {
        return *(values.begin() + std::uniform_int_distribution<size_t>(0, values.size() - 1)(random));
    };
    for (int n = 0; n < 300; ++n) {
        SongWriter w = withPrograms({"a", "b", "c"});
        w.timeDivision = pick({3, 96, 100});
        for (int e = pick({0, 1, 3}); e > 0; --e)
            w.addTempo(static_cast<uint32_t>(pick({0, 5, 9})), static_cast<uint32_t>(pick({500000, 1, 0, 371519})),
                       static_cast<uint8_t>(pick({4, 3, 0})), static_cast<uint8_t>(pick({4, 8, 0, 5})),
                       static_cast<uint8_t>(pick({8, 24})));
        for (int c = 0; c < kChannelCount; ++c) {
            const int count = pick({0, 0, 1, 4, 12, 30});
            for (int e = 0; e < count; ++e) {
                const uint32_t tick = static_cast<uint32_t>(pick({0, 1, 2, 3, 5, 8, 13}));
                w.note(c, tick, static_cast<uint8_t>(pick({60, 60, 61, 200})),
                       static_cast<uint8_t>(pick({0, 0, 0, 64, 127, 128})));
            }
            if (count == 0) continue;
            for (int e = pick({0, 2}); e > 0; --e)
                w.program(c, static_cast<uint32_t>(pick({0, 3})), static_cast<uint8_t>(pick({0, 2, 129})));
            for (int e = pick({0, 2}); e > 0; --e)
                w.controller(c, static_cast<uint32_t>(pick({0, 3})), pick({1, 4, 7}),
                             static_cast<uint8_t>(pick({0, 127, 128})));
            for (int e = pick({0, 2}); e > 0; --e)
                w.bend(c, static_cast<uint32_t>(pick({0, 3})), static_cast<uint8_t>(pick({0, 200})),
                       static_cast<uint8_t>(pick({64, 128})));
        }
        if (pick({0, 1})) w.songLength = pick({0, 4, 1000});
        SCOPED_TRACE("song " + std::to_string(n));
        expectRoundTrip(w);
        if (::testing::Test::HasFailure()) break;
    }
}

// Decompiled scores use the friendly form where the events allow it.
TEST(ScoreWrite, ReadableWhereItCanBe) {
    SongWriter w = withPrograms({"bass", "lead 2", ""});
    w.timeDivision = 96;
    w.addTempo(0, 500000, 3, 4, 8);
    w.addTempo(10, 0, 4, 4, 8), w.addTempo(20, 500000, 3, 7, 24), w.addTempo(30, 1, 0, 128, 8);
    w.program(0, 0, 0), w.program(0, 0, 1), w.program(0, 0, 2);
    w.controller(0, 0, 7, 100), w.controller(0, 0, 3, 5), w.controller(0, 0, 7, 200);
    w.bend(0, 0, 0, 64), w.bend(0, 0, 0, 200);
    w.note(0, 0, 60, 100), w.noteOff(0, 96, 60);
    w.note(0, 96, 61, 90), w.noteOff(0, 96 + 144, 61);
    w.note(0, 300, 200, 5), w.noteOff(0, 301, 200);
    const std::string score = writeScore(w, "s.toml");
    for (const char* line : {"tempo @0 120 3/4\n", "tempo @10 exact 0 4 4 8\n", "tempo @20 exact 500000 3 7 24\n",
                             "tempo @30 exact 1 0 128 8\n", "@0 program bass\n", "@0 program \"lead 2\"\n",
                             "@0 program 2\n", "@0 volume 100\n", "@0 cc 3 5\n", "@0 cc 7 200\n",
                             "@0 bend 8192\n", "@0 bend 0 200\n", "@0 c4:q\n", "@96 c#4:q.:v90\n", "@300 on 200 5\n", "@301 off 200\n"})
        EXPECT_NE(score.find(line), std::string::npos) << line << " missing from\n" << score;
}

TEST(ScoreRoundTrip, GoldenImages) {
    const std::string dir = testing::goldenDirectory();
    if (dir.empty()) GTEST_SKIP() << "golden files not present";
    for (const testing::GoldenSong& golden : testing::goldenSongs()) {
        std::vector<uint8_t> image;
        ASSERT_TRUE(testing::readFile(dir + "/" + golden.name + ".bin", image));
        for (bool named : {false, true}) {
            SCOPED_TRACE(std::string(golden.name) + (named ? " with program names" : ""));
            SongWriter song = SongWriter::fromImage(image.data(), image.size());
            if (named)
                for (size_t k = 0; k < song.patches.size(); ++k)
                    song.patches[k].name.assign("p").append(std::to_string(k));
            const std::string score = writeScore(song, "golden.toml");
            SongWriter back = SongWriter::fromImage(image.data(), image.size());
            back.patches = song.patches;
            SourceErrors errors;
            ASSERT_TRUE(readScore(kPath, score, back, errors)) << errors.format();
            EXPECT_EQ(back.build(), image);
            bool programs = false;
            for (const SongWriter::ChannelEvents& ch : song.channels) programs = programs || !ch.programs.empty();
            if (named && programs) {
                EXPECT_NE(score.find("program p"), std::string::npos);
            }
        }
    }
}

// A valid image with a note of 2000000 ticks, found by the decompile fuzzer:
// the decompiled score writes that length as plain ticks, which the reader
// took for a count and refused.
TEST(ScoreRoundTrip, LongNoteOfADecompiledImage) {
    std::vector<uint8_t> image;
    ASSERT_TRUE(testing::readFile(std::string(ORVEL_SOURCE_DIR) + "/tests/data/fuzz-findings/long-note.bin", image));
    const SongWriter song = SongWriter::fromImage(image.data(), image.size());
    const std::string score = writeScore(song, "sounds.toml");
    SongWriter back = SongWriter::fromImage(image.data(), image.size());
    SourceErrors errors;
    ASSERT_TRUE(readScore(kPath, score, back, errors)) << errors.format() << score;
    EXPECT_EQ(back.build(), image);
}

TEST(ScoreRead, PlainTickLengthsBeyondAMillion) {
    SongWriter song = withPrograms({"x"});
    SourceErrors errors;
    ASSERT_TRUE(readScore(kPath, "sounds \"s.toml\"\nchannel 1 { c4:16777215 }", song, errors))
        << errors.format();
    ASSERT_EQ(song.channels[0].notes.size(), 2u);
    EXPECT_EQ(song.channels[0].notes[1].tick, 16777215u);
    // Beyond the last tick, and a count before a letter beyond a million, are refused.
    for (const char* length : {"4294967296", "1000001q"}) {
        SourceErrors tooLong;
        EXPECT_FALSE(readScore(kPath, std::string("sounds \"s.toml\"\nchannel 1 { c4:") + length + " }",
                               song, tooLong));
        EXPECT_EQ(tooLong.format(), std::string(kPath) + ":2:16: length '" + length + "' is too long\n");
    }
}

// ---------------------------------------------------------------- the header

TEST(ScoreHeader, FindsTheSoundFileWithoutReadingTheRest) {
    ScoreSource header;
    SourceErrors errors;
    ASSERT_TRUE(scanScoreHeader(kPath, "# a piece\ndivision 48\nsounds \"a\\\\b \\\"c\\\".toml\"\n"
                                       "channel 99 { zz \"unterminated",
                                header, errors))
        << errors.format();
    EXPECT_EQ(header.soundsPath, "a\\b \"c\".toml");

    // A byte order mark before the header is no word of it.
    errors = {};
    ASSERT_TRUE(scanScoreHeader(kPath, "\xEF\xBB\xBFsounds \"bom.toml\"", header, errors)) << errors.format();
    EXPECT_EQ(header.soundsPath, "bom.toml");
    EXPECT_EQ(header.soundsColumn, 8);

    errors = {};
    EXPECT_FALSE(scanScoreHeader(kPath, "division 48\ntempo 120\nsounds \"late.toml\"", header, errors));
    EXPECT_EQ(errors.format(), std::string(kPath) +
                                   ":2:1: the score names no sound file: its header needs sounds \"FILE\"\n");
}

// ---------------------------------------------------------------- mistakes

struct ErrorCase {
    const char* name;
    const char* score;
    const char* errors;  // every error, formatted, after the file name
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ScoreErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ScoreErrors, NameTheMistakeAndChangeNothing) {
    const ErrorCase& c = GetParam();
    SongWriter song = withPrograms({"bass", "lead", "pad"});
    song.addTempo(7, 7);
    const std::vector<uint8_t> before = song.build();
    SourceErrors errors;
    EXPECT_FALSE(readScore(kPath, c.score, song, errors));
    std::string expected;
    for (std::string_view rest = c.errors; !rest.empty();) {
        const size_t end = rest.find('\n');
        expected += std::string(kPath) + ":" + std::string(rest.substr(0, end)) + "\n";
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    EXPECT_EQ(errors.format(), expected);
    EXPECT_EQ(song.build(), before);
}

const ErrorCase kErrorCases[] = {
    {"UnknownWordInABlock", "sounds \"s.toml\"\nchannel 1 {\n  progrm bass\n}",
     "3:3: unknown word 'progrm' (did you mean 'program'?)"},
    {"UnknownWordAtTheTop", "sounds \"s.toml\"\nchanel 1 { c4 }\nchannel 1 { c4 }",
     "2:1: unknown word 'chanel' (did you mean 'channel'?)"},
    {"VelocityOutOfRange", "sounds \"s.toml\"\nchannel 1 { c4:q:v200 }",
     "2:18: velocity 200 is outside 1..127"},
    {"ChannelOutOfRange", "sounds \"s.toml\"\nchannel 17 { c4 }", "2:9: channel 17 is outside 1..16"},
    {"ChannelZero", "sounds \"s.toml\"\nchannel 0 { c4 }", "2:9: channel 0 is outside 1..16"},
    {"OverlappingNote", "sounds \"s.toml\"\nchannel 1 { c4:h @1:2 c4:q }",
     "2:23: c4 on channel 1 at 1:2 (tick 96) overlaps the c4 of line 2, which sounds from 1:1 "
     "(tick 0) until 1:3 (tick 192)"},
    {"OverlapFromASecondVoice", "sounds \"s.toml\"\nchannel 1 { r c4:h\n@1:1 c4:h }",
     "3:6: c4 on channel 1 at 1:1 (tick 0) overlaps the c4 of line 2, which sounds from 1:2 "
     "(tick 96) until 1:4 (tick 288)"},
    {"OverlapThroughATie", "sounds \"s.toml\"\nchannel 1 { @1:3 c4 @1:1 c4:h~ c4 }",
     "2:32: the tied c4 on channel 1 sounds until 2:1 (tick 384), into the c4 of line 2 that starts "
     "at 1:3 (tick 192)"},
    {"TieBeforeARest", "sounds \"s.toml\"\nchannel 1 { c4:h~ r }",
     "2:13: the tie of c4 is not continued: a rest follows"},
    {"TieAtTheEnd", "sounds \"s.toml\"\nchannel 1 { c4:h~ }",
     "2:13: the tie of c4 is not continued: the block ends"},
    {"TieToAnotherNote", "sounds \"s.toml\"\nchannel 1 { c4+e4~:h d4 }",
     "2:16: the tie of e4 is not continued: the next note does not hold it"},
    {"ProgramNotDefined", "sounds \"s.toml\"\nchannel 1 { program 5 c4 }",
     "2:21: program 5 is not defined: the sound file defines 3 programs (0..2)"},
    {"ProgramByteNotDefined", "sounds \"s.toml\"\nchannel 1 { program 133 c4 }",
     "2:21: program 133 (program 5) is not defined: the sound file defines 3 programs (0..2)"},
    {"UnknownProgramName", "sounds \"s.toml\"\nchannel 1 { program bas c4 }",
     "2:21: unknown program 'bas' (did you mean 'bass'?)"},
    // Programs are looked up against the sound file once the whole score is
    // parsed: in every block, played or not, after the syntax's mistakes.
    {"ProgramOfAPatternNeverPlayed", "sounds \"s.toml\"\npattern p { program 9 c4 }\nchannel 1 { c4 }",
     "2:21: program 9 is not defined: the sound file defines 3 programs (0..2)"},
    {"ProgramsAfterTheSyntax", "sounds \"s.toml\"\nchannel 1 { program bas\n zz }",
     "3:2: unknown word 'zz'\n2:21: unknown program 'bas' (did you mean 'bass'?)"},
    // What follows a refused program on its line is refused with it: the
    // tied note does not sound, so the rest breaks no tie.
    {"RefusedProgramTakesItsLine", "sounds \"s.toml\"\nchannel 1 { program bas c4:q~ n300\n r c4 }",
     "2:21: unknown program 'bas' (did you mean 'bass'?)"},
    {"UnknownPattern", "sounds \"s.toml\"\npattern groove { c4 }\nchannel 1 { play grove }",
     "3:18: unknown pattern 'grove' (did you mean 'groove'?)"},
    {"PatternPlaysItself", "sounds \"s.toml\"\npattern p { c4 play p }\nchannel 1 { play p }",
     "2:16: pattern 'p' plays itself"},
    {"TempoOutOfOrder", "sounds \"s.toml\"\ntempo @2:1 120\ntempo @1:1 90\nchannel 1 { c4 }",
     "3:7: tempo at 1:1 (tick 0) comes before the tempo of line 2, at 2:1 (tick 384); tempo events "
     "go in time order"},
    {"DeltaBeyond24Bits", "sounds \"s.toml\"\nchannel 1 { c4:1 @16777218 c4:1 }",
     "2:28: in channel 1's note track, the event at tick 16777218 comes 16777217 ticks after the one "
     "before (at tick 1); the image stores at most 16777215"},
    {"TempoDeltaBeyond24Bits", "sounds \"s.toml\"\ntempo 120\ntempo @16777216 120\nchannel 1 { c4 }",
     "3:1: in the tempo track, the event at tick 16777216 comes 16777216 ticks after the one before "
     "(at tick 0); the image stores at most 16777215"},
    {"PastTheLastTick", "sounds \"s.toml\"\nchannel 1 { @4294967295 c4 }",
     "2:25: the event at tick 4294967391 is past the last tick 4294967295\n"
     "2:25: in channel 1's note track, the event at tick 4294967295 comes 4294967295 ticks after the "
     "one before (at tick 0); the image stores at most 16777215"},
    {"UnknownLength", "sounds \"s.toml\"\nchannel 1 { c4:qq }",
     "2:16: unknown length 'qq' (w h q e s t x, with dots, a 3 for triplets, a count, or ticks)"},
    {"LengthNotWholeTicks", "sounds \"s.toml\"\ndivision 64\nchannel 1 { c4:e3 }",
     "3:16: length 'e3' is not a whole number of ticks at division 64"},
    {"BarCheck", "sounds \"s.toml\"\ntempo 120 3/4\nchannel 1 { c4:h | }",
     "3:18: bar check: the time is 1:3 (tick 192), not on a bar line"},
    {"BarCheckInAPattern", "sounds \"s.toml\"\npattern p { c4:e | }\nchannel 1 { r play p }",
     "2:18: bar check: the time is 1:1:48 of the pattern, 1:2:48 (tick 144), not on a bar line"},
    {"KeyOutOfRange", "sounds \"s.toml\"\nchannel 1 { g#9 }", "2:13: note g#9 is key 128, outside 0..127"},
    {"TransposedOutOfRange", "sounds \"s.toml\"\npattern p { c4+g9 }\nchannel 1 { play p +1 }",
     "2:16: note g9 transposed by 1 is key 128, outside 0..127"},
    {"BeatOutsideTheSignature", "sounds \"s.toml\"\nchannel 1 { @1:5 c4 }",
     "2:13: beat 5 is outside 1..4 in 4/4"},
    {"RawByteOutOfRange", "sounds \"s.toml\"\nchannel 1 { on 256 1 }", "2:16: key 256 is outside 0..255"},
    {"ControllerNameOutOfRange", "sounds \"s.toml\"\nchannel 1 { volume 128 c4 }",
     "2:20: value 128 is outside 0..127"},
    {"EventsWithoutNotes", "sounds \"s.toml\"\nchannel 2 { volume 100 }",
     "2:13: channel 2 has events but no notes; a channel without notes stores no other events"},
    {"NoSoundFile", "division 96\nchannel 1 { c4 }",
     "2:1: the score names no sound file: its header needs sounds \"FILE\""},
    {"HeaderAfterTheEvents", "sounds \"s.toml\"\nchannel 1 { c4 }\ndivision 48",
     "3:1: 'division' belongs in the header, before the tempo, patterns and channels"},
    {"BlockNotClosed", "sounds \"s.toml\"\nchannel 1 { c4\n", "2:11: the block opened here is not closed with '}'"},
    {"UnterminatedString", "sounds \"s.toml\nchannel 1 { c4 }", "1:8: unterminated string"},
    {"PatternDefinedTwice", "sounds \"s.toml\"\npattern p { c4 }\npattern p { d4 }\nchannel 1 { play p }",
     "3:9: pattern 'p' is defined twice (first at 2:1)"},
    {"UnknownPatternInARepeatedPattern",
     "sounds \"s.toml\"\npattern a { c4 play b }\nchannel 1 { play a x3 play a }",
     "2:21: unknown pattern 'b' (did you mean 'a'?)"},
    {"BarCheckUnderALaterSignature",
     "sounds \"s.toml\"\ntempo 120 3/4\ntempo @3:1 120 2/4\nchannel 1 { @3:1 c4:q. | }",
     "4:24: bar check: the time is 3:2:48 (tick 720), not on a bar line"},
    // Patterns playing patterns ask for far more work than they are long.
    {"RepeatsPastTheEventsAScoreMakes",
     "sounds \"s.toml\"\npattern riff { c2:e c2 eb2 c2 g2:q f2:e eb2 | }\nchannel 1 { play riff x991101 }",
     "3:13: the score makes more than 524288 events; the limit is reached in this play of 'riff'"},
    {"NestedRepeatsPastTheSteps",
     "sounds \"s.toml\"\npattern e { r:1 }\npattern f { play e x1000 }\nchannel 1 { c4 play f x10000 }",
     "4:16: performing the score takes more than 2097152 steps (a step for each statement, key of a "
     "note and repeat of a pattern, every time it plays); the limit is reached in this play of 'f'"},
    {"RepeatsOfEmptyPatternsPastTheSteps",
     "sounds \"s.toml\"\npattern e { }\npattern f { play e x1000000 }\nchannel 1 { c4\n  play f x1000000 }",
     "5:3: performing the score takes more than 2097152 steps (a step for each statement, key of a "
     "note and repeat of a pattern, every time it plays); the limit is reached in this play of 'f'"},
    // Time signatures over a power of two up to 128, numerators 1..255, a tempo of at least 1 us.
    {"SignatureValues",
     "sounds \"s.toml\"\ntempo 120 0/4\ntempo 120 4/0\ntempo 120 0/0\ntempo 120 3/7\n"
     "tempo 120 256/4\ntempo 120 4/256\ntempo 0us\ntempo 4294967296us\nchannel 1 { c4 }",
     "2:11: time signature 0/4 has a numerator outside 1..255\n"
     "3:11: time signature 4/0 has a denominator other than 1, 2, 4, 8, 16, 32, 64 or 128\n"
     "4:11: time signature 0/0 has a numerator outside 1..255\n"
     "5:11: time signature 3/7 has a denominator other than 1, 2, 4, 8, 16, 32, 64 or 128\n"
     "6:11: time signature 256/4 has a numerator outside 1..255\n"
     "7:11: time signature 4/256 has a denominator other than 1, 2, 4, 8, 16, 32, 64 or 128\n"
     "8:7: tempo 0us is outside 1..4294967295us\n"
     "9:7: tempo 4294967296us is outside 1..4294967295us"},
    {"ExactTempoCut", "sounds \"s.toml\"\ntempo @1 exact 0 3 7\nchannel 1 { c4 }",
     "2:10: 'exact' needs the third byte"},
    {"ExactTempoByteOutOfRange", "sounds \"s.toml\"\ntempo exact 0 3 256 8\nchannel 1 { c4 }",
     "2:17: denominator 256 is outside 0..255"},
    // One message per mistake: what a refused statement leaves unknown
    // makes no message of its own.
    {"RefusedNoteLeavesAChannelWithoutNotes", "sounds \"s.toml\"\nchannel 1 { program 0 c4:v200 }",
     "2:26: velocity 200 is outside 1..127"},
    {"RefusedNoteEndsATieQuietly", "sounds \"s.toml\"\nchannel 1 { c4:w~ c4:v200 c4 }",
     "2:22: velocity 200 is outside 1..127"},
    {"RefusedNoteStillMovesTheTime", "sounds \"s.toml\"\nchannel 1 { c4:q c4:h:v200 c4:q | c4 }",
     "2:23: velocity 200 is outside 1..127"},
    {"RefusedLengthLosesTheTimeUntilAnAt",
     "sounds \"s.toml\"\nchannel 1 { c4:q c4:zz c4 c4 | @2:1 c4:w | c4:q | }",
     "2:21: unknown length 'zz' (w h q e s t x, with dots, a 3 for triplets, a count, or ticks)\n"
     "2:49: bar check: the time is 3:2 (tick 864), not on a bar line"},
    {"UnknownPatternLosesTheTime", "sounds \"s.toml\"\nchannel 1 { c4:q play nope c4 | }",
     "2:23: unknown pattern 'nope'"},
    {"RefusedStatementSkipsItsLineAndWhatItHeld",
     "sounds \"s.toml\"\nchannel 2 { volume 100 vel 0 c4 |\n}",
     "2:28: velocity 0 is outside 1..127"},
    {"RefusedSignatureLosesTheBars", "sounds \"s.toml\"\ntempo 120 3/7\nchannel 1 { c4:h. | }",
     "2:11: time signature 3/7 has a denominator other than 1, 2, 4, 8, 16, 32, 64 or 128"},
    {"TempoOutOfOrderLosesTheBars",
     "sounds \"s.toml\"\ntempo @2:1 120 3/4\ntempo @1:1 90 4/4\nchannel 1 { c4:h. | }",
     "3:7: tempo at 1:1 (tick 0) comes before the tempo of line 2, at 2:1 (tick 384); tempo events "
     "go in time order"},
    {"UnterminatedStringInABlock", "sounds \"s.toml\"\nchannel 1 { c4 \"abc\n}", "2:16: unterminated string"},
    {"UnterminatedStringAsAnArgument", "sounds \"s.toml\"\nchannel 1 { program \"bass\n c4 }",
     "2:21: unterminated string"},
    {"UnterminatedPatternName", "sounds \"s.toml\"\npattern \"p\n{ c4 }\nchannel 1 { c4 }",
     "2:9: unterminated string"},
    {"ByteOrderMarkSkipped", "\xEF\xBB\xBFsounds \"s.toml\" zz\nchannel 1 { c4 }",
     "1:17: unknown word 'zz'"},
    {"UserWordsPrintable", "sounds \"s.toml\"\nchannel 1 { c4 \x01\xff\x1b[2J\nprogram \"b\x07\" }",
     "2:16: unknown word '\\x01\\xff\\x1b[2J'\n3:9: unknown program 'b\\x07'"},
    {"PatternNamesPrintable", "sounds \"s.toml\"\npattern \"p\x01\" { c4 }\nchannel 1 { play \"p\x02\" }",
     "3:18: unknown pattern 'p\\x02' (did you mean 'p\\x01'?)"},
    {"EveryMistakeIsReported", "sounds \"s.toml\"\nchannel 1 { c4:v0 d4:zz\n  bend 20000 }",
     "2:16: velocity 0 is outside 1..127\n"
     "2:22: unknown length 'zz' (w h q e s t x, with dots, a 3 for triplets, a count, or ticks)\n"
     "3:8: bend 20000 is outside 0..16383"},
};

// Hostile forms of the mistakes above: words far too long, bytes a terminal
// would act on, more mistakes than the list keeps. Each is named once, cut
// and escaped, and the list stops at its limit.
TEST(ScoreErrorsOfHostileText, AreShownPrintableAndCut) {
    using namespace std::string_literals;
    const std::string longName(100000, 'b');
    std::string manyPrograms = "sounds \"s.toml\"\nchannel 1 {\n";
    for (int i = 0; i < 20000; ++i) manyPrograms += " program basx\n";
    manyPrograms += " c4\n}\n";
    const struct {
        std::string score;
        std::string first;  // the first error, after the file name
        size_t count;       // the errors kept
    } cases[] = {
        {"sounds \"s.toml\"\nchannel 1 {\n program " + longName + "\n c4\n}",
         "3:10: unknown program '" + std::string(64, 'b') + "...'", 1},
        // A NUL in the text cuts no later message.
        {"sounds \"s.toml\"\nchannel 1 { c4 a\0b\nzz }"s, "2:16: unknown word 'a\\0b'", 2},
        {manyPrograms, "3:10: unknown program 'basx' (did you mean 'bass'?)",
         SourceErrors::kMaxErrors},
    };
    for (const auto& c : cases) {
        SongWriter song = withPrograms({"bass"});
        SourceErrors errors;
        EXPECT_FALSE(readScore(kPath, c.score, song, errors));
        ASSERT_EQ(errors.list.size(), c.count) << errors.format();
        EXPECT_EQ(errors.list[0].format(), std::string(kPath) + ":" + c.first);
    }
    SongWriter song = withPrograms({"bass"});
    SourceErrors errors;
    EXPECT_FALSE(readScore(kPath, cases[1].score, song, errors));
    EXPECT_EQ(errors.list[1].format(), std::string(kPath) + ":3:1: unknown word 'zz'");
}

// The statements of channel blocks take a step each (and a step for each
// key of a note) when performed: the reader counts them as it reads, and a
// score past the steps there is refused at the statement that passes them,
// before the rest is kept.
TEST(ScoreRead, ChannelBlocksPastTheStepsAreRefusedAsTheyAreRead) {
    const struct {
        const char* statement;  // one a line
        size_t count;
        const char* error;  // after the file name, when refused
    } cases[] = {
        {"r:1", 2097152, nullptr},
        {"r:1", 2097153,
         "2097155:1: performing the score takes more than 2097152 steps: its channel blocks alone "
         "hold more statements and keys of notes (a step each) by here"},
        // Four steps a chord of three keys.
        {"c4+d4+e4:1", 524289,
         "524291:1: performing the score takes more than 2097152 steps: its channel blocks alone "
         "hold more statements and keys of notes (a step each) by here"},
    };
    for (const auto& c : cases) {
        std::string score = "sounds \"s.toml\"\nchannel 1 {\n";
        for (size_t i = 0; i < c.count; ++i) score.append(c.statement).append("\n");
        score += "}\n";
        SongWriter song = withPrograms({"bass"});
        SourceErrors errors;
        const bool read = readScore(kPath, score, song, errors);
        if (c.error) {
            EXPECT_FALSE(read);
            EXPECT_EQ(errors.format(), std::string(kPath) + ":" + c.error + "\n") << c.statement;
        } else {
            EXPECT_TRUE(read) << errors.format();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScoreErrors,
                         ::testing::ValuesIn(std::vector<ErrorCase>(
                             std::begin(kErrorCases), std::end(kErrorCases))),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel
