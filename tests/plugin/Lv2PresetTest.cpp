// The shipped sound sets as LV2 presets in a host of our own on lilv: lilv
// lists the three by name; restoring one (as hosts load presets) clears a
// chosen file, makes the set's text the saved text and renders as
// orvel-render renders a song made of the set's sounds and the same events;
// the program outputs follow the program changes; and the MIDI name
// interface lists the programs of the set that plays, as valid XML, the
// host told of each change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"
#include "authoring/SoundText.h"
#include "plugin/Presets.h"
#include "tests/plugin/GoldenEvents.h"
#include "tests/plugin/Lv2Host.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

using testing::Lv2Host;
using testing::TimedMessage;

constexpr int kRate = 44100;
constexpr uint32_t kFrames = 4 * kRate;
const char* const kPresetNames[] = {"Piece", "Speech demo", "Starter"};

// A song of the set's sounds: channel c (up to the set's size, and 15)
// picks program c and plays two notes; channel 16 speaks with program 0.
bool songOf(const std::string& text, std::vector<uint8_t>& image, size_t& programs) {
    SongWriter song;
    SourceErrors errors;
    if (!readSounds("preset.toml", text, song, errors)) return false;
    programs = song.patches.size();
    song.timeDivision = 96;
    song.addTempo(0, 500000);
    const int channels = static_cast<int>(std::min<size_t>(programs, 15));
    for (int c = 0; c < channels; ++c) {
        song.program(c, 0, static_cast<uint8_t>(c));
        const uint32_t at = 24 + 40 * static_cast<uint32_t>(c);
        song.note(c, at, static_cast<uint8_t>(40 + 3 * c), 100);
        song.noteOff(c, at + 60, static_cast<uint8_t>(40 + 3 * c));
        song.note(c, at + 200, static_cast<uint8_t>(52 + 3 * c), 90);
        song.noteOff(c, at + 300, static_cast<uint8_t>(52 + 3 * c));
    }
    song.program(15, 0, 0);
    song.note(15, 100, 60, 100);
    song.noteOff(15, 500, 60);
    image = song.build();
    return true;
}

TEST(Lv2Presets, LilvListsTheThreeSetsByName) {
    Lv2Host host;
    ASSERT_TRUE(host.found());
    std::vector<std::string> labels;
    for (const auto& [uri, label] : host.presets()) labels.push_back(label);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"Piece", "Speech demo", "Starter"}));
}

class Lv2PresetTest : public ::testing::TestWithParam<int> {};

TEST_P(Lv2PresetTest, ARestoredPresetPlaysItsSetWithoutAFile) {
    const Preset preset = orvel::preset(GetParam());
    ASSERT_STREQ(preset.name, kPresetNames[GetParam()]);
    std::vector<uint8_t> image;
    size_t programs = 0;
    ASSERT_TRUE(songOf(std::string(preset.text), image, programs));
    const std::string name = std::string("orvel-preset-") + std::to_string(GetParam());
    const std::string imagePath = testing::temporaryPath(name + ".bin");
    const std::string chosen = testing::temporaryPath(name + ".toml");
    testing::writeWhole(imagePath, std::string(image.begin(), image.end()));
    testing::writeWhole(chosen, "[[program]]\nname = \"chosen before\"\n");

    Lv2Host host;
    ASSERT_TRUE(host.found());
    ASSERT_TRUE(host.instantiate(kRate));
    ASSERT_TRUE(host.restoreSoundFile(chosen));
    std::string uri;
    for (const auto& [presetUri, label] : host.presets())
        if (label == preset.name) uri = presetUri;
    ASSERT_FALSE(uri.empty()) << "no preset " << preset.name;
    const int updates = host.midnamUpdates.load();
    ASSERT_TRUE(host.restorePreset(uri));
    EXPECT_GT(host.midnamUpdates.load(), updates) << "the host was not told that the names changed";
    bool saved = true;
    host.stateProperty("sounds", &saved);
    EXPECT_FALSE(saved) << "the file chosen before is still named";
    EXPECT_EQ(host.stateProperty("soundText"), std::string(preset.text)) << "the text the host saves";

    host.activate();
    const std::vector<TimedMessage> messages = testing::songMessages(image, kFrames);
    std::vector<float> ours, expected;
    size_t next = 0;
    for (uint64_t done = 0; done < kFrames; done += 512)
        ASSERT_TRUE(host.run(done, static_cast<uint32_t>(std::min<uint64_t>(512, kFrames - done)), messages, next, ours));
    std::string error;
    ASSERT_TRUE(testing::renderWithTool(imagePath, kFrames, testing::temporaryPath(name + ".wav"), expected, error))
        << error;
    EXPECT_EQ(testing::compareRenderBits(ours, expected, kRate, "the preset", "orvel-render"), "");
    size_t loud = 0;
    for (float x : ours) loud += x != 0.0f;
    EXPECT_GT(loud, ours.size() / 4) << "mostly silent";
    // Each channel reports the program it picked; the others stay at 0.
    for (int c = 0; c < 15; ++c) {
        const float expectedProgram = c < static_cast<int>(std::min<size_t>(programs, 15)) ? static_cast<float>(c) : 0.0f;
        EXPECT_EQ(host.control("program" + std::to_string(c + 1)), expectedProgram) << "channel " << c + 1;
    }
    std::remove(imagePath.c_str());
    std::remove(chosen.c_str());
}

