// SongWriter: the stored column layout, the order of events, its errors, the
// bank and speech block assembly, and the round trip through the parser
// (including the golden images made by an independent builder).
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "song/Song.h"
#include "song/SongValidator.h"
#include "authoring/SongWriter.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

// Builds small songs with SongWriter and compares the image with bytes worked out by hand, then
// reads images back and compares the events. A patch record filled with one value and a minimal
// song are the ground on which the cases add their events. Offsets into the image come from the
// Layout that build() fills in, so the expected bytes do not depend on where a block lands. The
// last two tests close the circle: fromImage() followed by build() must give the same image again,
// byte for byte.
SongWriter::PatchRecord patch(uint8_t fill, std::vector<SongWriter::ModEntry> mods = {}) {
    SongWriter::PatchRecord p{};
    std::memset(p.bytes, fill, sizeof p.bytes);
    p.mods = std::move(mods);
    return p;
}

SongWriter minimalSong() {
    SongWriter w;
    w.globals.assign(22, 0);
    w.addPatch(patch(64));
    return w;
}

// Half open, from `at` for `n` bytes. There is no range check, so `at + n` must lie inside the
// image.
std::vector<uint8_t> slice(const std::vector<uint8_t>& image, size_t at, size_t n) {
    return {image.begin() + static_cast<std::ptrdiff_t>(at),
            image.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

TEST(SongWriter, NoteTrackColumnsHoldDeltasAndDifferences) {
    SongWriter w = minimalSong();
    w.note(1, 0, 60, 100);
    w.note(1, 5, 62, 100);
    // A note off is stored as a note event with velocity 0, so it counts as the third event of the
    // track. That gives the velocity difference 0 - 100 = -100, which is 156 as a byte.
    w.noteOff(1, 300, 60);
    SongWriter::Layout layout;
    const std::vector<uint8_t> image = w.build(&layout);
    EXPECT_EQ(readI32(&image[layout.noteCount[1]]), 3);
    const std::vector<uint8_t> expected = {
        0, 5, 0x27,   // delta low: 0, 5, 295 = 0x127
        0, 0, 0x01,   // delta middle
        0, 0, 0,      // delta high
        60, 2, 254,   // key differences: 60, +2, -2
        100, 0, 156,  // velocity differences: 100, 0, -100
    };
    // The count takes 4 bytes; then come five columns of three events, 5 * 3 = 15 bytes.
    EXPECT_EQ(slice(image, layout.noteCount[1] + 4, 15), expected);
    EXPECT_EQ(readI32(&image[4]), 300);  // song length: the last event's tick
}

TEST(SongWriter, OtherTracksAndTempo) {
    SongWriter w = minimalSong();
    w.addTempo(0x123456, 371519, 4, 4, 8);
    w.note(0, 0, 60, 1);
    w.program(0, 0, 5);
    w.program(0, 1, 3);
    w.bend(0, 1, 0, 64);
    w.bend(0, 2, 127, 63);
    w.controller(0, 7, 7, 100);
    SongWriter::Layout layout;
    const std::vector<uint8_t> image = w.build(&layout);
    // A tempo event is 3 bytes of delta, low byte first, 4 bytes of tempo (371519 = 0x05AB3F) and
    // the three last arguments as one byte each: 10 bytes.
    EXPECT_EQ(slice(image, layout.tempoTrack, 10),
              (std::vector<uint8_t>{0x56, 0x34, 0x12, 0x3F, 0xAB, 0x05, 0x00, 4, 4, 8}));
    // After the count 2 come the three delta columns (0, 1 / 0, 0 / 0, 0) and one value column: 5,
    // then 3 - 5 = -2 = 254.
    EXPECT_EQ(slice(image, layout.programCount[0], 12),
              (std::vector<uint8_t>{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 5, 254}));
    // The ticks 1 and 2 give the deltas 1 and 1. Each of the two bend bytes has a column of its
    // own: 0, +127 and 64, 63 - 64 = -1 = 255.
    EXPECT_EQ(slice(image, layout.bendCount[0], 14),
              (std::vector<uint8_t>{2, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 127, 64, 255}));
    // Controllers are numbered from 1 and their tracks from 0, so controller 7 is in track 6. Its
    // only event has delta 7 and value 100.
    EXPECT_EQ(slice(image, layout.controllerCount[0][6], 8),
              (std::vector<uint8_t>{1, 0, 0, 0, 7, 0, 0, 100}));
    // A controller without events still has its count in the image, as 0.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(readI32(&image[layout.controllerCount[0][k]]), 0);
}

TEST(SongWriter, EventsAreSortedStablyByTick) {
    SongWriter w = minimalSong();
    // Added first although it is not the earliest, so that build() has to sort. Its velocity 0
    // marks it among the events at tick 10.
    w.note(0, 10, 64, 0);
    w.note(0, 0, 64, 100);
    w.note(0, 10, 67, 100);  // same tick as the first: stays behind it
    w.note(0, 10, 71, 100);
    const std::vector<uint8_t> image = w.build();
    const SongWriter back = SongWriter::fromImage(image.data(), image.size());
    const std::vector<SongWriter::ChannelEvent>& notes = back.channels[0].notes;
    ASSERT_EQ(notes.size(), 4u);
    const uint8_t keys[] = {64, 64, 67, 71};
    const uint32_t ticks[] = {0, 10, 10, 10};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(notes[i].tick, ticks[i]);
        EXPECT_EQ(notes[i].a, keys[i]);
    }
    EXPECT_EQ(notes[1].b, 0);
}

TEST(SongWriter, RejectsWhatTheFormatCannotHold) {
    struct Case {
        const char* name;
        std::function<void(SongWriter&)> edit;
    };
    // These edits are accepted when made and refused by build(). A delta has three byte columns,
    // so 0xFFFFFF is the largest it holds, and the entry count of a patch is one byte, so 255 is
    // the most.
    const Case cases[] = {
        {"delta of 2^24", [](SongWriter& w) { w.note(0, 0, 60, 1); w.note(0, 0x1000000, 60, 0); }},
        {"tempo delta of 2^24", [](SongWriter& w) { w.addTempo(0x1000000, 500000); }},
        {"program on a channel without notes", [](SongWriter& w) { w.program(4, 0, 1); }},
        {"controller on a channel without notes", [](SongWriter& w) { w.controller(4, 0, 7, 1); }},
        {"256 modulation entries",
         [](SongWriter& w) { w.patches[0].mods.assign(256, SongWriter::ModEntry{1, 64, 0}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongWriter w = minimalSong();
        c.edit(w);
        EXPECT_THROW(w.build(), std::invalid_argument);
    }
    // Channels outside 0..15 and controllers outside 1..7 are refused by the adding call itself,
    // before any build().
    SongWriter w;
    EXPECT_THROW(w.controller(0, 0, 0, 1), std::invalid_argument);
    EXPECT_THROW(w.controller(0, 0, 8, 1), std::invalid_argument);
    EXPECT_THROW(w.note(16, 0, 60, 1), std::invalid_argument);
    EXPECT_THROW(w.program(-1, 0, 0), std::invalid_argument);
}

TEST(SongWriter, BankAndSpeechBlockLayout) {
    SongWriter w;
    w.addPatch(patch(1));
    EXPECT_EQ(w.addPatch(patch(2, {{0, 127, 37}, {7, 96, 59}})), 1);
    w.addPatch(patch(3));
    const std::vector<uint8_t> bank = w.buildBank();
    // Three offsets of 4 bytes, then the records: 86 bytes each, plus 3 for each modulation entry.
    // The second has two entries and takes 92, so the records start at 12, 12 + 86 = 98 and 98 +
    // 92 = 190.
    ASSERT_EQ(bank.size(), 12u + 86 + 92 + 86);
    EXPECT_EQ(readU32(&bank[0]), 12u);
    EXPECT_EQ(readU32(&bank[4]), 98u);
    EXPECT_EQ(readU32(&bank[8]), 190u);
    EXPECT_EQ(bank[98 + 84], 2);  // the polyphony byte comes from the record
    EXPECT_EQ(bank[98 + kPatchModCount], 2);  // the entry count from the list
    EXPECT_EQ(slice(bank, 98 + kPatchFixedSize, 6), (std::vector<uint8_t>{0, 127, 37, 7, 96, 59}));
    EXPECT_EQ(bank[190 + kPatchModCount], 0);

    EXPECT_TRUE(w.buildSpeech().empty());  // no texts: no speech block
    w.texts = {"ab", "", "c"};
    const std::vector<uint8_t> speech = w.buildSpeech();
    // The count and three offsets take 16 bytes, where the first text starts. Each text ends with
    // a zero byte, so "ab" takes 3 bytes and the empty text 1, which puts the others at 19 and 20.
    EXPECT_EQ(speech, (std::vector<uint8_t>{3, 0, 0, 0, 16, 0, 0, 0, 19, 0, 0, 0, 20, 0, 0, 0,
                                            'a', 'b', 0, 0, 'c', 0}));
}

TEST(SongWriter, RoundTripThroughTheParser) {
    SongWriter w = minimalSong();
    w.addTempo(0, 371519);
    w.addTempo(100, 400000, 3, 8, 24);
    w.addPatch(patch(10, {{8, 100, 4}}));
    for (int c : {0, 5, 15}) {
        w.program(c, 0, 1);
        w.program(c, 0, 0);  // two at one tick
        w.controller(c, 1, 1, 30);
        w.controller(c, 1, 6, 12);
        w.bend(c, 1, 0, 64);
        // Eleven steps, from 0 to 69990, each with a note on and a note off: the 22 events
        // expected below. The gaps of 6996 ticks need the middle delta byte too.
        for (uint32_t t = 0; t < 70000; t += 6999) {
            w.note(c, t, static_cast<uint8_t>(40 + c), 127);
            w.noteOff(c, t + 3, static_cast<uint8_t>(40 + c));
        }
    }
    w.texts = {"!hEH_lOW ", "bAY "};
    const std::vector<uint8_t> image = w.build();
    std::string error;
    ASSERT_TRUE(validateSong(image.data(), image.size(), error)) << error;

    SongIndex index{};
    ASSERT_TRUE(parseSong(image.data(), index));
    EXPECT_EQ(index.channels[5].noteTrack.count, 22);
    EXPECT_EQ(index.channels[5].programTrack.count, 2);
    EXPECT_EQ(index.channels[1].noteTrack.count, 0);
    EXPECT_STREQ(index.speechTexts[1], "bAY ");

    const SongWriter back = SongWriter::fromImage(image.data(), image.size());
    EXPECT_FALSE(back.rawBank.has_value());
    EXPECT_FALSE(back.rawSpeech.has_value());
    EXPECT_EQ(back.texts, w.texts);
    ASSERT_EQ(back.patches.size(), 2u);
    ASSERT_EQ(back.patches[1].mods.size(), 1u);
    EXPECT_EQ(back.patches[1].mods[0].destination, 4);
    for (int c : {0, 5, 15}) {
        const SongWriter::ChannelEvents& got = back.channels[c];
        ASSERT_EQ(got.notes.size(), w.channels[c].notes.size());
        for (size_t i = 0; i < got.notes.size(); ++i) {
            EXPECT_EQ(got.notes[i].tick, w.channels[c].notes[i].tick);
            EXPECT_EQ(got.notes[i].a, w.channels[c].notes[i].a);
            EXPECT_EQ(got.notes[i].b, w.channels[c].notes[i].b);
        }
        ASSERT_EQ(got.programs.size(), 2u);
        // Both program changes are at tick 0, so only their order tells which one holds in the
        // end; it must survive the trip.
        EXPECT_EQ(got.programs[0].a, 1);
        EXPECT_EQ(got.programs[1].a, 0);
        EXPECT_EQ(got.programs[1].tick, 0u);
        EXPECT_EQ(got.controllers[0][0].a, 30);
        EXPECT_EQ(got.bends[0].b, 64);
    }
    // Covers what is not compared field by field above, such as the tempo events and the globals.
    EXPECT_EQ(back.build(), image);
}

// The golden images come from an independent builder; decoding one and
// building it again must give the same bytes, with the bank and the speech
// block decoded into patches and texts rather than kept raw.
TEST(SongWriter, RebuildsTheGoldenImages) {
    std::string dir;
    ORVEL_GOLDEN_DIRECTORY_OR_END(dir);
    for (const testing::GoldenSong& song : testing::goldenSongs()) {
        SCOPED_TRACE(song.name);
        std::vector<uint8_t> image;
        ASSERT_TRUE(testing::readFile(dir + "/" + song.name + ".bin", image));
        const SongWriter w = SongWriter::fromImage(image.data(), image.size());
        // A block kept raw could give the same bytes again, so the comparison at the end would not
        // show that it had not been decoded.
        EXPECT_FALSE(w.rawBank.has_value());
        EXPECT_FALSE(w.rawSpeech.has_value());
        EXPECT_TRUE(w.trailing.empty());
        EXPECT_EQ(w.build(), image);
    }
}

}  // namespace
}  // namespace orvel
