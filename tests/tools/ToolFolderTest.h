// A fixture for tests that run the built programs (found beside the test
// program) in a private temporary folder, removed at the end, with their
// standard output and error captured.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/tools/SpecialFiles.h"

namespace orvel::testing {

struct ToolRun {
    int exitCode;
    std::string out, err;
};

class ToolFolderTest : public ::testing::Test {
protected:
    std::filesystem::path bin, dir;

    void SetUp() override {
        bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        char name[] = "/tmp/orvel-tool-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Runs bin/program with the arguments (a shell command line's words).
    ToolRun run(const std::string& program, const std::string& args) {
        const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
        const std::string command = (bin / program).string() + " " + args + " >" + out + " 2>" + err;
        const int status = std::system(command.c_str());
        ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return r;
    }
    ToolRun song(const std::string& args) { return run("orvel-song", args); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    static std::string source(const std::string& name) { return std::string(ORVEL_SOURCE_DIR) + "/" + name; }
};

}  // namespace orvel::testing
