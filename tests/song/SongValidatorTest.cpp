// validateSong: a table of corruptions of one well-formed song, each rejected
// with a message naming its section; truncations at every length; the
// boundary values that must still pass; and random byte damage, after which
// an accepted image must be readable to the end without leaving the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "song/SongValidator.h"
#include "authoring/SongWriter.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

using Layout = SongWriter::Layout;

// The fill goes into every parameter byte, so it has to be at most 128 for the patch to pass.
// Polyphony is set apart from it to a fixed 4.
SongWriter::PatchRecord patchWith(uint8_t fill, std::vector<SongWriter::ModEntry> mods) {
    SongWriter::PatchRecord p{};
    std::memset(p.bytes, fill, sizeof p.bytes);
    p.bytes[PatchParam::polyphony] = 4;
    p.mods = std::move(mods);
    return p;
}

// Two tempo events, notes on channels 0 and 3 with every kind of track, two
// patches and two speech texts.
SongWriter goodSong() {
    // The corruption table depends on details of this song. Patch 1 and text 1 come last in their
    // blocks, so that one entry too many or a missing final zero runs over the end.
    SongWriter w;
    w.addTempo(0, 400000);
    w.addTempo(64, 300000, 3, 4, 8);
    // Messages number channels from 1, so these appear as channels 1 and 4. The gap between them
    // makes the validator pass over sections that hold only a note count.
    for (int c : {0, 3}) {
        w.program(c, 0, 0);
        w.program(c, 1, 1);
        w.controller(c, 1, 6, 12);
        w.controller(c, 1, 7, 100);
        w.bend(c, 1, 0, 64);
        // Thirteen notes start at ticks 2, 18 and so on up to 194, each released 8 ticks later.
        // That gives 26 events per channel, the last at tick 202, from which the largest-delta
        // case below is reckoned.
        for (uint32_t t = 2; t < 200; t += 16) {
            w.note(c, t, static_cast<uint8_t>(48 + t % 24), 90);
            w.noteOff(c, t + 8, static_cast<uint8_t>(48 + t % 24));
        }
    }
    w.controller(3, 30, 5, 70);
    w.controller(3, 40, 5, 20);
    // Exactly 22 bytes, the fewest the validator accepts, each at most 128.
    w.globals = {38, 112, 32, 63, 97, 80, 62, 66, 0, 0, 64, 12, 75, 2, 1, 1, 18, 65, 21, 0, 36, 64};
    w.addPatch(patchWith(64, {}));
    w.addPatch(patchWith(100, {{0, 127, 37}, {7, 127, 59}}));
    w.texts = {"!hEH_lOW ", "!wER_ld "};
    return w;
}

// Copies the value in the host's byte order, which has to be little-endian as the image is. Four
// bytes from the given position must lie inside the vector, since nothing checks it here.
void putI32(std::vector<uint8_t>& image, size_t at, int32_t v) { std::memcpy(&image[at], &v, 4); }

// A corruption can act at two moments. An edit changes the song before it is built, so the sizes
// and later positions still agree with it; a patch changes finished bytes and leaves everything
// around them as it was.
struct Corruption {
    const char* name;
    // Matched together with the colon after it, so it has to be the whole section name.
    const char* section;  // the message starts with it
    std::function<void(SongWriter&)> edit;
    std::function<void(std::vector<uint8_t>&, const Layout&)> patch;
};

