// A small LV2 host on lilv for the plug-in's tests: loads the built bundle by
// URI, instantiates the plug-in with a URID map, block-length options, a
// worker run at once and the MIDI name update feature (counted), restores
// and saves states and presets, and runs it with MIDI events in an atom
// sequence. For an editor window beside it (Lv2UiHost.h), atoms can be
// queued for the next run's input sequence and control ports set, and the
// output sequence and the control ports read after a run.
#pragma once

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/plugin/GoldenEvents.h"

namespace orvel::testing {

constexpr const char* kLv2PluginUri = "urn:orvel:instrument";

// The host: URID map, options, a worker run at once, the state interface.
class Lv2Host {
public:
    Lv2Host() {
        world_ = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri(world_, nullptr, ORVEL_LV2_BUNDLE "/");
        lilv_world_load_bundle(world_, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world_, kLv2PluginUri);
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
        midnamUpdate_.handle = this;
        midnamUpdate_.update = [](void* handle) { ++static_cast<Lv2Host*>(handle)->midnamUpdates; };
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
        midnamFeature_ = {kMidnamUpdateUri, &midnamUpdate_};
        features_[0] = &mapFeature_;
        features_[1] = &optionsFeature_;
        features_[2] = &scheduleFeature_;
        features_[3] = &boundedFeature_;
        features_[4] = &midnamFeature_;
        features_[5] = nullptr;
        instance_ = lilv_plugin_instantiate(plugin_, rate, features_);
        if (!instance_) return false;
        worker_ = static_cast<const LV2_Worker_Interface*>(
            lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
        state_ = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance_, LV2_STATE__interface));

        left_.assign(maxBlock_, 0.0f);
        right_.assign(maxBlock_, 0.0f);
        // The atom ports' buffers: at least the size the plug-in asks for.
        eventsIn_.assign(std::max<size_t>(64 * 1024, minimumSize("lv2_events_in")), 0);
        eventsOut_.assign(std::max<size_t>(8 * 1024, minimumSize("lv2_events_out")), 0);
        controls_.assign(lilv_plugin_get_num_ports(plugin_), 0.0f);
        isControl_.assign(controls_.size(), false);
        isOutput_.assign(controls_.size(), false);
        LilvNode* controlClass = lilv_new_uri(world_, LV2_CORE__ControlPort);
        LilvNode* outputClass = lilv_new_uri(world_, LV2_CORE__OutputPort);
        for (uint32_t i = 0; i < controls_.size(); ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
            symbols_.push_back(symbol);
            isControl_[i] = lilv_port_is_a(plugin_, port, controlClass);
            isOutput_[i] = lilv_port_is_a(plugin_, port, outputClass);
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
        lilv_node_free(controlClass);
        lilv_node_free(outputClass);
        return true;
    }

    // Restores the sound file path as the host restores a saved project.
    bool restoreSoundFile(const std::string& path) {
        if (!state_) return false;
        soundPath_ = path;
        soundsKey_ = map(std::string(kLv2PluginUri) + "#sounds");
        pathType_ = map(LV2_ATOM__Path);
        if (aroundStateRestore) aroundStateRestore(true);
        const LV2_State_Status status = state_->restore(
            lilv_instance_get_handle(instance_),
            [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
                // Nothing here allocates (the URIDs are mapped beforehand), so
                // that a test can count what the plug-in allocates.
                auto* host = static_cast<Lv2Host*>(handle);
                if (key != host->soundsKey_) return nullptr;
                *size = host->soundPath_.size() + 1;
                *type = host->pathType_;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return host->soundPath_.c_str();
            },
            this, 0, features_);
        if (aroundStateRestore) aroundStateRestore(false);
        return status == LV2_STATE_SUCCESS;
    }

