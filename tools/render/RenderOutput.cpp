/*
 * Writes a render so that a regular output file appears under its name only when complete.
 * resolve() follows links and picks the kind, open() makes a stdio stream for it (standard output,
 * the device or FIFO, or a temporary beside the target), write() fills that stream, and commit()
 * finishes it and renames the temporary. The calls must come in that order, with isFile() possible
 * once resolve() has succeeded. Failing steps fill an OutputError and return false; the destructor
 * then tidies up.
 */
#include "tools/render/RenderOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace orvel {

namespace {

std::string systemError() { return std::strerror(errno); }

bool fail(OutputError& error, int code, const std::string& message) {
    error.code = code;
    error.message = message;
    return false;
}

const char* const kNoTerminal = "will not write a WAV file to a terminal; ";

// Where a symbolic link at `link` leads: its contents, taken relative to the
// link's folder unless absolute.
std::string linkDestination(const std::string& link, const std::string& contents) {
    if (!contents.empty() && contents[0] == '/') return contents;
    // A link out/latest.wav that holds take1.wav leads to out/take1.wav; a link named without a
    // folder gives its contents as they are.
    const size_t slash = link.rfind('/');
    return slash == std::string::npos ? contents : link.substr(0, slash + 1) + contents;
}

bool readLink(const std::string& path, std::string& contents) {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) < buffer.size()) {
            contents.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        buffer.resize(2 * buffer.size());  // possibly cut short: try again with more room
    }
}

}  // namespace

bool RenderOutput::resolve(const std::string& path, OutputError& error) {
    if (path == "-") {
        kind_ = Kind::StandardOutput;
        name_ = "standard output";
        if (isatty(STDOUT_FILENO))
            return fail(error, 2,
                        std::string("standard output is a terminal: ") + kNoTerminal +
                            "redirect it to a file or a program (> FILE, | PROGRAM) or give an output file name");
        return true;
    }
    name_ = path;
    // The same bound on links followed as the system's own lookups.
    constexpr int kMaxLinks = 40;
    std::string at = path;
    for (int links = 0;; ++links) {
        struct stat st;
        // lstat shows the link itself where stat would follow it. The final path is needed, since
        // a rename onto the link would replace the link and not its target.
        if (lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) return fail(error, 1, path + ": cannot examine the output: " + systemError());
            kind_ = Kind::ReplacedFile;  // not there yet: created by the rename
            target_ = at;
            return true;
        }
        if (S_ISLNK(st.st_mode)) {
            if (links == kMaxLinks)
                return fail(error, 1, path + ": cannot examine the output: " + std::strerror(ELOOP));
            std::string contents;
            if (!readLink(at, contents))
                return fail(error, 1, path + ": cannot read the symbolic link: " + systemError());
            at = linkDestination(at, contents);
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            kind_ = Kind::ReplacedFile;
            target_ = at;
            return true;
        }
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            kind_ = Kind::Stream;
            target_ = at;
            return true;
        }
        if (S_ISDIR(st.st_mode)) return fail(error, 1, path + ": the output is a directory");
        return fail(error, 1, path + ": the output is neither a file, a character device nor a FIFO");
    }
}

bool RenderOutput::isFile(dev_t device, ino_t inode) const {
    struct stat st;
    // For standard output this recognises a file the shell redirected to. A target not there yet
    // makes stat fail, so the answer is false.
    const int got = kind_ == Kind::StandardOutput ? fstat(STDOUT_FILENO, &st) : stat(target_.c_str(), &st);
    return got == 0 && st.st_dev == device && st.st_ino == inode;
}

bool RenderOutput::open(OutputError& error) {
    if (kind_ == Kind::StandardOutput) {
        file_ = stdout;
        return true;
    }
    if (kind_ == Kind::Stream) {
        // No O_CREAT or O_TRUNC: the path is a device or FIFO, and if it was
        // replaced by something else since resolve(), the check below refuses
        // it before anything is written.
        const int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return fail(error, 1, name_ + ": cannot open the output: " + systemError());
        struct stat st;
        if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
            close(fd);
            return fail(error, 1, name_ + ": the output changed while it was opened");
        }
        // A terminal is a character device, so resolve() lets it through and it is only told apart
        // here, once open.
        if (isatty(fd)) {
            close(fd);
            return fail(error, 2, name_ + " is a terminal: " + kNoTerminal + "give an output file name");
        }
        file_ = fdopen(fd, "wb");
        if (!file_) {
            // close() may change errno, so fdopen's error is kept for the message.
            const int saved = errno;
            close(fd);
            errno = saved;
            return fail(error, 1, name_ + ": cannot open the output: " + systemError());
        }
        return true;
    }
    std::vector<char> name(target_.begin(), target_.end());
    const char suffix[] = ".partial-XXXXXX";
    // mkstemp rewrites the X's in place, hence the writable buffer; sizeof counts the terminating
    // null it needs. Staying in the target's folder keeps the later rename within one file system.
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = mkstemp(name.data());
    if (fd < 0) return fail(error, 1, name_ + ": cannot create the output: " + systemError());
    temporary_ = name.data();
    // umask can be read only by setting it, so it is set to 0 and put back. A mask of 022 gives
    // mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);  // as an ordinary new file, not mkstemp's 0600
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return fail(error, 1, name_ + ": cannot open the output: " + systemError());
    }
    return true;
}

bool RenderOutput::commit(OutputError& error) {
    if (kind_ == Kind::StandardOutput) {
        if (std::fflush(stdout) != 0)
            return fail(error, 1, "standard output: cannot write the output: " + systemError());
        return true;
    }
    // fclose writes out what is still buffered, so a full disk may show only here, and the rename
    // waits for its success. The stream is gone even when it fails, so file_ is cleared to keep
    // the destructor from closing it twice.
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) return fail(error, 1, name_ + ": cannot write the output: " + systemError());
    if (kind_ == Kind::ReplacedFile && std::rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail(error, 1, name_ + ": cannot rename the output into place: " + systemError());
    committed_ = true;
    return true;
}

RenderOutput::~RenderOutput() {
    if (file_ && file_ != stdout) std::fclose(file_);
    // A failed rename leaves committed_ false, so the temporary goes then too.
    if (!temporary_.empty() && !committed_) std::remove(temporary_.c_str());
}

}  // namespace orvel
