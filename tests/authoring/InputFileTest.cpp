// Input files as the tools read them: whole files within a size limit (a
// device without end stops at it), the reason for each file that cannot be
// read, and the kind of file told from its first bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/FileKind.h"
#include "authoring/InputFile.h"
#include "song/piece/PieceImage.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// Checks reading input files under a size limit and telling a file's kind from its leading bytes.
// Each read test gets its own temporary folder: SetUp creates it, file() fills it and hands back
// paths, and TearDown deletes the whole tree. The reading test runs one table of cases through
// both overloads of readInputFile, so text and byte results must agree on success, kind and
// reason. The kind test needs no folder, since it passes byte vectors straight to fileKindOf.
class InputFileRead : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        char name[] = "/tmp/orvel-input-test-XXXXXX";
        // mkdtemp overwrites the X's in place, so the name has to be a writable array. A fatal
        // failure here skips the test body, and dir stays empty.
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        // TearDown runs even after a failed SetUp, so an empty dir means there is no folder to
        // remove.
        if (!dir.empty()) fs::remove_all(dir);
    }
    // The temporary stream is closed at the end of its statement, so the bytes are on disk before
    // the path is returned. Writing a std::string keeps embedded NULs, which the case with "ab\0d"
    // needs.
    std::string file(const std::string& name, const std::string& bytes) const {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

TEST_F(InputFileRead, ReadsWithinTheLimitAndSaysWhyNot) {
    fs::create_directory(dir / "folder");
    const std::string sparse = file("sparse", "");
    fs::resize_file(sparse, (size_t{64} << 20) + 1);  // refused by its size, never read
    using Kind = InputError::Kind;
    const struct {
        const char* what;
        std::string path;
        size_t limit;
        Kind kind;
        std::string reason;
        std::string bytes;  // what is read when it succeeds
    } cases[] = {
        {"a file below the limit", file("small", "abc"), 4, Kind::none, "", "abc"},
        {"a file at the limit", file("exact", std::string("ab\0d", 4)), 4, Kind::none, "",
         std::string("ab\0d", 4)},
        {"an empty file", file("empty", ""), 4, Kind::none, "", ""},
        {"a file one byte over", file("over", "abcde"), 4, Kind::tooLarge, "larger than 4 bytes", ""},
        {"a large sparse file", sparse, kMaxSongImageSize, Kind::tooLarge, "larger than 64 MiB", ""},
        {"a device without end", "/dev/zero", size_t{3} << 20, Kind::tooLarge, "larger than 3 MiB",
         ""},
        {"a folder", (dir / "folder").string(), 4, Kind::folder, "is a folder", ""},
        {"a missing file", (dir / "missing").string(), 4, Kind::unreadable,
         "No such file or directory", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both overloads get the same case; the byte result is copied into text below so one set
        // of checks serves both.
        for (bool asText : {false, true}) {
            InputError error;
            std::string text;
            std::vector<uint8_t> bytes;
            const bool read = asText ? readInputFile(c.path, c.limit, text, error)
                                     : readInputFile(c.path, c.limit, bytes, error);
            if (!asText) text.assign(bytes.begin(), bytes.end());
            EXPECT_EQ(read, c.kind == Kind::none);
            EXPECT_EQ(error.kind, c.kind);
            EXPECT_EQ(error.reason, c.reason);
            // This holds for refused reads too: whatever /dev/zero leaves in the output may not
            // exceed the 3 MiB limit.
            EXPECT_LE(text.size(), c.limit);
            if (read) {
                EXPECT_EQ(text, c.bytes);
            }
        }
    }
    InputError error;
    std::string text;
    ASSERT_FALSE(readInputFile("/dev/zero", 1 << 20, text, error));
    EXPECT_EQ(error.message("/dev/zero"), "/dev/zero: cannot read: larger than 1 MiB");
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(FileKindOf, TellsTheKindsApart) {
    const std::vector<uint8_t> piece(kPieceImage, kPieceImage + kPieceImageSize);
    const std::string score = "sounds \"s.toml\"\nchannel 1 { c4:q }\n";
    // The score is 35 bytes long, so the 200 spaces give 235 and make room for the NUL at byte
    // 150.
    std::string withNul = score + std::string(200, ' ');
    withNul[3] = '\0';  // "sou\0nds": its first four bytes make no time division
    std::string nulLater = withNul;
    nulLater[3] = 'n';
    nulLater[150] = '\0';
    // Eight header bytes and then 2992 zeros must give binary, whereas a text with a single NUL
    // still counts as a score.
    std::vector<uint8_t> elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
    elf.resize(3000, 0);
    // The division is read low byte first: B8 8D 06 00 is 429496, the largest accepted, and B9 in
    // the first byte makes it one too many. A cut after 5 bytes still holds the whole division.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        FileKind kind;
    } cases[] = {
        {"the compiled-in song", piece, FileKind::songImage},
        {"an image cut to 5 bytes", {piece.begin(), piece.begin() + 5}, FileKind::songImage},
        {"an image of the largest division", {0xB8, 0x8D, 0x06, 0, 0, 0, 0, 0}, FileKind::songImage},
        {"a division beyond it", {0xB9, 0x8D, 0x06, 0, 0, 0, 0, 0}, FileKind::binary},
        {"a score", bytesOf(score), FileKind::score},
        {"a score with a NUL at byte 3", bytesOf(withNul), FileKind::score},
        {"a score with a NUL at byte 150", bytesOf(nulLater), FileKind::score},
        {"a short text with a NUL", bytesOf(std::string("c4\0 d4", 6)), FileKind::score},
        {"a score after a byte order mark", bytesOf("\xEF\xBB\xBF" + score), FileKind::score},
        {"a byte order mark before a NUL", bytesOf(std::string("\xEF\xBB\xBF\0\0\0", 6)),
         FileKind::score},
        {"an empty file", {}, FileKind::score},
        {"a sound file", bytesOf("[[program]]\nname = \"beep\"\n"), FileKind::score},
        {"a MIDI file", bytesOf(std::string("MThd\0\0\0\6\0\1\0\1\0\x60", 14)), FileKind::midi},
        {"a WAV file", bytesOf(std::string("RIFF\x24\0\0\0WAVEfmt ", 16)), FileKind::wave},
        {"another RIFF file", bytesOf(std::string("RIFF\x24\0\0\0AVI LIST", 16)), FileKind::riff},
        {"a program", elf, FileKind::binary},
        {"zero bytes", std::vector<uint8_t>(100, 0), FileKind::binary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For the empty case the size is 0 and data() may be null, so the size has to decide
        // before any byte is looked at.
        EXPECT_EQ(fileKindOf(c.bytes.data(), c.bytes.size()), c.kind);
    }
}

}  // namespace
}  // namespace orvel