// Each row breaks one thing in goodSong. Values stand just beyond a limit where there is one, such
// as 129 for a byte that may be 128, or far beyond it to catch sums that would overflow. Program
// 130 fails because its low 7 bits give 2 and the bank holds only programs 0 and 1.
std::vector<Corruption> corruptions() {
    // The test calls both functions of each row, and calling an empty std::function throws, so a
    // row that needs only one of them gets a function that does nothing for the other.
    auto none = [](SongWriter&) {};
    auto keep = [](std::vector<uint8_t>&, const Layout&) {};
    // A pointer to member names the field, because its position is known only once the song is
    // built. The inner lambda captures by value since it outlives this call.
    auto atField = [](size_t Layout::*field, int32_t v) {
        return [field, v](std::vector<uint8_t>& im, const Layout& l) { putI32(im, l.*field, v); };
    };
    // Edits the writer's own bank and hands it back as raw bytes, so the bank size stays right and
    // only its content is at fault. The bank has 186 bytes: two 4-byte offsets, a record of 86 and
    // one of 86 plus two 3-byte entries. An offset of 186 - 85 = 101 leaves 85 bytes, one too few
    // for a record.
    auto bankEdit = [](std::function<void(std::vector<uint8_t>&)> f) {
        return [f](SongWriter& w) {
            std::vector<uint8_t> bank = w.buildBank();
            f(bank);
            w.rawBank = bank;
        };
    };
    // Does the same for the speech block, which begins with the text count at 0 and the offsets of
    // texts 0 and 1 at 4 and 8. Removing the last byte also lowers the stored size, so the text
    // loses its zero while the block still fits the file.
    auto speechEdit = [](std::function<void(std::vector<uint8_t>&)> f) {
        return [f](SongWriter& w) {
            std::vector<uint8_t> block = w.buildSpeech();
            f(block);
            w.rawSpeech = block;
        };
    };
    // The tick scale is the time division times 10000. For 429496 that is 4294960000, which fits
    // in 32 bits; for 429497 it is 4294970000, which does not.
    auto setTimeDivision = [](int32_t v) { return [v](SongWriter& w) { w.timeDivision = v; }; };
    return {
        {"time division 0", "header", setTimeDivision(0), keep},
        {"time division 429497", "header", setTimeDivision(429497), keep},
        {"negative time division", "header", setTimeDivision(-128), keep},
        {"negative tempo count", "tempo track", none,
         [](std::vector<uint8_t>& im, const Layout&) { putI32(im, 8, -1); }},
        {"tempo count past the end", "tempo track", none,
         [](std::vector<uint8_t>& im, const Layout&) { putI32(im, 8, 0x10000000); }},
        {"negative note count", "channel 4 note track", none,
         [](std::vector<uint8_t>& im, const Layout& l) { putI32(im, l.noteCount[3], -2); }},
        {"note count past the end", "channel 4 note track", none,
         [](std::vector<uint8_t>& im, const Layout& l) { putI32(im, l.noteCount[3], 0x7FFFFFFF); }},
        {"negative program count", "channel 4 program track", none,
         [](std::vector<uint8_t>& im, const Layout& l) { putI32(im, l.programCount[3], -1); }},
        {"bend count past the end", "channel 1 bend track", none,
         [](std::vector<uint8_t>& im, const Layout& l) { putI32(im, l.bendCount[0], 1 << 30); }},
        {"negative controller count", "channel 4 controller 5 track", none,
         [](std::vector<uint8_t>& im, const Layout& l) { putI32(im, l.controllerCount[3][4], INT32_MIN); }},
        {"controller 7 count past the end", "channel 4 controller 7 track", none,
         [](std::vector<uint8_t>& im, const Layout& l) { putI32(im, l.controllerCount[3][6], 100000); }},
        {"global block of 21 bytes", "global block", [](SongWriter& w) { w.globals.resize(21); }, keep},
        {"global block of 16385 bytes", "global block", [](SongWriter& w) { w.globals.resize(16385); }, keep},
        {"negative global size", "global block", none, atField(&Layout::globalSize, -22)},
        {"global block past the end", "global block", none, atField(&Layout::globalSize, 16384)},
        {"negative bank size", "patch bank", none, atField(&Layout::bankSize, -1)},
        {"bank of 1048577 bytes", "patch bank", none, atField(&Layout::bankSize, 1048577)},
        {"bank past the end", "patch bank", none, atField(&Layout::bankSize, 1048576)},
        {"bank too short for its table", "patch bank", [](SongWriter& w) { w.rawBank = {{8, 0}}; }, keep},
        {"record overlapping the table", "patch bank",
         bankEdit([](std::vector<uint8_t>& b) { b[0] = 2; }), keep},
        {"table not ending at the first record", "patch bank",
         bankEdit([](std::vector<uint8_t>& b) { b[0] = 6; }), keep},
        {"record past the bank", "patch bank program 1",
         bankEdit([](std::vector<uint8_t>& b) { putI32(b, 4, static_cast<int32_t>(b.size()) - 85); }), keep},
        {"record offset far outside", "patch bank program 1",
         bankEdit([](std::vector<uint8_t>& b) { putI32(b, 4, -8); }), keep},
        {"modulation entries past the bank", "patch bank program 1",
         bankEdit([](std::vector<uint8_t>& b) { b[8 + kPatchFixedSize + kPatchModCount] = 3; }), keep},
        {"global byte 129", "global block", [](SongWriter& w) { w.globals[GlobalParam::masterLowCut] = 129; }, keep},
        {"global byte 255 at byte 21", "global block", [](SongWriter& w) { w.globals[GlobalParam::compOutputGain] = 255; }, keep},
        {"global byte 255 at byte 0", "global block", [](SongWriter& w) { w.globals[GlobalParam::reverbDecay] = 255; }, keep},
        {"parameter byte 129", "patch bank program 1",
         [](SongWriter& w) { w.patches[1].bytes[PatchParam::distAmount] = 129; }, keep},
        {"parameter byte 255 at byte 83", "patch bank program 0",
         [](SongWriter& w) { w.patches[0].bytes[PatchParam::compOutputGain] = 255; }, keep},
        {"program change to a missing program", "channel 4 program track",
         [](SongWriter& w) { w.program(3, 50, 2); }, keep},
        {"program change whose low 7 bits miss", "channel 1 program track",
         [](SongWriter& w) { w.program(0, 50, 130); }, keep},
        {"program change to any program without a bank", "channel 1 program track",
         [](SongWriter& w) { w.rawBank = std::vector<uint8_t>{}; }, keep},
        {"speech block too small for its count", "speech block",
         [](SongWriter& w) { w.rawSpeech = {{1, 0, 0}}; }, keep},
        {"negative text count", "speech block",
         speechEdit([](std::vector<uint8_t>& b) { putI32(b, 0, -1); }), keep},
        {"text offsets past the block", "speech block",
         speechEdit([](std::vector<uint8_t>& b) { putI32(b, 0, 1000); }), keep},
        {"text offset outside the block", "speech text 1",
         speechEdit([](std::vector<uint8_t>& b) { putI32(b, 8, static_cast<int32_t>(b.size())); }), keep},
        {"text without an ending zero", "speech text 1",
         speechEdit([](std::vector<uint8_t>& b) { b.pop_back(); }), keep},
        {"speech block past the end", "speech block", none,
         [](std::vector<uint8_t>& im, const Layout& l) { im[l.speechSize] += 1; }},
        {"huge speech block past the end", "speech block", none, atField(&Layout::speechSize, -1)},
        {"trailing bytes", "end of file", [](SongWriter& w) { w.trailing = {0}; }, keep},
    };
}

