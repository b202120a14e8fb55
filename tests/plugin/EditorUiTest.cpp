// The editor window in an LV2 host of our own (Lv2UiHost.h), in an X display
// with software OpenGL: it opens and draws every page; a click or a drag on
// a control, synthesized with XTest at the place the editor's layout gives,
// changes that one value's text in the sound file, keeping every comment,
// and the plug-in plays the edited sounds at once, with the bits of a song
// made from the edited file; a preset chosen through the host loads its set.
//
// Screenshots of the pages go to the build's test-artifacts folder. Every
// test has its own folder, plug-in and window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/presets/presets.h>

#include "authoring/ParamReference.h"
#include "authoring/SoundText.h"
#include "base/PatchParams.h"
#include "plugin/ui/EditorLayout.h"
#include "tests/plugin/GoldenEvents.h"
#include "tests/plugin/Lv2Host.h"
#include "tests/plugin/Lv2UiHost.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::Lv2Host;
using testing::Lv2UiHost;
using testing::TimedMessage;

constexpr int kRate = 44100;
// Turns of the host's loop that an answer may take at most: the window
// answers within a few, this is only a bound against waiting forever.
constexpr int kTurns = 3000;
// A screenshot of a drawn page holds more colours than this (a window that
// failed to draw is one colour, the parent's black).
constexpr size_t kFewColours = 8;

// A sound file as a musician keeps it: comments on their own lines, after
// values and between keys, a named program to edit and another after it.
constexpr const char* kCommentedSounds = R"(# Two programs to edit in the window.
[globals]
reverbDecay = 20      # a small room
reverbInputGain = 30

# The lead: a pulse through a lowpass.
[[program]]
name = "lead"          # what the editor lists
oscMode1 = "pulse"
oscVolume1 = 100
# its filter, which the tests turn
filterMode1 = "lowpass"
filterCutoff1 = 40     # dark
filterResonance1 = 30
envRelease1 = 30

[[program]]
name = "soft"
oscMode1 = "sine"      # a plain sine
oscVolume1 = 90
)";

// The range of a program parameter as the parameter reference gives it
// ("0..128"); the editor's sliders span it.
bool programRange(int param, int& low, int& high) {
    const std::string name = kPatchParamNames[param];
    for (const ParamReference& r : programParamReference()) {
        const std::string names = std::string(" ") + r.names + " ";
        if (names.find(" " + name + " ") == std::string::npos) continue;
        return std::sscanf(r.values, "%d..%d", &low, &high) == 2;
    }
    return false;
}

// The value a click at x on a slider's box sets.
int valueAt(const Box& box, int x, int low, int high) {
    const double t = std::clamp((x - double(box.x)) / box.w, 0.0, 1.0);
    return static_cast<int>(std::lround(low + t * (high - low)));
}

// A pixel inside a box: at the fraction `where` of its width, on its middle row.
int insideX(const Box& box, double where) { return static_cast<int>(std::floor(box.x + where * box.w)); }
int centreY(const Box& box) { return static_cast<int>(std::floor(box.y + box.h / 2)); }
void clickMiddle(Lv2UiHost& ui, const Box& box) { ui.click(insideX(box, 0.5), centreY(box)); }

// What two texts share at their start and end, and what differs between.
struct TextChange {
    std::string before, after;  // the differing middles
    size_t at = 0;              // where they start
};

TextChange change(const std::string& a, const std::string& b) {
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    // A number's digits belong together: the change starts at its first.
    while (prefix > 0 && std::isdigit(static_cast<unsigned char>(a[prefix - 1]))) --prefix;
    size_t suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && std::isdigit(static_cast<unsigned char>(a[a.size() - suffix]))) --suffix;
    return {a.substr(prefix, a.size() - prefix - suffix), b.substr(prefix, b.size() - prefix - suffix), prefix};
}

// Every line of `text` that holds a comment.
std::vector<std::string> commentLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find('#') != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The sound file's compiled sounds; fails the test when it does not compile.
SongWriter compiled(const std::string& path, const std::string& text) {
    SongWriter song;
    SourceErrors errors;
    EXPECT_TRUE(readSounds(path, text, song, errors)) << errors.format();
    return song;
}

