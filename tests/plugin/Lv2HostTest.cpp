// The built LV2 bundle in a small host of our own on lilv: a golden song's
// events, at the sample positions the sequencer gives them, sent to the
// plug-in in blocks of several sizes, must give the same bits as orvel-render
// of the song; at other rates the output must be finite.
#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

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
#include "tests/support/Golden.h"

namespace orvel {
namespace {

using testing::GoldenSong;

constexpr const char* kPluginUri = "urn:orvel:instrument";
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

// The host: URID map, options, a worker run at once, the state interface.
class Lv2Host {
public:
    Lv2Host() {
        world_ = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri(world_, nullptr, ORVEL_LV2_BUNDLE "/");
        lilv_world_load_bundle(world_, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world_, kPluginUri);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
            auto& uris = static_cast<Lv2Host*>(handle)->uris_;
            for (size_t i = 0; i < uris.size(); ++i)
                if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
            uris.emplace_back(uri);
            return static_cast<LV2_URID>(uris.size());
        };
        schedule_.handle = this;
        schedule_.schedule_work = [](LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
            auto* host = static_cast<Lv2Host*>(handle);
            if (!host->worker_) return LV2_WORKER_ERR_UNKNOWN;
            return host->worker_->work(lilv_instance_get_handle(host->instance_),
                                       [](LV2_Worker_Respond_Handle, uint32_t, const void*) {
                                           return LV2_WORKER_SUCCESS;
                                       },
                                       nullptr, size, data);
        };
    }
    ~Lv2Host() {
        if (instance_) {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
        lilv_world_free(world_);
    }

    bool found() const { return plugin_ != nullptr; }

    bool instantiate(double rate) {
        maxBlock_ = 4096;
        minBlock_ = 1;
        const LV2_URID intType = map(LV2_ATOM__Int);
        options_[0] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &maxBlock_};
        options_[1] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &minBlock_};
        options_[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        mapFeature_ = {LV2_URID__map, &map_};
        optionsFeature_ = {LV2_OPTIONS__options, options_};
        scheduleFeature_ = {LV2_WORKER__schedule, &schedule_};
        boundedFeature_ = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        features_[0] = &mapFeature_;
        features_[1] = &optionsFeature_;
        features_[2] = &scheduleFeature_;
        features_[3] = &boundedFeature_;
        features_[4] = nullptr;
        instance_ = lilv_plugin_instantiate(plugin_, rate, features_);
        if (!instance_) return false;
        worker_ = static_cast<const LV2_Worker_Interface*>(
            lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
        state_ = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance_, LV2_STATE__interface));

        left_.assign(maxBlock_, 0.0f);
        right_.assign(maxBlock_, 0.0f);
        eventsIn_.assign(64 * 1024, 0);
        eventsOut_.assign(8 * 1024, 0);
        controls_.assign(lilv_plugin_get_num_ports(plugin_), 0.0f);
        for (uint32_t i = 0; i < controls_.size(); ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
            symbols_.push_back(symbol);
            if (symbol == "lv2_audio_out_1") lilv_instance_connect_port(instance_, i, left_.data());
            else if (symbol == "lv2_audio_out_2") lilv_instance_connect_port(instance_, i, right_.data());
            else if (symbol == "lv2_events_in") lilv_instance_connect_port(instance_, i, eventsIn_.data());
            else if (symbol == "lv2_events_out") lilv_instance_connect_port(instance_, i, eventsOut_.data());
            else {
                LilvNode* def = nullptr;
                lilv_port_get_range(plugin_, port, &def, nullptr, nullptr);
                controls_[i] = def ? lilv_node_as_float(def) : 0.0f;
                lilv_node_free(def);
                lilv_instance_connect_port(instance_, i, &controls_[i]);
            }
        }
        return true;
    }

    // Restores the sound file path as the host restores a saved project.
    bool restoreSoundFile(const std::string& path) {
        if (!state_) return false;
        soundPath_ = path;
        const LV2_State_Status status = state_->restore(
            lilv_instance_get_handle(instance_),
            [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
                auto* host = static_cast<Lv2Host*>(handle);
                if (key != host->map(std::string(kPluginUri) + "#sounds")) return nullptr;
                *size = host->soundPath_.size() + 1;
                *type = host->map(LV2_ATOM__Path);
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return host->soundPath_.c_str();
            },
            this, 0, features_);
        return status == LV2_STATE_SUCCESS;
    }

