// The built LV2 bundle in a small host of our own on lilv: a golden song's
// events, at the sample positions the sequencer gives them, sent to the
// plug-in in blocks of several sizes, must give the same bits as orvel-render
// of the song; at other rates the output must be finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"
#include "authoring/SoundText.h"
#include "plugin/Instrument.h"
#include "sequencer/OfflinePlayer.h"
#include "song/Song.h"
#include "tests/plugin/GoldenEvents.h"
#include "tests/plugin/Lv2Host.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

using testing::GoldenSong;

using testing::Lv2Host;

constexpr const char* kPluginUri = testing::kLv2PluginUri;
constexpr int kRate = 44100;

using testing::splitBuffer;
using testing::TimedMessage;

TEST(Lv2HostSupport, SplitsRunningStatusIntoWholeMessages) {
    struct Case {
        const char* what;
        std::vector<uint8_t> buffer;
        std::vector<std::vector<uint8_t>> messages;
    };
    const Case cases[] = {
        {"empty", {0xFD}, {}},
        {"one note", {0x90, 60, 100, 0xFD}, {{0x90, 60, 100}}},
        {"running status", {0x91, 60, 100, 64, 0, 0xFD}, {{0x91, 60, 100}, {0x91, 64, 0}}},
        {"program then controller", {0xC2, 5, 0xB2, 1, 64, 7, 100, 0xFD},
         {{0xC2, 5}, {0xB2, 1, 64}, {0xB2, 7, 100}}},
    };
    for (const Case& c : cases) {
        std::vector<TimedMessage> out;
        splitBuffer(c.buffer.data(), 9, out);
        ASSERT_EQ(out.size(), c.messages.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].bytes, c.messages[i]) << c.what << " message " << i;
            EXPECT_EQ(out[i].position, 9u) << c.what;
        }
    }
}

struct Lv2Case {
    GoldenSong song;
    uint32_t block;
};

void PrintTo(const Lv2Case& c, std::ostream* os) { *os << c.song.name << " in blocks of " << c.block; }

std::vector<Lv2Case> lv2Cases() {
    std::vector<Lv2Case> cases;
    for (const GoldenSong& song : testing::goldenSongs())
        for (uint32_t block : {1u, 64u, 480u, 4096u}) cases.push_back({song, block});
    return cases;
}

class Lv2GoldenTest : public ::testing::TestWithParam<Lv2Case> {
protected:
    void SetUp() override {
        ORVEL_GOLDEN_DIRECTORY_OR_END(dir_);
        name_ = GetParam().song.name;
        imagePath_ = dir_ + "/" + name_ + ".bin";
        ASSERT_TRUE(testing::readFile(imagePath_, image_));
        frames_ = static_cast<uint32_t>(std::nearbyint(GetParam().song.seconds * kRate));
        // The song's sounds as a sound file, which the plug-in loads.
        soundPath_ = testing::temporaryPath("orvel-lv2-" + name_ + ".toml");
        ASSERT_TRUE(testing::writeSoundFile(image_, soundPath_));
        messages_ = testing::songMessages(image_, frames_);
    }

    // orvel-render of the same song, as floats.
    void renderWithTool(std::vector<float>& samples) {
        std::string error;
        ASSERT_TRUE(testing::renderWithTool(imagePath_, frames_,
                                            testing::temporaryPath("orvel-lv2-" + name_ + ".wav"), samples, error))
            << error;
    }

    void renderThroughPlugin(double rate, uint32_t frames, uint32_t block, std::vector<TimedMessage> messages,
                             std::vector<float>& out) {
        Lv2Host host;
        ASSERT_TRUE(host.found()) << "no " << kPluginUri << " in " << ORVEL_LV2_BUNDLE;
        ASSERT_TRUE(host.instantiate(rate));
        ASSERT_TRUE(host.restoreSoundFile(soundPath_));
        host.activate();
        size_t next = 0;
        for (uint64_t done = 0; done < frames;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(block, frames - done));
            ASSERT_TRUE(host.run(done, n, messages, next, out)) << "too many events in a block";
            done += n;
        }
    }

    void TearDown() override {
        if (!soundPath_.empty()) std::remove(soundPath_.c_str());
    }

    std::string dir_, name_, imagePath_, soundPath_;
    std::vector<uint8_t> image_;
    uint32_t frames_ = 0;
    std::vector<TimedMessage> messages_;
};

