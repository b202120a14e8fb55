// The built CLAP module in a minimal host on the CLAP headers DPF ships: load
// orvel.clap, its clap_entry and factory, load a state naming the song's
// sound file, activate and process with the song's MIDI events; the output
// must have orvel-render's bits. A saved state restored into a new instance
// gives the same output.
#include <gtest/gtest.h>

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/state.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/process.h>
#include <clap/stream.h>
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugin/GoldenEvents.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

using testing::GoldenSong;
using testing::TimedMessage;

constexpr const char* kPluginId = "orvel.instrument";
constexpr int kRate = 44100;

// The state DPF's CLAP wrapper reads: its state section with one key and value.
std::vector<uint8_t> stateNaming(const std::string& soundPath) {
    std::vector<uint8_t> bytes;
    auto add = [&](const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    };
    add("__dpf_state_begin__");
    add("sounds");
    add(soundPath);
    add("__dpf_state_end__");
    bytes.push_back(0xFE);
    return bytes;
}

class ClapHost {
public:
    ClapHost() {
        module_ = dlopen(ORVEL_CLAP_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!module_) return;
        entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(module_, "clap_entry"));
        if (!entry_ || !entry_->init(ORVEL_CLAP_MODULE)) {
            entry_ = nullptr;
            return;
        }
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "orvel test host";
        host_.vendor = "orvel";
        host_.url = "";
        host_.version = "0";
        host_.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
        host_.request_restart = [](const clap_host_t*) {};
        host_.request_process = [](const clap_host_t*) {};
        host_.request_callback = [](const clap_host_t*) {};
        auto* factory = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (!factory) return;
        plugin_ = factory->create_plugin(factory, &host_, kPluginId);
        if (plugin_ && !plugin_->init(plugin_)) {
            plugin_->destroy(plugin_);
            plugin_ = nullptr;
        }
        if (plugin_) state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    }
    ~ClapHost() {
        if (plugin_) {
            if (active_) {
                plugin_->stop_processing(plugin_);
                plugin_->deactivate(plugin_);
            }
            plugin_->destroy(plugin_);
        }
        if (entry_) entry_->deinit();
        if (module_) dlclose(module_);
    }

    bool ready() const { return plugin_ != nullptr && state_ != nullptr; }

    bool loadState(const std::vector<uint8_t>& bytes) {
        struct Reader {
            const std::vector<uint8_t>* bytes;
            size_t at;
        } reader{&bytes, 0};
        clap_istream_t stream{&reader, [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                                  auto* r = static_cast<Reader*>(s->ctx);
                                  const size_t n = std::min<size_t>(size, r->bytes->size() - r->at);
                                  std::memcpy(buffer, r->bytes->data() + r->at, n);
                                  r->at += n;
                                  return static_cast<int64_t>(n);
                              }};
        return state_->load(plugin_, &stream);
    }

    bool saveState(std::vector<uint8_t>& bytes) {
        clap_ostream_t stream{&bytes, [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
                                  auto* out = static_cast<std::vector<uint8_t>*>(s->ctx);
                                  const auto* p = static_cast<const uint8_t*>(buffer);
                                  out->insert(out->end(), p, p + size);
                                  return static_cast<int64_t>(size);
                              }};
        return state_->save(plugin_, &stream);
    }

    bool activate(double rate) {
        if (!plugin_->activate(plugin_, rate, 1, 4096)) return false;
        active_ = plugin_->start_processing(plugin_);
        return active_;
    }

    // Processes `frames` frames with the messages in [start, start + frames).
    bool process(uint64_t start, uint32_t frames, const std::vector<TimedMessage>& messages, size_t& next,
                 std::vector<float>& out) {
        events_.clear();
        while (next < messages.size() && messages[next].position < start + frames) {
            const TimedMessage& m = messages[next++];
            clap_event_midi_t event{};
            event.header.size = sizeof event;
            event.header.time = static_cast<uint32_t>(m.position - start);
            event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            event.header.type = CLAP_EVENT_MIDI;
            event.port_index = 0;
            for (size_t i = 0; i < m.bytes.size() && i < 3; ++i) event.data[i] = m.bytes[i];
            events_.push_back(event);
        }
        clap_input_events_t in{&events_,
                               [](const clap_input_events_t* list) -> uint32_t {
                                   return static_cast<uint32_t>(
                                       static_cast<std::vector<clap_event_midi_t>*>(list->ctx)->size());
                               },
                               [](const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t* {
                                   return &(*static_cast<std::vector<clap_event_midi_t>*>(list->ctx))[index].header;
                               }};
        clap_output_events_t outEvents{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) {
                                           return true;
                                       }};
        left_.assign(frames, 0.0f);
        right_.assign(frames, 0.0f);
        float* channels[2] = {left_.data(), right_.data()};
        clap_audio_buffer_t output{};
        output.data32 = channels;
        output.channel_count = 2;
        clap_process_t process{};
        process.steady_time = static_cast<int64_t>(start);
        process.frames_count = frames;
        process.audio_outputs = &output;
        process.audio_outputs_count = 1;
        process.in_events = &in;
        process.out_events = &outEvents;
        if (plugin_->process(plugin_, &process) == CLAP_PROCESS_ERROR) return false;
        for (uint32_t i = 0; i < frames; ++i) {
            out.push_back(left_[i]);
            out.push_back(right_[i]);
        }
        return true;
    }

private:
    void* module_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    bool active_ = false;
    std::vector<clap_event_midi_t> events_;
    std::vector<float> left_, right_;
};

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
        soundPath_ = ::testing::TempDir() + "orvel-clap-" + name_ + ".toml";
        ASSERT_TRUE(testing::writeSoundFile(image_, soundPath_));
        messages_ = testing::songMessages(image_, frames_);
        ASSERT_FALSE(messages_.empty());
    }

    void render(ClapHost& host, std::vector<float>& out) {
        ASSERT_TRUE(host.activate(kRate));
        size_t next = 0;
        for (uint64_t done = 0; done < frames_;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(GetParam().block, frames_ - done));
            ASSERT_TRUE(host.process(done, n, messages_, next, out));
            done += n;
        }
    }

    std::string dir_, name_, imagePath_, soundPath_;
    std::vector<uint8_t> image_;
    uint32_t frames_ = 0;
    std::vector<TimedMessage> messages_;
};

TEST_P(ClapGoldenTest, RenderHasTheBitsOfTheOfflineRenderer) {
    std::vector<float> expected;
    std::string error;
    ASSERT_TRUE(testing::renderWithTool(imagePath_, frames_, ::testing::TempDir() + "orvel-clap-" + name_ + ".wav",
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

INSTANTIATE_TEST_SUITE_P(GoldenSongs, ClapGoldenTest, ::testing::ValuesIn(clapCases()),
                         [](const ::testing::TestParamInfo<ClapCase>& info) {
                             return std::string(info.param.song.name) + "_" + std::to_string(info.param.block);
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

}  // namespace
}  // namespace orvel