    // The value of one of the plug-in's state properties (its key without
    // prefix) as the plug-in saves it now; empty when it saves none, and
    // `saved` (when given) tells whether it saves the key at all.
    std::string stateProperty(const std::string& key, bool* saved = nullptr) {
        struct Wanted {
            LV2_URID readable, internal;
            std::string value;
            bool saved;
        } wanted{map(std::string(kLv2PluginUri) + "#" + key), map("urn:distrho:" + key), {}, false};
        if (saved) *saved = false;
        if (!state_) return {};
        state_->save(
            lilv_instance_get_handle(instance_),
            [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t) {
                auto* w = static_cast<Wanted*>(handle);
                if (key != w->readable && key != w->internal) return LV2_STATE_SUCCESS;
                w->saved = true;
                w->value.assign(static_cast<const char*>(value), size);
                while (!w->value.empty() && w->value.back() == '\0') w->value.pop_back();
                return LV2_STATE_SUCCESS;
            },
            &wanted, 0, features_);
        if (saved) *saved = wanted.saved;
        return wanted.value;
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

    // Restores a state into the instance: its properties through the state
    // interface, its port values into the control ports. A preset's values
    // come as the numbers its file writes (an integer is an atom:Int), so
    // they are converted by their type, as hosts do.
    void restoreState(const LilvState* state) {
        lilv_state_restore(
            state, instance_,
            [](const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
                // A preset's port values come as written (1 is an integer), a
                // saved state's as floats.
                auto* host = static_cast<Lv2Host*>(user);
                float number = 0.0f;
                if (type == host->map(LV2_ATOM__Float) && size == sizeof(float)) std::memcpy(&number, value, size);
                else if (type == host->map(LV2_ATOM__Double) && size == sizeof(double))
                    number = static_cast<float>(*static_cast<const double*>(value));
                else if ((type == host->map(LV2_ATOM__Int) || type == host->map(LV2_ATOM__Bool)) &&
                         size == sizeof(int32_t))
                    number = static_cast<float>(*static_cast<const int32_t*>(value));
                else if (type == host->map(LV2_ATOM__Long) && size == sizeof(int64_t))
                    number = static_cast<float>(*static_cast<const int64_t*>(value));
                else return;
                for (size_t i = 0; i < host->symbols_.size(); ++i)
                    if (host->symbols_[i] == symbol) host->controls_[i] = number;
            },
            this, 0, features_);
    }

    // Renders `frames` frames (at most the largest block) with the messages
    // whose positions lie in [start, start + frames), appended interleaved to
    // out; false when the messages do not fit the event buffer.
    bool run(uint64_t start, uint32_t frames, const std::vector<TimedMessage>& messages, size_t& next,
             std::vector<float>& out) {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(eventsIn_.data());
        sequence->atom.type = map(LV2_ATOM__Sequence);
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
        sequence->body.unit = 0;
        sequence->body.pad = 0;
        const LV2_URID midiType = map(LV2_MIDI__MidiEvent);
        for (const std::vector<uint8_t>& atom : queued_) {
            auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(&sequence->body) +
                                                            sequence->atom.size);
            if (sequence->atom.size + sizeof(LV2_Atom_Event) + atom.size() + 64 >= eventsIn_.size()) return false;
            event->time.frames = 0;
            std::memcpy(&event->body, atom.data(), atom.size());
            sequence->atom.size += lv2_atom_pad_size(static_cast<uint32_t>(sizeof(LV2_Atom_Event) - sizeof(LV2_Atom) +
                                                                           atom.size()));
        }
        queued_.clear();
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
            if (sequence->atom.size + 64 >= eventsIn_.size()) return false;
        }
        auto* output = reinterpret_cast<LV2_Atom_Sequence*>(eventsOut_.data());
        output->atom.type = map(LV2_ATOM__Chunk);
        output->atom.size = static_cast<uint32_t>(eventsOut_.size() - sizeof(LV2_Atom));
        if (aroundRun) aroundRun(true);
        lilv_instance_run(instance_, frames);
        if (aroundRun) aroundRun(false);
        for (uint32_t i = 0; i < frames; ++i) {
            out.push_back(left_[i]);
            out.push_back(right_[i]);
        }
        return true;
    }

