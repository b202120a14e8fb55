// orvel-song set run as a user runs it: one value of a commented sound file
// changed with the comments kept, the song compiled from it differing from
// the old one in that byte alone and matching the in-process edit, and the
// mistakes that exit with 1 or 2 and leave the file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/SongSource.h"
#include "authoring/sound/SoundEdit.h"
#include "tests/tools/SpecialFiles.h"
#include "tests/tools/ToolFolderTest.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
namespace P = PatchParam;
namespace G = GlobalParam;

using testing::readFile;
using testing::ToolRun;
using testing::writeFile;

// The text is uneven on purpose: trailing comments with different spacing, a comment after the
// last key of beep, a mode given once as a name and once as a number, and a program name with a
// dot in it. The cases below search for exact pieces of this text and one quotes a line number in
// it, so a change here must be carried into them.
const std::string kSounds =
    "# Two programs, with comments to keep.\n"
    "[globals]\n"
    "reverbDecay = 20   # a short room\n"
    "\n"
    "[[program]]\n"
    "name = \"beep\"        # the tune\n"
    "oscMode1 = \"pulse\"   # square-ish\n"
    "oscVolume1 = 100\n"
    "# the end of beep\n"
    "\n"
    "[[program]]\n"
    "name = \"bass.low\"\n"
    "oscMode1 = 3\n"
    "oscVolume1 = 90\n";
// Both programs are used by the score, one per channel, and the sound file is named relative to
// it, so rewriting s.toml is enough to change what the next compile yields.
const std::string kScore =
    "sounds \"s.toml\"\n"
    "division 96\n"
    "tempo 120 4/4\n"
    "channel 1 { program beep  c4:q e4 g4 }\n"
    "channel 2 { program bass.low  c2:h }\n";

class SoundSetTool : public testing::ToolFolderTest {
protected:
    // Each test starts from this pair of files; a test that needs another folder has to clear it
    // first.
    void SetUp() override {
        ToolFolderTest::SetUp();
        writeFile(path("s.toml"), kSounds);
        writeFile(path("song.score"), kScore);
    }
    // orvel-song compile of the folder's score.
    std::string compiled(const std::string& name) {
        const ToolRun r = song("compile " + path("song.score") + " -o " + path(name));
        // An ASSERT macro returns without a value and so cannot stand in a function that returns a
        // string. A failed compile is recorded here and the read still goes on.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readFile(path(name));
    }
};