// What the plug-in loads from the song's sound file is what the song holds:
// the same bank, global block and speech texts.
class Lv2SoundFileTest : public Lv2GoldenTest {};

TEST_P(Lv2SoundFileTest, SoundFileGivesTheSongsSounds) {
    SongIndex song{};
    ASSERT_TRUE(parseSong(image_.data(), song));
    SoundSet loaded;
    std::string error;
    ASSERT_TRUE(loadSoundFile(soundPath_, loaded, error)) << error;
    const SongIndex& index = loaded.index;
    ASSERT_EQ(index.patchMapSize, song.patchMapSize);
    EXPECT_EQ(std::memcmp(index.patchMap, song.patchMap, song.patchMapSize), 0) << "bank";
    ASSERT_EQ(index.globalBlockSize, song.globalBlockSize);
    EXPECT_EQ(std::memcmp(index.globalBlock, song.globalBlock, song.globalBlockSize), 0) << "globals";
    for (int t = 0; t < kSpeechTextSlots; ++t) {
        const std::string a = song.speechTexts[t] ? song.speechTexts[t] : "(none)";
        const std::string b = index.speechTexts[t] ? index.speechTexts[t] : "(none)";
        EXPECT_EQ(b, a) << "text " << t;
    }
}

TEST_P(Lv2GoldenTest, RenderHasTheBitsOfTheOfflineRenderer) {
    ASSERT_FALSE(messages_.empty());
    std::vector<float> expected;
    renderWithTool(expected);
    if (HasFatalFailure()) return;
    ASSERT_EQ(expected.size(), 2u * frames_);
    std::vector<float> ours;
    renderThroughPlugin(kRate, frames_, GetParam().block, messages_, ours);
    if (HasFatalFailure()) return;
    const std::string difference = testing::compareRenderBits(ours, expected, kRate, "plug-in", "orvel-render");
    if (!difference.empty()) ADD_FAILURE() << name_ << ": " << difference;
}

INSTANTIATE_TEST_SUITE_P(GoldenSongs, Lv2GoldenTest, ::testing::ValuesIn(lv2Cases()),
                         [](const ::testing::TestParamInfo<Lv2Case>& info) {
                             return std::string(info.param.song.name) + "_" + std::to_string(info.param.block);
                         });

