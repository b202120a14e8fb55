// A minimal CLAP host on the CLAP headers DPF ships, for the plug-in's tests:
// loads orvel.clap through clap_entry and its factory, loads and saves states,
// activates and processes with MIDI events, and opens the plug-in's editor
// as a floating window whose timer the test calls. It builds on Linux (dlopen) and
// in the Windows build (LoadLibrary), where it loads the DLL under Wine.
#pragma once

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/process.h>
#include <clap/stream.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugin/GoldenEvents.h"

namespace orvel::testing {

constexpr const char* kClapPluginId = "orvel.instrument";

// The value of `key` in a state as DPF's CLAP wrapper saves it (zero-ended
// keys and values); empty when absent.
inline std::string stateValue(const std::vector<uint8_t>& state, const std::string& key) {
    std::vector<std::string> strings;
    std::string current;
    for (uint8_t b : state) {
        if (b == 0xFE) break;
        if (b == 0) {
            strings.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(b));
        }
    }
    for (size_t i = 0; i + 1 < strings.size(); ++i)
        if (strings[i] == key) return strings[i + 1];
    return {};
}

// The state DPF's CLAP wrapper reads: its state section with one key and value.
inline std::vector<uint8_t> stateNaming(const std::string& soundPath) {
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
#ifdef ORVEL_CLAP_MODULE
    ClapHost() : ClapHost(ORVEL_CLAP_MODULE) {}
#endif
    explicit ClapHost(const std::string& modulePath) {
#ifdef _WIN32
        module_ = LoadLibraryA(modulePath.c_str());
        if (!module_) return;
        entry_ = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(module_, "clap_entry"));
#else
        module_ = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module_) return;
        entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(module_, "clap_entry"));
#endif
        if (!entry_ || !entry_->init(modulePath.c_str())) {
            entry_ = nullptr;
            return;
        }
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "orvel test host";
        host_.vendor = "orvel";
        host_.url = "";
        host_.version = "0";
        // The latency extension, which the plug-in reports its converter's
        // delay through (the framework calls it without asking whether the
        // host has it); the editor's window requests, which this host
        // ignores; and a timer, which the test calls through onTimer().
        host_.get_extension = [](const clap_host_t*, const char* id) -> const void* {
            static const clap_host_latency_t latency = {[](const clap_host_t*) {}};
            static const clap_host_gui_t gui = {
                [](const clap_host_t*) {},
                [](const clap_host_t*, uint32_t, uint32_t) { return false; },
                [](const clap_host_t*) { return false; },
                [](const clap_host_t*) { return false; },
                [](const clap_host_t*, bool) {}};
            static const clap_host_timer_support_t timer = {
                [](const clap_host_t* host, uint32_t, clap_id* id) {
                    auto* self = static_cast<ClapHost*>(host->host_data);
                    *id = ++self->lastTimer_;
                    self->timer_ = *id;
                    return true;
                },
                [](const clap_host_t* host, clap_id id) {
                    auto* self = static_cast<ClapHost*>(host->host_data);
                    if (self->timer_ == id) self->timer_ = CLAP_INVALID_ID;
                    return true;
                }};
            if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &latency;
            if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &gui;
            if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timer;
            return nullptr;
        };
        host_.request_restart = [](const clap_host_t*) {};
        host_.request_process = [](const clap_host_t*) {};
        host_.request_callback = [](const clap_host_t*) {};
        auto* factory = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (!factory) return;
        plugin_ = factory->create_plugin(factory, &host_, kClapPluginId);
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
#ifdef _WIN32
        if (module_) FreeLibrary(module_);
#else
        if (module_) dlclose(module_);
#endif
    }

    bool ready() const { return plugin_ != nullptr && state_ != nullptr; }

    const clap_plugin_t* plugin() const { return plugin_; }
    // The plug-in's extension `id`, or null.
    const void* extension(const char* id) const { return plugin_->get_extension(plugin_, id); }

    // Calls the plug-in's timer `count` times, while it has one registered;
    // false when it has none (as before its editor shows).
    bool onTimer(int count = 1) {
        auto* timer = static_cast<const clap_plugin_timer_support_t*>(extension(CLAP_EXT_TIMER_SUPPORT));
        if (!timer || timer_ == CLAP_INVALID_ID) return false;
        for (int i = 0; i < count; ++i) timer->on_timer(plugin_, timer_);
        return true;
    }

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
            AnyEvent event{};
            const int kind = m.bytes[0] >> 4;
            if (notesAsNoteEvents && (kind == 0x8 || kind == 0x9) && m.bytes.size() == 3) {
                // A note as CLAP's own note event; velocity 0 of a note on ends the note.
                const bool on = kind == 0x9 && m.bytes[2] != 0;
                event.note.header.size = sizeof(clap_event_note_t);
                event.note.header.type = on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF;
                event.note.note_id = -1;
                event.note.port_index = 0;
                event.note.channel = static_cast<int16_t>(m.bytes[0] & 0x0F);
                event.note.key = m.bytes[1];
                event.note.velocity = on ? m.bytes[2] / 127.0 : 0.0;
            } else {
                event.midi.header.size = sizeof(clap_event_midi_t);
                event.midi.header.type = CLAP_EVENT_MIDI;
                event.midi.port_index = 0;
                for (size_t i = 0; i < m.bytes.size() && i < 3; ++i) event.midi.data[i] = m.bytes[i];
            }
            event.header.time = static_cast<uint32_t>(m.position - start);
            event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            events_.push_back(event);
        }
        clap_input_events_t in{&events_,
                               [](const clap_input_events_t* list) -> uint32_t {
                                   return static_cast<uint32_t>(static_cast<std::vector<AnyEvent>*>(list->ctx)->size());
                               },
                               [](const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t* {
                                   return &(*static_cast<std::vector<AnyEvent>*>(list->ctx))[index].header;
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
        if (aroundProcess) aroundProcess(true);
        const clap_process_status status = plugin_->process(plugin_, &process);
        if (aroundProcess) aroundProcess(false);
        if (status == CLAP_PROCESS_ERROR) return false;
        for (uint32_t i = 0; i < frames; ++i) {
            out.push_back(left_[i]);
            out.push_back(right_[i]);
        }
        return true;
    }

    // Called with true right before the plug-in processes and with false
    // right after (to watch what the plug-in does on this thread).
    void (*aroundProcess)(bool) = nullptr;
    // Sends notes as CLAP note events instead of MIDI messages.
    bool notesAsNoteEvents = false;

private:
#ifdef _WIN32
    HMODULE module_ = nullptr;
#else
    void* module_ = nullptr;
#endif
    const clap_plugin_entry_t* entry_ = nullptr;
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    bool active_ = false;
    clap_id lastTimer_ = 0;
    clap_id timer_ = CLAP_INVALID_ID;
    union AnyEvent {
        clap_event_header_t header;
        clap_event_midi_t midi;
        clap_event_note_t note;
    };
    std::vector<AnyEvent> events_;
    std::vector<float> left_, right_;
};

}  // namespace orvel::testing