// The corruption tests rest on this one: if the unchanged song were refused, their rejections
// would prove nothing about the corruption.
TEST(ValidateSong, WellFormedSongPasses) {
    const std::vector<uint8_t> image = goodSong().build();
    std::string error;
    EXPECT_TRUE(validateSong(image.data(), image.size(), error)) << error;
}

TEST(ValidateSong, RejectsEachCorruptionNamingItsSection) {
    for (const Corruption& c : corruptions()) {
        SCOPED_TRACE(c.name);
        // A new song for each row, so that no corruption carries over into the next.
        SongWriter w = goodSong();
        c.edit(w);
        Layout layout;
        std::vector<uint8_t> image = w.build(&layout);
        // Runs after the build, which fills in the layout that the patch looks positions up in.
        c.patch(image, layout);
        std::string error;
        EXPECT_FALSE(validateSong(image.data(), image.size(), error));
        // rfind with position 0 matches only at the start of the message. The colon keeps "patch
        // bank" from accepting a message about "patch bank program 1".
        EXPECT_EQ(error.rfind(std::string(c.section) + ":", 0), 0u) << error;
        EXPECT_NE(error.find("offset "), std::string::npos) << error;
    }
}

// Index 3 is reported as channel 4, and the offset is that of the first event, 4 bytes after the
// count.
TEST(ValidateSong, MessageGivesCountOffsetAndFileSize) {
    Layout layout;
    std::vector<uint8_t> image = goodSong().build(&layout);
    // The track holds 26 events, and the file has too few bytes left for 500.
    putI32(image, layout.noteCount[3], 500);
    std::string error;
    ASSERT_FALSE(validateSong(image.data(), image.size(), error));
    EXPECT_EQ(error, "channel 4 note track: 500 events at offset " +
                         std::to_string(layout.noteCount[3] + 4) +
                         " run past the end of the file (" + std::to_string(image.size()) +
                         " bytes)");
}

