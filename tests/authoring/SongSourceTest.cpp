// What the compiler refuses and warns about when it builds an image from
// the song model: the limits of the speech block that the image format
// would otherwise lose silently.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/SongSource.h"
#include "tests/support/Fixtures.h"

namespace orvel {
namespace {

SongWriter songWithTexts(size_t count, size_t length) {
    SongWriter w;
    w.globals = testing::cleanGlobals();
    w.addPatch(testing::plainPatch());
    w.note(15, 0, 60, 100);
    w.noteOff(15, 96, 60);
    w.texts.assign(count, std::string(length, 'a'));
    return w;
}

TEST(BuildSongImage, SpeechLimits) {
    const struct {
        const char* what;
        size_t texts, length;
        bool builds;
        const char* message;  // part of the error or warning; "" for none
    } cases[] = {
        {"63 texts: all selectable", 63, 4, true, ""},
        {"64 texts: the last cannot be selected", 64, 4, true, "controller 4 selects only the first 63"},
        {"256 texts", 256, 1, true, "controller 4"},
        {"257 texts", 257, 1, false, "257 speech texts; a song holds at most 256"},
        {"a block of 8191 bytes", 1, 8191 - 4 - 4 - 1, true, ""},
        {"a block of 8192 bytes", 1, 8192 - 4 - 4 - 1, false, "the speech block would be 8192 bytes"},
    };
    for (const auto& c : cases) {
        const SongWriter w = songWithTexts(c.texts, c.length);
        std::vector<uint8_t> image;
        SourceErrors errors;
        std::vector<std::string> warnings;
        const bool built = buildSongImage(w, "song.score", image, errors, warnings);
        EXPECT_EQ(built, c.builds) << c.what << ": " << errors.format();
        const std::string said = errors.format() + (warnings.empty() ? "" : warnings[0]);
        if (*c.message) {
            EXPECT_NE(said.find(c.message), std::string::npos) << c.what << ": " << said;
        } else {
            EXPECT_EQ(said, "") << c.what;
        }
        EXPECT_EQ(image.empty(), !built) << c.what;
    }
}

TEST(BuildSongImage, DeltaBeyond24BitsIsRefusedWithItsTime) {
    SongWriter w = songWithTexts(0, 0);
    w.note(0, 0, 60, 100);
    w.noteOff(0, 0x1000000, 60);
    std::vector<uint8_t> image;
    SourceErrors errors;
    std::vector<std::string> warnings;
    EXPECT_FALSE(buildSongImage(w, "song.score", image, errors, warnings));
    EXPECT_NE(errors.format().find("tick 16777216"), std::string::npos) << errors.format();
}

}  // namespace
}  // namespace orvel
