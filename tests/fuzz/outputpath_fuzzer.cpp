// The output writer's path rules: from the input the harness builds a small
// private folder of regular files, symbolic links (relative, absolute,
// through a parent folder, chains, loops, dangling), FIFOs, folders, a
// device node, a socket and an "input" file with its hard and symbolic
// links, picks an output path, and resolves, opens, writes and commits (or
// abandons) some bytes there, with a named or an unnamed temporary. Then:
// an input is never changed and always refused as the output; a FIFO,
// folder, symbolic link, device or socket is never replaced; a committed
// file holds exactly the bytes written, a FIFO gets exactly them; a failure
// or an abandoned write leaves every file as it was and no name more; no
// .partial- file is ever left. The folder is emptied for every input.
//
// Input: byte 0 the run's flags (bit 0 a named temporary, bit 1 abandon
// before the commit, bits 2..3 how the output path is spelt), byte 1 the
// output's name, byte 2 the number of entries (up to 12), then three bytes
// per entry (kind, name, the name a link leads to); the rest is written.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tools/common/OutputFile.h"

namespace {

namespace fs = std::filesystem;

// Stops the run so that libFuzzer saves the input as a crash (as the other
// harnesses do, without their engine).
[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// Names of entries and outputs, relative to the top folder. None holds ".."
// or ".", and no link leads to the top folder itself, so that no path the
// harness makes can lead out of its private folder (a link made with
// "../" sits in a subfolder and leads to a child of that subfolder's parent).
const char* const kNames[] = {"a", "b", "c", "d", "d/a", "d/b", "d/e", "d/e/a", "d/e/b", "in", "e", "e/a"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
constexpr size_t kMaxEntries = 12;
constexpr size_t kMaxData = 4096;  // below what a pipe holds, so that writing into a FIFO never waits

enum Kind {
    kFile, kFolder, kFifo, kRelativeLink, kAbsoluteLink, kParentLink, kDanglingLink, kDevice, kSocket,
    kInput, kInputHardLink, kInputLink, kKindCount
};

struct Entry {
    std::string type;  // "file", "dir", "link", "fifo", "char", "block", "sock"
    ino_t inode = 0;
    std::string contents;  // a file's bytes, a link's contents
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every name under `top` (links not followed) with what it is.
std::map<std::string, Entry> survey(const fs::path& top) {
    std::map<std::string, Entry> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) fail("a name vanished while surveyed", path);
        Entry e;
        e.inode = st.st_ino;
        if (S_ISREG(st.st_mode)) e.type = "file", e.contents = readAll(path);
        else if (S_ISDIR(st.st_mode)) e.type = "dir";
        else if (S_ISLNK(st.st_mode)) e.type = "link", e.contents = fs::read_symlink(it->path()).string();
        else if (S_ISFIFO(st.st_mode)) e.type = "fifo";
        else if (S_ISCHR(st.st_mode)) e.type = "char";
        else if (S_ISBLK(st.st_mode)) e.type = "block";
        else e.type = "sock";
        entries[it->path().lexically_relative(top).string()] = e;
    }
    return entries;
}

struct Folder {
    fs::path root, top;
    Folder() {
        char name[] = "/tmp/orvel-fuzz-output-XXXXXX";
        if (!mkdtemp(name)) fail("cannot make the private folder");
        root = name;
        top = root / "top";
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Folder& folder() {
    static Folder f;
    return f;
}

// Makes one entry where its name is still free (so that no file is ever
// opened to write through a FIFO the harness does not read).
void makeEntry(const fs::path& top, Kind kind, const std::string& name, const std::string& to) {
    const fs::path at = kind == kInput ? top / "in" : top / name;
    struct stat st;
    if (lstat(at.c_str(), &st) == 0) return;
    std::error_code ec;
    switch (kind) {
    case kFile:
        std::ofstream(at, std::ios::binary) << "old " << name;
        break;
    case kFolder:
        fs::create_directory(at, ec);
        break;
    case kFifo:
        mkfifo(at.c_str(), 0600);
        break;
    case kRelativeLink:
        fs::create_symlink(to, at, ec);
        break;
    case kAbsoluteLink:
        fs::create_symlink(top / to, at, ec);
        break;
    case kParentLink:
        if (name.find('/') != std::string::npos) fs::create_symlink("../" + to, at, ec);
        break;
    case kDanglingLink:
        fs::create_symlink("missing/" + to, at, ec);
        break;
    case kDevice: {
        struct stat null;
        if (stat("/dev/null", &null) == 0) mknod(at.c_str(), S_IFCHR | 0600, null.st_rdev);
        break;
    }
    case kSocket: {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd >= 0 && at.string().size() < sizeof address.sun_path) {
            std::strcpy(address.sun_path, at.c_str());
            bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        if (fd >= 0) close(fd);
        break;
    }
    case kInput:
        std::ofstream(top / "in", std::ios::binary) << "the input";
        break;
    case kInputHardLink:
        fs::create_hard_link(top / "in", at, ec);
        break;
    case kInputLink:
        fs::create_symlink(top / "in", at, ec);
        break;
    case kKindCount:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvel;
    if (size < 3) return 0;
    const fs::path& top = folder().top;
    std::error_code ec;
    fs::remove_all(top, ec);
    fs::create_directory(top);

    const uint8_t flags = data[0];
    const std::string outputName = kNames[data[1] % kNameCount];
    const size_t entries = std::min<size_t>(data[2], kMaxEntries);
    size_t at = 3;
    for (size_t i = 0; i < entries && at + 3 <= size; ++i, at += 3)
        makeEntry(top, static_cast<Kind>(data[at] % kKindCount), kNames[data[at + 1] % kNameCount],
                  kNames[data[at + 2] % kNameCount]);
    const std::string bytes(reinterpret_cast<const char*>(data) + at, std::min(size - at, kMaxData));

    // The output path as a user might spell it: plain, through "./", with a
    // trailing slash, or through a parent folder.
    std::string output = (top / outputName).string();
    switch ((flags >> 2) & 3) {
    case 1: output = (top / "." / outputName).string(); break;
    case 2: output += "/"; break;
    case 3: output = (top / "d" / ".." / outputName).string(); break;
    }

    const std::map<std::string, Entry> before = survey(top);
    // Read ends of every FIFO, held open so that opening one to write never
    // waits, and to see what reached it.
    std::map<std::string, int> readers;
    for (const auto& [name, e] : before)
        if (e.type == "fifo") readers[name] = open((top / name).c_str(), O_RDONLY | O_NONBLOCK);
    struct stat target;
    const bool targetThere = stat(output.c_str(), &target) == 0;
    struct stat input;
    const bool inputThere = stat((top / "in").c_str(), &input) == 0;

    bool wrote = false, committed = false;
    OutputFile::Kind kind{};
    {
        OutputFile out("fuzz data", flags & 1 ? OutputFile::Temporary::Named : OutputFile::Temporary::Unnamed);
        OutputError error;
        const bool resolved = out.resolve(output, error);
        kind = out.kind();
        if (resolved) {
            if (targetThere && (S_ISDIR(target.st_mode) || S_ISSOCK(target.st_mode) || S_ISBLK(target.st_mode)))
                fail("a directory, socket or block device was taken as an output", output);
            if (targetThere && S_ISREG(target.st_mode) != (kind == OutputFile::Kind::ReplacedFile))
                fail("a file is not replaced, or something else is", output);
        } else if (error.code != 1 && error.code != 2) {
            fail("a refusal with an exit code other than 1 or 2", error.message);
        } else if (error.message.empty()) {
            fail("a refusal without a message");
        }
        const bool isInput =
            inputThere && targetThere && target.st_dev == input.st_dev && target.st_ino == input.st_ino;
        const bool accepted = resolved && out.refuseInput((top / "in").string(), "the input", error);
        if (resolved && accepted == isInput)
            fail(isInput ? "the input was not refused" : "a file was refused as the input", output);
        wrote = accepted && out.open(error) && out.write(bytes.data(), bytes.size(), error);
        if (wrote && !(flags & 2)) committed = out.commit(error);
    }

    const std::map<std::string, Entry> after = survey(top);
    for (const auto& [name, e] : after)
        if (name.find(".partial-") != std::string::npos) fail("a temporary was left", name);
    std::string changed;  // the one name that may differ: the file the output led to
    for (const auto& [name, old] : before) {
        const auto now = after.find(name);
        if (now == after.end()) fail("a name vanished", name);
        const Entry& e = now->second;
        if (old.type != "file") {
            if (e.type != old.type || e.inode != old.inode || e.contents != old.contents)
                fail("something other than a file was replaced or changed", name);
        } else if (e.type != old.type || e.inode != old.inode || e.contents != old.contents) {
            if (!changed.empty() || !committed) fail("a file changed that was not the output", name);
            changed = name;
        }
    }
    for (const auto& [name, e] : after) {
        if (before.count(name)) continue;
        if (!changed.empty() || !committed) fail("a name was made that is not the output", name);
        changed = name;
    }
    if (!changed.empty()) {
        const Entry& e = after.at(changed);
        if (e.type != "file" || e.contents != bytes)
            fail("the output does not hold exactly the bytes written", changed);
        if (kind != OutputFile::Kind::ReplacedFile) fail("a file was written through a stream", changed);
        if (changed == "in" && inputThere) fail("the input was changed");
        struct stat now;
        if (stat(output.c_str(), &now) != 0 || now.st_ino != after.at(changed).inode)
            fail("the output path does not lead to the file written", output);
    } else if (committed && kind == OutputFile::Kind::ReplacedFile) {
        fail("a committed file is nowhere", output);
    }
    for (const auto& [name, fd] : readers) {
        if (fd < 0) continue;
        std::string got(kMaxData + 1, '\0');
        const ssize_t n = read(fd, got.data(), got.size());
        got.resize(n > 0 ? static_cast<size_t>(n) : 0);
        close(fd);
        // What went into a stream stays there, also when the run then fails.
        const bool intoThis =
            wrote && kind == OutputFile::Kind::Stream && targetThere && target.st_ino == before.at(name).inode;
        if (intoThis ? got != bytes : !got.empty()) fail("a FIFO did not get exactly the bytes written", name);
    }
    return 0;
}