TEST(ValidateSong, MessageGivesGlobalByteValueAndOffset) {
    SongWriter w = goodSong();
    // 129 is the smallest value refused. The byte's index, 12, returns in the expected offset,
    // counted from behind the 4-byte size field.
    w.globals[GlobalParam::masterHighCut] = 129;
    Layout layout;
    const std::vector<uint8_t> image = w.build(&layout);
    std::string error;
    ASSERT_FALSE(validateSong(image.data(), image.size(), error));
    EXPECT_EQ(error, "global block: byte 12 (masterHighCut) is 129 at offset " +
                         std::to_string(layout.globalSize + 4 + 12) + ", above 128");
}

// No shorter piece of a valid image may pass, as every section is needed in full and the last one
// ends exactly with the file.
TEST(ValidateSong, RejectsEveryTruncation) {
    const std::vector<uint8_t> image = goodSong().build();
    // Starts at length 0, where the data pointer may be null, and stops short of the full length,
    // which is valid.
    for (size_t length = 0; length < image.size(); ++length) {
        // A copy of exactly `length` bytes, so that a read past it is caught.
        const std::vector<uint8_t> cut(image.begin(), image.begin() + length);
        std::string error;
        // Fatal, so that a failure reports the first bad length and not a long row of them.
        ASSERT_FALSE(validateSong(cut.data(), cut.size(), error)) << "length " << length;
        ASSERT_FALSE(error.empty());
    }
}