std::vector<Lv2Case> onePerSong() {
    std::vector<Lv2Case> cases;
    for (const GoldenSong& song : testing::goldenSongs()) cases.push_back({song, 4096});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(GoldenSongs, Lv2SoundFileTest, ::testing::ValuesIn(onePerSong()),
                         [](const ::testing::TestParamInfo<Lv2Case>& info) {
                             return std::string(info.param.song.name);
                         });

// At other rates the same events, at the same times in seconds, give a
// finite output of the requested length that is not silent.
class Lv2RateTest : public Lv2GoldenTest {};

TEST_P(Lv2RateTest, OtherRatesGiveFiniteSound) {
    for (const double rate : {48000.0, 96000.0}) {
        std::vector<TimedMessage> scaled = messages_;
        for (TimedMessage& m : scaled) m.position = m.position * static_cast<uint64_t>(rate) / kRate;
        const uint32_t frames = static_cast<uint32_t>(std::nearbyint(GetParam().song.seconds * rate));
        std::vector<float> ours;
        renderThroughPlugin(rate, frames, GetParam().block, scaled, ours);
        if (HasFatalFailure()) return;
        ASSERT_EQ(ours.size(), 2u * frames) << rate;
        size_t loud = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            ASSERT_TRUE(std::isfinite(ours[i])) << "sample " << i / 2 << " at " << rate << " Hz";
            if (ours[i] != 0.0f) ++loud;
        }
        EXPECT_GT(loud, 0u) << "silent at " << rate << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(GoldenSongs, Lv2RateTest,
                         ::testing::Values(Lv2Case{testing::goldenSongs()[0], 480},
                                           Lv2Case{testing::goldenSongs()[6], 480}),
                         [](const ::testing::TestParamInfo<Lv2Case>& info) {
                             return std::string(info.param.song.name);
                         });

// A state saved by the host (with lilv, as hosts save projects) and restored
// into a fresh instance gives the same output.
class Lv2StateTest : public Lv2GoldenTest {};

TEST_P(Lv2StateTest, SavedStateRestoresTheSameOutput) {
    std::vector<float> first, second;
    // The state refers to the world of the host that saved it: that host
    // stays until the state is freed.
    Lv2Host saver, restorer;
    ASSERT_TRUE(saver.found());
    ASSERT_TRUE(saver.instantiate(kRate));
    ASSERT_TRUE(saver.restoreSoundFile(soundPath_));
    std::unique_ptr<LilvState, void (*)(LilvState*)> saved(saver.saveState(), lilv_state_free);
    ASSERT_NE(saved, nullptr);
    ASSERT_TRUE(restorer.instantiate(kRate));
    restorer.restoreState(saved.get());
    for (auto [host, out] : {std::pair{&saver, &first}, std::pair{&restorer, &second}}) {
        host->activate();
        size_t next = 0;
        for (uint64_t done = 0; done < frames_; done += GetParam().block) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(GetParam().block, frames_ - done));
            ASSERT_TRUE(host->run(done, n, messages_, next, *out)) << "too many events in a block";
        }
    }
    std::vector<float> expected;
    renderWithTool(expected);
    if (HasFatalFailure()) return;
    // Both have the song's sounds: the offline renderer's bits.
    EXPECT_EQ(testing::compareRenderBits(first, expected, kRate, "saved", "orvel-render"), "");
    EXPECT_EQ(testing::compareRenderBits(second, expected, kRate, "restored", "orvel-render"), "");
}

INSTANTIATE_TEST_SUITE_P(GoldenSongs, Lv2StateTest,
                         ::testing::Values(Lv2Case{testing::goldenSongs()[2], 480},
                                           Lv2Case{testing::goldenSongs()[6], 480}),
                         [](const ::testing::TestParamInfo<Lv2Case>& info) {
                             return std::string(info.param.song.name);
                         });

// The state a host saves names no sound file while none is chosen (an
// empty path, written as the relative URI <>, would come back as the state
// file itself); a chosen file is saved, and choosing none again leaves it
// out again. The empty saved text is left out alike.
TEST(Lv2State, AnEmptyPathIsSavedAsAbsent) {
    Lv2Host host;
    ASSERT_TRUE(host.found());
    ASSERT_TRUE(host.instantiate(kRate));
    bool saved = true;
    host.stateProperty("sounds", &saved);
    EXPECT_FALSE(saved) << "a fresh instance saves a sound file";
    host.stateProperty("soundText", &saved);
    EXPECT_FALSE(saved) << "a fresh instance saves a sound text";
    const std::string path = testing::temporaryPath("orvel-lv2-empty-path.toml");
    testing::writeWhole(path, "[[program]]\nname = \"one\"\n");
    ASSERT_TRUE(host.restoreSoundFile(path));
    EXPECT_EQ(host.stateProperty("sounds", &saved), path);
    EXPECT_TRUE(saved);
    ASSERT_TRUE(host.restoreSoundFile(""));
    host.stateProperty("sounds", &saved);
    EXPECT_FALSE(saved) << "the built-in sounds save a path";
    EXPECT_EQ(host.stateProperty("status"), "built-in sounds");
    std::remove(path.c_str());
}

