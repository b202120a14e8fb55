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
#include <functional>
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
// The process id keeps test processes that run at the same time from sharing a file. Within one
// process the same stem gives the same path again, so tests there depend on each other's clean-up.
std::string temporaryPath(const std::string& stem) {
    return ::testing::TempDir() + std::to_string(::getpid()) + "-" + stem;
}

// Binary mode keeps the bytes as they are, which the exact comparisons need. A file that cannot be
// opened gives an empty string, not an error.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written as another program would: a new file renamed over the old one.
void writeWhole(const std::string& path, const std::string& text) {
    // The part file sits beside its target, so the rename stays within one file system and
    // replaces the old file in a single step.
    const std::string part = path + ".part";
    // The stream is a temporary that closes at the end of this statement, so the whole text is
    // written out before the rename.
    std::ofstream(part, std::ios::binary) << text;
    std::rename(part.c_str(), path.c_str());
}

// The edit cases below spell out the whole file after each edit, so a change to this text must be
// carried into their expected strings.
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
    // Each test starts from a freshly written file, whatever an earlier test did to it.
    void SetUp() override {
        path_ = temporaryPath("editor-model.toml");
        writeWhole(path_, kTwoPrograms);
    }
    // The result is ignored, since a test may already have removed the file itself.
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_;
};

TEST_F(EditorModelTest, BuiltInSoundsAreThePiecesPrograms) {
    EditorModel model;
    // The reference is decoded here from the piece's image, independently of the model, so that
    // the two can be compared.
    SongWriter piece = SongWriter::fromImage(kPieceImage, kPieceImageSize);
    EXPECT_EQ(model.source(), EditorModel::Source::builtIn);
    EXPECT_EQ(model.status(), "built-in sounds");
    EXPECT_FALSE(model.failed());
    ASSERT_EQ(model.programCount(), static_cast<int>(piece.patches.size()));
    // Without this an empty bank would pass, as the loop below would have nothing to compare.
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
    // A label is the program's number followed by its name if it has one, which is why the unnamed
    // second program shows as a bare "1". Numbers outside the bank, on either side, give "none".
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
    // rfind from position 0 tests the start of the status. The line number is fixed at 3, while
    // the column after it is left open.
    EXPECT_EQ(model.status().rfind(path_ + ":3:", 0), 0u) << model.status();
    EXPECT_NE(model.status().find("oscVolume1"), std::string::npos) << model.status();
    EXPECT_EQ(model.status().find('\n'), std::string::npos) << "only the first error";
}

// Walks through the order of precedence: a path wins over the saved text, and the saved text over
// the built-in sounds. Clearing one with an empty string falls back to the next.
TEST_F(EditorModelTest, SavedTextStandsInForTheFileOnly) {
    EditorModel model;
    model.setSavedText("[[program]]\nname = \"lead\"\n");
    EXPECT_EQ(model.source(), EditorModel::Source::savedText);
    EXPECT_EQ(model.status(), "saved sound text: 1 program");
    EXPECT_EQ(model.programLabel(0), "0 lead");
    model.setPath(path_);
    EXPECT_EQ(model.source(), EditorModel::Source::file);
    // Text that arrives while a file is shown must be remembered, not dropped: it appears as "0
    // other" once the path is cleared.
    model.setSavedText("[[program]]\nname = \"other\"\n");
    EXPECT_EQ(model.programLabel(0), "0 bass") << "a file, when set, is what is shown";
    model.setPath("");
    EXPECT_EQ(model.source(), EditorModel::Source::savedText);
    EXPECT_EQ(model.programLabel(0), "0 other");
    model.setSavedText("");
    EXPECT_EQ(model.source(), EditorModel::Source::builtIn);
    EXPECT_EQ(model.status(), "built-in sounds");
}

