// Replacing a file through a temporary in its folder: a new file, an old one
// replaced with its permissions kept, a link followed, and the failures that
// leave the old file whole and no temporary behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/ReplaceFile.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// Each test works in a fresh folder of its own, so names() can be compared with the complete
// expected listing: a temporary that replaceFile left behind would show up as an extra name.
class ReplaceFileTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/orvel-replace-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp failed; dir is then still empty and there
        // is nothing to remove.
        if (dir.empty()) return;
        std::error_code ec;
        // A test may have taken write permission from the folder, and without it the entries
        // inside could not be deleted. The error code overloads keep cleanup from throwing.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const fs::path p = dir / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // Directory iteration has no specified order.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ReplaceFileTest, WritesANewFileAndReplacesAnOldOneKeepingItsPermissions) {
    std::string error;
    const std::string fresh = (dir / "new.toml").string();
    ASSERT_TRUE(replaceFile(fresh, "a = 1\n", error)) << error;
    EXPECT_EQ(contents(fresh), "a = 1\n");

    // The old text is longer so that writing over it without truncating would leave its tail after
    // "b = 2".
    const std::string old = write("old.toml", "# the old text, longer than the new one\n");
    // Mode 0640 differs from both the 0600 of mkstemp and the 0644 usual for new files, so neither
    // default passes for the kept permissions.
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    ASSERT_TRUE(replaceFile(old, "b = 2\n", error)) << error;
    EXPECT_EQ(contents(old), "b = 2\n");
    EXPECT_EQ(fs::status(old).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // An empty text is a text too.
    ASSERT_TRUE(replaceFile(old, "", error)) << error;
    EXPECT_EQ(contents(old), "");
    // contents() also gives "" for a file that cannot be opened; this listing shows that old.toml
    // still exists.
    EXPECT_EQ(names(), (std::vector<std::string>{"new.toml", "old.toml"}));
}

TEST_F(ReplaceFileTest, FollowsALinkAndKeepsIt) {
    const std::string target = write("target.toml", "old\n");
    // A relative target is resolved from the link's own folder, not from the working directory.
    fs::create_symlink("target.toml", dir / "link.toml");
    std::string error;
    ASSERT_TRUE(replaceFile((dir / "link.toml").string(), "new\n", error)) << error;
    // symlink_status looks at the link itself, where status would report on its target.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.toml")));
    EXPECT_EQ(contents(target), "new\n");
}

TEST_F(ReplaceFileTest, AFolderThatRefusesNewFilesLeavesTheOldFile) {
    const std::string old = write("old.toml", "old\n");
    // Read and execute still let the test list the folder and open old.toml; only creating or
    // removing entries is refused.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    if (std::ofstream(dir / "probe")) {
        fs::remove(dir / "probe");
        GTEST_SKIP() << "this user writes into a read-only folder (root); the write failure below covers it";
    }
    std::string error;
    EXPECT_FALSE(replaceFile(old, "new\n", error));
    // rfind from position 0 matches only a prefix, leaving the system's reason after it open.
    EXPECT_EQ(error.rfind(old + ": cannot create a temporary file in its folder: ", 0), 0u) << error;
    EXPECT_EQ(contents(old), "old\n");
    EXPECT_EQ(names(), std::vector<std::string>{"old.toml"});
}

TEST_F(ReplaceFileTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    // A file size limit fails the write even for root; the signal it sends
    // is ignored so that the write returns its error instead.
    const std::string old = write("old.toml", "old\n");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit drops, so an unprivileged process can raise it again. The 4096 bytes
    // written below exceed 16.
    small.rlim_cur = 16;
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool replaced = replaceFile(old, std::string(4096, 'x'), error);
    // The limit and the signal handler belong to the whole process, so both are restored before
    // any check can report.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(error.rfind(old + ": cannot write the new text: ", 0), 0u) << error;
    EXPECT_EQ(contents(old), "old\n");
    EXPECT_EQ(names(), std::vector<std::string>{"old.toml"});
}

TEST_F(ReplaceFileTest, RefusesAFolderAndAMissingFolder) {
    fs::create_directory(dir / "sub");
    const std::string missing = (dir / "none" / "x.toml").string();
    const struct {
        std::string path, message;
    } cases[] = {
        {(dir / "sub").string(), (dir / "sub").string() + ": is a folder, not a file"},
        {missing, missing + ": cannot create a temporary file in its folder: No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(replaceFile(c.path, "x\n", error)) << c.path;
        EXPECT_EQ(error, c.message);
    }
    // The missing folder "none" was not created along the way either.
    EXPECT_EQ(names(), std::vector<std::string>{"sub"});
}

}  // namespace
}  // namespace orvel
