#include "tools/common/OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace orvel {

namespace {

std::string systemError() { return std::strerror(errno); }

bool fail(OutputError& error, int code, const std::string& message) {
    error.code = code;
    error.message = message;
    return false;
}

// Where a symbolic link at `link` leads: its contents, taken relative to the
// link's folder unless absolute.
std::string linkDestination(const std::string& link, const std::string& contents) {
    if (!contents.empty() && contents[0] == '/') return contents;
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

// NAME.partial-XXXXXX with six random letters or digits.
std::string partialName(const std::string& base) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter = 0;
    unsigned char random[6];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No entropy yet: the process and a counter still differ from run to run.
        const unsigned mix = static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u;
        for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mix >> (4 * i));
    }
    std::string name = base + ".partial-";
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    return name;
}

// Tries names until one is free: a clash with another writer's temporary
// is expected now and then, a run of them means something else is wrong.
constexpr int kNameAttempts = 100;

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "neither a file, a character device nor a FIFO";
}

}  // namespace

OutputFile::OutputFile(std::string contents, Temporary temporary)
    : contents_(std::move(contents)), temporary_(temporary) {}

bool OutputFile::resolveStandardOutput(OutputError& error) {
    kind_ = Kind::StandardOutput;
    name_ = "standard output";
    if (isatty(STDOUT_FILENO))
        return fail(error, 2,
                    "standard output is a terminal: will not write " + contents_ +
                        " to a terminal; redirect it to a file or a program (> FILE, | PROGRAM) or give an "
                        "output file name");
    struct stat st;
    exists_ = fstat(STDOUT_FILENO, &st) == 0;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
}

bool OutputFile::resolve(const std::string& path, OutputError& error) {
    name_ = path;
    if (path.empty()) return fail(error, 2, "the output's name is empty; give a file name");
    // The same bound on links followed as the system's own lookups.
    constexpr int kMaxLinks = 40;
    std::string at = path;
    struct stat st;
    for (int links = 0;; ++links) {
        if (lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) return fail(error, 1, path + ": cannot examine the output: " + systemError());
            exists_ = false;  // not there yet: made at commit()
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists_ = true;
            break;
        }
        if (links == kMaxLinks) return fail(error, 1, path + ": cannot examine the output: " + std::strerror(ELOOP));
        std::string contents;
        if (!readLink(at, contents)) return fail(error, 1, path + ": cannot read the symbolic link: " + systemError());
        at = linkDestination(at, contents);
    }
    if (exists_) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
        mode_ = st.st_mode;
        owner_ = st.st_uid;
        group_ = st.st_gid;
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            kind_ = Kind::Stream;
            target_ = at;
            return true;
        }
        if (!S_ISREG(st.st_mode))
            return fail(error, 2, path + ": the output is " + kindOf(st.st_mode) + "; give a file name");
    }
    kind_ = Kind::ReplacedFile;
    const size_t slash = at.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
    base_ = slash == std::string::npos ? at : at.substr(slash + 1);
    // A name such as "new/" or "gone/.." that is not there: no file can be
    // made under it.
    if (base_.empty() || base_ == "." || base_ == "..")
        return fail(error, 2, path + ": the output names a directory; give a file name");
    // Held open, so that the temporary, its link and the rename all happen
    // in this one folder whatever is renamed around it meanwhile.
    folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return fail(error, 1, path + ": cannot create the output in " + folder + ": " + systemError());
    return true;
}

bool OutputFile::refuse(dev_t device, ino_t inode, const std::string& input, const std::string& role,
                        OutputError& error) const {
    if (exists_ && device == device_ && inode == inode_)
        return fail(error, 2, input + ": " + role + " is also the output (" + name_ + "); give another output file");
    return true;
}

bool OutputFile::refuseInput(const std::string& inputPath, const std::string& role, OutputError& error) const {
    struct stat st;
    if (stat(inputPath.c_str(), &st) != 0) return true;
    return refuse(st.st_dev, st.st_ino, inputPath, role, error);
}

bool OutputFile::refuseStandardInput(const std::string& role, OutputError& error) const {
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0) return true;
    return refuse(st.st_dev, st.st_ino, "standard input", role, error);
}

bool OutputFile::open(OutputError& error) {
    if (kind_ == Kind::StandardOutput) {
        fd_ = STDOUT_FILENO;
        return true;
    }
    if (kind_ == Kind::ReplacedFile) return openTemporary(error);
    // No O_CREAT or O_TRUNC: the path is a device or FIFO, and if it was
    // replaced by something else since resolve(), the check below refuses
    // it before anything is written.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return fail(error, 1, name_ + ": cannot open the output: " + systemError());
    struct stat st;
    if (fstat(fd_, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) || st.st_dev != device_ ||
        st.st_ino != inode_) {
        abandon();
        return fail(error, 1, name_ + ": the output changed while it was opened");
    }
    if (isatty(fd_)) {
        abandon();
        return fail(error, 2, name_ + " is a terminal: will not write " + contents_ +
                                  " to a terminal; give an output file name");
    }
    return true;
}

