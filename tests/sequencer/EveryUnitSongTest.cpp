// A crafted song that uses every unit and mode renders cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "sequencer/OfflinePlayer.h"
#include "song/SongValidator.h"
#include "tests/support/SongFixtures.h"

namespace orvel {
namespace {

TEST(EveryUnitSong, RendersFiniteBoundedAndAudible) {
    const std::vector<uint8_t> image = testing::everyUnitSong().build();
    std::string error;
    ASSERT_TRUE(validateSong(image.data(), image.size(), error)) << error;

    auto offline = std::make_unique<OfflinePlayer>();
    ASSERT_TRUE(offline->open(image.data(), 11));
    const uint32_t frames = 12 * 44100;
    std::vector<float> out(2 * frames);
    offline->render(out.data(), frames);

    double energy = 0;
    float peak = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << "sample " << i / 2;
        peak = std::max(peak, std::fabs(out[i]));
        energy += static_cast<double>(out[i]) * out[i];
    }
    EXPECT_LT(peak, 64.0f);
    EXPECT_GT(std::sqrt(energy / out.size()), 1e-3);
    // Every channel played: the sequencer reached the end of the song.
    EXPECT_EQ(offline->player.playing, 0);
}

}  // namespace
}  // namespace orvel
