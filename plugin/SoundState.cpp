#include "plugin/SoundState.h"

#include <cstring>
#include <memory>
#include <system_error>

#include "authoring/SongSource.h"
#include "plugin/Instrument.h"

namespace orvel {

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

void SoundState::restore(const char* key, const char* value) {
    const std::string text = value ? value : "";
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
        auto sounds = std::make_unique<SoundSet>();
        builtInSounds(*sounds);
        instrument_.offer(std::move(sounds));
        status_ = "built-in sounds";
        return;
    }
    if (!loadFile() && !savedText_.empty()) compile(path_, savedText_);
}

std::string SoundState::value(const char* key) const {
    if (std::strcmp(key, kSoundFileKey) == 0) return path_;
    if (std::strcmp(key, kSoundTextKey) == 0) return instrument_.sourceText();
    if (std::strcmp(key, kStatusKey) == 0) return status_;
    return {};
}

void SoundState::poll() {
    if (path_.empty()) return;
    const FileStamp now = stampOf(path_);
    if (now.exists && !(now == stamp_)) loadFile();
}

// Reads and compiles the file at path_; on success the engine takes the new
// sounds, on failure it keeps its sounds and the status tells why.
bool SoundState::loadFile() {
    stamp_ = stampOf(path_);
    std::string text, error;
    if (!readTextFile(path_, text, error)) {
        report(error);
        return false;
    }
    fileLoaded_ = compile(path_, text);
    return fileLoaded_;
}

bool SoundState::compile(const std::string& name, const std::string& text) {
    auto sounds = std::make_unique<SoundSet>();
    std::string error;
    if (!compileSoundText(name, text, *sounds, error)) {
        report(error);
        return false;
    }
    instrument_.offer(std::move(sounds));
    status_ = "loaded " + name;
    return true;
}

void SoundState::report(const std::string& error) {
    status_ = error;
    if (log_) log_(error);
}

}  // namespace orvel
