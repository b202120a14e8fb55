// parseSong on images laid out by the writer: section positions, the
// channel-without-notes rule, the size limits and the speech block rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "song/Song.h"
#include "authoring/SongWriter.h"

namespace orvel {
namespace {

// Checks that parseSong fills a SongIndex with the counts and pointers that match an image's
// bytes. The tests start from baseSong, change the writer, build an image and compare the index
// with positions taken from the writer's Layout or worked out from the section sizes. The sections
// follow one another without gaps: a 12-byte header, the tempo track, sixteen channel sections,
// the global block, the patch bank and the speech block. The index points into the image instead
// of owning the data, so an image has to outlive every look through those pointers.
SongWriter::PatchRecord somePatch() {
    SongWriter::PatchRecord p{};
    std::memset(p.bytes, 64, sizeof p.bytes);
    return p;
}

// The 22 global bytes and the single patch without modulation entries fix sizes that
// ChannelSections and SizeLimits count on: the bank comes to 90 bytes, a 4-byte offset and an
// 86-byte record.
SongWriter baseSong() {
    SongWriter w;
    w.globals.assign(22, 10);
    w.addPatch(somePatch());
    return w;
}

// Keep the image in a named variable when the result's pointers are used, since they lead into it.
// The check is an EXPECT because a fatal ASSERT cannot stand in a function that returns a value.
SongIndex parse(const std::vector<uint8_t>& image, bool expected = true) {
    SongIndex index{};
    EXPECT_EQ(parseSong(image.data(), index), expected);
    return index;
}

TEST(ParseSong, HeaderAndEmptyTempoTrack) {
    SongWriter w = baseSong();
    w.timeDivision = 96;
    w.songLength = 1234;
    const std::vector<uint8_t> image = w.build();
    const SongIndex index = parse(image);
    EXPECT_EQ(index.timeDivision, 96);
    // 96 ticks times 10000.
    EXPECT_EQ(index.tickScale, 960000u);
    EXPECT_EQ(index.songLength, 1234);
    EXPECT_EQ(index.tempoEventCount, 0);
    // The pointer is set even with a count of 0; it then stands where the first channel section
    // begins.
    EXPECT_EQ(index.tempoEvents, image.data() + 12);
    // T = 0: sixteen empty channel sections of 4 bytes follow at once.
    EXPECT_EQ(index.globalBlock, image.data() + 12 + 16 * 4 + 4);
}

// An event takes 10 bytes, stored column by column over all T events: three delta columns, four
// bytes of tempo each, then three single-byte columns. With T = 3 these start at 0, 9, 21, 24 and
// 27.
TEST(ParseSong, TempoTrackColumns) {
    SongWriter w = baseSong();
    w.addTempo(0, 500000, 4, 4, 8);
    // Four different tempo bytes, so that a misplaced or reordered read cannot give the expected
    // value by chance.
    w.addTempo(10, 0x01020304, 3, 8, 24);
    w.addTempo(300, 250000, 7, 16, 8);
    const std::vector<uint8_t> image = w.build();
    const SongIndex index = parse(image);
    ASSERT_EQ(index.tempoEventCount, 3);
    const uint8_t* t = index.tempoEvents;
    // Event 1: tempo at 3T + 4 = 13, numerator at 7T + 1 = 22.
    EXPECT_EQ(readU32(t + 13), 0x01020304u);
    EXPECT_EQ(t[22], 3);
    EXPECT_EQ(t[25], 8);   // denominator column at 8T
    EXPECT_EQ(t[28], 24);  // third byte column at 9T
    // Deltas 0, 10, 290 = 0x122: low column then high column.
    EXPECT_EQ(t[1], 10);
    EXPECT_EQ(t[2], 0x22);
    // The second delta column begins at T = 3, so event 2 has its entry at 5.
    EXPECT_EQ(t[3 + 2], 0x01);
    EXPECT_EQ(index.channels[0].noteTrack.count, 0);
    EXPECT_EQ(index.globalBlock, image.data() + 12 + 30 + 16 * 4 + 4);
}

// The Layout holds the position of each count field, and a track's data begins 4 bytes after its
// count.
TEST(ParseSong, ChannelSections) {
    SongWriter w = baseSong();
    w.note(2, 0, 60, 100);
    w.note(2, 5, 60, 0);
    w.bend(2, 1, 0, 64);
    w.controller(2, 1, 7, 100);
    w.note(9, 0, 40, 90);
    w.program(9, 0, 0);
    SongWriter::Layout layout;
    const std::vector<uint8_t> image = w.build(&layout);
    const SongIndex index = parse(image);

    // Channel 2 has notes but P = 0: every count is still stored.
    const ChannelTracks& c2 = index.channels[2];
    EXPECT_EQ(c2.noteTrack.count, 2);
    EXPECT_EQ(c2.noteTrack.data, image.data() + layout.noteCount[2] + 4);
    EXPECT_EQ(c2.programTrack.count, 0);
    EXPECT_EQ(c2.programTrack.data, image.data() + layout.programCount[2] + 4);
    EXPECT_EQ(c2.bendTrack.count, 1);
    // The program track has no data, so the bend count follows the program count directly: 4 bytes
    // for each of the two counts.
    EXPECT_EQ(c2.bendTrack.data, image.data() + layout.programCount[2] + 8);
    // Controller 7 lies at index 6, as the tracks are indexed from controller 1.
    EXPECT_EQ(c2.controllerTracks[6].count, 1);
    EXPECT_EQ(c2.controllerTracks[6].data, image.data() + layout.controllerCount[2][6] + 4);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(c2.controllerTracks[k].count, 0);

    const ChannelTracks& c9 = index.channels[9];
    EXPECT_EQ(c9.noteTrack.count, 1);
    EXPECT_EQ(c9.programTrack.count, 1);
    // Channels 0, 1 and 3..8 are 4 bytes each; their other tracks stay unset.
    EXPECT_EQ(layout.noteCount[9] - layout.noteCount[3], 6u * 4u);
    for (int c : {0, 1, 3, 8, 10, 15}) {
        EXPECT_EQ(index.channels[c].noteTrack.count, 0);
        // A channel without notes stores nothing but its note count. The parser leaves the other
        // tracks alone, and they keep the null of the zeroed index.
        EXPECT_EQ(index.channels[c].programTrack.data, nullptr);
        EXPECT_EQ(index.channels[c].bendTrack.data, nullptr);
    }
    EXPECT_EQ(index.globalBlock, image.data() + layout.globalSize + 4);
    EXPECT_EQ(index.patchMap, image.data() + layout.bankSize + 4);
    EXPECT_EQ(index.globalBlockSize, 22);
    EXPECT_EQ(index.patchMapSize, 90);
}

// parseSong is given no image length, so the stored sizes are all it can judge by. Each limit is
// tried at its last accepted value, one above it and below zero.
TEST(ParseSong, SizeLimits) {
    struct Case {
        int32_t globalSize;
        int32_t bankSize;
        bool parses;
    };
    const Case cases[] = {
        {16384, 90, true}, {16385, 90, false}, {-1, 90, false},
        {22, 1048576, true}, {22, 1048577, false}, {22, -4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "global " << c.globalSize << " bank " << c.bankSize);
        SongWriter w = baseSong();
        if (c.globalSize >= 0) w.globals.assign(static_cast<size_t>(c.globalSize), 1);
        // 90 is the size of the bank that baseSong already yields, so that case keeps the real
        // one.
        if (c.bankSize >= 0 && c.bankSize != 90) w.rawBank = std::vector<uint8_t>(c.bankSize, 0);
        SongWriter::Layout layout;
        std::vector<uint8_t> image = w.build(&layout);
        // The writer cannot produce a negative size, so the field is overwritten after the build;
        // the bytes behind it stay as they were.
        if (c.globalSize < 0) std::memcpy(&image[layout.globalSize], &c.globalSize, 4);
        if (c.bankSize < 0) std::memcpy(&image[layout.bankSize], &c.bankSize, 4);
        SongIndex index{};
        EXPECT_EQ(parseSong(image.data(), index), c.parses);
        // The global block is taken before the bank is checked, so a bad bank size still leaves
        // this pointer set.
        if (c.globalSize >= 0 && c.globalSize <= kMaxGlobalBlock) {
            EXPECT_EQ(index.globalBlock, image.data() + layout.globalSize + 4);
        } else {
            EXPECT_EQ(index.globalBlock, nullptr);  // the failing check leaves the rest zero
        }
        if (!c.parses) {
            EXPECT_EQ(index.speechTexts[0], nullptr);
        }
    }
}

// An unused block gives every entry the same one-space text, while a used one leaves null the
// entries beyond its own texts.
TEST(ParseSong, SpeechBlockUsedBelow8192Bytes) {
    struct Case {
        uint32_t size;
        bool used;
    };
    for (const Case c : {Case{85, true}, Case{8191, true}, Case{8192, false}, Case{9000, false}}) {
        SCOPED_TRACE(c.size);
        SongWriter w = baseSong();
        w.texts = {"!hEH_lOW ", "bAY "};
        std::vector<uint8_t> block = w.buildSpeech();
        block.resize(c.size, 0);
        w.rawSpeech = block;
        const std::vector<uint8_t> image = w.build();
        const SongIndex index = parse(image);
        if (c.used) {
            ASSERT_NE(index.speechBlock, nullptr);
            EXPECT_STREQ(index.speechTexts[0], "!hEH_lOW ");
            EXPECT_STREQ(index.speechTexts[1], "bAY ");
            // The count and two 4-byte offsets take 12 bytes, so the first text starts there.
            EXPECT_EQ(index.speechTexts[0], reinterpret_cast<const char*>(index.speechBlock) + 12);
            EXPECT_EQ(index.speechTexts[2], nullptr);
            EXPECT_EQ(index.speechTexts[255], nullptr);
        } else {
            EXPECT_EQ(index.speechBlock, nullptr);
            for (const char* text : index.speechTexts) ASSERT_STREQ(text, " ");
            EXPECT_EQ(index.speechTexts[0], index.speechTexts[255]);  // one shared text
        }
    }
}

TEST(ParseSong, SpeechBlockAbsentOrEmpty) {
    SongWriter w = baseSong();
    w.rawSpeech = std::vector<uint8_t>{};  // size 0: absent
    // The image is a temporary and gone after this statement; only the speech fields, which do not
    // lead into it, may be read from this index.
    SongIndex index = parse(w.build());
    EXPECT_EQ(index.speechBlock, nullptr);
    EXPECT_STREQ(index.speechTexts[7], " ");

    w.rawSpeech = std::vector<uint8_t>{0, 0, 0, 0};  // K = 0: a used block without texts
    const std::vector<uint8_t> image = w.build();
    index = parse(image);
    EXPECT_NE(index.speechBlock, nullptr);
    for (const char* text : index.speechTexts) ASSERT_EQ(text, nullptr);
}

// The 260 texts need about 2 KB, well below 8192, so the block is used. The four surplus texts
// must neither replace entry 255 nor be stored behind it.
TEST(ParseSong, AtMost256TextsAreTaken) {
    SongWriter w = baseSong();
    for (int i = 0; i < 260; ++i) w.texts.push_back(std::to_string(i));
    const std::vector<uint8_t> image = w.build();
    const SongIndex index = parse(image);
    EXPECT_STREQ(index.speechTexts[0], "0");
    EXPECT_STREQ(index.speechTexts[255], "255");
}

}  // namespace
}  // namespace orvel
