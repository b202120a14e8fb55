#include "plugin/SoundState.h"

#include <cstring>
#include <memory>
#include <system_error>

#include "authoring/FileKind.h"
#include "authoring/SongSource.h"
#include "plugin/Instrument.h"

namespace orvel {

namespace {

// Why the file at `path` is no sound file, or empty when it may be one: a
// regular file (or a link to one) whose bytes are text that can begin a
// TOML file (a key, a table, a comment or blank space).
std::string notASoundFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return {};  // missing: the saved text stands in
    if (std::filesystem::is_directory(status)) return path + ": not a sound file but a folder";
    if (!std::filesystem::is_regular_file(status)) return path + ": not a sound file but a device, FIFO or socket";
    return {};
}

std::string notSoundText(const std::string& path, const std::string& text) {
    const FileKind kind = fileKindOf(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (kind != FileKind::score) return path + ": not a sound file but " + fileKindMessage(kind);
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    if (at == text.size()) return {};
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const bool canBegin = c == '[' || c == '#' || c == '"' || c == '\'' || c == '_' || c == '-' ||
                          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    if (canBegin) return {};
    return path + ": not a sound file: it begins with '" + std::string(1, static_cast<char>(c)) +
           "', which no TOML file does (a host's state file, say)";
}

}  // namespace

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
    Request next;
    if (std::strcmp(key, kSoundTextKey) == 0) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            savedText_ = text;
            if (!path_.empty() && (fileLoaded_ || savedText_.empty())) return;
            if (path_.empty() && savedText_.empty()) {
                // Back to the built-in sounds; a text still compiling is overtaken.
                textTaken_ = ++tickets_;
                offerBuiltIn();
                status_ = "built-in sounds";
                return;
            }
            next = request(savedText_);
        }
        compileText(next);
        return;
    }
    if (std::strcmp(key, kSoundFileKey) != 0) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        path_ = text;
        fileLoaded_ = false;
        stamp_ = FileStamp{};
        ++epoch_;  // whatever is still loading for an earlier path is dropped
        fileTaken_ = textTaken_ = 0;
        if (path_.empty()) {
            if (savedText_.empty()) {
                offerBuiltIn();
                status_ = "built-in sounds";
                return;
            }
            next = request(savedText_);
        } else {
            next = request({});
            ++filesLoading_;
        }
    }
    if (next.path.empty()) {
        compileText(next);
        return;
    }
    if (loadFile(next, nullptr) != Outcome::Failed) return;
    // The saved text stands in, as it is now: a text restored while the
    // file was loading is the one to use.
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (next.epoch != epoch_ || fileLoaded_ || savedText_.empty()) return;
        next = request(savedText_);
    }
    compileText(next);
}

void SoundState::playText(const std::string& text) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        savedText_ = text;
    }
    restore(kSoundFileKey, "");
}

std::vector<std::string> SoundState::programNames() const {
    std::lock_guard<std::mutex> hold(lock_);
    return instrument_.programNames();
}

uint64_t SoundState::offers() const {
    std::lock_guard<std::mutex> hold(lock_);
    return offers_;
}

std::string SoundState::value(const char* key) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (std::strcmp(key, kSoundFileKey) == 0) return path_;
    if (std::strcmp(key, kSoundTextKey) == 0) return instrument_.sourceText();
    if (std::strcmp(key, kStatusKey) == 0) return status_;
    return {};
}

void SoundState::poll() {
    Request next;
    FileStamp known;
    {
        std::lock_guard<std::mutex> hold(lock_);
        instrument_.collect();
        if (path_.empty() || filesLoading_ > 0) return;
        next = request({});
        known = stamp_;
    }
    const FileStamp now = stampOf(next.path);
    if (now.exists && !(now == known)) loadFile(next, &now);
}

std::string SoundState::path() const {
    std::lock_guard<std::mutex> hold(lock_);
    return path_;
}

std::string SoundState::status() const {
    std::lock_guard<std::mutex> hold(lock_);
    return status_;
}

void SoundState::fail(const std::string& error) {
    std::lock_guard<std::mutex> hold(lock_);
    report(error);
}

void SoundState::setCompiler(Compiler compiler, void* context) {
    std::lock_guard<std::mutex> hold(lock_);
    compiler_ = compiler;
    compilerContext_ = context;
}

