#include "authoring/InputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace orvel {

namespace {

constexpr size_t kReadChunk = 65536;

bool failWith(InputError& error, InputError::Kind kind, std::string reason) {
    error.kind = kind;
    error.reason = std::move(reason);
    return false;
}

bool tooLarge(InputError& error, size_t maxBytes) {
    const size_t mebibytes = maxBytes >> 20;
    return failWith(error, InputError::Kind::tooLarge,
                    "larger than " + (mebibytes << 20 == maxBytes
                                          ? std::to_string(mebibytes) + " MiB"
                                          : std::to_string(maxBytes) + " bytes"));
}

bool systemFailure(InputError& error, int code) {
    // A folder opened as a file reads with EISDIR on some systems.
    if (code == EISDIR) return failWith(error, InputError::Kind::folder, "is a folder");
    return failWith(error, InputError::Kind::unreadable,
                    code != 0 ? std::strerror(code) : "the read failed");
}

// Appends `f` to its end into `bytes`, refusing before it keeps a byte past
// `maxBytes`.
template <typename Bytes>
bool readStream(std::FILE* f, size_t maxBytes, Bytes& bytes, InputError& error) {
    char buffer[kReadChunk];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, f);
        if (n == 0) break;
        if (n > maxBytes - bytes.size()) return tooLarge(error, maxBytes);
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (std::ferror(f)) return systemFailure(error, errno);
    return true;
}

template <typename Bytes>
bool readPath(const std::string& path, size_t maxBytes, Bytes& bytes, InputError& error) {
    bytes.clear();
    error = {};
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!ec && fs::is_directory(status))
        return failWith(error, InputError::Kind::folder, "is a folder");
    size_t expected = 0;
    if (!ec && fs::is_regular_file(status)) {
        const uintmax_t size = fs::file_size(path, ec);
        if (!ec && size > maxBytes) return tooLarge(error, maxBytes);
        if (!ec) expected = static_cast<size_t>(size);
    }
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return systemFailure(error, errno);
    bytes.reserve(expected);  // a file that grows meanwhile still stops at the limit
    const bool ok = readStream(f, maxBytes, bytes, error);
    std::fclose(f);
    return ok;
}

}  // namespace

std::string InputError::message(const std::string& name) const {
    return name + ": cannot read: " + reason;
}

bool readInputFile(const std::string& path, size_t maxBytes, std::string& bytes, InputError& error) {
    return readPath(path, maxBytes, bytes, error);
}

bool readInputFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes,
                   InputError& error) {
    return readPath(path, maxBytes, bytes, error);
}

bool readStandardInput(size_t maxBytes, std::vector<uint8_t>& bytes, InputError& error) {
    bytes.clear();
    error = {};
    errno = 0;
#if defined(_WIN32)
    // Standard input starts in text mode there, which would turn CR LF into
    // LF and stop at a Ctrl-Z byte: an image is read as the bytes it is.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return readStream(stdin, maxBytes, bytes, error);
}

}  // namespace orvel
