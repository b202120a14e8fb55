// Songs whose global block sits at the validator's bounds: accepted, and
// rendered to finite, audible output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"
#include "sequencer/OfflinePlayer.h"
#include "song/SongValidator.h"
#include "tests/support/Fixtures.h"

namespace orvel {
namespace {

// The compiled-in piece's global block: reverb, delay, master filter and
// compressor all at work.
const std::vector<uint8_t> kPieceGlobals = {38, 112, 32, 63, 97, 80, 62, 66, 0,  0,  64,
                                            12, 75,  2,  1,  1,  18, 65, 21, 0, 36, 64};

// Loud notes at full velocity on three channels, each sending fully to the
// reverb and the delay, for about three seconds.
SongWriter loudSong(const std::vector<uint8_t>& globals) {
    SongWriter w;
    w.timeDivision = 96;
    w.addTempo(0, 500000);
    SongWriter::PatchRecord patch = testing::plainPatch(8);
    patch.bytes[60] = 128;  // reverb send
    patch.bytes[61] = 128;  // delay send
    w.addPatch(patch);
    for (int c = 0; c < 3; ++c) {
        w.program(c, 0, 0);
        for (uint32_t n = 0; n < 6; ++n) {
            const uint8_t key = static_cast<uint8_t>(36 + 12 * c + n);
            w.note(c, 10 + 60 * n, key, 127);
            w.noteOff(c, 50 + 60 * n, key);
        }
    }
    w.globals = globals;
    return w;
}

TEST(GlobalBounds, SongsAtTheBoundsRenderFinite) {
    struct Case {
        const char* name;
        std::vector<uint8_t> globals;
    };
    std::vector<uint8_t> cuts = kPieceGlobals;
    cuts[11] = 128;  // master low cut
    cuts[12] = 128;  // master high cut
    const Case cases[] = {
        {"every global byte 128", std::vector<uint8_t>(22, 128)},
        {"master low and high cut 128", cuts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = loudSong(c.globals).build();
        std::string error;
        ASSERT_TRUE(validateSong(image.data(), image.size(), error)) << error;

        auto offline = std::make_unique<OfflinePlayer>();
        ASSERT_TRUE(offline->open(image.data(), 1));
        const uint32_t samples = 5 * 44100;
        std::vector<float> out(2 * samples);
        offline->render(out.data(), samples);
        float peak = 0.0f;
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << "sample " << i / 2;
            peak = std::max(peak, std::fabs(out[i]));
        }
        EXPECT_GT(peak, 0.01f);  // the notes are heard
    }
}

}  // namespace
}  // namespace orvel
