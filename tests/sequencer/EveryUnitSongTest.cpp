// A crafted song that uses every unit and mode renders cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "sequencer/OfflinePlayer.h"
#include "song/SongValidator.h"
#include "tests/support/Golden.h"
#include "tests/support/SongFixtures.h"

namespace orvel {
namespace {

constexpr uint32_t kFrames = 12 * 44100;

// Renders the song with seed 11 in calls whose lengths cycle through
// `chunks` (a single call when it is empty).
std::vector<float> renderEveryUnitSong(const std::vector<uint8_t>& image, const std::vector<uint32_t>& chunks) {
    auto offline = std::make_unique<OfflinePlayer>();
    EXPECT_TRUE(offline->open(image.data(), 11));
    std::vector<float> out(2 * kFrames);
    if (chunks.empty()) {
        offline->render(out.data(), kFrames);
        return out;
    }
    for (uint32_t done = 0, k = 0; done < kFrames; ++k) {
        const uint32_t n = std::min(chunks[k % chunks.size()], kFrames - done);
        offline->render(out.data() + 2 * done, n);
        done += n;
    }
    return out;
}

TEST(EveryUnitSong, RendersFiniteAndAudibleToTheEnd) {
    const std::vector<uint8_t> image = testing::everyUnitSong().build();
    std::string error;
    ASSERT_TRUE(validateSong(image.data(), image.size(), error)) << error;

    auto offline = std::make_unique<OfflinePlayer>();
    ASSERT_TRUE(offline->open(image.data(), 11));
    std::vector<float> out(2 * kFrames);
    offline->render(out.data(), kFrames);

    double energy = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << "sample " << i / 2;
        energy += static_cast<double>(out[i]) * out[i];
    }
    EXPECT_GT(std::sqrt(energy / out.size()), 1e-3);
    // Every channel played: the sequencer reached the end of the song.
    EXPECT_EQ(offline->player.playing, 0);
}

// Events, tempo changes, program changes and frame boundaries fall inside
// the calls in different places: the bits must be those of a single call.
TEST(EveryUnitSong, RenderDoesNotDependOnHowItIsSplit) {
    const std::vector<uint8_t> image = testing::everyUnitSong().build();
    const std::vector<float> whole = renderEveryUnitSong(image, {});
    const std::vector<std::vector<uint32_t>> splits = {
        {1, 2, 127, 128, 129, 300, 4095},  // around and across the 128-sample frame
        {128},                             // whole frames
    };
    for (const auto& split : splits) {
        const std::string difference =
            testing::compareRenderBits(renderEveryUnitSong(image, split), whole, 44100, "split", "whole");
        if (!difference.empty()) ADD_FAILURE() << "calls of " << split.front() << "...: " << difference;
    }
}

}  // namespace
}  // namespace orvel
