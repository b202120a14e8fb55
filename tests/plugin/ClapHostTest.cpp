// The built CLAP module in a minimal host on the CLAP headers DPF ships: load
// orvel.clap, its clap_entry and factory, load a state naming the song's
// sound file, activate and process with the song's MIDI events; the output
// must have orvel-render's bits. A saved state restored into a new instance
// gives the same output. At 48 and 96 kHz the output is finite and of the
// right length. The module offers its editor on X11, which opens at its size
// in a virtual display.
#include <gtest/gtest.h>

#include <clap/ext/gui.h>
#include <cstdlib>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugin/ClapHost.h"
#include "tests/plugin/GoldenEvents.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

using testing::ClapHost;
using testing::GoldenSong;
using testing::stateNaming;
using testing::TimedMessage;

constexpr const char* kPluginId = testing::kClapPluginId;
constexpr int kRate = 44100;

struct ClapCase {
    GoldenSong song;
    uint32_t block;
};

void PrintTo(const ClapCase& c, std::ostream* os) { *os << c.song.name << " in blocks of " << c.block; }

std::vector<ClapCase> clapCases() {
    std::vector<ClapCase> cases;
    for (const GoldenSong& song : testing::goldenSongs())
        for (uint32_t block : {1u, 64u, 480u, 4096u}) cases.push_back({song, block});
    return cases;
}

class ClapGoldenTest : public ::testing::TestWithParam<ClapCase> {
protected:
    void SetUp() override {
        ORVEL_GOLDEN_DIRECTORY_OR_END(dir_);
        name_ = GetParam().song.name;
        imagePath_ = dir_ + "/" + name_ + ".bin";
        ASSERT_TRUE(testing::readFile(imagePath_, image_));
        frames_ = static_cast<uint32_t>(std::nearbyint(GetParam().song.seconds * kRate));
        soundPath_ = testing::temporaryPath("orvel-clap-" + name_ + ".toml");
        ASSERT_TRUE(testing::writeSoundFile(image_, soundPath_));
        messages_ = testing::songMessages(image_, frames_);
        ASSERT_FALSE(messages_.empty());
    }

    void render(ClapHost& host, std::vector<float>& out) { render(host, kRate, frames_, messages_, out); }

    void render(ClapHost& host, double rate, uint32_t frames, const std::vector<TimedMessage>& messages,
                std::vector<float>& out) {
        ASSERT_TRUE(host.activate(rate));
        size_t next = 0;
        for (uint64_t done = 0; done < frames;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(GetParam().block, frames - done));
            ASSERT_TRUE(host.process(done, n, messages, next, out));
            done += n;
        }
        ASSERT_EQ(next, messages.size()) << "messages after the end";
    }

    void TearDown() override {
        if (!soundPath_.empty()) std::remove(soundPath_.c_str());
    }

    std::string dir_, name_, imagePath_, soundPath_;
    std::vector<uint8_t> image_;
    uint32_t frames_ = 0;
    std::vector<TimedMessage> messages_;
};

TEST_P(ClapGoldenTest, RenderHasTheBitsOfTheOfflineRenderer) {
    std::vector<float> expected;
    std::string error;
    ASSERT_TRUE(testing::renderWithTool(imagePath_, frames_, testing::temporaryPath("orvel-clap-" + name_ + ".wav"),
                                        expected, error))
        << error;
    ClapHost host;
    ASSERT_TRUE(host.ready()) << "no " << kPluginId << " with state in " << ORVEL_CLAP_MODULE;
    ASSERT_TRUE(host.loadState(stateNaming(soundPath_)));
    std::vector<float> ours;
    render(host, ours);
    if (HasFatalFailure()) return;
    const std::string difference = testing::compareRenderBits(ours, expected, kRate, "plug-in", "orvel-render");
    if (!difference.empty()) ADD_FAILURE() << name_ << ": " << difference;
}

// Hosts may send notes as CLAP note events rather than MIDI: they play the same.
class ClapNoteEventTest : public ClapGoldenTest {};

TEST_P(ClapNoteEventTest, NoteEventsPlayAsTheirMidiMessages) {
    std::vector<float> expected;
    std::string error;
    ASSERT_TRUE(testing::renderWithTool(imagePath_, frames_, testing::temporaryPath("orvel-clap-" + name_ + ".wav"),
                                        expected, error))
        << error;
    ClapHost host;
    ASSERT_TRUE(host.ready());
    host.notesAsNoteEvents = true;
    ASSERT_TRUE(host.loadState(stateNaming(soundPath_)));
    std::vector<float> ours;
    render(host, ours);
    if (HasFatalFailure()) return;
    const std::string difference = testing::compareRenderBits(ours, expected, kRate, "plug-in", "orvel-render");
    if (!difference.empty()) ADD_FAILURE() << name_ << ": " << difference;
}

INSTANTIATE_TEST_SUITE_P(GoldenSongs, ClapGoldenTest, ::testing::ValuesIn(clapCases()),
                         [](const ::testing::TestParamInfo<ClapCase>& info) {
                             return std::string(info.param.song.name) + "_" + std::to_string(info.param.block);
                         });