// The counterpart of the corruption table: values at the very edge of a limit, and bytes the
// validator has to leave unjudged, must not be refused.
TEST(ValidateSong, AcceptsBoundaryValues) {
    struct Case {
        const char* name;
        std::function<void(SongWriter&)> edit;
    };
    // Program 129 passes because its low 7 bits give 1, which exists. In the last row channel 3
    // ends at tick 202, so a note at 0xFFFFFF + 202 has a delta of 0xFFFFFF, the most three bytes
    // can hold.
    const Case cases[] = {
        {"time division 1", [](SongWriter& w) { w.timeDivision = 1; }},
        {"time division 429496", [](SongWriter& w) { w.timeDivision = 429496; }},
        {"global block of 16384 bytes", [](SongWriter& w) { w.globals.resize(16384); }},
        {"every global byte 128", [](SongWriter& w) { w.globals.assign(22, 128); }},
        {"bytes after the 22nd above 128 (not read)",
         [](SongWriter& w) { w.globals.resize(40, 255); }},
        {"parameter byte 128", [](SongWriter& w) { w.patches[1].bytes[PatchParam::pan] = 128; }},
        {"polyphony and entry bytes above 128",
         [](SongWriter& w) { w.patches[0].bytes[PatchParam::polyphony] = 255; w.patches[0].mods = {{255, 255, 255}}; }},
        {"program 129 selects program 1", [](SongWriter& w) { w.program(0, 60, 129); }},
        {"records in reverse order",
         [](SongWriter& w) {
             std::vector<uint8_t> bank = w.buildBank();
             // The low byte alone is the whole offset here: 8 for the table and 86 for record 0
             // make 94, below 256.
             const uint32_t second = bank[4];
             std::vector<uint8_t> reordered(bank.begin(), bank.begin() + 8);
             // Record 1 now comes first, directly behind the table, and record 0 after it. The
             // offsets still list program 0 first, so the first offset no longer shows where the
             // table ends.
             reordered.insert(reordered.end(), bank.begin() + second, bank.end());
             reordered.insert(reordered.end(), bank.begin() + 8, bank.begin() + second);
             // The new place of record 0: the table's 8 bytes plus the 186 - 94 = 92 bytes of
             // record 1 give 100.
             const uint32_t first = static_cast<uint32_t>(8 + bank.size() - second);
             reordered[0] = static_cast<uint8_t>(first);
             reordered[1] = static_cast<uint8_t>(first >> 8);
             // The other three bytes of this offset are zero already, as the old value was 94.
             reordered[4] = 8;
             w.rawBank = reordered;
         }},
        {"no speech block", [](SongWriter& w) { w.rawSpeech = std::vector<uint8_t>{}; }},
        {"no texts", [](SongWriter& w) { w.rawSpeech = std::vector<uint8_t>{0, 0, 0, 0}; }},
        {"ignored speech block of 8192 bytes",
         [](SongWriter& w) { w.rawSpeech = std::vector<uint8_t>(8192, 0xFF); }},
        {"speech block of 8191 bytes",
         [](SongWriter& w) {
             std::vector<uint8_t> block = w.buildSpeech();
             // 8191 is the largest size still read as speech. The filler is not zero, so the texts
             // have to end at their own zeros and not in the padding.
             block.resize(8191, 0x41);
             w.rawSpeech = block;
         }},
        {"no notes at all", [](SongWriter& w) { w.channels[0] = {}; w.channels[3] = {}; }},
        {"delta of 2^24 - 1", [](SongWriter& w) { w.note(3, 0xFFFFFF + 202, 60, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongWriter w = goodSong();
        c.edit(w);
        const std::vector<uint8_t> image = w.build();
        std::string error;
        EXPECT_TRUE(validateSong(image.data(), image.size(), error)) << error;
    }
}

TEST(ValidateSong, AcceptsTheGoldenSongs) {
    std::string dir;
    ORVEL_GOLDEN_DIRECTORY_OR_END(dir);
    for (const testing::GoldenSong& song : testing::goldenSongs()) {
        SCOPED_TRACE(song.name);
        std::vector<uint8_t> image;
        // Fatal, so that an unreadable file is not mistaken for a song the validator refuses.
        ASSERT_TRUE(testing::readFile(dir + "/" + song.name + ".bin", image));
        std::string error;
        EXPECT_TRUE(validateSong(image.data(), image.size(), error)) << error;
    }
}

// Random damage: whatever the validator accepts must parse and be readable
// track by track and text by text inside the image (checked by rebuilding
// the same bytes from what was read, under the address sanitizer).
TEST(ValidateSong, AcceptedDamagedImagesStayInside) {
    const std::vector<uint8_t> good = goodSong().build();
    // A fixed seed gives the same damage on every run, so a failing round can be repeated by its
    // number.
    std::mt19937 random(12345);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> image = good;
        // One to three bytes: little enough damage that some images still pass and reach the check
        // below.
        const int flips = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < flips; ++i)
            image[random() % image.size()] = static_cast<uint8_t>(random());
        std::string error;
        if (!validateSong(image.data(), image.size(), error)) {
            ASSERT_FALSE(error.empty());
            continue;
        }
        ++accepted;
        const std::vector<uint8_t> exact(image);  // heap copy of exactly its size
        // Equality asks more than staying inside the buffer: what was read must account for every
        // byte of the image, in its place.
        ASSERT_EQ(SongWriter::fromImage(exact.data(), exact.size()).build(), exact) << round;
    }
    // If every damaged image were refused, the rebuild above would never run and the test would
    // pass without checking anything.
    EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace orvel