    void activate() { lilv_instance_activate(instance_); }

    // The instance's state as a host saves it with a project (the caller frees it).
    LilvState* saveState() {
        return lilv_state_new_from_instance(
            plugin_, instance_, &map_, nullptr, nullptr, nullptr, nullptr,
            [](const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void* {
                auto* host = static_cast<Lv2Host*>(user);
                for (size_t i = 0; i < host->symbols_.size(); ++i) {
                    if (host->symbols_[i] != symbol) continue;
                    *size = sizeof(float);
                    *type = host->map(LV2_ATOM__Float);
                    return &host->controls_[i];
                }
                return nullptr;
            },
            this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_);
    }

    void restoreState(const LilvState* state) {
        lilv_state_restore(
            state, instance_,
            [](const char* symbol, void* user, const void* value, uint32_t size, uint32_t) {
                auto* host = static_cast<Lv2Host*>(user);
                for (size_t i = 0; i < host->symbols_.size(); ++i)
                    if (host->symbols_[i] == symbol && size == sizeof(float))
                        std::memcpy(&host->controls_[i], value, sizeof(float));
            },
            this, 0, features_);
    }

    // Renders `frames` frames (at most the largest block) with the messages
    // whose positions lie in [start, start + frames), appended interleaved to out.
    void run(uint64_t start, uint32_t frames, const std::vector<TimedMessage>& messages, size_t& next,
             std::vector<float>& out) {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(eventsIn_.data());
        sequence->atom.type = map(LV2_ATOM__Sequence);
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
        sequence->body.unit = 0;
        sequence->body.pad = 0;
        const LV2_URID midiType = map(LV2_MIDI__MidiEvent);
        while (next < messages.size() && messages[next].position < start + frames) {
            const TimedMessage& m = messages[next++];
            // The next event starts where the sequence ends (its size counts the body header).
            auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(&sequence->body) +
                                                            sequence->atom.size);
            event->time.frames = static_cast<int64_t>(m.position - start);
            event->body.type = midiType;
            event->body.size = static_cast<uint32_t>(m.bytes.size());
            std::memcpy(event + 1, m.bytes.data(), m.bytes.size());
            sequence->atom.size += lv2_atom_pad_size(sizeof(LV2_Atom_Event) + event->body.size);
            ASSERT_LT(sequence->atom.size + 64, eventsIn_.size());
        }
        auto* output = reinterpret_cast<LV2_Atom_Sequence*>(eventsOut_.data());
        output->atom.type = map(LV2_ATOM__Chunk);
        output->atom.size = static_cast<uint32_t>(eventsOut_.size() - sizeof(LV2_Atom));
        lilv_instance_run(instance_, frames);
        for (uint32_t i = 0; i < frames; ++i) {
            out.push_back(left_[i]);
            out.push_back(right_[i]);
        }
    }

    LV2_URID map(const std::string& uri) { return map_.map(map_.handle, uri.c_str()); }

private:
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    const LV2_Worker_Interface* worker_ = nullptr;
    const LV2_State_Interface* state_ = nullptr;
    std::vector<std::string> uris_;
    LV2_URID_Map map_{};
    LV2_Worker_Schedule schedule_{};
    int32_t maxBlock_ = 0, minBlock_ = 0;
    LV2_Options_Option options_[3]{};
    LV2_Feature mapFeature_{}, optionsFeature_{}, scheduleFeature_{}, boundedFeature_{};
    const LV2_Feature* features_[5]{};
    std::vector<float> left_, right_, controls_;
    std::vector<std::string> symbols_;
    std::vector<uint8_t> eventsIn_, eventsOut_;
    std::string soundPath_;
};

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
            host.run(done, n, messages, next, out);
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
            host->run(done, n, messages_, next, *out);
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

}  // namespace
}  // namespace orvel
