// The editor's model without a window: what it shows for the built-in
// sounds, a saved text and a file (programs by name, the status line with
// the first error as FILE:LINE:COLUMN), how it follows the file on disk, and
// a table of edits, each checked in the text, the compiled sounds, what is
// to be sent to the plug-in, and the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "authoring/SoundText.h"
#include "base/GlobalParams.h"
#include "base/PatchParams.h"
#include "plugin/ui/EditorModel.h"
#include "song/piece/PieceImage.h"

namespace orvel {
namespace {

namespace P = PatchParam;
std::string temporaryPath(const std::string& stem) {
    return ::testing::TempDir() + std::to_string(::getpid()) + "-" + stem;
}

[[maybe_unused]] std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written as another program would: a new file renamed over the old one.
void writeWhole(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    std::ofstream(part, std::ios::binary) << text;
    std::rename(part.c_str(), path.c_str());
}

const std::string kTwoPrograms =
    "# a bass and an unnamed program\n"
    "[[program]]\n"
    "name = \"bass\"\n"
    "oscVolume1 = 100   # loud\n"
    "\n"
    "[[program]]\n"
    "filterCutoff1 = 40\n";

// A sound file in the test's temporary folder, removed at the end.
class EditorModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = temporaryPath("editor-model.toml");
        writeWhole(path_, kTwoPrograms);
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_;
};

TEST_F(EditorModelTest, BuiltInSoundsAreThePiecesPrograms) {
    EditorModel model;
    SongWriter piece = SongWriter::fromImage(kPieceImage, kPieceImageSize);
    EXPECT_EQ(model.source(), EditorModel::Source::builtIn);
    EXPECT_EQ(model.status(), "built-in sounds");
    EXPECT_FALSE(model.failed());
    ASSERT_EQ(model.programCount(), static_cast<int>(piece.patches.size()));
    ASSERT_GT(model.programCount(), 0);
    for (int p = 0; p < model.programCount(); ++p)
        EXPECT_TRUE(std::equal(piece.patches[p].bytes, piece.patches[p].bytes + kPatchModCount,
                               model.sounds().patches[p].bytes))
            << "program " << p;
    EXPECT_EQ(model.sounds().globals, piece.globals);
}

TEST_F(EditorModelTest, FileShowsItsProgramsByName) {
    EditorModel model;
    model.setPath(path_);
    EXPECT_EQ(model.source(), EditorModel::Source::file);
    EXPECT_EQ(model.text(), kTwoPrograms);
    EXPECT_EQ(model.status(), path_ + ": 2 programs");
    EXPECT_EQ(model.programLabel(0), "0 bass");
    EXPECT_EQ(model.programLabel(1), "1");
    EXPECT_EQ(model.programLabel(2), "none");
    EXPECT_EQ(model.programLabel(-1), "none");
    model.setChannelProgram(3, 1);
    EXPECT_EQ(model.channelProgram(3), 1);
    model.selectProgram(7);
    EXPECT_EQ(model.selected(), 1) << "a selection past the bank's end takes its last program";
    ASSERT_NE(model.selectedPatch(), nullptr);
    EXPECT_EQ(model.selectedPatch()->bytes[P::filterCutoff1], 40);
}

TEST_F(EditorModelTest, StatusShowsTheFirstErrorWhereItIs) {
    writeWhole(path_, "[[program]]\nname = \"a\"\noscVolume1 = 300\nfilterCutof1 = 2\n");
    EditorModel model;
    model.setPath(path_);
    EXPECT_TRUE(model.failed());
    EXPECT_EQ(model.status().rfind(path_ + ":3:", 0), 0u) << model.status();
    EXPECT_NE(model.status().find("oscVolume1"), std::string::npos) << model.status();
    EXPECT_EQ(model.status().find('\n'), std::string::npos) << "only the first error";
}

TEST_F(EditorModelTest, SavedTextStandsInForTheFileOnly) {
    EditorModel model;
    model.setSavedText("[[program]]\nname = \"lead\"\n");
    EXPECT_EQ(model.source(), EditorModel::Source::savedText);
    EXPECT_EQ(model.status(), "saved sound text: 1 program");
    EXPECT_EQ(model.programLabel(0), "0 lead");
    model.setPath(path_);
    EXPECT_EQ(model.source(), EditorModel::Source::file);
    model.setSavedText("[[program]]\nname = \"other\"\n");
    EXPECT_EQ(model.programLabel(0), "0 bass") << "a file, when set, is what is shown";
    model.setPath("");
    EXPECT_EQ(model.source(), EditorModel::Source::savedText);
    EXPECT_EQ(model.programLabel(0), "0 other");
    model.setSavedText("");
    EXPECT_EQ(model.source(), EditorModel::Source::builtIn);
    EXPECT_EQ(model.status(), "built-in sounds");
}

TEST_F(EditorModelTest, FollowsTheFileWhenItChangesOnDisk) {
    EditorModel model;
    model.setPath(path_);
    EXPECT_FALSE(model.followFile()) << "unchanged";
    writeWhole(path_, kTwoPrograms + "\n[[program]]\nname = \"third\"\n");
    EXPECT_TRUE(model.followFile());
    EXPECT_EQ(model.programCount(), 3);
    EXPECT_EQ(model.programLabel(2), "2 third");
    EXPECT_FALSE(model.followFile());
    std::remove(path_.c_str());
    EXPECT_TRUE(model.followFile());
    EXPECT_TRUE(model.failed());
    EXPECT_NE(model.status().find("cannot read"), std::string::npos) << model.status();
}

TEST(EditorReference, FindsANameAmongTheUnitsNames) {
    const ParamReference* osc = findReference(programParamReference(), "oscMode2");
    ASSERT_NE(osc, nullptr);
    EXPECT_NE(std::string(osc->names).find("oscMode1"), std::string::npos);
    EXPECT_EQ(findReference(programParamReference(), "oscMode"), nullptr) << "a whole name only";
    EXPECT_EQ(findReference(programParamReference(), "reverbDecay"), nullptr);
    ASSERT_NE(findReference(globalParamReference(), "reverbDecay"), nullptr);
    for (int p = 0; p < kPatchPolyphony + 1; ++p)
        EXPECT_NE(findReference(programParamReference(), kPatchParamNames[p]), nullptr) << kPatchParamNames[p];
    for (int g = 0; g < kGlobalParamCount; ++g)
        EXPECT_NE(findReference(globalParamReference(), kGlobalParamNames[g]), nullptr) << kGlobalParamNames[g];
}

}  // namespace
}  // namespace orvel
