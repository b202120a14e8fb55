// The output writer on every kind of path: files replaced through a
// temporary (named or unnamed) and symbolic links followed, streams written
// into, what is refused and with which code, inputs refused however they are
// named, and what a failure or a change under the writer leaves behind.
#include "tools/common/OutputFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/SpecialFiles.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::namesUnder;
using testing::readFile;
using Temporary = OutputFile::Temporary;

constexpr Temporary kTemporaries[] = {Temporary::Unnamed, Temporary::Named};

const char* nameOf(Temporary t) { return t == Temporary::Unnamed ? "unnamed temporary" : "named temporary"; }

class OutputFileTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        char name[] = "/tmp/orvel-output-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    void clear() const {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    }
};

// Resolves, opens, writes and commits `data` at `path`; the error of the
// first step that failed (code 0 when all went through).
OutputError writeThrough(const std::string& path, const std::string& data, Temporary temporary,
                         OutputFile::Kind* kind = nullptr) {
    OutputFile out("test data", temporary);
    OutputError error;
    if (out.resolve(path, error) && out.open(error) && out.write(data.data(), data.size(), error) &&
        out.commit(error))
        error = {};
    if (kind) *kind = out.kind();
    return error;
}

// A file, directly or through symbolic links: the file the links lead to
// gets exactly the data (also when it is not there yet), the links stay
// links with the same contents, and nothing is left beside them.
TEST_F(OutputFileTest, FileOrSymbolicLinkTargetGetsTheData) {
    const std::string data(70000, 'w');  // longer than one write may take at once
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link, contents; made in order
        const char* output;  // the path written to
        bool targetExists;   // sub/t, where the data must end up
    } cases[] = {
        {"existing file", {}, "sub/t", true},
        {"new file", {}, "sub/t", false},
        {"relative link to a file", {{"link", "sub/t"}}, "link", true},
        {"dangling link: the file it names is made", {{"link", "sub/t"}}, "link", false},
        {"absolute link", {{"link", "ABS"}}, "link", true},
        {"link inside the folder", {{"sub/link", "t"}}, "sub/link", true},
        {"chain of links", {{"sub/second", "t"}, {"first", "sub/second"}}, "first", true},
        {"chain of links to a new file", {{"sub/second", "t"}, {"first", "sub/second"}}, "first", false},
        {"link through a parent folder", {{"sub/up", "../sub/t"}}, "sub/up", false},
    };
    for (const Temporary temporary : kTemporaries) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + nameOf(temporary));
            clear();
            fs::create_directory(path("sub"));
            if (c.targetExists) write("sub/t", std::string(100000, 'o'));  // longer than the data
            std::vector<std::string> expected = {"sub", "sub/t"};
            for (const auto& [link, contents] : c.links) {
                fs::create_symlink(contents == "ABS" ? path("sub/t") : contents, path(link));
                expected.push_back(link);
            }
            std::sort(expected.begin(), expected.end());
            OutputFile::Kind kind{};
            const OutputError error = writeThrough(path(c.output), data, temporary, &kind);
            ASSERT_EQ(error.code, 0) << error.message;
            EXPECT_EQ(kind, OutputFile::Kind::ReplacedFile);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("sub/t"))));
            EXPECT_EQ(readFile(path("sub/t")), data);
            for (const auto& [link, contents] : c.links) {
                ASSERT_TRUE(fs::is_symlink(fs::symlink_status(path(link)))) << link;
                EXPECT_EQ(fs::read_symlink(path(link)).string(), contents == "ABS" ? path("sub/t") : contents);
            }
            EXPECT_EQ(namesUnder(dir), expected);
        }
    }
}

