// The plug-in's sounds as its saved state: the sound file's path and text,
// which a host restores in either order, the file reloaded when it changes on
// disk, and a status line saying what the last loading gave. A text without
// a path plays as it is (a preset, or an edited set that has no file). Runs on the
// loading side only (the host's state calls and the watching thread), never
// on the audio thread.
//
// Every call may come from any of those threads. The state is guarded by a
// lock of its own that is held only to look at the state and to swap a
// result in: files are read and sounds compiled without it, so that a host
// asking for the state never waits for a compile. A request takes its
// result in only when no newer request has overtaken it: a newer path or a
// newer reload of the file wins over an older one finishing later, and so
// does a newer saved text over an older one; a file that loads wins over
// the saved text, whichever finishes first, as it does when the calls come
// one after the other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvel {

class Instrument;
struct SoundSet;

// The state's keys: the file's text (kept in the host's project so that a
// project reopens with its sounds where the file is gone), the file's path,
// and the read-only status.
constexpr const char* kSoundTextKey = "soundText";
constexpr const char* kSoundFileKey = "sounds";
constexpr const char* kStatusKey = "status";
// What a text without a file is called in the status and in its errors
// (`saved sounds:LINE:COLUMN: message`).
constexpr const char* kNoFileName = "saved sounds";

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
    // saved text stands in when it cannot. With an empty path the saved text
    // plays, whichever of the two keys comes first; an empty path with an
    // empty text is the built-in sounds. Restoring the path that is loaded
    // reloads its file at once (an editor that wrote the file asks so), and
    // the watcher does not load that version again. Sounds that compile are
    // offered to the instrument; sounds that do not leave it with the ones
    // it has, and the status tells why.
    // A path that names something other than a sound file (a folder, a
    // device, a MIDI or WAV file, binary data, or text that cannot begin a
    // TOML file, such as a host's own state file) is reported, never
    // compiled, and not kept: the state names no file then and the built-in
    // sounds play, as for an empty path. Other keys (the
    // status among them) are ignored. Returns when this request's loading
    // is done (or overtaken). Nothing thrown while reading or compiling
    // (too little memory, say) leaves it: it is reported as a failed load.
    void restore(const char* key, const char* value);
    // The value the host saves for `key`; empty for an unknown key.
    std::string value(const char* key) const;
    // Plays `text` with no file, as restoring an empty path and then `text`
    // does (a preset); an empty text is the built-in sounds.
    void playText(const std::string& text);
    // The names of the programs the instrument plays (or will play next),
    // by program number; a program without a name has an empty one.
    std::vector<std::string> programNames() const;
    // Counts the sets of sounds offered to the instrument: a change tells
    // that the programs (and their names) may have changed.
    uint64_t offers() const;
    // The watching thread's look at the file: frees the sounds the audio
    // thread has replaced, and reloads the file when it changed (not while
    // a restored path is still loading; the look after it sees the change).
    void poll();

    std::string path() const;
    std::string status() const;
    // Puts a failure of the plug-in around the sounds into the status (and
    // the log), as a failed load is.
    void fail(const std::string& error);

    // What compiles a sound text: compileSoundText, unless a test puts in
    // one that looks at the state while a compile is under way (null puts
    // compileSoundText back).
    using Compiler = bool (*)(void* context, const std::string& path, const std::string& text,
                              SoundSet& sounds, std::string& error);
    void setCompiler(Compiler compiler, void* context);

private:
    friend struct SoundStateProbe;  // tests look at the lock from outside

    // One loading, planned under the lock and done without it.
    struct Request {
        std::string path, text;  // text: for a compile of the saved text
        uint64_t epoch = 0;      // the restore of the path it belongs to
        uint64_t ticket = 0;     // its place among all requests
    };
    enum class Outcome { Loaded, Failed, Overtaken };

    Outcome loadFile(const Request& request, const FileStamp* stamp);
    Outcome compileText(const Request& request);
    bool compile(const std::string& path, const std::string& text, SoundSet& sounds, std::string& error) const;
    Request request(const std::string& text);  // with the lock held
    void report(const std::string& error);     // with the lock held
    void offer(std::unique_ptr<SoundSet> sounds);  // with the lock held
    void offerBuiltIn();                       // with the lock held; nothing when they play already

    Instrument& instrument_;
    Log log_;
    mutable std::mutex lock_;
    std::string path_, savedText_, status_ = "built-in sounds";
    bool fileLoaded_ = false;
    bool builtIn_ = true;      // the built-in sounds are the ones offered last
    uint64_t offers_ = 0;
    FileStamp stamp_;
    uint64_t epoch_ = 0;       // counts the restores of the path
    uint64_t tickets_ = 0;     // counts the requests
    uint64_t fileTaken_ = 0;   // ticket of the newest file loading taken in this epoch
    uint64_t textTaken_ = 0;   // the same for the saved text
    int filesLoading_ = 0;     // restores of a path still reading or compiling its file
    Compiler compiler_ = nullptr;
    void* compilerContext_ = nullptr;
};

}  // namespace orvel
