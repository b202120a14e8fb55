// The plug-in framework's view of the instrument: two audio outputs, MIDI in,
// a master volume and a mute per channel, and the sound file as state.
#include <DistrhoPlugin.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plugin/Instrument.h"
#include "plugin/SoundState.h"

START_NAMESPACE_DISTRHO

namespace {

enum ParameterIndex : uint32_t { kVolume = 0, kFirstMute = 1, kParameterCount = 1 + orvel::kInstrumentChannels };
enum StateIndex : uint32_t { kSoundText = 0, kSoundFile = 1, kStatus = 2, kStateCount = 3 };
// How often the sound file is looked at for changes.
constexpr auto kWatchInterval = std::chrono::milliseconds(200);

void logLoadError(const std::string& error) {
    d_stderr("orvel: %s (the previous sounds stay)", error.c_str());
}

class OrvelPlugin : public Plugin {
public:
    OrvelPlugin()
        : Plugin(kParameterCount, 0, kStateCount),
          instrument_(std::make_unique<orvel::Instrument>()),
          sounds_(*instrument_, logLoadError) {
        watcher_ = std::thread([this] { watch(); });
    }

    ~OrvelPlugin() override {
        {
            std::lock_guard<std::mutex> lock(wakeLock_);
            stopping_ = true;
        }
        wake_.notify_all();
        watcher_.join();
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
        parameter.hints = kParameterIsAutomatable;
        if (index == kVolume) {
            parameter.name = "Master volume";
            parameter.symbol = "volume";
            parameter.ranges.def = 1.0f;
            parameter.ranges.min = 0.0f;
            parameter.ranges.max = 2.0f;
            return;
        }
        const int channel = static_cast<int>(index - kFirstMute) + 1;
        parameter.hints |= kParameterIsBoolean | kParameterIsInteger;
        parameter.name = String("Mute channel ") + String(channel);
        parameter.shortName = String("Mute ") + String(channel);
        parameter.symbol = String("mute") + String(channel);
        parameter.ranges.def = 0.0f;
        parameter.ranges.min = 0.0f;
        parameter.ranges.max = 1.0f;
    }

    float getParameterValue(uint32_t index) const override {
        if (index == kVolume) return instrument_->volume();
        return instrument_->muted(static_cast<int>(index - kFirstMute)) ? 1.0f : 0.0f;
    }

    void setParameterValue(uint32_t index, float value) override {
        if (index == kVolume) {
            instrument_->setVolume(value);
        } else if (index < kParameterCount) {
            instrument_->setMuted(static_cast<int>(index - kFirstMute), value > 0.5f);
        }
    }

    void initState(uint32_t index, State& state) override {
        if (index == kSoundText) {
            // The file's text, kept in the host's project so that a project
            // reopens with its sounds where the file is gone.
            state.hints = kStateIsOnlyForDSP;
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
            state.description = "What the last loading of the sound file gave";
        }
    }

    // Called off the audio thread; the state answers at once, also while a
    // sound file is loading.
    String getState(const char* key) const override { return String(sounds_.value(key).c_str()); }

    // Called off the audio thread: the file is read and compiled here, and
    // the audio thread takes the result at the start of a block.
    void setState(const char* key, const char* value) override { sounds_.restore(key, value); }

    void activate() override {
        if (!instrument_->start(getSampleRate()))
            d_stderr("orvel: the engine runs at 44100 to 192000 Hz, not %g Hz: silent", getSampleRate());
    }

    void sampleRateChanged(double) override {}

    void run(const float**, float** outputs, uint32_t frames, const MidiEvent* events,
             uint32_t eventCount) override {
        instrument_->beginBlock(outputs[0], outputs[1], frames);
        for (uint32_t i = 0; i < eventCount; ++i) {
            const MidiEvent& e = events[i];
            const uint8_t* data = e.size > MidiEvent::kDataSize ? e.dataExt : e.data;
            instrument_->event(e.frame, data, e.size);
        }
        instrument_->endBlock();
    }

private:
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
            sounds_.poll();
            lock.lock();
        }
    }

    std::unique_ptr<orvel::Instrument> instrument_;
    // The loading side, shared by the host's threads and the watcher; it
    // guards itself.
    orvel::SoundState sounds_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread watcher_;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvelPlugin)
};

}  // namespace

Plugin* createPlugin() { return new OrvelPlugin(); }

END_NAMESPACE_DISTRHO