// What cannot be an output is refused by resolve(), with the exit code it
// gives and the system's reason where the system gave one, and nothing is
// made or changed.
TEST_F(OutputFileTest, RefusedPathsNameTheirReasonAndChangeNothing) {
    auto makeSocket = [](const fs::path& at) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
        const bool made = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) close(fd);
        return made;
    };
    auto link = [](const fs::path& at, const char* contents) {
        fs::create_symlink(contents, at);
        return true;
    };
    using Folder = const fs::path&;
    const struct {
        const char* name;
        std::function<bool(Folder)> make;  // in the test's folder; false: cannot be made here
        const char* output;
        int code;
        std::string reason;
    } cases[] = {
        {"a folder", [](Folder d) { return fs::create_directory(d / "d"); }, "d", 2, "the output is a directory"},
        {"a link to a folder", [&](Folder d) { return fs::create_directory(d / "d") && link(d / "l", "d"); }, "l",
         2, "the output is a directory"},
        {"a folder's name that is not there", [](Folder) { return true; }, "new/", 2, "names a directory"},
        {"a loop of links", [&](Folder d) { return link(d / "a", "b") && link(d / "b", "a"); }, "a", 1,
         std::strerror(ELOOP)},
        {"a link to itself", [&](Folder d) { return link(d / "a", "a"); }, "a", 1, std::strerror(ELOOP)},
        {"a missing folder", [](Folder) { return true; }, "none/t", 1, std::strerror(ENOENT)},
        {"a link into a missing folder", [&](Folder d) { return link(d / "l", "none/t"); }, "l", 1,
         std::strerror(ENOENT)},
        {"a file taken for a folder", [](Folder d) { return bool(std::ofstream(d / "f") << "x"); }, "f/t", 1,
         std::strerror(ENOTDIR)},
        {"a socket", [&](Folder d) { return makeSocket(d / "s"); }, "s", 2, "the output is a socket"},
        {"a block device node",
         [](Folder d) { return mknod((d / "b").c_str(), S_IFBLK | 0600, makedev(0, 0)) == 0; }, "b", 2,
         "the output is a block device"},
    };
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        if (!c.make(dir)) {
            skipped += std::string(" ") + c.name + ";";
            continue;
        }
        const std::vector<std::string> before = namesUnder(dir);
        for (const Temporary temporary : kTemporaries) {
            OutputFile out("test data", temporary);
            OutputError error;
            EXPECT_FALSE(out.resolve(path(c.output), error));
            EXPECT_EQ(error.code, c.code);
            EXPECT_EQ(error.message.rfind(path(c.output) + ": ", 0), 0u) << error.message;
            EXPECT_NE(error.message.find(c.reason), std::string::npos) << error.message;
        }
        EXPECT_EQ(namesUnder(dir), before);
    }
    OutputFile out("test data");
    OutputError error;
    EXPECT_FALSE(out.resolve("", error));
    EXPECT_EQ(error.code, 2);
    if (!skipped.empty()) GTEST_SKIP() << "cannot be made here (not root?):" << skipped;
}

// A FIFO is written into, not replaced: its reader gets the data.
TEST_F(OutputFileTest, FifoIsWrittenIntoAndStaysAFifo) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // The read end, held before the writer opens, so that its open does
    // not wait; the data stays below what a pipe holds.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    const std::string data = "through the fifo";
    fs::create_symlink("fifo", path("link"));
    for (const char* output : {"fifo", "link"}) {
        SCOPED_TRACE(output);
        OutputFile::Kind kind{};
        const OutputError error = writeThrough(path(output), data, Temporary::Unnamed, &kind);
        EXPECT_EQ(error.code, 0) << error.message;
        EXPECT_EQ(kind, OutputFile::Kind::Stream);
        char buffer[64];
        const ssize_t n = read(reader, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), data);
        struct stat st;
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(namesUnder(dir), (std::vector<std::string>{"fifo", "link"}));
    }
    close(reader);
}