// The places where two byte strings differ.
std::vector<size_t> differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<size_t> at;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) at.push_back(i);
    return at;
}

class EditorUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = Lv2UiHost::whyNoDisplay();
        if (!why.empty()) {
            if (std::getenv("CI")) FAIL() << "no X display for the editor under CI: " << why;
            GTEST_SKIP() << "no X display for the editor: " << why;
        }
        folder_ = testing::temporaryPath(std::string("editor-") +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::create_directories(ORVEL_TEST_ARTIFACTS);
        ASSERT_TRUE(dsp_.found()) << "no " << testing::kLv2PluginUri << " in " << ORVEL_LV2_BUNDLE;
        ASSERT_TRUE(dsp_.instantiate(kRate));
        dsp_.activate();
        ui_ = std::make_unique<Lv2UiHost>(dsp_, kRate);
        std::string error;
        ASSERT_TRUE(ui_->open(static_cast<int>(kEditorWidth), static_cast<int>(kEditorHeight), error)) << error;
        // The first turn: the UI maps its window and asks the plug-in for its state.
        ui_->pump();
    }

    void TearDown() override {
        ui_.reset();
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    // The sound file in the test's folder, chosen through the host as a
    // saved project restores it; the editor hears of it from the plug-in.
    std::string chooseSounds(const std::string& text) {
        const std::string path = folder_ + "/sounds.toml";
        testing::writeWhole(path, text);
        EXPECT_TRUE(dsp_.restoreSoundFile(path));
        for (int i = 0; i < 20; ++i) ui_->pump();
        return path;
    }

    // A screenshot as build/test-artifacts/editor-NAME.png that must show a
    // drawn window.
    Lv2UiHost::Picture shot(const std::string& name) {
        Lv2UiHost::Picture picture;
        std::string error;
        const std::string path = std::string(ORVEL_TEST_ARTIFACTS) + "/editor-" + name + ".png";
        EXPECT_TRUE(ui_->screenshot(path, picture, error)) << error;
        EXPECT_GT(picture.colours, kFewColours) << path << " is blank: the window did not draw";
        return picture;
    }

    // Clicks inside the slider of `param` of the selected program at the
    // fraction `where` of its width; the value that x gives.
    int clickSlider(int param, double where) {
        int low = 0, high = 0;
        EXPECT_TRUE(programRange(param, low, high)) << kPatchParamNames[param];
        const Box box = programControl(param);
        const int x = insideX(box, where);
        ui_->click(x, centreY(box));
        return valueAt(box, x, low, high);
    }

    void openPageOf(int param) {
        clickMiddle(*ui_, pageTab(pageOfProgramParam(param)));
    }

    void selectProgram(int program) {
        clickMiddle(*ui_, programRow(program));
    }

    // Pumps until the file's text is no longer `old`; its new text.
    std::string awaitChange(const std::string& path, const std::string& old) {
        std::string now = old;
        ui_->pumpUntil([&] { return (now = testing::readWhole(path)) != old; }, kTurns);
        return now;
    }

    // A song of the sound file with a note on channel 0 (program 0, its
    // volume controller at 110) at sample `at` for half a second, a tick
    // being a sample; its image, `frames` long.
    std::vector<uint8_t> noteSong(const std::string& path, uint64_t at, uint32_t& frames) {
        std::string text = testing::readWhole(path);
        SongWriter song = compiled(path, text);
        song.timeDivision = 22050;
        song.addTempo(0, 500000);
        const auto tick = static_cast<uint32_t>(at);
        song.program(0, tick, 0);
        song.controller(0, tick, 7, 110);  // the fader, which some sets start at 0
        song.note(0, tick, 60, 100);
        song.noteOff(0, tick + kRate / 2, 60);
        frames = tick + 2 * kRate;
        song.songLength = static_cast<int32_t>(frames);
        return song.build();
    }

    // orvel-render of an image.
    std::vector<float> render(const std::vector<uint8_t>& image, uint32_t frames, const std::string& name) {
        const std::string imagePath = folder_ + "/" + name + ".bin";
        std::ofstream(imagePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        std::vector<float> samples;
        std::string error;
        EXPECT_TRUE(testing::renderWithTool(imagePath, frames, folder_ + "/" + name + ".wav", samples, error))
            << error;
        return samples;
    }

    // Plays the song's messages through the plug-in under the window, at
    // the song's own sample positions, and returns its output over the song.
    std::vector<float> playLive(const std::vector<uint8_t>& image, uint32_t frames) {
        const std::vector<TimedMessage> messages = testing::songMessages(image, frames);
        EXPECT_FALSE(messages.empty());
        for (const TimedMessage& m : messages)
            EXPECT_GE(m.position, ui_->position()) << "a message of the song lies before the window's time";
        ui_->play(messages);
        ui_->pumpUntil([&] { return ui_->position() >= frames; }, kTurns * 4, 1024);
        const std::vector<float>& all = ui_->output();
        return std::vector<float>(all.begin(), all.begin() + std::min<size_t>(all.size(), 2u * frames));
    }

    Lv2Host dsp_;
    std::unique_ptr<Lv2UiHost> ui_;
    std::string folder_;
};

// ------------------------------------------------------------ the window

TEST_F(EditorUiTest, OpensAndDrawsEveryPage) {
    chooseSounds(kCommentedSounds);
    shot("first");
    // Each page looks unlike every other: its tab was clicked and it drew.
    std::vector<Lv2UiHost::Picture> pages;
    for (int p = 0; p < kPageCount; ++p) {
        const Page page = static_cast<Page>(p);
        clickMiddle(*ui_, pageTab(page));
        pages.push_back(shot(pageTitle(page)));
        for (int q = 0; q < p; ++q)
            EXPECT_NE(pages[p].pixels, pages[q].pixels)
                << "the page " << pageTitle(page) << " looks as " << pageTitle(static_cast<Page>(q));
    }
}

// ------------------------------------------------------------ edits

TEST_F(EditorUiTest, AClickOnTheCutoffChangesThatValueTheSoundAndNothingElse) {
    const std::string path = chooseSounds(kCommentedSounds);
    const std::string old = testing::readWhole(path);
    selectProgram(0);
    openPageOf(PatchParam::filterCutoff1);
    shot("filters");
    const int value = clickSlider(PatchParam::filterCutoff1, 0.75);
    ASSERT_NE(value, 40) << "choose another place: the click would set the old value";
    const std::string edited = awaitChange(path, old);
    ASSERT_NE(edited, old) << "the click did not change the file";

    // One value's text: 40 became the value, before its comment.
    const TextChange c = change(old, edited);
    EXPECT_EQ(c.before, "40");
    EXPECT_EQ(c.after, std::to_string(value));
    EXPECT_EQ(old.substr(c.at - 16, 16), "filterCutoff1 = ");
    for (const std::string& line : commentLines(old)) {
        if (line.find("filterCutoff1") != std::string::npos) continue;
        EXPECT_NE(edited.find(line + "\n"), std::string::npos) << "lost: " << line;
    }
    EXPECT_NE(edited.find("     # dark"), std::string::npos);

    // The compiled image (bank, globals, texts) differs in that byte alone.
    const SongWriter before = compiled(path, old), after = compiled(path, edited);
    const std::vector<uint8_t> image = after.build();
    const std::vector<size_t> changed = differences(before.build(), image);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(image[changed[0]], value);
    EXPECT_EQ(after.patches.at(0).bytes[PatchParam::filterCutoff1], value);

    // The plug-in reloaded the file at the editor's word and plays it.
    ui_->pumpUntil([&] {
        for (const auto& [key, v] : ui_->statesSent())
            if (key == "sounds" && v == path) return true;
        return false;
    }, kTurns);
    ui_->pump();
    const uint64_t at = ui_->position() + 1000;
    uint32_t frames = 0;
    const std::vector<uint8_t> song = noteSong(path, at, frames);
    const std::vector<float> live = playLive(song, frames);
    ASSERT_EQ(live.size(), 2u * frames);
    EXPECT_EQ(testing::compareRenderBits(live, render(song, frames, "edited"), kRate, "plug-in", "orvel-render"),
              "");
    // The same events with the old file sound otherwise.
    testing::writeWhole(folder_ + "/old.toml", old);
    const std::vector<float> unedited = render(noteSong(folder_ + "/old.toml", at, frames), frames, "old");
    EXPECT_NE(testing::compareRenderBits(live, unedited, kRate, "plug-in", "old sounds"), "");
}

TEST_F(EditorUiTest, ADragEndsWithTheValueUnderThePointerAtRelease) {
    const std::string path = chooseSounds(kCommentedSounds);
    const std::string old = testing::readWhole(path);
    selectProgram(0);
    openPageOf(PatchParam::filterCutoff1);
    int low = 0, high = 0;
    ASSERT_TRUE(programRange(PatchParam::filterCutoff1, low, high));
    const Box box = programControl(PatchParam::filterCutoff1);
    // From near the left end past the middle, then back a little: the value
    // is where the pointer is let go, not where it went furthest.
    const int from = insideX(box, 0.1), furthest = insideX(box, 0.8), release = insideX(box, 0.6);
    const int y = centreY(box);
    ui_->pointerTo(from, y);
    ui_->button(true);
    for (int step = 1; step <= 6; ++step) ui_->pointerTo(from + (furthest - from) * step / 6, y);
    for (int step = 1; step <= 4; ++step) ui_->pointerTo(furthest + (release - furthest) * step / 4, y);
    ui_->button(false);
    const std::string edited = awaitChange(path, old);
    ASSERT_NE(edited, old) << "the drag did not change the file";
    // The file settles at the release's value, however often it was written on the way.
    const std::string want = std::to_string(valueAt(box, release, low, high));
    ui_->pumpUntil([&] { return change(old, testing::readWhole(path)).after == want; }, kTurns);
    EXPECT_EQ(change(old, testing::readWhole(path)).after, want);
    EXPECT_EQ(compiled(path, testing::readWhole(path)).patches.at(0).bytes[PatchParam::filterCutoff1],
              std::stoi(want));
}

// Several edits in a row, of two programs and on three pages: every comment
// is still there, and the file compiles to the old image with exactly those
// bytes changed.
TEST_F(EditorUiTest, EditsInARowKeepEveryComment) {
    const std::string path = chooseSounds(kCommentedSounds);
    const std::string old = testing::readWhole(path);
    struct Edit {
        int program, param;
        double where;
    };
    const Edit edits[] = {
        {0, PatchParam::filterCutoff1, 0.6},
        {0, PatchParam::filterResonance1, 0.2},
        {0, PatchParam::envRelease1, 0.9},  // on another page
        {1, PatchParam::oscVolume1, 0.5},
        {1, PatchParam::filterCutoff1, 0.3},  // a key the program leaves out
    };
    SongWriter expected = compiled(path, old);
    std::string text = old;
    for (const Edit& e : edits) {
        selectProgram(e.program);
        openPageOf(e.param);
        const int value = clickSlider(e.param, e.where);
        ASSERT_NE(compiled(path, text).patches.at(e.program).bytes[e.param], value)
            << "choose another place for " << kPatchParamNames[e.param] << ": the click would set the old value";
        expected.patches.at(e.program).bytes[e.param] = static_cast<uint8_t>(value);
        const std::string next = awaitChange(path, text);
        ASSERT_NE(next, text) << "no change for " << kPatchParamNames[e.param] << " of program " << e.program;
        text = next;
    }
    shot("after-edits");
    for (const std::string& line : commentLines(old))
        EXPECT_NE(text.find(line.substr(line.find('#')) + "\n"), std::string::npos) << "lost: " << line;
    EXPECT_EQ(differences(compiled(path, text).build(), expected.build()), std::vector<size_t>{});
}

// ------------------------------------------------------------ presets

// The plug-in's presets as a host lists them: label and URI.
std::vector<std::pair<std::string, std::string>> presets(LilvWorld* world, const LilvPlugin* plugin) {
    std::vector<std::pair<std::string, std::string>> found;
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
    LILV_FOREACH(nodes, i, related) {
        const LilvNode* preset = lilv_nodes_get(related, i);
        lilv_world_load_resource(world, preset);
        LilvNode* name = lilv_world_get(world, preset, label, nullptr);
        found.emplace_back(name ? lilv_node_as_string(name) : "", lilv_node_as_uri(preset));
        lilv_node_free(name);
    }
    lilv_nodes_free(related);
    lilv_node_free(label);
    lilv_node_free(presetClass);
    return found;
}

struct ShippedPreset {
    const char* label;  // as the host lists it
    const char* file;   // the sound file of the source tree it was made from
};

void PrintTo(const ShippedPreset& p, std::ostream* os) { *os << p.label; }

class EditorPresetTest : public EditorUiTest, public ::testing::WithParamInterface<ShippedPreset> {};

// A preset chosen through the host (lilv restores its state into the
// running plug-in) loads its set: the editor's window shows the set (its
// programs, the saved text in place of a path), and a note plays the set's
// sounds, with the bits of a song made from the set's sound file in the
// source tree.
TEST_P(EditorPresetTest, APresetLoadsItsSet) {
    const auto all = presets(dsp_.world(), dsp_.plugin());
    std::string uri;
    for (const auto& [label, u] : all)
        if (label == GetParam().label) uri = u;
    ASSERT_FALSE(uri.empty()) << "no preset \"" << GetParam().label << "\" among the plug-in's " << all.size();

    // As a host offers presets on a new instance: the built-in sounds play.
    // (The globals stay those of the piece, whose reverb the built-in
    // sounds share, so that the note after the preset starts where a song
    // of the set starts.)
    for (int i = 0; i < 20; ++i) ui_->pump();
    const Lv2UiHost::Picture before = shot("before-preset");
    LilvNode* node = lilv_new_uri(dsp_.world(), uri.c_str());
    std::unique_ptr<LilvState, void (*)(LilvState*)> state(
        lilv_state_new_from_world(dsp_.world(), dsp_.uridMap(), node), lilv_state_free);
    lilv_node_free(node);
    ASSERT_NE(state, nullptr) << uri;
    dsp_.restoreState(state.get());
    for (int i = 0; i < 20; ++i) ui_->pump();

    std::string name = GetParam().label;
    std::replace(name.begin(), name.end(), ' ', '-');
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    const Lv2UiHost::Picture after = shot("preset-" + name);
    EXPECT_NE(after.pixels, before.pixels) << "the window shows the same after the preset";

    const std::string path = std::string(ORVEL_SOURCE_DIR) + "/" + GetParam().file;
    const uint64_t at = ui_->position() + 1000;
    uint32_t frames = 0;
    const std::vector<uint8_t> song = noteSong(path, at, frames);
    const std::vector<float> live = playLive(song, frames);
    ASSERT_EQ(live.size(), 2u * frames);
    size_t loud = 0;
    for (float x : live) loud += x != 0.0f;
    EXPECT_GT(loud, 0u) << "the preset's program 0 is silent";
    EXPECT_EQ(testing::compareRenderBits(live, render(song, frames, "preset"), kRate, "plug-in", "orvel-render"),
              "");
}

INSTANTIATE_TEST_SUITE_P(Shipped, EditorPresetTest,
                         ::testing::Values(ShippedPreset{"Piece", "song/piece/piece.toml"},
                                           ShippedPreset{"Speech demo", "songs/speech-demo.toml"},
                                           ShippedPreset{"Starter", "songs/starter.toml"}),
                         [](const ::testing::TestParamInfo<ShippedPreset>& info) {
                             std::string name = info.param.label;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

}  // namespace
}  // namespace orvel
