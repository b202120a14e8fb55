// orvel-play's two engines: a song started at a frame sounds as the render
// from the start does from there, and a new version swapped in at any frame
// sounds from that frame on as its own render from the start, to the bit,
// however the calls around the swap are cut.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sequencer/OfflinePlayer.h"
#include "tests/support/Fixtures.h"
#include "tools/play/LiveSong.h"

namespace orvel {
namespace {

constexpr uint32_t kSeed = 7;

// A few notes on two channels; `key` changes the melody of the version.
std::vector<uint8_t> version(uint8_t key) {
    SongWriter w;
    w.addTempo(0, 400000);
    w.globals = testing::cleanGlobals();
    SongWriter::PatchRecord noisy = testing::plainPatch();
    noisy.bytes[2] = 4;  // oscillator 1: noise, so that the seeds matter too
    w.addPatch(testing::plainPatch());
    w.addPatch(noisy);
    w.program(0, 0, 0);
    w.program(1, 0, 1);
    for (uint32_t i = 0; i < 12; ++i) {
        w.note(0, i * 64, static_cast<uint8_t>(key + i % 5), 100);
        w.noteOff(0, i * 64 + 90, static_cast<uint8_t>(key + i % 5));  // overlapping notes
        w.note(1, i * 128 + 32, 40, 70);
        w.noteOff(1, i * 128 + 60, 40);
    }
    return w.build();
}

// Frames [from, from + count) of the render from the start.
std::vector<float> rendered(const std::vector<uint8_t>& image, uint64_t from, uint32_t count) {
    auto offline = std::make_unique<OfflinePlayer>();
    EXPECT_TRUE(offline->open(image.data(), kSeed));
    std::vector<float> skip(2 * from), out(2 * size_t{count});
    offline->render(skip.data(), static_cast<uint32_t>(from));
    offline->render(out.data(), count);
    return out;
}

std::vector<float> play(LiveSong& live, uint32_t count) {
    std::vector<float> out(2 * size_t{count});
    LiveSong::renderCallback(&live, out.data(), count);
    return out;
}

TEST(LiveSong, StartsAndSwapsWhereARenderFromTheStartStands) {
    const std::vector<uint8_t> first = version(60), second = version(67);
    ASSERT_NE(rendered(first, 0, 60000), rendered(second, 0, 60000)) << "the versions differ";
    const struct {
        uint64_t from;           // where playing starts
        uint32_t before, after;  // frames played before and after the swap
        uint64_t preparedTo;     // how far the spare engine is prepared before the swap
    } cases[] = {
        {0, 20000, 30000, 20000},
        {0, 20000, 30000, 0},         // the swap itself plays the spare engine up
        {12345, 777, 40000, 5000},    // the swap in the middle of a frame and of a note
        {30001, 1, 20000, 30002},     // one frame after the start
        {44100, 50000, 10000, 60000}, // a second in, prepared most of the way
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        auto live = std::make_unique<LiveSong>();
        live->reproducible = true;
        live->seed = kSeed;
        ASSERT_TRUE(live->start(first.data(), first.size(), c.from));
        EXPECT_EQ(live->position(), c.from);
        EXPECT_EQ(play(*live, c.before), rendered(first, c.from, c.before));
        const uint64_t at = c.from + c.before;
        ASSERT_TRUE(live->prepare(second.data(), second.size(), std::min(c.preparedTo, at)));
        EXPECT_EQ(live->swap(), at);
        EXPECT_EQ(live->position(), at);
        EXPECT_EQ(play(*live, c.after), rendered(second, at, c.after));
        // And back: the engine of the first version is the spare one now.
        ASSERT_TRUE(live->prepare(first.data(), first.size(), 0));
        EXPECT_EQ(live->swap(), at + c.after);
        EXPECT_EQ(play(*live, 1000), rendered(first, at + c.after, 1000));
    }
}

}  // namespace
}  // namespace orvel
