// The plug-in framework's view of the instrument: two audio outputs, MIDI in,
// a master volume, a mute per channel, the output guard and the rate option,
// the program each channel plays (for the editor), the sound file as state,
// and the shipped sound sets as programs.
//
// Nothing thrown inside the plug-in reaches the host: every call the host
// makes is caught whole, the failure goes into the status (and the log), and
// the plug-in plays on with what it has (a block that fails is silent).
#include <DistrhoPlugin.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plugin/Instrument.h"
#include "plugin/PluginParameters.h"
#include "plugin/InstanceLink.h"
#include "plugin/Presets.h"
#include "plugin/SoundState.h"

START_NAMESPACE_DISTRHO

namespace {

using namespace orvel::PluginParam;

enum StateIndex : uint32_t { kSoundText = 0, kSoundFile = 1, kStatus = 2, kStateCount = 3 };
// How often the sound file is looked at for changes.
constexpr auto kWatchInterval = std::chrono::milliseconds(200);
// Controllers 0..7 at value 0 (bank select and the engine's seven) in a row
// open a host's reset of the VST3 wrapper's controller parameters.
constexpr uint8_t kResetRunLength = 8;

void logLoadError(const std::string& error) {
    d_stderr("orvel: %s (the previous sounds stay)", error.c_str());
}

// A controller message `number` at value 0 on `channel`.
bool isZeroController(const MidiEvent& e, uint8_t channel, uint8_t number) {
    const uint8_t* d = e.size > MidiEvent::kDataSize ? e.dataExt : e.data;
    return e.size == 3 && d[0] == (0xB0 | channel) && d[1] == number && d[2] == 0;
}

bool isZeroPressureOrBend(const MidiEvent& e, uint8_t channel) {
    const uint8_t* d = e.size > MidiEvent::kDataSize ? e.dataExt : e.data;
    return (e.size == 2 && d[0] == (0xD0 | channel) && d[1] == 0) ||
           (e.size == 3 && d[0] == (0xE0 | channel) && d[1] == 0 && d[2] == 0);
}

// The framework's VST3 wrapper turns every change of its hidden controller
// parameters into a MIDI message, and a host that sets all its parameters
// (as one does before it first processes, with the values it read: 0) thus
// sends, at one offset, every controller of a channel from 0 up at value 0,
// then pressure and bend 0, channel after channel: the channel volume 0 and
// the bend at its bottom everywhere. No part plays that; such a run is a
// reset of parameters and is left out. Returns the events it covers from
// `first` (0 when none start there).
uint32_t parameterResetAt(const MidiEvent* events, uint32_t count, uint32_t first) {
    const MidiEvent& start = events[first];
    const uint8_t* d = start.size > MidiEvent::kDataSize ? start.dataExt : start.data;
    if (start.size != 3 || (d[0] & 0xF0) != 0xB0) return 0;
    const uint8_t channel = d[0] & 0x0F;
    uint32_t at = first;
    uint8_t number = 0;
    while (at < count && number < 128 && events[at].frame == start.frame &&
           isZeroController(events[at], channel, number)) {
        ++at;
        ++number;
    }
    if (number < kResetRunLength) return 0;
    while (at < count && events[at].frame == start.frame && isZeroPressureOrBend(events[at], channel)) ++at;
    return at - first;
}

// One parameter's description: its hints, names and range.
void describe(Parameter& parameter, uint32_t hints, const char* name, const char* symbol, float min,
              float max, float def) {
    parameter.hints = hints;
    parameter.name = name;
    parameter.symbol = symbol;
    parameter.ranges.min = min;
    parameter.ranges.max = max;
    parameter.ranges.def = def;
}

class OrvelPlugin : public Plugin {
public:
    OrvelPlugin()
        : Plugin(kParameterCount, orvel::kPresetCount, kStateCount),
          instrument_(std::make_unique<orvel::Instrument>()),
          sounds_(*instrument_, logLoadError),
          link_(orvel::linkBeingMade()) {
        if (link_) {
            link_->plugin = this;
            link_->names = [](const void* plugin) {
                return static_cast<const OrvelPlugin*>(plugin)->sounds_.programNames();
            };
        }
        try {
            watcher_ = std::thread([this] { watch(); });
        } catch (const std::exception& e) {
            sounds_.fail(std::string("the sound file is not followed for changes: ") + e.what());
        }
    }