INSTANTIATE_TEST_SUITE_P(Sets, Lv2PresetTest, ::testing::Values(0, 1, 2), [](const ::testing::TestParamInfo<int>& info) {
    return std::string(info.param == 0 ? "Piece" : info.param == 1 ? "SpeechDemo" : "Starter");
});

// The MIDI names: the built-in sounds' at start (the piece's), the set's
// after a preset, on all 16 channels, as valid XML; each instance its model.
TEST(Lv2MidiNames, TheDocumentListsTheProgramsThatPlay) {
    Lv2Host host, other;
    ASSERT_TRUE(host.found());
    ASSERT_TRUE(host.instantiate(kRate));
    ASSERT_TRUE(other.instantiate(kRate));
    host.activate();
    other.activate();
    EXPECT_NE(host.midnam(true), "");
    EXPECT_NE(host.midnam(true), other.midnam(true)) << "two instances share a model";
    const std::string builtIn = host.midnam();
    EXPECT_NE(builtIn.find("<Patch Number=\"0\" Name=\"kick\" ProgramChange=\"0\"/>"), std::string::npos) << builtIn;
    EXPECT_NE(builtIn.find("<Patch Number=\"9\" Name=\"voice\" ProgramChange=\"9\"/>"), std::string::npos);

    std::string starter;
    for (const auto& [uri, label] : host.presets())
        if (label == "Starter") starter = uri;
    ASSERT_TRUE(host.restorePreset(starter));
    const std::string xml = host.midnam();
    const char* const names[] = {"bass", "lead", "pad", "pluck", "kick", "snare", "hat"};
    for (int p = 0; p < 7; ++p) {
        const std::string patch = "<Patch Number=\"" + std::to_string(p) + "\" Name=\"" + names[p] +
                                  "\" ProgramChange=\"" + std::to_string(p) + "\"/>";
        EXPECT_NE(xml.find(patch), std::string::npos) << patch;
    }
    EXPECT_EQ(xml.find("Number=\"7\""), std::string::npos) << "a program the set does not have";
    for (int c = 1; c <= 16; ++c) {
        const std::string assign = "<ChannelNameSetAssign Channel=\"" + std::to_string(c) + "\" NameSet=\"Programs\"/>";
        EXPECT_NE(xml.find(assign), std::string::npos) << assign;
    }
    if (std::system("command -v xmllint > /dev/null 2>&1") != 0) {
        const std::string why = "xmllint is not installed: scripts/install-deps.sh test";
        if (testing::goldenFilesRequired()) FAIL() << why << "; CI is \"true\", where this check must run";
        GTEST_SKIP() << why;
    }
    const std::string path = testing::temporaryPath("orvel-midnam.xml");
    testing::writeWhole(path, xml);
    // Well-formed; the DTD is named but not fetched.
    EXPECT_EQ(std::system(("xmllint --noout --nonet " + path).c_str()), 0) << xml;
    std::remove(path.c_str());
}

}  // namespace
}  // namespace orvel