// followFile returns true once for each change and false again until the next, so a caller can
// poll it and redraw only on true.
TEST_F(EditorModelTest, FollowsTheFileWhenItChangesOnDisk) {
    EditorModel model;
    model.setPath(path_);
    EXPECT_FALSE(model.followFile()) << "unchanged";
    writeWhole(path_, kTwoPrograms + "\n[[program]]\nname = \"third\"\n");
    EXPECT_TRUE(model.followFile());
    EXPECT_EQ(model.programCount(), 3);
    EXPECT_EQ(model.programLabel(2), "2 third");
    EXPECT_FALSE(model.followFile());
    // A file that disappears counts as a change too: followFile reports it, and the model then
    // shows the read error.
    std::remove(path_.c_str());
    EXPECT_TRUE(model.followFile());
    EXPECT_TRUE(model.failed());
    EXPECT_NE(model.status().find("cannot read"), std::string::npos) << model.status();
}

// One edit of the file above through the model.
struct EditCase {
    const char* what;
    int program;  // selected before the edit
    // Runs the edit on a model that has the file open and the program selected, and returns what
    // the model wants sent to the plug-in.
    std::function<EditorSend(EditorModel&)> edit;
    // The edited file, or null when the edit fails and the file stays.
    const char* edited;
};

// GoogleTest finds this by its name and argument type and uses it to describe the parameter in its
// output, in place of raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.what; }

// Joins the fixture that writes and removes the sound file with the parameter interface that
// TEST_P needs.
class EditorEditTest : public EditorModelTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditorEditTest, EditsTheFileInPlaceAndSaysToReloadIt) {
    const EditCase& c = GetParam();
    EditorModel model;
    model.setPath(path_);
    // The selection comes first because setProgramByte and the modulation edits take no program
    // number and act on the selected one.
    model.selectProgram(c.program);
    const EditorSend sent = c.edit(model);
    // A refused edit must leave no trace but the status: nothing to send, and both the model's
    // text and the file as they were.
    if (c.edited == nullptr) {
        EXPECT_EQ(sent.kind, EditorSend::Kind::nothing);
        EXPECT_TRUE(model.failed());
        EXPECT_FALSE(model.status().empty());
        EXPECT_EQ(model.text(), kTwoPrograms);
        EXPECT_EQ(readWhole(path_), kTwoPrograms);
        return;
    }
    EXPECT_FALSE(model.failed()) << model.status();
    EXPECT_EQ(sent.kind, EditorSend::Kind::soundFile);
    EXPECT_EQ(sent.value, path_);
    EXPECT_EQ(readWhole(path_), c.edited);
    EXPECT_EQ(model.text(), c.edited);
    EXPECT_FALSE(model.followFile()) << "its own write is no change to follow";
    // The model's sounds are the edited file's.
    SongWriter expected;
    // The expected text is compiled separately, so the model's sounds are checked against the
    // compiler's result and not against the model's own text.
    SourceErrors errors;
    ASSERT_TRUE(readSounds(path_, c.edited, expected, errors)) << errors.format();
    ASSERT_EQ(model.programCount(), static_cast<int>(expected.patches.size()));
    for (int p = 0; p < model.programCount(); ++p) {
        EXPECT_TRUE(std::equal(expected.patches[p].bytes, expected.patches[p].bytes + kPatchModCount,
                               model.sounds().patches[p].bytes));
        // Just the number of modulation entries is compared here; their fields are checked in the
        // test of entries added, changed and removed.
        EXPECT_EQ(expected.patches[p].mods.size(), model.sounds().patches[p].mods.size());
    }
    EXPECT_EQ(model.sounds().globals, expected.globals);
    // Taking in the edited text must not move the selection, or the next edit would land in
    // another program.
    EXPECT_EQ(model.selected(), c.program);
}

// The stored amount is offset by 64: 64 + 20 = 84 in the entry is written as amount = 20 in the
// text.
SongWriter::ModEntry velocityOnCutoff() { return {ModSource::velocity, 64 + 20, P::filterCutoff1}; }