TEST_F(SoundSetTool, ChangesOneValueKeepingTheCommentsAndOneByteOfTheImage) {
    const struct {
        const char* what;
        std::string args;
        // The fields are the kind, the program's index, the parameter and the value, with names
        // already resolved: program:beep is index 0 and sine is 3. A global has no program and
        // carries 0.
        SoundEdit edit;  // the same edit made in process
        // The first occurrence of from in kSounds becomes to, which gives the whole expected file.
        // A key that was left out is expected right after the program's last key, so filterCutoff1
        // = 40 lands before the comment that ends beep.
        std::string from, to;
    } cases[] = {
        {"a number by the program's number", "program:0.oscVolume1 64", {SoundEdit::Kind::programByte, 0, P::oscVolume1, 64},
         "oscVolume1 = 100\n", "oscVolume1 = 64\n"},
        {"a name by the program's name", "program:beep.oscMode1 sine", {SoundEdit::Kind::programByte, 0, P::oscMode1, 3},
         "\"pulse\"   #", "\"sine\"   #"},
        {"a name with a dot", "program:bass.low.oscMode1 1", {SoundEdit::Kind::programByte, 1, P::oscMode1, 1},
         "oscMode1 = 3\n", "oscMode1 = 1\n"},
        {"a key left out", "program:beep.filterCutoff1 40", {SoundEdit::Kind::programByte, 0, P::filterCutoff1, 40},
         "oscVolume1 = 100\n", "oscVolume1 = 100\nfilterCutoff1 = 40\n"},
        {"a global", "globals.reverbDecay 21", {SoundEdit::Kind::globalByte, 0, G::reverbDecay, 21},
         "reverbDecay = 20 ", "reverbDecay = 21 "},
        {"polyphony", "program:1.polyphony 200", {SoundEdit::Kind::programByte, 1, P::polyphony, 200},
         "oscVolume1 = 90\n", "oscVolume1 = 90\npolyphony = 200\n"},
    };
    // The image of the unedited file is compiled once, before the loop first rewrites s.toml, and
    // serves as the reference for each case.
    const std::string before = compiled("before.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Edits must not pile up: with an earlier case still in the file, more than one byte would
        // differ from the reference.
        writeFile(path("s.toml"), kSounds);
        const ToolRun r = song("set " + path("s.toml") + " " + c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        std::string want = kSounds;
        want.replace(want.find(c.from), c.from.size(), c.to);
        const std::string text = readFile(path("s.toml"));
        EXPECT_EQ(text, want);
        // No temporary file may stay behind. The list holds before.bin from above and lacks
        // after.bin because each round removes it at its end.
        EXPECT_EQ(testing::namesUnder(dir), (std::vector<std::string>{"before.bin", "s.toml", "song.score"}));

        // The tool's edit is the editor's, and what compile makes of it is
        // the image of the edited song built here.
        std::string edited, error;
        // This edit starts from the kSounds string, not from the file the tool has already
        // changed.
        ASSERT_TRUE(editSoundText(path("s.toml"), kSounds, c.edit, edited, error)) << error;
        EXPECT_EQ(edited, text);
        const std::string after = compiled("after.bin");
        SongWriter song;
        SourceErrors errors;
        std::vector<uint8_t> image;
        std::vector<std::string> warnings;
        ASSERT_TRUE(readSongSource(path("song.score"), song, errors)) << errors.format();
        ASSERT_TRUE(buildSongImage(song, path("song.score"), image, errors, warnings)) << errors.format();
        EXPECT_EQ(after, std::string(image.begin(), image.end()));
        // The loop below indexes both images by the size of one, so unequal sizes have to stop the
        // test here.
        ASSERT_EQ(after.size(), before.size());
        size_t differing = 0;
        for (size_t i = 0; i < after.size(); ++i) differing += after[i] != before[i];
        // Exactly one also demands that each case's value differs from the one in force before,
        // including the implied value of a key the file leaves out.
        EXPECT_EQ(differing, 1u);
        fs::remove(path("after.bin"));
    }
}

TEST_F(SoundSetTool, MistakesExitWith1Or2AndLeaveTheFile) {
    const std::string file = path("s.toml");
    // Code 1 goes with the sound file, 2 with the arguments. In the case that does not compile,
    // the added line is the 15th and 300 starts at column 7, hence 15:7; it falls in bass.low
    // although the target is program 0, so an error anywhere in the file stops the edit. Empty
    // sounds mean that no file is written.
    const struct {
        const char* what;
        std::string sounds, args;
        int code;
        std::string error;
    } cases[] = {
        {"no such program", kSounds, "program:2.pan 1", 1, "orvel-song: " + file + ": there is no program 2; the file has 2 (0..1)\n"},
        {"no program of that name", kSounds, "program:bep.pan 1", 1,
         "orvel-song: " + file + ": no program is named 'bep' (did you mean 'beep'?)\n"},
        {"a file that does not compile", kSounds + "pan = 300\n", "program:0.pan 1", 1, file + ":15:7: pan = 300 is outside 0..128\n"},
        {"a missing file", "", "program:0.pan 1", 1, "orvel-song: " + path("none.toml") + ": cannot read: No such file or directory\n"},
        {"a value beyond the range", kSounds, "program:0.pan 129", 2,
         "orvel-song: VALUE '129' for pan: a number 0..128\n"},
        {"a name the byte has not", kSounds, "program:0.oscMode1 square", 2,
         "orvel-song: VALUE 'square' for oscMode1: a number 0..128 or one of off, triangle, pulse, sine, noise, pm\n"},
        {"a flag", kSounds, "program:0.oscRing1 yes", 2,
         "orvel-song: VALUE 'yes' for oscRing1: a number 0..128, true or false\n"},
        {"an unknown parameter", kSounds, "program:0.oscVolum1 1", 2,
         "orvel-song: 'oscVolum1' is no program parameter (did you mean 'oscVolume1'?)\n"},
        {"a global for a program", kSounds, "program:0.reverbDecay 1", 2,
         "orvel-song: 'reverbDecay' is no program parameter ('reverbDecay' is a global: set it as globals.NAME)\n"},
        {"a target of neither form", kSounds, "program.0.pan 1", 2,
         "orvel-song: TARGET 'program.0.pan' is neither program:N.NAME nor globals.NAME\n"},
        {"a missing value", kSounds, "program:0.pan", 2, "orvel-song: VALUE is required (see --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied for each case, the score included, so the listing at the end can
        // expect s.toml alone, or nothing when the file is missing.
        fs::remove_all(dir);
        fs::create_directory(dir);
        const bool missing = c.sounds.empty();
        if (!missing) writeFile(file, c.sounds);
        const ToolRun r = song("set " + (missing ? path("none.toml") : file) + " " + c.args);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, "");
        if (!missing) {
            EXPECT_EQ(readFile(file), c.sounds);
        }
        EXPECT_EQ(testing::namesUnder(dir), missing ? std::vector<std::string>{} : std::vector<std::string>{"s.toml"});
    }
}

TEST_F(SoundSetTool, LeavesTheFileAloneWhenItHoldsTheValue) {
    // A file that is written at all is a new file (the temporary renamed
    // over the old one), with a new inode.
    struct stat before {};
    ASSERT_EQ(stat(path("s.toml").c_str(), &before), 0);
    // The comparison is by value, not by spelling: 2 equals the "pulse" in the file, which stays
    // as written. The file has no pan, and setting it to 64 adds no line, while 63 further down
    // does cause a write.
    for (const char* args : {"program:beep.oscMode1 2", "program:0.oscVolume1 100", "program:0.pan 64"}) {
        const ToolRun r = song("set " + path("s.toml") + " " + args);
        EXPECT_EQ(r.exitCode, 0) << args << ": " << r.err;
    }
    struct stat after {};
    ASSERT_EQ(stat(path("s.toml").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(path("s.toml")), kSounds);
    // The same check sees a write.
    ASSERT_EQ(song("set " + path("s.toml") + " program:0.pan 63").exitCode, 0);
    ASSERT_EQ(stat(path("s.toml").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
}

TEST_F(SoundSetTool, HelpNamesTheTargetsAndExitCodes) {
    const ToolRun r = song("set --help");
    EXPECT_EQ(r.exitCode, 0);
    // Only fragments are looked for, so the help can be reworded around them.
    for (const char* expected : {"FILE TARGET VALUE", "program:N.NAME", "globals.NAME", "comments", "temporary file",
                                 "1 a file that cannot be read", "2 bad arguments"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << " in:\n" << r.out;
    EXPECT_NE(song("--help").out.find("set"), std::string::npos);
}

}  // namespace
}  // namespace orvel