// A character device is written into; a private node of the system's null
// device stays that node.
TEST_F(OutputFileTest, CharacterDeviceIsWrittenIntoAndStaysADevice) {
    const std::string node = testing::deviceLike("/dev/null", dir);
    if (node.empty()) GTEST_SKIP() << "no device node safe to write into like /dev/null";
    struct stat before, after;
    ASSERT_EQ(lstat(node.c_str(), &before), 0);
    OutputFile::Kind kind{};
    const OutputError error = writeThrough(node, "into the device", Temporary::Named, &kind);
    EXPECT_EQ(error.code, 0) << error.message;
    EXPECT_EQ(kind, OutputFile::Kind::Stream);
    ASSERT_EQ(lstat(node.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (fs::path(node).parent_path() == dir) {
        EXPECT_EQ(namesUnder(dir), std::vector<std::string>{"null"});
    }
}

// A terminal, by its name or through a link, is refused with code 2 and a
// hint when it is opened; nothing reaches it.
TEST_F(OutputFileTest, TerminalIsRefusedWithAHint) {
    testing::PseudoTerminal pty;
    if (!pty.open()) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
    fs::create_symlink(pty.terminal, path("tty"));
    for (const std::string& output : {pty.terminal, path("tty")}) {
        SCOPED_TRACE(output);
        OutputFile out("test data");
        OutputError error;
        ASSERT_TRUE(out.resolve(output, error)) << error.message;
        EXPECT_FALSE(out.open(error));
        EXPECT_EQ(error.code, 2);
        EXPECT_EQ(error.message, output + " is a terminal: will not write test data to a terminal; give an "
                                          "output file name");
    }
    EXPECT_TRUE(pty.nothingArrived());
}

// An input is refused as the output however either is named; a copy of it
// is another file.
TEST_F(OutputFileTest, InputIsRefusedAsTheOutputByDeviceAndInode) {
    const struct {
        const char* name;
        const char* input;   // the input's path, as the tool was given it
        const char* output;  // the output's
        bool refused;
    } cases[] = {
        {"the same path", "in", "in", true},
        {"another spelling", "in", "./sub/../in", true},
        {"a hard link", "in", "hard", true},
        {"the output through a symbolic link", "in", "soft", true},
        {"the input through a symbolic link", "soft", "in", true},
        {"a dangling link to where the input is not", "in", "dangling", false},
        {"a copy", "in", "copy", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        write("in", "the input");
        write("copy", "the input");
        fs::create_directory(path("sub"));
        fs::create_hard_link(path("in"), path("hard"));
        fs::create_symlink("in", path("soft"));
        fs::create_symlink("nowhere", path("dangling"));
        OutputFile out("test data");
        OutputError error;
        ASSERT_TRUE(out.resolve(path(c.output), error)) << error.message;
        EXPECT_EQ(out.refuseInput(path(c.input), "the input", error), !c.refused);
        if (c.refused) {
            EXPECT_EQ(error.code, 2);
            EXPECT_EQ(error.message, path(c.input) + ": the input is also the output (" + path(c.output) +
                                         "); give another output file");
        }
        EXPECT_EQ(readFile(path("in")), "the input");
    }
}

// A run that does not commit (a failure, a signal, an exception) leaves
// the old file or nothing, and no temporary. While it is written, a named
// temporary is NAME.partial-XXXXXX beside the file; an unnamed one has no
// name at all where the file system has unnamed files.
TEST_F(OutputFileTest, UncommittedOutputLeavesTheOldFileAndNoTemporary) {
    const int probe = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    const bool unnamedFiles = probe >= 0;
    if (probe >= 0) close(probe);
    for (const Temporary temporary : kTemporaries) {
        for (const bool exists : {true, false}) {
            SCOPED_TRACE(std::string(nameOf(temporary)) + (exists ? ", existing file" : ", new file"));
            clear();
            if (exists) write("out", "old contents");
            {
                OutputFile out("test data", temporary);
                OutputError error;
                ASSERT_TRUE(out.resolve(path("out"), error)) << error.message;
                ASSERT_TRUE(out.open(error)) << error.message;
                ASSERT_TRUE(out.write("new", 3, error)) << error.message;
                const std::vector<std::string> names = namesUnder(dir);
                const size_t expected = (exists ? 1 : 0) + (temporary == Temporary::Named || !unnamedFiles ? 1 : 0);
                ASSERT_EQ(names.size(), expected);
                for (const std::string& n : names) {
                    if (n != "out") {
                        EXPECT_EQ(n.rfind("out.partial-", 0), 0u) << n;
                    }
                }
            }
            EXPECT_EQ(namesUnder(dir), exists ? std::vector<std::string>{"out"} : std::vector<std::string>{});
            if (exists) {
                EXPECT_EQ(readFile(path("out")), "old contents");
            }
        }
    }
    if (!unnamedFiles) GTEST_SKIP() << "this file system has no unnamed files: only named temporaries were seen";
}

// Something other than a file put in the output's place while it was
// written is left alone: the commit fails and removes the temporary.
TEST_F(OutputFileTest, OutputReplacedByAFifoMeanwhileIsLeftAlone) {
    for (const Temporary temporary : kTemporaries) {
        for (const bool exists : {true, false}) {
            SCOPED_TRACE(std::string(nameOf(temporary)) + (exists ? ", existing file" : ", new file"));
            clear();
            if (exists) write("out", "old contents");
            OutputFile out("test data", temporary);
            OutputError error;
            ASSERT_TRUE(out.resolve(path("out"), error)) << error.message;
            ASSERT_TRUE(out.open(error)) << error.message;
            ASSERT_TRUE(out.write("new", 3, error)) << error.message;
            fs::remove(path("out"));
            ASSERT_EQ(mkfifo(path("out").c_str(), 0600), 0);
            EXPECT_FALSE(out.commit(error));
            EXPECT_EQ(error.code, 1);
            EXPECT_EQ(error.message, path("out") + ": the output changed while it was written; it is no longer a file");
            struct stat st;
            ASSERT_EQ(lstat(path("out").c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            EXPECT_EQ(namesUnder(dir), std::vector<std::string>{"out"});
        }
    }
}

// A new file's mode is 0666 less the umask; a replaced file keeps its
// permission bits but not set-user-ID or set-group-ID, and (where this
// process may give them) its owner and group.
TEST_F(OutputFileTest, ModesOfNewAndReplacedFiles) {
    const struct {
        const char* name;
        int oldMode;  // -1: no file there
        mode_t umask;
        mode_t expected;
    } cases[] = {
        {"new, umask 022", -1, 022, 0644},
        {"new, umask 077", -1, 077, 0600},
        {"replaced 0640", 0640, 022, 0640},
        {"replaced read-only", 0444, 022, 0444},
        {"replaced 0600 under umask 0", 0600, 0, 0600},
        {"replaced set-user-ID", 04755, 022, 0755},
        {"replaced set-group-ID", 02750, 022, 0750},
    };
    const mode_t saved = umask(022);
    for (const Temporary temporary : kTemporaries) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + nameOf(temporary));
            clear();
            if (c.oldMode >= 0) {
                write("out", "old");
                ASSERT_EQ(chmod(path("out").c_str(), static_cast<mode_t>(c.oldMode)), 0);
            }
            umask(c.umask);
            const OutputError error = writeThrough(path("out"), "new", temporary);
            umask(022);
            ASSERT_EQ(error.code, 0) << error.message;
            struct stat st;
            ASSERT_EQ(stat(path("out").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.expected);
            EXPECT_EQ(readFile(path("out")), "new");
        }
    }
    umask(saved);
    if (geteuid() != 0) GTEST_SKIP() << "the owner of a replaced file is kept only where this process may set it";
    write("out", "old");
    ASSERT_EQ(chown(path("out").c_str(), 1234, 5678), 0);
    const OutputError error = writeThrough(path("out"), "new", Temporary::Unnamed);
    ASSERT_EQ(error.code, 0) << error.message;
    struct stat st;
    ASSERT_EQ(stat(path("out").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
}

}  // namespace
}  // namespace orvel