// Expected files are given whole, so stray changes to spacing, comments or the other program show
// as well. A new key goes after the program's last key, before the blank line; a new table goes at
// the end. The two null cases ask for entry 0 of a program without entries and for 129 where the
// range ends at 128. Tests are named by index because the descriptions hold spaces and commas,
// which GoogleTest does not accept in names.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditorEditTest,
    ::testing::Values(
        EditCase{"a value the file holds, its comment kept", 0,
                 [](EditorModel& m) { return m.setProgramByte(P::oscVolume1, 90); },
                 "# a bass and an unnamed program\n[[program]]\nname = \"bass\"\noscVolume1 = 90   # loud\n\n"
                 "[[program]]\nfilterCutoff1 = 40\n"},
        EditCase{"a value of the second program", 1,
                 [](EditorModel& m) { return m.setProgramByte(P::filterCutoff1, 41); },
                 "# a bass and an unnamed program\n[[program]]\nname = \"bass\"\noscVolume1 = 100   # loud\n\n"
                 "[[program]]\nfilterCutoff1 = 41\n"},
        EditCase{"a key the program leaves out", 0,
                 [](EditorModel& m) { return m.setProgramByte(P::filterResonance1, 12); },
                 "# a bass and an unnamed program\n[[program]]\nname = \"bass\"\noscVolume1 = 100   # loud\n"
                 "filterResonance1 = 12\n\n[[program]]\nfilterCutoff1 = 40\n"},
        EditCase{"an enumerated byte by its name", 0,
                 [](EditorModel& m) { return m.setProgramByte(P::oscMode1, 2); },
                 "# a bass and an unnamed program\n[[program]]\nname = \"bass\"\noscVolume1 = 100   # loud\n"
                 "oscMode1 = \"pulse\"\n\n[[program]]\nfilterCutoff1 = 40\n"},
        EditCase{"a global byte, the table added", 0,
                 [](EditorModel& m) { return m.setGlobalByte(GlobalParam::reverbDecay, 30); },
                 "# a bass and an unnamed program\n[[program]]\nname = \"bass\"\noscVolume1 = 100   # loud\n\n"
                 "[[program]]\nfilterCutoff1 = 40\n\n[globals]\nreverbDecay = 30\n"},
        EditCase{"a modulation entry added", 1, [](EditorModel& m) { return m.addModEntry(velocityOnCutoff()); },
                 "# a bass and an unnamed program\n[[program]]\nname = \"bass\"\noscVolume1 = 100   # loud\n\n"
                 "[[program]]\nfilterCutoff1 = 40\nmods = [{ source = \"velocity\", amount = 20, destination = "
                 "\"filterCutoff1\" }]\n"},
        EditCase{"an entry the program does not have", 0,
                 [](EditorModel& m) { return m.removeModEntry(0); }, nullptr},
        EditCase{"a byte out of its range", 0,
                 [](EditorModel& m) { return m.setProgramByte(P::oscVolume1, 129); }, nullptr}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return "case" + std::to_string(info.index); });

// A sequence of edits on one model, each building on the text the last one left, so a failed step
// ends the test.
TEST_F(EditorModelTest, ModulationEntriesAddedChangedAndRemoved) {
    EditorModel model;
    model.setPath(path_);
    ASSERT_EQ(model.addModEntry(velocityOnCutoff()).kind, EditorSend::Kind::soundFile);
    ASSERT_EQ(model.addModEntry({ModSource::lfo1, 64, P::pan}).kind, EditorSend::Kind::soundFile);
    // Replaces the first entry and leaves the second alone. The stored amount 0 is the lowest
    // there is, -64 once the offset of 64 is taken off.
    ASSERT_EQ(model.setModEntry(0, {ModSource::key, 0, P::oscFine1}).kind, EditorSend::Kind::soundFile)
        << model.status();
    ASSERT_EQ(model.selectedPatch()->mods.size(), 2u);
    EXPECT_EQ(model.selectedPatch()->mods[0].source, ModSource::key);
    EXPECT_EQ(model.selectedPatch()->mods[0].amount, 0);
    EXPECT_EQ(model.selectedPatch()->mods[0].destination, P::oscFine1);
    // Removing entry 0 moves the later ones down, so the lfo1 entry that was at index 1 is
    // expected at index 0.
    ASSERT_EQ(model.removeModEntry(0).kind, EditorSend::Kind::soundFile) << model.status();
    ASSERT_EQ(model.selectedPatch()->mods.size(), 1u);
    EXPECT_EQ(model.selectedPatch()->mods[0].source, ModSource::lfo1);
    EXPECT_EQ(readWhole(path_), model.text());
    EXPECT_NE(model.text().find("# loud"), std::string::npos);
}