    ~OrvelPlugin() override {
        {
            std::lock_guard<std::mutex> lock(wakeLock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (watcher_.joinable()) watcher_.join();
    }

protected:
    const char* getLabel() const override { return "orvel"; }
    const char* getDescription() const override {
        return "Multitimbral synthesizer: 16 channels, 32 voices, speech on channel 16; sounds from a sound file.";
    }
    const char* getMaker() const override { return "orvel"; }
    const char* getLicense() const override { return "ISC"; }
    uint32_t getVersion() const override {
        return d_version(ORVEL_VERSION_MAJOR, ORVEL_VERSION_MINOR, ORVEL_VERSION_PATCH);
    }
    int64_t getUniqueId() const override { return d_cconst('o', 'r', 'v', 'l'); }

    void initParameter(uint32_t index, Parameter& parameter) override {
        constexpr uint32_t kFlag = kParameterIsBoolean | kParameterIsInteger;
        constexpr uint32_t kCount = kParameterIsOutput | kParameterIsInteger;
        switch (index) {
        case kVoices: describe(parameter, kCount, "Voices", "voices", 0.0f, 32.0f, 0.0f); return;
        case kVolume: describe(parameter, kParameterIsAutomatable, "Master volume", "volume", 0.0f, 2.0f, 1.0f); return;
        // The player's clamp; off, the engine's floats pass as they are.
        case kGuard: describe(parameter, kFlag, "Output guard", "guard", 0.0f, 1.0f, 1.0f); return;
        // Off: the engine at 44.1 kHz, converted. Taken at activation.
        case kEngineAtHostRate: describe(parameter, kFlag, "Engine at host rate", "hostrate", 0.0f, 1.0f, 0.0f); return;
        default: break;
        }
        if (index >= kFirstProgram) {
            // What the editor shows per channel; the instrument sets it.
            const String channel(static_cast<int>(index - kFirstProgram) + 1);
            describe(parameter, kCount, (String("Program ") + channel).buffer(), (String("program") + channel).buffer(), 0.0f,
                     255.0f, 0.0f);
            return;
        }
        const String channel(static_cast<int>(index - kFirstMute) + 1);
        describe(parameter, kParameterIsAutomatable | kFlag, (String("Mute channel ") + channel).buffer(),
                 (String("mute") + channel).buffer(), 0.0f, 1.0f, 0.0f);
        parameter.shortName = String("Mute ") + channel;
    }

    float getParameterValue(uint32_t index) const override {
        switch (index) {
        case kVoices: return static_cast<float>(instrument_->voices());
        case kVolume: return instrument_->volume();
        case kGuard: return instrument_->guard() ? 1.0f : 0.0f;
        case kEngineAtHostRate: return engineAtHostRate_.load() ? 1.0f : 0.0f;
        default: break;
        }
        if (index >= kParameterCount) return 0.0f;
        if (index >= kFirstProgram) return static_cast<float>(instrument_->program(static_cast<int>(index - kFirstProgram)));
        return instrument_->muted(static_cast<int>(index - kFirstMute)) ? 1.0f : 0.0f;
    }

    void setParameterValue(uint32_t index, float value) override {
        switch (index) {
        case kVoices: break;
        case kVolume: instrument_->setVolume(value); break;
        case kGuard: instrument_->setGuard(value > 0.5f); break;
        case kEngineAtHostRate: engineAtHostRate_.store(value > 0.5f); break;
        default:
            if (index < kFirstProgram) instrument_->setMuted(static_cast<int>(index - kFirstMute), value > 0.5f);
        }
    }

    void initState(uint32_t index, State& state) override {
        if (index == kSoundText) {
            // The file's text, kept in the host's project so that a project
            // reopens with its sounds where the file is gone, and the sounds
            // themselves when no file is chosen (a preset). The editor
            // receives it too.
            state.hints = 0;
            state.key = orvel::kSoundTextKey;
            state.defaultValue = "";
            state.label = "Sound text";
        } else if (index == kSoundFile) {
            state.hints = kStateIsFilenamePath;
            state.key = orvel::kSoundFileKey;
            state.defaultValue = "";
            state.label = "Sound file";
            state.description = "The sound file (programs, globals, speech texts) the channels play";
        } else {
            state.hints = kStateIsHostReadable | kStateIsOnlyForDSP;
            state.key = orvel::kStatusKey;
            state.defaultValue = "";
            state.label = "Status";
            state.description = "What the last loading of the sound file gave, and what the output guard did";
        }
    }

    // Called off the audio thread; the state answers at once, also while a
    // sound file is loading.
    String getState(const char* key) const override {
        try {
            std::string value = sounds_.value(key);
            if (std::strcmp(key, orvel::kStatusKey) == 0) value += guardNote();
            return String(value.c_str());
        } catch (const std::exception&) {
            return String();
        }
    }

    // Called off the audio thread: the file is read and compiled here, and
    // the audio thread takes the result at the start of a block.
    void setState(const char* key, const char* value) override {
        try {
            sounds_.restore(key, value);
        } catch (const std::exception& e) {
            reportFailure(std::string("restoring '") + key + "' failed", e);
        }
        tellNamesChanged();
    }

    void initProgramName(uint32_t index, String& name) override { name = orvel::preset(static_cast<int>(index)).name; }

    // A shipped set plays without a file: the path is empty and the set's
    // text is the saved text, which a host then saves with its project.
    void loadProgram(uint32_t index) override {
        if (index >= static_cast<uint32_t>(orvel::kPresetCount)) return;
        try {
            sounds_.playText(std::string(orvel::preset(static_cast<int>(index)).text));
        } catch (const std::exception& e) {
            reportFailure("loading a program failed", e);
        }
        tellNamesChanged();
    }

    void activate() override {
        try {
            const bool atHostRate = engineAtHostRate_.load();
            if (!instrument_->start(getSampleRate(), atHostRate)) {
                if (atHostRate)
                    d_stderr("orvel: the engine runs at 44100 to 192000 Hz, not %g Hz: silent", getSampleRate());
                else
                    d_stderr("orvel: no conversion to %g Hz: silent", getSampleRate());
            }
            setLatency(instrument_->latency());
        } catch (const std::exception& e) {
            reportFailure("starting the engine failed", e);
        }
    }

    void sampleRateChanged(double) override {}

    void run(const float**, float** outputs, uint32_t frames, const MidiEvent* events,
             uint32_t eventCount) override {
        try {
            instrument_->beginBlock(outputs[0], outputs[1], frames);
            for (uint32_t i = 0; i < eventCount;) {
                if (const uint32_t reset = parameterResetAt(events, eventCount, i)) {
                    i += reset;
                    continue;
                }
                const MidiEvent& e = events[i++];
                const uint8_t* data = e.size > MidiEvent::kDataSize ? e.dataExt : e.data;
                instrument_->event(e.frame, data, e.size);
            }
            instrument_->endBlock();
        } catch (...) {
            // The instrument does not throw; should it ever, the block is silent.
            std::memset(outputs[0], 0, frames * sizeof(float));
            std::memset(outputs[1], 0, frames * sizeof(float));
        }
    }

private:
    // The status's note on the output guard, when it has held samples.
    std::string guardNote() const {
        const uint64_t held = instrument_->guardedSamples();
        if (held == 0) return {};
        return "; the output guard held " + std::to_string(held) +
               " samples at the player's full scale (the sounds peak above it)";
    }

    // Tells the host (through the module's entry) that the programs' names
    // may have changed: once for every new set of sounds offered.
    void tellNamesChanged() noexcept {
        if (!link_ || !link_->changed) return;
        try {
            const uint64_t offers = sounds_.offers();
            if (namesTold_.exchange(offers) != offers) link_->changed(link_->context);
        } catch (...) {
        }
    }

    void reportFailure(const std::string& what, const std::exception& e) noexcept {
        try {
            sounds_.fail(what + ": " + e.what());
        } catch (...) {
        }
    }

    // The watching thread: reloads the sound file when it changes on disk
    // and frees the sounds the audio thread has replaced. The wake-up lock
    // guards `stopping_` only; the state guards itself, so the look is
    // made without it.
    void watch() {
        std::unique_lock<std::mutex> lock(wakeLock_);
        while (!stopping_) {
            wake_.wait_for(lock, kWatchInterval);
            if (stopping_) break;
            lock.unlock();
            try {
                sounds_.poll();
            } catch (const std::exception& e) {
                reportFailure("following the sound file failed", e);
            }
            tellNamesChanged();
            lock.lock();
        }
    }

    std::unique_ptr<orvel::Instrument> instrument_;
    // The loading side, shared by the host's threads and the watcher; it
    // guards itself.
    orvel::SoundState sounds_;
    // The module entry's link to this instance (LV2 only; null elsewhere),
    // and the count of offered sounds the host was last told of.
    orvel::InstanceLink* link_;
    std::atomic<uint64_t> namesTold_{0};
    std::atomic<bool> engineAtHostRate_{false};
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread watcher_;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvelPlugin)
};

}  // namespace

Plugin* createPlugin() { return new OrvelPlugin(); }

END_NAMESPACE_DISTRHO
