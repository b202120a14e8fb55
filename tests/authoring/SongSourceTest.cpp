// What the compiler refuses and warns about when it builds an image from
// the song model: the limits of the speech block that the image format
// would otherwise lose silently. And a score or sound file that cannot be
// read, reported with the reason and the place that names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/InputFile.h"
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

TEST(ReadSongSource, FilesThatCannotBeReadSayWhyAndWhere) {
    namespace fs = std::filesystem;
    char name[] = "/tmp/orvel-source-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path dir = name;
    fs::create_directory(dir / "folder.toml");
    std::ofstream(dir / "huge.toml").put('x');
    fs::resize_file(dir / "huge.toml", kMaxSoundFileSize + 1);
    std::ofstream(dir / "s.toml") << "[[program]]\nname = \"beep\"\n";
    const std::string score = (dir / "song.score").string();
    const struct {
        const char* what;
        std::string scorePath, scoreText;  // no text: the file is not written
        std::string error;
    } cases[] = {
        {"the sound file is a folder", score, "division 96\nsounds \"folder.toml\"\n",
         score + ":2:8: cannot read the sound file 'folder.toml': is a folder\n"},
        {"the sound file is too large", score, "  sounds \"huge.toml\"\n",
         score + ":1:10: cannot read the sound file 'huge.toml': larger than 64 MiB\n"},
        {"no sound file there", score, "sounds \"none.toml\"\n",
         score + ":1:8: cannot read the sound file 'none.toml': No such file or directory\n"},
        {"no score there", (dir / "none.score").string(), "",
         (dir / "none.score").string() + ": cannot read the score: No such file or directory\n"},
        {"the score is a folder", dir.string(), "", dir.string() + ": cannot read the score: is a folder\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.scoreText.empty()) std::ofstream(c.scorePath) << c.scoreText;
        SongWriter song;
        SourceErrors errors;
        EXPECT_FALSE(readSongSource(c.scorePath, song, errors));
        EXPECT_EQ(errors.format(), c.error);
    }
    // The same score naming a sound file that can be read goes on to the notes.
    std::ofstream(score) << "sounds \"s.toml\"\nchannel 1 { program beep c4:q }\n";
    SongWriter song;
    SourceErrors errors;
    EXPECT_TRUE(readSongSource(score, song, errors)) << errors.format();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace orvel