// Several instances in one host process play independently: two songs with
// their own sound files, block by block side by side, each with the bits of
// its own render.
TEST(Lv2Instances, TwoInstancesWithTheirOwnSoundsRenderIndependently) {
    std::string dir;
    ORVEL_GOLDEN_DIRECTORY_OR_END(dir);
    struct Instance {
        const char* song;
        std::vector<uint8_t> image;
        std::string sounds;
        std::vector<TimedMessage> messages;
        size_t next = 0;
        std::vector<float> out, expected;
        std::unique_ptr<Lv2Host> host;
    } instances[2] = {{"voice_basics", {}, {}, {}, 0, {}, {}, nullptr}, {"speech", {}, {}, {}, 0, {}, {}, nullptr}};
    const uint32_t frames = 3 * kRate, block = 441;
    for (Instance& i : instances) {
        const std::string image = dir + "/" + i.song + ".bin";
        ASSERT_TRUE(testing::readFile(image, i.image));
        i.sounds = testing::temporaryPath(std::string("orvel-lv2-two-") + i.song + ".toml");
        ASSERT_TRUE(testing::writeSoundFile(i.image, i.sounds));
        i.messages = testing::songMessages(i.image, frames);
        std::string error;
        ASSERT_TRUE(testing::renderWithTool(image, frames, testing::temporaryPath(std::string("orvel-two-") + i.song +
                                                                                ".wav"),
                                            i.expected, error))
            << error;
        i.host = std::make_unique<Lv2Host>();
        ASSERT_TRUE(i.host->found());
        ASSERT_TRUE(i.host->instantiate(kRate));
        ASSERT_TRUE(i.host->restoreSoundFile(i.sounds));
        i.host->activate();
    }
    for (uint64_t done = 0; done < frames; done += block)
        for (Instance& i : instances) ASSERT_TRUE(i.host->run(done, block, i.messages, i.next, i.out));
    for (Instance& i : instances) {
        EXPECT_EQ(testing::compareRenderBits(i.out, i.expected, kRate, "plug-in", "orvel-render"), "") << i.song;
        std::remove(i.sounds.c_str());
    }
}

// The framework's VST3 wrapper turns a host's reset of its hidden
// controller parameters into every controller of a channel from 0 up at
// value 0, then pressure and bend 0: the plug-in leaves such a run out,
// whatever the format it comes through, so notes played after it sound as
// without it (with the built-in sounds, whose channel volume follows
// controller 7, the reset would silence them).
TEST(Lv2ParameterReset, AHostsResetOfTheControllerParametersIsLeftOut) {
    const uint32_t frames = kRate;
    std::vector<TimedMessage> notes;
    for (uint8_t channel = 0; channel < 3; ++channel) {
        notes.push_back({1000u + 5000u * channel, {static_cast<uint8_t>(0x90 | channel), 48, 100}});
        notes.push_back({20000u + 5000u * channel, {static_cast<uint8_t>(0x90 | channel), 48, 0}});
    }
    std::sort(notes.begin(), notes.end(), [](const TimedMessage& a, const TimedMessage& b) {
        return a.position < b.position;
    });
    // Three channels' resets fit the framework's 512 events a block.
    std::vector<TimedMessage> reset;
    for (uint8_t channel = 0; channel < 3; ++channel) {
        for (uint8_t cc = 0; cc < 128; ++cc) reset.push_back({0, {static_cast<uint8_t>(0xB0 | channel), cc, 0}});
        reset.push_back({0, {static_cast<uint8_t>(0xD0 | channel), 0}});
        reset.push_back({0, {static_cast<uint8_t>(0xE0 | channel), 0, 0}});
    }
    reset.insert(reset.end(), notes.begin(), notes.end());
    const auto play = [frames](const std::vector<TimedMessage>& messages, std::vector<float>& out) {
        Lv2Host host;
        ASSERT_TRUE(host.found());
        ASSERT_TRUE(host.instantiate(kRate));
        host.activate();
        size_t next = 0;
        for (uint64_t done = 0; done < frames; done += 441) ASSERT_TRUE(host.run(done, 441, messages, next, out));
    };
    std::vector<float> plain, afterReset;
    play(notes, plain);
    play(reset, afterReset);
    size_t loud = 0;
    for (float x : plain) loud += x != 0.0f;
    ASSERT_GT(loud, plain.size() / 4) << "the notes are silent";
    EXPECT_EQ(testing::compareRenderBits(afterReset, plain, kRate, "after a reset", "without it"), "");
}

}  // namespace
}  // namespace orvel