std::vector<ClapCase> oneBlockSize() {
    std::vector<ClapCase> cases;
    for (const GoldenSong& song : testing::goldenSongs()) cases.push_back({song, 480});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(GoldenSongs, ClapNoteEventTest, ::testing::ValuesIn(oneBlockSize()),
                         [](const ::testing::TestParamInfo<ClapCase>& info) {
                             return std::string(info.param.song.name);
                         });

// At other rates the same events, at the same times in seconds, give a
// finite output of the requested length that is not silent.
class ClapRateTest : public ClapGoldenTest {};

TEST_P(ClapRateTest, OtherRatesGiveFiniteSound) {
    for (const double rate : {48000.0, 96000.0}) {
        std::vector<TimedMessage> scaled = messages_;
        for (TimedMessage& m : scaled) m.position = m.position * static_cast<uint64_t>(rate) / kRate;
        const uint32_t frames = static_cast<uint32_t>(std::nearbyint(GetParam().song.seconds * rate));
        ClapHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(host.loadState(stateNaming(soundPath_)));
        std::vector<float> ours;
        render(host, rate, frames, scaled, ours);
        if (HasFatalFailure()) return;
        ASSERT_EQ(ours.size(), 2u * frames) << rate;
        size_t loud = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            ASSERT_TRUE(std::isfinite(ours[i])) << "sample " << i / 2 << " at " << rate << " Hz";
            if (ours[i] != 0.0f) ++loud;
        }
        EXPECT_GT(loud, ours.size() / 4) << "mostly silent at " << rate << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(GoldenSongs, ClapRateTest,
                         ::testing::Values(ClapCase{testing::goldenSongs()[0], 480},
                                           ClapCase{testing::goldenSongs()[6], 480},
                                           ClapCase{testing::goldenSongs()[3], 4096}),
                         [](const ::testing::TestParamInfo<ClapCase>& info) {
                             return std::string(info.param.song.name);
                         });

// The state a host saves, restored into a fresh instance, gives the same
// sounds: the same output for the same events.
class ClapStateTest : public ClapGoldenTest {};

TEST_P(ClapStateTest, SavedStateRestoresTheSameOutput) {
    std::vector<uint8_t> saved;
    std::vector<float> first, second;
    {
        ClapHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(host.loadState(stateNaming(soundPath_)));
        ASSERT_TRUE(host.saveState(saved));
        render(host, first);
        if (HasFatalFailure()) return;
    }
    const std::string text(saved.begin(), saved.end());
    ASSERT_NE(text.find(soundPath_), std::string::npos) << "the saved state does not name the sound file";
    {
        ClapHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(host.loadState(saved));
        render(host, second);
        if (HasFatalFailure()) return;
    }
    const std::string difference = testing::compareRenderBits(second, first, kRate, "restored", "saved");
    if (!difference.empty()) ADD_FAILURE() << name_ << ": " << difference;
}

INSTANTIATE_TEST_SUITE_P(GoldenSongs, ClapStateTest,
                         ::testing::Values(ClapCase{testing::goldenSongs()[2], 480},
                                           ClapCase{testing::goldenSongs()[6], 480}),
                         [](const ::testing::TestParamInfo<ClapCase>& info) {
                             return std::string(info.param.song.name);
                         });

// The editor: the module offers the gui extension for an X11 window, and
// in a display (the test runs in Xvfb from ctest) creates a floating window
// at the editor's size that shows and takes its timer.
TEST(ClapGui, OffersTheEditorForX11) {
    ClapHost host;
    ASSERT_TRUE(host.ready());
    const auto* gui = static_cast<const clap_plugin_gui_t*>(host.extension(CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr) << "no clap.gui extension";
    EXPECT_TRUE(gui->is_api_supported(nullptr, CLAP_WINDOW_API_X11, true));
    EXPECT_TRUE(gui->is_api_supported(nullptr, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(host.onTimer()) << "a timer before the editor shows";
}

TEST(ClapGui, OpensTheEditorAtItsSizeInADisplay) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    ClapHost host;
    ASSERT_TRUE(host.ready());
    ASSERT_TRUE(host.loadState(stateNaming(ORVEL_SOURCE_DIR "/songs/speech-demo.toml")));
    const auto* gui = static_cast<const clap_plugin_gui_t*>(host.extension(CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr);
    const clap_plugin_t* plugin = host.plugin();
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, true));
    uint32_t width = 0, height = 0;
    EXPECT_TRUE(gui->get_size(plugin, &width, &height));
    EXPECT_EQ(width, 960u);
    EXPECT_EQ(height, 640u);
    EXPECT_TRUE(gui->show(plugin));
    EXPECT_TRUE(host.onTimer(10)) << "the shown editor registered no timer";
    EXPECT_TRUE(gui->hide(plugin));
    gui->destroy(plugin);
}

}  // namespace
}  // namespace orvel