TEST_F(EditorModelTest, AnEditKeepsAChangeMadeElsewhereSinceTheFileWasRead) {
    EditorModel model;
    model.setPath(path_);
    const std::string elsewhere = kTwoPrograms + "# a note added in another editor\n";
    // The file changes behind the model's back, and followFile is deliberately not called. The
    // edit has to start from the text now on disk; starting from the text read earlier would lose
    // the added note.
    writeWhole(path_, elsewhere);
    ASSERT_EQ(model.setProgramByte(P::oscVolume1, 90).kind, EditorSend::Kind::soundFile) << model.status();
    std::string expected = elsewhere;
    // find stops at the first match, which is the oscVolume1 line; the five characters "= 100"
    // become "= 90" and the comment after them stays.
    expected.replace(expected.find("= 100"), 5, "= 90");
    EXPECT_EQ(readWhole(path_), expected);
    EXPECT_EQ(model.text(), expected);
}

TEST_F(EditorModelTest, BuiltInSoundsEditedBecomeTheSavedText) {
    EditorModel model;
    // A copy, not a reference: the edit below changes the model's own sounds, and the old ones are
    // needed for comparison.
    const SongWriter piece = model.sounds();
    const EditorSend sent = model.setProgramByte(P::filterCutoff1, 3);
    // With no path set there is no file to write, so the whole text itself is sent and not a
    // file's path.
    ASSERT_EQ(sent.kind, EditorSend::Kind::soundText) << model.status();
    EXPECT_EQ(sent.value, model.text());
    EXPECT_EQ(model.source(), EditorModel::Source::savedText);
    EXPECT_EQ(model.sounds().patches[0].bytes[P::filterCutoff1], 3);
    // Starts at 1 because program 0, selected in a new model, is the one just edited.
    for (size_t p = 1; p < piece.patches.size(); ++p)
        EXPECT_TRUE(std::equal(piece.patches[p].bytes, piece.patches[p].bytes + kPatchModCount,
                               model.sounds().patches[p].bytes));
    // The plug-in's report of the text sent changes nothing.
    model.setSavedText(sent.value);
    EXPECT_EQ(model.sounds().patches[0].bytes[P::filterCutoff1], 3);
}

TEST_F(EditorModelTest, NoEditWhileTheFileCannotBeRead) {
    const std::string gone = path_ + ".gone";
    EditorModel model;
    model.setPath(gone);
    EXPECT_TRUE(model.failed());
    // A global edit can add its own table to a text, as one of the cases above shows, so it is a
    // good probe that an unreadable file is not taken for an empty one.
    EXPECT_EQ(model.setGlobalByte(GlobalParam::reverbDecay, 30).kind, EditorSend::Kind::nothing);
    EXPECT_NE(model.status().find(gone), std::string::npos) << model.status();
    EXPECT_FALSE(std::ifstream(gone).good()) << "no file made";
}

TEST(EditorReference, FindsANameAmongTheUnitsNames) {
    const ParamReference* osc = findReference(programParamReference(), "oscMode2");
    ASSERT_NE(osc, nullptr);
    // One reference entry can cover several parameters: its names string lists the whole group, so
    // looking up oscMode2 also yields oscMode1.
    EXPECT_NE(std::string(osc->names).find("oscMode1"), std::string::npos);
    EXPECT_EQ(findReference(programParamReference(), "oscMode"), nullptr) << "a whole name only";
    EXPECT_EQ(findReference(programParamReference(), "reverbDecay"), nullptr);
    ASSERT_NE(findReference(globalParamReference(), "reverbDecay"), nullptr);
    // Each byte the editor can show, polyphony included, must have an entry in the reference, so a
    // newly added parameter without one fails here.
    for (int p = 0; p < kPatchPolyphony + 1; ++p)
        EXPECT_NE(findReference(programParamReference(), kPatchParamNames[p]), nullptr) << kPatchParamNames[p];
    for (int g = 0; g < kGlobalParamCount; ++g)
        EXPECT_NE(findReference(globalParamReference(), kGlobalParamNames[g]), nullptr) << kGlobalParamNames[g];
}

}  // namespace
}  // namespace orvel