// Called without the lock.
bool SoundState::compile(const std::string& path, const std::string& text, SoundSet& sounds,
                         std::string& error) const {
    Compiler compiler;
    void* context;
    {
        std::lock_guard<std::mutex> hold(lock_);
        compiler = compiler_;
        context = compilerContext_;
    }
    if (compiler) return compiler(context, path, text, sounds, error);
    return compileSoundText(path, text, sounds, error);
}

SoundState::Request SoundState::request(const std::string& text) {
    return Request{path_, text, epoch_, ++tickets_};
}

// Reads and compiles the file; on success the engine takes the new sounds,
// on failure it keeps its sounds and the status tells why. `stamp` is the
// file's stamp when the caller has taken it already; without one the
// request is a restore of the path, counted in filesLoading_.
SoundState::Outcome SoundState::loadFile(const Request& request, const FileStamp* stamp) {
    FileStamp before;
    std::unique_ptr<SoundSet> sounds;
    std::string text, error;
    bool read = false, compiled = false;
    try {
        before = stamp ? *stamp : stampOf(request.path);
        error = notASoundFile(request.path);
        read = error.empty() && readTextFile(request.path, text, error);
        if (read) error = notSoundText(request.path, text);
        if (read && error.empty()) {
            sounds = std::make_unique<SoundSet>();
            compiled = compile(request.path, text, *sounds, error);
        }
    } catch (const std::exception& e) {
        error = request.path + ": could not be loaded: " + e.what();
        read = compiled = false;
    }
    // Something that is there but is no sound file: reported, never
    // compiled, and the path is not kept (so it is not saved either).
    const bool foreign = !compiled && error.rfind(request.path + ": not a sound file", 0) == 0;

    std::lock_guard<std::mutex> hold(lock_);
    if (!stamp) --filesLoading_;
    if (request.epoch != epoch_ || request.ticket < fileTaken_) return Outcome::Overtaken;
    fileTaken_ = request.ticket;
    stamp_ = before;
    if (foreign && !stamp) {
        // As the empty path: the state names no file and the built-in
        // sounds play (what a reopened project would give), with the
        // reason in the status. Nothing stands in for it.
        path_.clear();
        fileLoaded_ = false;
        ++epoch_;
        fileTaken_ = textTaken_ = 0;
        offerBuiltIn();
        report(error);
        return Outcome::Overtaken;
    }
    if (!compiled) {
        if (read) fileLoaded_ = false;  // the file as it is now does not compile
        report(error);
        return Outcome::Failed;
    }
    offer(std::move(sounds));
    status_ = "loaded " + request.path;
    fileLoaded_ = true;
    return Outcome::Loaded;
}

// Compiles the saved text as the file's (without a path, under the name
// kNoFileName); it is taken only while no file of this path has loaded.
SoundState::Outcome SoundState::compileText(const Request& request) {
    const std::string name = request.path.empty() ? kNoFileName : request.path;
    std::unique_ptr<SoundSet> sounds;
    std::string error;
    bool compiled = false;
    try {
        sounds = std::make_unique<SoundSet>();
        compiled = compile(name, request.text, *sounds, error);
        sounds->source = request.path;
    } catch (const std::exception& e) {
        error = name + ": the saved sounds could not be compiled: " + e.what();
    }

    std::lock_guard<std::mutex> hold(lock_);
    if (request.epoch != epoch_ || fileLoaded_ || request.ticket < textTaken_) return Outcome::Overtaken;
    textTaken_ = request.ticket;
    if (!compiled) {
        report(error);
        return Outcome::Failed;
    }
    offer(std::move(sounds));
    status_ = "loaded " + name;
    return Outcome::Loaded;
}

void SoundState::offer(std::unique_ptr<SoundSet> sounds) {
    instrument_.offer(std::move(sounds));
    builtIn_ = false;
    ++offers_;
}

void SoundState::offerBuiltIn() {
    if (builtIn_) return;
    auto sounds = std::make_unique<SoundSet>();
    builtInSounds(*sounds);
    instrument_.offer(std::move(sounds));
    builtIn_ = true;
    ++offers_;
}

void SoundState::report(const std::string& error) {
    status_ = error;
    if (log_) log_(error);
}

}  // namespace orvel
