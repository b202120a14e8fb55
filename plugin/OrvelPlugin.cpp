// The plug-in framework's view of the instrument: two audio outputs, MIDI in,
// a master volume and a mute per channel, and the sound file as state.
#include <DistrhoPlugin.hpp>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "authoring/SongSource.h"
#include "plugin/Instrument.h"

START_NAMESPACE_DISTRHO

namespace {

enum ParameterIndex : uint32_t { kVolume = 0, kFirstMute = 1, kParameterCount = 1 + orvel::kInstrumentChannels };
enum StateIndex : uint32_t { kSoundText = 0, kSoundFile = 1, kStatus = 2, kStateCount = 3 };
constexpr const char* kSoundTextKey = "soundText";
constexpr const char* kSoundFileKey = "sounds";
constexpr const char* kStatusKey = "status";
// How often the sound file is looked at for changes.
constexpr auto kWatchInterval = std::chrono::milliseconds(200);

// What identifies a version of a file: its time of change and its size.
struct FileStamp {
    std::filesystem::file_time_type time{};
    std::uintmax_t size = 0;
    bool exists = false;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    std::error_code error;
    stamp.time = std::filesystem::last_write_time(path, error);
    if (error) return FileStamp{};
    stamp.size = std::filesystem::file_size(path, error);
    if (error) return FileStamp{};
    stamp.exists = true;
    return stamp;
}

class OrvelPlugin : public Plugin {
public:
    OrvelPlugin() : Plugin(kParameterCount, 0, kStateCount), instrument_(std::make_unique<orvel::Instrument>()) {
        status_ = "built-in sounds";
        watcher_ = std::thread([this] { watch(); });
    }

    ~OrvelPlugin() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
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
    uint32_t getVersion() const override { return d_version(0, 1, 0); }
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
            state.key = kSoundTextKey;
            state.defaultValue = "";
            state.label = "Sound text";
        } else if (index == kSoundFile) {
            state.hints = kStateIsFilenamePath;
            state.key = kSoundFileKey;
            state.defaultValue = "";
            state.label = "Sound file";
            state.description = "The sound file (programs, globals, speech texts) the channels play";
        } else {
            state.hints = kStateIsHostReadable | kStateIsOnlyForDSP;
            state.key = kStatusKey;
            state.defaultValue = "";
            state.label = "Status";
            state.description = "What the last loading of the sound file gave";
        }
    }

    String getState(const char* key) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::strcmp(key, kSoundFileKey) == 0) return String(path_.c_str());
        if (std::strcmp(key, kSoundTextKey) == 0) return String(instrument_->sourceText().c_str());
        if (std::strcmp(key, kStatusKey) == 0) return String(status_.c_str());
        return String();
    }

    // Called off the audio thread: the file is read and compiled here and
    // the audio thread takes the result at the start of a block. A host
    // restores the path and the saved text in either order: the file wins
    // when it can be read, the saved text stands in when it cannot.
    void setState(const char* key, const char* value) override {
        const std::string text = value ? value : "";
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::strcmp(key, kSoundTextKey) == 0) {
            savedText_ = text;
            if (!path_.empty() && !fileLoaded_ && !savedText_.empty()) compile(path_, savedText_);
            return;
        }
        if (std::strcmp(key, kSoundFileKey) != 0) return;
        path_ = text;
        fileLoaded_ = false;
        stamp_ = FileStamp{};
        if (path_.empty()) {
            auto sounds = std::make_unique<orvel::SoundSet>();
            orvel::builtInSounds(*sounds);
            instrument_->offer(std::move(sounds));
            status_ = "built-in sounds";
            return;
        }
        if (!loadFile() && !savedText_.empty()) compile(path_, savedText_);
    }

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
    // Reads and compiles the file at path_; on success the engine takes the
    // new sounds, on failure it keeps its sounds and status_ tells why.
    // Called with mutex_ held.
    bool loadFile() {
        stamp_ = stampOf(path_);
        std::string text, error;
        if (!orvel::readTextFile(path_, text, error)) {
            report(error);
            return false;
        }
        fileLoaded_ = compile(path_, text);
        return fileLoaded_;
    }

    bool compile(const std::string& name, const std::string& text) {
        auto sounds = std::make_unique<orvel::SoundSet>();
        std::string error;
        if (!orvel::compileSoundText(name, text, *sounds, error)) {
            report(error);
            return false;
        }
        instrument_->offer(std::move(sounds));
        status_ = "loaded " + name;
        return true;
    }

    void report(const std::string& error) {
        status_ = error;
        d_stderr("orvel: %s (the previous sounds stay)", error.c_str());
    }

    // The watching thread: reloads the sound file when it changes on disk
    // and frees the sounds the audio thread has replaced.
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, kWatchInterval);
            if (stopping_) break;
            instrument_->collect();
            if (path_.empty()) continue;
            const FileStamp now = stampOf(path_);
            if (now.exists && !(now == stamp_)) loadFile();
        }
    }

    std::unique_ptr<orvel::Instrument> instrument_;
    // The loading side, shared by the host's threads and the watcher.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::string path_, savedText_, status_;
    bool fileLoaded_ = false;
    FileStamp stamp_;
    std::thread watcher_;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvelPlugin)
};

}  // namespace

Plugin* createPlugin() { return new OrvelPlugin(); }

END_NAMESPACE_DISTRHO