    LV2_URID map(const std::string& uri) { return map_.map(map_.handle, uri.c_str()); }
    // The buffer size a port asks for (rsz:minimumSize); 0 when it asks none.
    size_t minimumSize(const char* symbol) const {
        LilvNode* name = lilv_new_string(world_, symbol);
        LilvNode* key = lilv_new_uri(world_, LV2_RESIZE_PORT__minimumSize);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, name);
        LilvNodes* sizes = port ? lilv_port_get_value(plugin_, port, key) : nullptr;
        const size_t size = sizes && lilv_nodes_size(sizes) ? lilv_node_as_int(lilv_nodes_get_first(sizes)) : 0;
        lilv_nodes_free(sizes);
        lilv_node_free(key);
        lilv_node_free(name);
        return size;
    }
    // The URI of a URID this host mapped; nullptr for any other number.
    const char* unmap(LV2_URID urid) const {
        return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
    }
    LV2_URID_Map* uridMap() { return &map_; }

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }

    // Queues a copy of `atom` (header and body) as an event at frame 0 of the
    // next run's input sequence, before that run's MIDI messages: how a UI's
    // messages (atom:eventTransfer) reach the plug-in.
    void queueAtom(const LV2_Atom* atom) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(atom);
        queued_.emplace_back(bytes, bytes + sizeof(LV2_Atom) + atom->size);
    }

    // The ports by index: their count, symbol, whether one is a control port
    // (input or output), the value a control port holds now, and setting a
    // control input (false for any other port).
    uint32_t portCount() const { return static_cast<uint32_t>(controls_.size()); }
    const std::string& portSymbol(uint32_t port) const { return symbols_[port]; }
    bool isControl(uint32_t port) const { return port < isControl_.size() && isControl_[port]; }
    bool isOutput(uint32_t port) const { return port < isOutput_.size() && isOutput_[port]; }
    float control(uint32_t port) const { return controls_[port]; }
    bool setControl(uint32_t port, float value) {
        if (!isControl(port) || isOutput(port)) return false;
        controls_[port] = value;
        return true;
    }

    // The plug-in's output sequence as the last run left it.
    const LV2_Atom_Sequence* outputEvents() const {
        return reinterpret_cast<const LV2_Atom_Sequence*>(eventsOut_.data());
    }

    // The presets lilv finds for the plug-in: their URIs and labels.
    std::vector<std::pair<std::string, std::string>> presets() {
        std::vector<std::pair<std::string, std::string>> found;
        LilvNode* presetClass = lilv_new_uri(world_, LV2_PRESETS__Preset);
        LilvNode* label = lilv_new_uri(world_, LILV_NS_RDFS "label");
        LilvNodes* related = lilv_plugin_get_related(plugin_, presetClass);
        LILV_FOREACH (nodes, i, related) {
            const LilvNode* preset = lilv_nodes_get(related, i);
            lilv_world_load_resource(world_, preset);
            LilvNodes* labels = lilv_world_find_nodes(world_, preset, label, nullptr);
            found.emplace_back(lilv_node_as_uri(preset),
                               labels && lilv_nodes_size(labels) ? lilv_node_as_string(lilv_nodes_get_first(labels)) : "");
            lilv_nodes_free(labels);
        }
        lilv_nodes_free(related);
        lilv_node_free(label);
        lilv_node_free(presetClass);
        return found;
    }

    // Loads a preset as a host does (lilv_state_new_from_world, then
    // lilv_state_restore); false when lilv cannot read it.
    bool restorePreset(const std::string& uri) {
        LilvNode* node = lilv_new_uri(world_, uri.c_str());
        LilvState* state = lilv_state_new_from_world(world_, &map_, node);
        lilv_node_free(node);
        if (!state) return false;
        restoreState(state);
        lilv_state_free(state);
        return true;
    }

    // The MIDI name document and model the plug-in gives through its
    // interface; empty when it has none.
    std::string midnam(bool model = false) {
        const auto* names = static_cast<const MidnamInterface*>(
            lilv_instance_get_extension_data(instance_, "http://ardour.org/lv2/midnam#interface"));
        if (!names) return {};
        char* text = model ? names->model(lilv_instance_get_handle(instance_))
                           : names->midnam(lilv_instance_get_handle(instance_));
        std::string out = text ? text : "";
        names->free(text);
        return out;
    }

    // The value of a control port by symbol (an output after a run).
    float control(const std::string& symbol) const {
        for (size_t i = 0; i < symbols_.size(); ++i)
            if (symbols_[i] == symbol) return controls_[i];
        return -1.0f;
    }

    // How often the plug-in called the MIDI name update feature.
    std::atomic<int> midnamUpdates{0};

    // Called with true right before the plug-in runs a block and with false
    // right after, on the thread that runs it (to watch what the plug-in does
    // there); the same around a restore of the sound file's path.
    void (*aroundRun)(bool) = nullptr;
    void (*aroundStateRestore)(bool) = nullptr;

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
    struct MidnamInterface {
        char* (*midnam)(LV2_Handle);
        char* (*model)(LV2_Handle);
        void (*free)(char*);
    };
    static constexpr const char* kMidnamUpdateUri = "http://ardour.org/lv2/midnam#update";
    struct MidnamUpdate {
        void* handle;
        void (*update)(void*);
    } midnamUpdate_{};
    LV2_Feature mapFeature_{}, optionsFeature_{}, scheduleFeature_{}, boundedFeature_{}, midnamFeature_{};
    const LV2_Feature* features_[6]{};
    std::vector<float> left_, right_, controls_;
    std::vector<bool> isControl_, isOutput_;
    std::vector<std::string> symbols_;
    std::vector<std::vector<uint8_t>> queued_;
    std::vector<uint8_t> eventsIn_, eventsOut_;
    std::string soundPath_;
    LV2_URID soundsKey_ = 0, pathType_ = 0;
};

}  // namespace orvel::testing
