// Nothing is allocated on the heap while the sequencer renders a playing
// song: the audio thread must never wait for the allocator. The test
// program's global allocation functions count what this thread allocates
// while counting is on.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sequencer/OfflinePlayer.h"
#include "song/piece/PieceImage.h"
#include "tests/support/AllocationCounter.h"

namespace orvel {
namespace {

TEST(RenderAllocation, PlayingTheSongAllocatesNothing) {
    auto offline = std::make_unique<OfflinePlayer>();
    ASSERT_TRUE(offline->open(kPieceImage, 1));
    std::vector<float> out(2 * 4096);
    // The sample counts the audio output asks for vary with the play cursor.
    testing::countedAllocations = 0;
    testing::countAllocationsHere = true;
    for (uint32_t done = 0, n = 1; done < 44100 * 40; done += n, n = n * 7 % 4093 + 1)
        offline->render(out.data(), n);
    testing::countAllocationsHere = false;
    EXPECT_EQ(testing::countedAllocations.load(), 0);
    // The counter works: an allocation in the window is seen.
    testing::countAllocationsHere = true;
    auto probe = std::make_unique<int>(1);
    testing::countAllocationsHere = false;
    EXPECT_EQ(testing::countedAllocations.load(), 1);
}

}  // namespace
}  // namespace orvel