bool OutputFile::openTemporary(OutputError& error) {
    if (temporary_ == Temporary::Unnamed) {
        // The mode is taken less the umask, as for any new file.
        fd_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        unnamed_ = fd_ >= 0;
        // Refused (no O_TMPFILE in this kernel or file system, or some other
        // reason): a named temporary gives the system's reason if it fails too.
    }
    for (int attempt = 0; fd_ < 0 && attempt < kNameAttempts; ++attempt) {
        const std::string name = partialName(base_);
        fd_ = openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) partial_ = name;
        else if (errno != EEXIST) break;
    }
    if (fd_ < 0) return fail(error, 1, name_ + ": cannot create the output: " + systemError());
    if (exists_) {
        // The replaced file's owner and group where this user may give them
        // (root; otherwise at most a group of the user's), and its
        // permission bits.
        if (fchown(fd_, owner_, group_) != 0 && fchown(fd_, static_cast<uid_t>(-1), group_) != 0) {
            // Left as the folder gives them.
        }
        fchmod(fd_, mode_ & 0777);
    }
    return true;
}

bool OutputFile::write(const void* data, size_t size, OutputError& error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) return fail(error, 1, name_ + ": cannot write the output: " + systemError());
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::writeAt(unsigned long long offset, const void* data, size_t size, OutputError& error) {
    if (!seekable()) return fail(error, 1, name_ + ": cannot write the output out of order: it is not a file");
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0) return fail(error, 1, name_ + ": cannot write the output: " + systemError());
        p += n;
        offset += static_cast<unsigned long long>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::linkUnnamed(const std::string& as) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (linkat(AT_FDCWD, self.c_str(), folder_, as.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    // No /proc: linking the descriptor itself needs a capability that the
    // process may have.
    return linkat(fd_, "", folder_, as.c_str(), AT_EMPTY_PATH) == 0;
}

bool OutputFile::commit(OutputError& error) {
    if (kind_ == Kind::StandardOutput) {
        fd_ = -1;
        return true;
    }
    if (kind_ == Kind::Stream) {
        const int closed = close(fd_);
        fd_ = -1;
        if (closed != 0) return fail(error, 1, name_ + ": cannot write the output: " + systemError());
        return true;
    }
    // Whatever took the file's name meanwhile: a file is replaced, anything
    // else is left alone.
    struct stat st;
    bool there = fstatat(folder_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && !S_ISREG(st.st_mode)) {
        abandon();
        return fail(error, 1, name_ + ": the output changed while it was written; it is no longer a file");
    }
    std::string linked;  // the name the unnamed temporary got
    if (unnamed_) {
        // A name that is free takes the file at once, with no rename; else a
        // .partial- name that is renamed onto it.
        if (!there) {
            if (linkUnnamed(base_)) linked = base_;
            else if (errno != EEXIST) {
                const std::string reason = systemError();
                abandon();
                return fail(error, 1, name_ + ": cannot put the output in place: " + reason);
            }
        }
        for (int attempt = 0; linked.empty() && attempt < kNameAttempts; ++attempt) {
            const std::string name = partialName(base_);
            if (linkUnnamed(name)) linked = partial_ = name;
            else if (errno != EEXIST) break;
        }
        if (linked.empty()) {
            const std::string reason = systemError();
            abandon();
            return fail(error, 1, name_ + ": cannot put the output in place: " + reason);
        }
    }
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) {
        const std::string reason = systemError();
        if (linked == base_) unlinkat(folder_, base_.c_str(), 0);  // a new file that did not complete
        abandon();
        return fail(error, 1, name_ + ": cannot write the output: " + reason);
    }
    if (linked == base_) return true;
    if (renameat(folder_, partial_.c_str(), folder_, base_.c_str()) != 0) {
        const std::string reason = systemError();
        abandon();
        return fail(error, 1, name_ + ": cannot rename the output into place: " + reason);
    }
    partial_.clear();
    return true;
}

void OutputFile::abandon() {
    if (fd_ >= 0 && kind_ != Kind::StandardOutput) close(fd_);
    fd_ = -1;
    if (!partial_.empty()) unlinkat(folder_, partial_.c_str(), 0);
    partial_.clear();
}

OutputFile::~OutputFile() {
    abandon();
    if (folder_ >= 0) close(folder_);
}

}  // namespace orvel
