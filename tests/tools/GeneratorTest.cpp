// The checked-in song images are the outputs of the generators in the tree:
// each generator, built next to this test's executable, is run into a
// temporary folder and what it writes must have the bytes of the file in
// the source tree.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orvel {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Empty when the two files have the same bytes; otherwise where they part.
std::string firstDifference(const fs::path& made, const fs::path& checkedIn) {
    if (!fs::exists(checkedIn)) return checkedIn.string() + " is not in the tree";
    const std::string a = readBytes(made), b = readBytes(checkedIn);
    if (a == b) return {};
    const size_t n = std::min(a.size(), b.size());
    const size_t at = std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin();
    std::ostringstream s;
    s << checkedIn.string() << " differs from the generator's output at byte " << at;
    if (at < n) {
        s << " (generated 0x" << std::hex << (a[at] & 0xFF) << ", checked in 0x" << (b[at] & 0xFF)
          << ")" << std::dec;
    }
    s << "; generated " << a.size() << " bytes, checked in " << b.size();
    return s.str();
}

struct Generator {
    const char* program;
    const char* outputFile;  // the argument is this file in the output folder; empty: the folder
    const char* treeFolder;  // where the checked-in outputs lie in the source tree
    const char* regenerate;  // the command that rewrites them, run from the checkout
};

class GeneratorOutput : public ::testing::TestWithParam<Generator> {
protected:
    fs::path dir;
    void SetUp() override {
        char name[] = "/tmp/orvel-generator-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
};

TEST_P(GeneratorOutput, MatchesTheCheckedInFiles) {
    const Generator& g = GetParam();
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / g.program;
    ASSERT_TRUE(fs::exists(program)) << program << " is not built next to the test";
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const std::string target = *g.outputFile ? (out / g.outputFile).string() : out.string();
    const std::string log = (dir / "log").string();
    const std::string command = program.string() + " " + target + " >" + log + " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ":\n" << readBytes(log);

    const fs::path tree = fs::path(ORVEL_SOURCE_DIR) / g.treeFolder;
    std::set<std::string> made;
    for (const auto& e : fs::directory_iterator(out)) made.insert(e.path().filename().string());
    ASSERT_FALSE(made.empty()) << command << " wrote nothing";
    for (const std::string& name : made) {
        const std::string difference = firstDifference(out / name, tree / name);
        if (!difference.empty()) {
            ADD_FAILURE() << difference << "; regenerate it with: " << g.regenerate;
        }
    }
    // A generator that writes a whole folder of songs must still write each one in it.
    if (!*g.outputFile) {
        for (const auto& e : fs::directory_iterator(tree)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(made.count(name)) << e.path().string() << " is no longer written by " << g.program;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, GeneratorOutput,
    ::testing::Values(
        Generator{"orvel-make-demo-songs", "", "songs", "build/bin/orvel-make-demo-songs songs"},
        Generator{"orvel-make-provisional-song", "piece.bin", "song/piece",
                  "build/bin/orvel-make-provisional-song song/piece/piece.bin"}),
    [](const auto& info) {
        std::string name = info.param.program;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

}  // namespace
}  // namespace orvel
