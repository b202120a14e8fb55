// The output writer's rules with the Win32 calls (run under Wine here), on
// files in a folder of its own given as the first argument: a file
// replaced and one created, an uncommitted output that leaves the old file
// and nothing beside it, an input refused through a hard link, and the
// outputs refused (a folder, a name ending in a separator, the console) or written
// straight into (the NUL device). Prints each failure; exits 1 if any.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/OutputFile.h"

namespace {

namespace fs = std::filesystem;
using orvel::OutputError;
using orvel::OutputFile;

// Counts every check that fails across the cases; main turns it into the exit code.
int failures = 0;

// A failed check is counted and the case goes on, so one run reports all the failures rather than
// stopping at the first.
void check(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what.c_str());
        ++failures;
    }
}

// Binary mode keeps CR LF and Ctrl-Z as they are on disk. A file that cannot be opened reads as an
// empty string, which fails any comparison with non-empty contents.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& contents) {
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the caller hands its path on.
    std::ofstream(path, std::ios::binary) << contents;
}

// The names in `folder`, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator promises no order; the callers compare the whole listing with a fixed
    // string.
    std::sort(names.begin(), names.end());
    return names;
}

// Joins with single spaces, so {"fresh.bin", "out.bin"} gives "fresh.bin out.bin". One comparison
// then catches a missing name as well as an extra one.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : " ") + n;
    return text;
}

// Resolves, opens and writes `contents` into `path`, committing if asked.
bool writeThrough(const std::string& path, const std::string& contents, bool commit, OutputError& error) {
    OutputFile out("a test file");
    // The chain stops at the first step that fails, leaving its reason in `error`. Without
    // `commit` the result is true once the bytes are written, and `out` is destroyed on return, so
    // callers inspect the folder after its destructor has run.
    return out.resolve(path, error) && out.open(error) && out.write(contents.data(), contents.size(), error) &&
           (!commit || out.commit(error));
}

// A fresh empty folder for one case.
fs::path caseFolder(const fs::path& root, const char* name) {
    const fs::path folder = root / name;
    // Deletes whatever an earlier run left under this name, since a stale file would upset the
    // listings checked later. Nothing worth keeping may live in these subfolders of the root.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void replacesAndCreates(const fs::path& root) {
    const fs::path folder = caseFolder(root, "replace");
    const fs::path file = folder / "out.bin";
    // 33 bytes against the 10 written below: overwriting in place without truncating would leave a
    // tail of the old text.
    writeFile(file, "old contents, longer than the new");
    OutputError error;
    // Bytes the C runtime's text mode would change (LF, CR LF, Ctrl-Z).
    const std::string bytes("new\n\r\n\x1a" "end", 10);
    check(writeThrough(file.string(), bytes, true, error), "replacing a file: " + error.message);
    check(readFile(file) == bytes, "a replaced file holds exactly the bytes written");
    const fs::path fresh = folder / "fresh.bin";
    check(writeThrough(fresh.string(), "made", true, error), "creating a file: " + error.message);
    check(readFile(fresh) == "made", "a created file holds the bytes written");
    // A temporary left behind by either write would show up here as a third name.
    check(joined(namesIn(folder)) == "fresh.bin out.bin",
          "nothing is left beside the outputs: " + joined(namesIn(folder)));
}

void uncommittedLeavesTheOldFile(const fs::path& root) {
    const fs::path folder = caseFolder(root, "uncommitted");
    const fs::path file = folder / "out.bin";
    writeFile(file, "old");
    OutputError error;
    check(writeThrough(file.string(), "new and never committed", false, error), "writing: " + error.message);
    check(readFile(file) == "old", "an uncommitted output leaves the old file");
    check(joined(namesIn(folder)) == "out.bin", "an uncommitted output leaves nothing beside the file: " +
                                                    joined(namesIn(folder)));
    // The same with no old file to keep: the name itself must not appear.
    check(writeThrough((folder / "never.bin").string(), "x", false, error), "writing: " + error.message);
    check(!fs::exists(folder / "never.bin"), "an uncommitted new file is not made");
}

