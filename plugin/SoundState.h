// The plug-in's sounds as its saved state: the sound file's path and text,
// which a host restores in either order, the file reloaded when it changes on
// disk, and a status line saying what the last loading gave. Runs on the
// loading side only (the host's state calls and the watching thread), never
// on the audio thread; the caller serialises its calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvel {

class Instrument;

// The state's keys: the file's text (kept in the host's project so that a
// project reopens with its sounds where the file is gone), the file's path,
// and the read-only status.
constexpr const char* kSoundTextKey = "soundText";
constexpr const char* kSoundFileKey = "sounds";
constexpr const char* kStatusKey = "status";

// What identifies a version of a file: its time of change and its size.
struct FileStamp {
    std::filesystem::file_time_type time{};
    std::uintmax_t size = 0;
    bool exists = false;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const std::string& path);

class SoundState {
public:
    // Where a loading error goes besides the status (the host's log); may be null.
    using Log = void (*)(const std::string& error);
    SoundState(Instrument& instrument, Log log) : instrument_(instrument), log_(log) {}

    // The host restores one key: the file wins when it can be read, the
    // saved text stands in when it cannot; an empty path is the built-in
    // sounds. Sounds that compile are offered to the instrument; sounds that
    // do not leave it with the ones it has, and the status tells why.
    // Other keys (the status among them) are ignored.
    void restore(const char* key, const char* value);
    // The value the host saves for `key`; empty for an unknown key.
    std::string value(const char* key) const;
    // The watching thread's look at the file: reloads it when it changed.
    void poll();

    const std::string& path() const { return path_; }
    const std::string& status() const { return status_; }

private:
    bool loadFile();
    bool compile(const std::string& name, const std::string& text);
    void report(const std::string& error);

    Instrument& instrument_;
    Log log_;
    std::string path_, savedText_, status_ = "built-in sounds";
    bool fileLoaded_ = false;
    FileStamp stamp_;
};

}  // namespace orvel
