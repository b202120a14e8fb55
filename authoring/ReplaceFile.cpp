#include "authoring/ReplaceFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace orvel {

namespace {

namespace fs = std::filesystem;

// How many names are tried before the folder is taken to refuse new files
// for another reason than a name that is taken.
constexpr int kNameAttempts = 64;

std::string reasonOf(int error) { return std::strerror(error); }

// Six letters or digits that differ from call to call and from process to
// process: the system's random source where it has one, mixed with the
// clock and a counter so that a source that repeats itself cannot make two
// names alike.
std::string randomSuffix() {
    static std::atomic<uint64_t> counter{0};
    uint64_t mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    mix ^= (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
    try {
        std::random_device device;
        mix ^= (static_cast<uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        // No random source: the clock and the counter alone.
    }
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += kLetters[mix % (sizeof kLetters - 1)];
        mix /= sizeof kLetters - 1;
    }
    return suffix;
}

// Opens `path` for writing only if no file has that name yet; null with
// errno set otherwise.
std::FILE* createNew(const fs::path& path) {
#ifdef _WIN32
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) _close(fd);
    return file;
#else
    // Created as any new file is (0666 less the umask); an old file's
    // permissions are copied onto it before it takes that file's place.
    return std::fopen(path.c_str(), "wbx");
#endif
}

// Writes `text` to `file` and puts it on the disk before it is renamed into
// place, so that a crash cannot leave the name on an empty file. Closes the
// file in every case; false with errno set when anything failed.
bool writeAndClose(std::FILE* file, const std::string& text) {
    int error = 0;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0)
        error = errno != 0 ? errno : EIO;
#ifdef _WIN32
    if (error == 0 && _commit(_fileno(file)) != 0) error = errno;
#else
    if (error == 0 && fsync(fileno(file)) != 0) error = errno;
#endif
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    errno = error;
    return error == 0;
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& text, std::string& error) {
    std::error_code ec;
    fs::path target = fs::path(path);
    // A link is followed: the file it leads to is replaced and the link stays.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec) {
            error = path + ": cannot follow the link: " + ec.message();
            return false;
        }
        target = resolved;
    }
    const fs::file_status old = fs::status(target, ec);
    const bool exists = !ec && fs::exists(old);
    if (exists && fs::is_directory(old)) {
        error = path + ": is a folder, not a file";
        return false;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

    fs::path temporary;
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < kNameAttempts && !file; ++attempt) {
        fs::path name = target.filename();
        name += ".edit-" + randomSuffix();
        temporary = folder / name;
        file = createNew(temporary);
        if (!file && errno != EEXIST) break;
    }
    if (!file) {
        error = path + ": cannot create a temporary file in its folder: " + reasonOf(errno);
        return false;
    }
    auto failed = [&](const std::string& message) {
        fs::remove(temporary, ec);
        error = path + ": " + message;
        return false;
    };
    if (!writeAndClose(file, text)) return failed("cannot write the new text: " + reasonOf(errno));
    if (exists) {
        fs::permissions(temporary, old.permissions(), fs::perm_options::replace, ec);
        if (ec) return failed("cannot give the new text the file's permissions: " + ec.message());
    }
    // Replaces an existing file in one step, on Windows as well: the
    // library's rename moves with MOVEFILE_REPLACE_EXISTING there.
    fs::rename(temporary, target, ec);
    if (ec) return failed("cannot rename the new text into place: " + ec.message());
    return true;
}

}  // namespace orvel
