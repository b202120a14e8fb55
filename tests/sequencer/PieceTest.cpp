// The compiled-in song: a valid image with the piece's timing, global block,
// patch conventions, channel set-up and speech text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "song/piece/PieceImage.h"
#include "song/Song.h"
#include "song/SongValidator.h"
#include "authoring/SongWriter.h"

namespace orvel {
namespace {

TEST(Piece, IsAValidSong) {
    std::string error;
    EXPECT_TRUE(validateSong(kPieceImage, kPieceImageSize, error)) << error;
}

TEST(Piece, TimingGlobalsAndText) {
    // Two readings of the same image are checked: the index that parseSong fills, and the event
    // lists SongWriter unpacks. A failed parse ends the test here, before the index fields are
    // read.
    SongIndex index{};
    ASSERT_TRUE(parseSong(kPieceImage, index));
    EXPECT_EQ(index.timeDivision, 128);
    const SongWriter song = SongWriter::fromImage(kPieceImage, kPieceImageSize);
    ASSERT_EQ(song.tempo.size(), 1u);
    EXPECT_EQ(song.tempo[0].tick, 0u);
    EXPECT_EQ(song.tempo[0].microsPerQuarter, 371519u);
    EXPECT_EQ(song.tempo[0].numerator, 4);
    EXPECT_EQ(song.tempo[0].denominator, 4);
    EXPECT_EQ(song.tempo[0].third, 8);
    // Comparing whole vectors also fixes the block's length at 22 bytes, so an added or dropped
    // byte fails too.
    EXPECT_EQ(song.globals, (std::vector<uint8_t>{38, 112, 32, 63, 97, 80, 62, 66, 0, 0, 64, 12,
                                                  75, 2, 1, 1, 18, 65, 21, 0, 36, 64}));
    EXPECT_STREQ(index.speechTexts[0],
                 "!DHAX_ !kwIH_k !br4AH_UHn !fAA_ks !jAH_mps !OW!vER_ !DHAX_ !lEY!zIY_ !dAA_g ");
    EXPECT_EQ(index.speechTexts[1], nullptr);

    // Between 20 and 40 seconds from the first to the last event.
    uint32_t last = 0;
    // Only notes count towards the last tick, not program or controller events. Taking the maximum
    // makes channel order irrelevant.
    for (const SongWriter::ChannelEvents& ch : song.channels)
        for (const SongWriter::ChannelEvent& e : ch.notes) last = std::max(last, e.tick);
    // One factor converts every tick because the tempo list was asserted to hold a single entry. A
    // 512-tick bar, for example, lasts 512 * 371519 / 128 us, about 1.486 s.
    const double seconds = last * 371519.0 / 128 / 1e6;
    EXPECT_GE(seconds, 20.0);
    EXPECT_LE(seconds, 40.0);
    EXPECT_EQ(static_cast<uint32_t>(index.songLength), last);
}

TEST(Piece, PatchesAndChannelSetUp) {
    const SongWriter song = SongWriter::fromImage(kPieceImage, kPieceImageSize);
    ASSERT_GE(song.patches.size(), 3u);
    ASSERT_LE(song.patches.size(), 5u);
    for (const SongWriter::PatchRecord& p : song.patches) {
        // True if at least one entry joins the pair with an amount of 65 or more; 64 exactly does
        // not count, and an empty list gives false.
        auto routes = [&p](uint8_t source, uint8_t destination) {
            return std::any_of(p.mods.begin(), p.mods.end(), [&](const SongWriter::ModEntry& m) {
                return m.source == source && m.destination == destination && m.amount > 64;
            });
        };
        EXPECT_TRUE(routes(0, 37)) << "velocity on the voice level";
        EXPECT_TRUE(routes(7, 59)) << "controller 7 on the channel volume";
        EXPECT_GE(p.bytes[PatchParam::polyphony], 1) << "polyphony";
    }
    int channelsWithNotes = 0;
    for (int c = 0; c < kChannelCount; ++c) {
        const SongWriter::ChannelEvents& ch = song.channels[c];
        // A channel without notes needs no set-up and is left out of the count.
        if (ch.notes.empty()) continue;
        SCOPED_TRACE(c);
        ++channelsWithNotes;
        // Guards the two indexed reads below; a failure ends the whole test, leaving later
        // channels unchecked.
        ASSERT_GE(ch.programs.size(), 2u);
        EXPECT_EQ(ch.programs[0].tick, 0u);
        EXPECT_EQ(ch.programs[1].tick, 1u);
        for (int k : {6, 7}) {
            // Controller numbers start at 1 but the array at 0, so controller 7 is at index 6.
            ASSERT_FALSE(ch.controllers[k - 1].empty());
            EXPECT_EQ(ch.controllers[k - 1][0].tick, 1u);
        }
        EXPECT_GE(ch.notes.front().tick, 1u);  // notes follow the set-up
    }
    EXPECT_GE(channelsWithNotes, 3);
}

}  // namespace
}  // namespace orvel