void refusesInputsByIdentity(const fs::path& root) {
    const fs::path folder = caseFolder(root, "inputs");
    const fs::path file = folder / "song.bin", other = folder / "other.bin", link = folder / "link.bin";
    writeFile(file, "song");
    writeFile(other, "other");
    // The link is a second name for the same file, so comparing paths would miss it; only the
    // file's identity gives it away.
    check(CreateHardLinkW(link.wstring().c_str(), file.wstring().c_str(), nullptr) != 0, "making a hard link");
    OutputFile out("a test file");
    OutputError error;
    // Resolved but never opened: the refusal has to work before any output is written.
    check(out.resolve(file.string(), error), "resolving: " + error.message);
    struct Case {
        fs::path input;
        bool refused;
    };
    // The third spelling reaches song.bin through a "." component. The last input does not exist,
    // so it cannot be the output and is accepted.
    for (const Case& c : {Case{file, true}, Case{link, true}, Case{folder / "." / "song.bin", true},
                          Case{other, false}, Case{folder / "missing.bin", false}}) {
        OutputError refusal;
        const bool accepted = out.refuseInput(c.input.string(), "the song", refusal);
        // Holds when exactly one of the two is true: for the link, accepted is false and refused
        // is true.
        check(accepted != c.refused, c.input.string() + (c.refused ? " is refused" : " is not refused"));
        if (c.refused)
            check(refusal.code == 2 && refusal.message.find("the song is also the output") != std::string::npos,
                  "the refusal says so with code 2: " + refusal.message);
    }
    check(readFile(file) == "song", "a refused output is left as it was");
}

void refusesOrStreams(const fs::path& root) {
    const fs::path folder = caseFolder(root, "kinds");
    fs::create_directories(folder / "sub");
    struct Case {
        std::string path;
        int code;            // 0: resolved
        const char* reason;  // in the message
    };
    // Code 2 goes with a name that cannot serve as an output, code 1 with a folder that is not
    // there. Nothing called "new" exists, so the trailing backslash alone must mark it as a
    // directory. The last case expects a console name to be recognised in lower case and behind a
    // folder.
    const Case cases[] = {
        {(folder / "sub").string(), 2, "is a directory"},
        {(folder / "new").string() + "\\", 2, "names a directory"},
        {(folder / "missing" / "out.bin").string(), 1, "cannot create the output in"},
        {"", 2, "empty"},
        {"NUL", 0, ""},
        {"CON", 2, "is a terminal"},
        {(folder / "conout$").string(), 2, "is a terminal"},
    };
    for (const Case& c : cases) {
        OutputFile out("a test file");
        OutputError error;
        const bool resolved = out.resolve(c.path, error);
        // The code is compared only after a refusal; for NUL, resolving is enough.
        check(resolved == (c.code == 0) && (resolved || error.code == c.code),
              "'" + c.path + "': code " + std::to_string(error.code) + ", expected " + std::to_string(c.code));
        if (!resolved) check(error.message.find(c.reason) != std::string::npos, "message: " + error.message);
    }
    OutputError error;
    OutputFile device("a test file");
    check(device.resolve("NUL", error) && device.kind() == OutputFile::Kind::Stream, "NUL is written straight into");
    check(device.open(error) && device.write("x", 1, error) && device.commit(error), "writing NUL: " + error.message);
    // "sub" was made by this case itself; "new", "missing" or any other name would come from a
    // refused output.
    check(joined(namesIn(folder)) == "sub", "no file is made for a refused output: " + joined(namesIn(folder)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: orvel_windows_output_check FOLDER\n");
        return 2;
    }
    const fs::path root(argv[1]);
    fs::create_directories(root);
    replacesAndCreates(root);
    uncommittedLeavesTheOldFile(root);
    refusesInputsByIdentity(root);
    refusesOrStreams(root);
    std::printf("%s\n", failures ? "output rules: failed" : "output rules: all cases hold");
    // Reduced to 0 or 1, so that a count cannot be mistaken for the usage error's 2.
    return failures ? 1 : 0;
}
