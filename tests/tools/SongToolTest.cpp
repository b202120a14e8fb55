// orvel-song run as a user runs it: the tree's song sources compile into the
// images they replaced, every image decompiles into sources that compile
// back to the same bytes, MIDI files go in and out, and mistakes in a source
// are reported with their place and leave no output behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"
#include "song/piece/PieceImage.h"
#include "tests/support/Fixtures.h"
#include "tests/tools/ToolFolderTest.h"
#include "tests/support/Golden.h"
#include "tests/tools/SpecialFiles.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

using testing::readFile;
using testing::ToolRun;
using testing::writeFile;

// 64-bit FNV-1a: a fingerprint of an image that no longer lies in the tree.
uint64_t fingerprint(const std::string& bytes) {
    // Each byte is XORed in before the multiplication, the order that makes it the 1a variant; the
    // product wraps modulo 2^64. The cast matters where char is signed: a byte of 0x80 or more
    // would otherwise flip the upper bits too. Empty input gives the start value.
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    return h;
}

// Where two byte strings first differ, for a failure message.
std::string firstDifference(const std::string& a, const std::string& b) {
    if (a == b) return "identical";
    // Only the common length is compared, so the shorter string is never read past its end. If one
    // is the beginning of the other, the position is the shorter length: "abc" and "abcd" differ
    // at byte 3 of 3 and 4.
    const size_t n = std::min(a.size(), b.size());
    const size_t at = static_cast<size_t>(std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin());
    return "first difference at byte " + std::to_string(at) + " of " + std::to_string(a.size()) +
           " and " + std::to_string(b.size());
}

class SongTool : public testing::ToolFolderTest {
protected:
    // decompile then compile; the image that comes back.
    std::string roundTrip(const std::string& image, const std::string& name) {
        const ToolRun d = song("decompile " + image + " -o " + path(name));
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns a string. After a failure the function goes on, and
        // the comparison by its caller fails too.
        EXPECT_EQ(d.exitCode, 0) << d.err;
        const ToolRun c = song("compile " + path(name) + "/song.score -o " + path(name + ".bin"));
        EXPECT_EQ(c.exitCode, 0) << c.err;
        return readFile(path(name + ".bin"));
    }
};

TEST_F(SongTool, DemonstrationSourceCompilesToTheImageItReplaced) {
    // The speech demonstration was a generated, checked-in image of 455 bytes;
    // its text source must keep giving exactly those bytes.
    const ToolRun r = song("compile " + source("songs/speech-demo.score") + " -o " + path("demo.bin"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string image = readFile(path("demo.bin"));
    // The size is checked apart from the fingerprint because it tells more on failure: a changed
    // hash alone does not say whether bytes were added or altered.
    EXPECT_EQ(image.size(), 455u);
    EXPECT_EQ(fingerprint(image), 0x2f8ed147a070e5cdull);
    // The build compiled the same source into build/songs.
    EXPECT_EQ(readFile(ORVEL_DEMO_SONG), image);
}

TEST_F(SongTool, DecompiledImagesCompileBackToTheSameBytes) {
    // The piece is linked into the test as an array and copied with its size, since an image may
    // hold NUL bytes.
    std::vector<std::pair<std::string, std::string>> images = {
        {"piece", std::string(reinterpret_cast<const char*>(kPieceImage), kPieceImageSize)},
        {"demo", readFile(ORVEL_DEMO_SONG)},
    };
    // The golden songs are optional. An empty folder name means they are not there, which is a
    // failure only where they are required. ADD_FAILURE does not return, so the piece and the
    // demonstration are still tried.
    const std::string golden = testing::goldenDirectory();
    if (!golden.empty()) {
        // The loop variable hides the fixture's song() inside this loop; the command cannot be run
        // by that name here.
        for (const auto& song : testing::goldenSongs())
            images.emplace_back(song.name, readFile(golden + "/" + song.name + ".bin"));
    } else if (testing::goldenFilesRequired()) {
        ADD_FAILURE() << testing::missingGoldenMessage();
    }
    for (const auto& [name, image] : images) {
        // An image without bytes ends the test here, with the name of the song that gave nothing.
        ASSERT_FALSE(image.empty()) << name;
        // The input is called `name`.in to stay clear of the folder `name` and the file `name`.bin
        // that roundTrip makes.
        writeFile(path(name + ".in"), image);
        // Comparing the text of firstDifference, not the images, makes a failure report one offset
        // and two sizes instead of two binary dumps.
        EXPECT_EQ(firstDifference(roundTrip(path(name + ".in"), name), image), "identical") << name;
    }
}

TEST_F(SongTool, DecompileKeepsExistingSourcesUnlessForced) {
    const std::string demo = ORVEL_DEMO_SONG;
    ASSERT_EQ(song("decompile " + demo + " -o " + path("out")).exitCode, 0);
    // The marker text stands for a user's own changes: it must survive the plain command and be
    // gone after the forced one. Both checks are needed, since a --force that wrote nothing would
    // also exit with 0.
    writeFile(path("out/song.score"), "edited");
    const ToolRun again = song("decompile " + demo + " -o " + path("out"));
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(path("out/song.score")), "edited");
    EXPECT_EQ(song("decompile --force " + demo + " -o " + path("out")).exitCode, 0);
    EXPECT_NE(readFile(path("out/song.score")), "edited");
}

// A sound file and a score small enough to break one line at a time.
constexpr const char* kSounds =
    "[[program]]\n"
    "name = \"beep\"\n"
    "oscMode1 = \"pulse\"\n"
    "oscVolume1 = 100\n";
// Names s.toml, so a test has to write kSounds under that name beside the score. The 96 ticks
// matter as well: where the exported MIDI file is imported again with --division 96, the same
// image is expected.
constexpr const char* kScore =
    "sounds \"s.toml\"\n"
    "division 96\n"
    "tempo 120 4/4\n"
    "channel 1 { program beep  c4:q e4 g4 }\n";

TEST_F(SongTool, MistakesNameTheirPlaceAndWriteNothing) {
    const struct {
        const char* what;
        std::string sounds, score;
        std::string expected;  // the start of the first error line
    } cases[] = {
        {"misspelt parameter", std::string(kSounds) + "oscVolum1 = 3\n", kScore, "s.toml:5:1: "},
        {"parameter out of range", std::string(kSounds) + "pan = 129\n", kScore, "s.toml:5:"},
        {"program not defined", kSounds,
         "sounds \"s.toml\"\nchannel 1 { program bop c4:q }\n", "song.score:2:21: "},
        {"unknown word in the score", kSounds, "sounds \"s.toml\"\nchannel 1 { nte c4:q }\n",
         "song.score:2:13: "},
        {"missing sound file", kSounds, "sounds \"none.toml\"\nchannel 1 { c4:q }\n", ""},
        {"repeats past the events a score makes", kSounds,
         "sounds \"s.toml\"\npattern riff { c4:e e4 g4 c5 }\n"
         "channel 1 { program beep  play riff x1000000 }\n",
         "song.score:3:27: the score makes more than 524288 events; the limit is reached in this "
         "play of 'riff'\n"},
    };
    for (const auto& c : cases) {
        writeFile(path("s.toml"), c.sounds);
        writeFile(path("song.score"), c.score);
        const ToolRun r = song("compile " + path("song.score") + " -o " + path("out.bin"));
        EXPECT_EQ(r.exitCode, 2) << c.what;
        // The message must start with the full path of the file at fault, in the test's folder.
        // The missing sound file expects an empty rest, so for it only the folder is checked.
        EXPECT_EQ(r.err.rfind(dir.string() + "/" + c.expected, 0), 0u) << c.what << ":\n" << r.err;
        // out.bin is not removed between the cases, because none of them may create it. The
        // compile that does create it has to stay after the loop.
        EXPECT_FALSE(fs::exists(path("out.bin"))) << c.what;
    }
    // The same sources without the mistake compile.
    writeFile(path("s.toml"), kSounds);
    writeFile(path("song.score"), kScore);
    const ToolRun good = song("compile " + path("song.score") + " -o " + path("out.bin"));
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_TRUE(fs::exists(path("out.bin")));
}

TEST_F(SongTool, RendererPlaysAScoreAsItsImage) {
    writeFile(path("s.toml"), kSounds);
    writeFile(path("song.score"), kScore);
    ASSERT_EQ(song("compile " + path("song.score") + " -o " + path("song.bin")).exitCode, 0);
    // The spaces at both ends are needed: the song's path goes before this text and the output
    // file after it.
    const std::string args = " --samples 20000 --format float ";
    const ToolRun a = run("orvel-render", "--song " + path("song.score") + args + path("a.wav"));
    const ToolRun b = run("orvel-render", "--song " + path("song.bin") + args + path("b.wav"));
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    // Whole files are compared, header and samples, so the score has to reach the renderer as the
    // very image that the compile command writes.
    EXPECT_EQ(readFile(path("a.wav")), readFile(path("b.wav")));
    // A mistake in the score stops the render with the compiler's message.
    writeFile(path("song.score"), "sounds \"s.toml\"\nchannel 1 { program bop c4:q }\n");
    const ToolRun bad = run("orvel-render", "--song " + path("song.score") + args + path("c.wav"));
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err.rfind(path("song.score") + ":2:", 0), 0u) << bad.err;
    EXPECT_FALSE(fs::exists(path("c.wav")));
}

// A MIDI file does not carry the sounds, so the import is given the sound file again. No
// --division is given, so the demonstration's 1000 ticks a quarter note have to come back out of
// the MIDI file for the images to be the same.
TEST_F(SongTool, ExportedMidiImportsToTheSameImage) {
    const std::string demo = ORVEL_DEMO_SONG;
    const ToolRun e = song("export-midi " + demo + " --sounds " + source("songs/speech-demo.toml") +
                           " -o " + path("demo.mid"));
    ASSERT_EQ(e.exitCode, 0) << e.err;
    // MThd is the name of the header chunk with which a Standard MIDI File begins.
    EXPECT_EQ(readFile(path("demo.mid")).substr(0, 4), "MThd");
    const ToolRun i = song("import-midi " + path("demo.mid") + " --sounds " +
                           source("songs/speech-demo.toml") + " -o " + path("back.bin"));
    ASSERT_EQ(i.exitCode, 0) << i.err;
    EXPECT_EQ(firstDifference(readFile(path("back.bin")), readFile(demo)), "identical");
}

TEST_F(SongTool, MidiFilesFromOtherProgramsImportAndRender) {
    const std::string midi = std::string(ORVEL_SOURCE_DIR) + "/../shared/midi";
    // One of the two files stands for the folder: if it is there, the other is expected as well.
    // Without it the test is skipped, or fails where the golden files are required.
    if (!fs::exists(midi + "/bach_format0.mid")) {
        if (testing::goldenFilesRequired()) FAIL() << "outside MIDI files not found at " << midi;
        GTEST_SKIP() << "outside MIDI files not found at " << midi;
    }
    writeFile(path("s.toml"), kSounds);
    for (const char* file : {"bach_format0.mid", "pitchBendTest.mid"}) {
        // The division is given so that the result does not depend on each file's own; the info
        // command below must then report 96 ticks.
        const ToolRun i = song("import-midi " + midi + "/" + file + " --sounds " + path("s.toml") +
                               " --division 96 -o " + path("m.bin"));
        ASSERT_EQ(i.exitCode, 0) << file << ": " << i.err;
        const ToolRun info = song("info " + path("m.bin"));
        ASSERT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(info.out.find("time division  96 ticks"), std::string::npos) << info.out;
        // Two seconds are enough here: what counts is that the renderer accepts the imported
        // image, not how it sounds.
        const ToolRun r = run("orvel-render", "--song " + path("m.bin") + " --seconds 2 " + path("m.wav"));
        EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
    }
}

// Every file in `folder` with its contents (a folder, link or special file
// by its kind alone), to see that a command changed nothing.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Keys are bare file names, which are unique within one folder. Subfolders are not entered, so
    // a caller that cares about their contents takes a snapshot of each.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        // symlink_status looks at the entry itself. With status() a link would be taken for the
        // file it points to, and a link replaced by an equal copy of that file would go unnoticed.
        const fs::file_status st = fs::symlink_status(e.path());
        // Only regular files are read; reading a FIFO here would wait for a writer.
        files[e.path().filename()] = fs::is_symlink(st)        ? "-> " + fs::read_symlink(e.path()).string()
                                     : fs::is_regular_file(st) ? readFile(e.path())
                                                               : "kind " + std::to_string(static_cast<int>(st.type()));
    }
    return files;
}

// No command writes over one of its inputs, however the output names it:
// each is refused with 2 before anything is written, naming the input and
// the output.
TEST_F(SongTool, InputsAreRefusedAsOutputs) {
    writeFile(path("s.toml"), kSounds);
    writeFile(path("song.score"), kScore);
    ASSERT_EQ(song("compile " + path("song.score") + " -o " + path("song.bin")).exitCode, 0);
    ASSERT_EQ(song("export-midi " + path("song.bin") + " -o " + path("song.mid")).exitCode, 0);
    fs::create_directory(path("out"));
    fs::create_hard_link(path("song.bin"), path("out/song.score"));  // decompile's score output
    fs::create_directory(path("out2"));
    fs::create_symlink("../song.bin", path("out2/sounds.toml"));  // decompile's sound file output
    // A hard link shares the file but not the path, so comparing names, even resolved ones, would
    // not show that it is the sound file.
    fs::create_hard_link(path("s.toml"), path("sounds.hard"));
    fs::create_symlink("song.bin", path("image.link"));
    const struct {
        const char* args;
        std::string input, output, role;
    } cases[] = {
        {"compile SCORE -o SCORE", "song.score", "song.score", "the score"},
        {"compile SCORE -o SOUNDS", "s.toml", "s.toml", "the score's sound file"},
        {"compile SCORE -o DIR/sounds.hard", "s.toml", "sounds.hard", "the score's sound file"},
        {"import-midi DIR/song.mid --sounds SOUNDS -o SOUNDS", "s.toml", "s.toml", "the sound file"},
        {"import-midi DIR/song.mid --sounds SOUNDS -o DIR/song.mid", "song.mid", "song.mid", "the MIDI file"},
        {"export-midi DIR/song.bin -o DIR/song.bin", "song.bin", "song.bin", "the song"},
        {"export-midi DIR/song.bin -o DIR/image.link", "song.bin", "image.link", "the song"},
        {"export-midi DIR/image.link -o DIR/song.bin", "image.link", "song.bin", "the song"},
        {"export-midi SCORE -o SOUNDS", "s.toml", "s.toml", "the score's sound file"},
        {"export-midi DIR/song.bin --sounds SOUNDS -o SOUNDS", "s.toml", "s.toml", "the sound file"},
        {"decompile --force DIR/out/song.score -o DIR/out", "out/song.score", "out/song.score", "the song image"},
        {"decompile --force DIR/song.bin -o DIR/out", "song.bin", "out/song.score", "the song image"},
        {"decompile --force DIR/song.bin -o DIR/out2", "song.bin", "out2/sounds.toml", "the song image"},
    };
    // out and out2 need snapshots of their own, because the one of the test's folder records them
    // by kind alone.
    const auto before = snapshot(dir), beforeOut = snapshot(path("out")), beforeOut2 = snapshot(path("out2"));
    for (const auto& c : cases) {
        std::string args = c.args;
        // Replaces each placeholder until none is left. This ends only because the replacements do
        // not hold the placeholder themselves, so the path of the test's folder must not contain
        // these words in capitals.
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"SCORE", path("song.score")},
                                       {"SOUNDS", path("s.toml")}, {"DIR", dir.string()}})
            for (size_t at; (at = args.find(from)) != std::string::npos;) args.replace(at, from.size(), to);
        SCOPED_TRACE(args);
        const ToolRun r = song(args);
        EXPECT_EQ(r.exitCode, 2);
        // The whole of standard error is compared, so a second line or a warning beside the
        // refusal would fail.
        EXPECT_EQ(r.err, "orvel-song: " + path(c.input) + ": " + c.role + " is also the output (" + path(c.output) +
                             "); give another output file\n");
        // Checked after each case and not once at the end, so a change is blamed on the command
        // that made it. Links are recorded by their target, so a link replaced by a plain file
        // shows as well.
        EXPECT_EQ(snapshot(dir), before);
        EXPECT_EQ(snapshot(path("out")), beforeOut);
        EXPECT_EQ(snapshot(path("out2")), beforeOut2);
    }
}

// Where the output of each writing command goes: through a symbolic link
// to its file, straight into a FIFO or a device, and what is refused.
TEST_F(SongTool, OutputsOfEveryKind) {
    writeFile(path("s.toml"), kSounds);
    writeFile(path("song.score"), kScore);
    ASSERT_EQ(song("compile " + path("song.score") + " -o " + path("song.bin")).exitCode, 0);
    ASSERT_EQ(song("export-midi " + path("song.bin") + " -o " + path("song.mid")).exitCode, 0);
    // These two are the expected results for all kinds of output. The table below holds references
    // to them, so they have to live as long as it does.
    const std::string image = readFile(path("song.bin")), midi = readFile(path("song.mid"));
    fs::create_directory(path("w"));  // where the outputs go
    // The import is expected to give the image of the compile: song.mid was exported from that
    // image, and --division 96 is the score's own division.
    const struct {
        const char* command;  // the command up to -o
        const std::string& expected;
    } commands[] = {
        {"compile SCORE", image},
        {"import-midi DIR/song.mid --sounds SOUNDS --division 96", image},
        {"export-midi DIR/song.bin", midi},
    };
    // Each is the path of a node that behaves like the device named, or empty when there is none
    // to use. A node may have been made inside w or lie elsewhere, which the next lines tell
    // apart.
    const std::string nullNode = testing::deviceLike("/dev/null", path("w")),
                      fullNode = testing::deviceLike("/dev/full", path("w"));
    std::vector<std::string> devices;  // the private nodes among them
    for (const std::string& node : {nullNode, fullNode})
        if (fs::path(node).parent_path() == path("w")) devices.push_back(fs::path(node).filename());
    // The names expected in w: those given and the device nodes that stay there throughout. They
    // are sorted because the lists are compared element by element.
    auto with = [&devices](std::vector<std::string> names) {
        names.insert(names.end(), devices.begin(), devices.end());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const auto& c : commands) {
        std::string command = c.command;
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"SCORE", path("song.score")},
                                       {"SOUNDS", path("s.toml")}, {"DIR", dir.string()}})
            for (size_t at; (at = command.find(from)) != std::string::npos;) command.replace(at, from.size(), to);
        SCOPED_TRACE(command);
        // A symbolic link, also one whose file is not there yet.
        for (const bool exists : {true, false}) {
            // The old contents, 100000 bytes, are far longer than these small outputs, so a target
            // written over without being cut to length would keep a tail of 'o's.
            if (exists) writeFile(path("w/target"), std::string(100000, 'o'));
            // The link's target is relative and so is looked up in w, the link's own folder. On
            // the second pass nothing is there yet, and the command has to create the target
            // through the link.
            fs::create_symlink("target", path("w/link"));
            const ToolRun r = song(command + " -o " + path("w/link"));
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // Replacing the output by renaming a finished file onto the name given would turn the
            // link into a plain file; the link must remain and its target get the bytes.
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path("w/link"))));
            EXPECT_EQ(readFile(path("w/target")), c.expected);
            // No name besides the link and its target, so no temporary file is left either.
            EXPECT_EQ(testing::namesUnder(path("w")), with({"link", "target"}));
            fs::remove(path("w/link"));
            fs::remove(path("w/target"));
        }
        // A FIFO whose reader is there before the command opens it.
        ASSERT_EQ(mkfifo(path("w/fifo").c_str(), 0600), 0);
        // With O_NONBLOCK the open returns at once though no writer is there; without it the test
        // would wait here before it could start the command.
        const int reader = open(path("w/fifo").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        const ToolRun r = song(command + " -o " + path("w/fifo"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // One byte more than expected, so an output that is too long shows up and is not cut to
        // the right size.
        std::string received(c.expected.size() + 1, '\0');
        // Read after the command has ended: the open reader keeps the bytes in the pipe. This
        // works while the output fits into the pipe's buffer, since nothing drains it during the
        // run.
        const ssize_t n = read(reader, received.data(), received.size());
        close(reader);
        // n is -1 when the read fails; it is taken as 0 so that it does not become a huge length.
        EXPECT_EQ(received.substr(0, n > 0 ? static_cast<size_t>(n) : 0), c.expected);
        struct stat st;
        // lstat, because the question is what the name itself is: still the FIFO, and not a plain
        // file put in its place.
        ASSERT_EQ(lstat(path("w/fifo").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        // The next command makes the FIFO again, and mkfifo fails on a name that exists.
        fs::remove(path("w/fifo"));
        // Devices: written into, the node stays; a full one is an error with its reason.
        for (const auto& [node, code] : {std::pair{nullNode, 0}, std::pair{fullNode, 1}}) {
            // A node that could not be had is passed over; the test then ends as skipped, after
            // the other checks.
            if (node.empty()) continue;
            SCOPED_TRACE(node);
            struct stat before, after;
            ASSERT_EQ(lstat(node.c_str(), &before), 0);
            const ToolRun d = song(command + " -o " + node);
            EXPECT_EQ(d.exitCode, code) << d.err;
            // A write to a device like /dev/full fails with ENOSPC. The reason is taken from
            // strerror, so the expected text follows the system's wording.
            EXPECT_EQ(d.err, code ? "orvel-song: " + node + ": cannot write the output: " + std::strerror(ENOSPC) + "\n"
                                  : "");
            ASSERT_EQ(lstat(node.c_str(), &after), 0);
            EXPECT_TRUE(S_ISCHR(after.st_mode));
            // The inode number tells a node that was written into from a new one made under the
            // same name.
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        // Refused: a folder, a folder's name that is not there (2); a missing folder (1).
        const struct {
            std::string output;
            int code;
            std::string message;
        } refused[] = {
            {path("w"), 2, path("w") + ": the output is a directory; give a file name"},
            {path("new/"), 2, path("new/") + ": the output names a directory; give a file name"},
            {path("none/x"), 1, path("none/x") + ": cannot create the output in " + path("none") + ": " +
                                    std::strerror(ENOENT)},
        };
        // Two exit codes on purpose: 2 where the name given cannot be a file, 1 where the name is
        // fine but the system cannot create it.
        for (const auto& f : refused) {
            const ToolRun e = song(command + " -o " + f.output);
            EXPECT_EQ(e.exitCode, f.code);
            EXPECT_EQ(e.err, "orvel-song: " + f.message + "\n");
        }
        // After the refusals only the device nodes may be left, so each command starts with the
        // same folder.
        EXPECT_EQ(testing::namesUnder(path("w")), with({}));
    }
    // The skip stands at the end, so that a machine without such nodes still runs the checks of
    // links, FIFOs and refusals.
    if (nullNode.empty() || fullNode.empty())
        GTEST_SKIP() << "no device node safe to write into like /dev/null and /dev/full";
}

// A terminal is refused with 2 and a hint; nothing reaches it.
TEST_F(SongTool, TerminalAsOutputIsRefused) {
    // A pseudo-terminal gives the command a real terminal to open, and lets the test see from the
    // other side whether anything was written to it.
    testing::PseudoTerminal pty;
    if (!pty.open()) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
    writeFile(path("s.toml"), kSounds);
    writeFile(path("song.score"), kScore);
    const ToolRun r = song("compile " + path("song.score") + " -o " + pty.terminal);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "orvel-song: " + pty.terminal +
                         " is a terminal: will not write a song image to a terminal; give an output file name\n");
    // The exit code and the message do not prove this: bytes could have been sent before the
    // refusal.
    EXPECT_TRUE(pty.nothingArrived());
}

// SIGINT, SIGTERM and SIGHUP stop a command with 1 and nothing written
// while it waits for a FIFO's reader: the FIFO stays a FIFO.
TEST_F(SongTool, SignalsStopTheCommandAndWriteNothing) {
    writeFile(path("s.toml"), kSounds);
    writeFile(path("song.score"), kScore);
    // The command's own output and error files go into a folder of their own. They stay there over
    // all three signals and appear in the listing below.
    fs::create_directory(path("logs"));
    const std::string out = path("logs/out"), err = path("logs/err");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
        // Declared inside the loop, so each signal gets a fresh process.
        testing::BackgroundRun command;
        ASSERT_TRUE(command.start((bin / "orvel-song").string(), {"compile", path("song.score"), "-o", path("fifo")},
                                  out, err));
        // Opening a FIFO for writing blocks until a reader comes, and none does here. The signal
        // is sent only once the command is seen waiting there; sent earlier, it would hit some
        // other moment of the run.
        ASSERT_TRUE(command.waitUntil(testing::waitsForFifoReader)) << readFile(err);
        ASSERT_EQ(kill(command.pid, signal), 0);
        // An exit code of 1 also means that the command caught the signal and ended by itself,
        // instead of being killed by it.
        EXPECT_EQ(command.finish(), 1);
        EXPECT_EQ(readFile(err), "orvel-song: interrupted; no output written\n");
        struct stat st;
        ASSERT_EQ(lstat(path("fifo").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        // The full list, logs included, so a partial output left under any name in the test's
        // folder would show.
        EXPECT_EQ(testing::namesUnder(dir), (std::vector<std::string>{"fifo", "logs", "logs/err", "logs/out",
                                                                        "s.toml", "song.score"}));
        // Makes room for the mkfifo of the next signal.
        fs::remove(path("fifo"));
    }
}

// A refused input gets 2 and a message also when memory runs out while it
// is read: a score far larger than the memory the tools may use, compiled
// and rendered under a limit of the address space. Not under the
// sanitizers, which reserve far more address space than the limit.
TEST_F(SongTool, InputBeyondTheMemoryLimitExitsWith2) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' address space does not fit a limit";
#else
    writeFile(path("s.toml"), kSounds);
    std::string score = "sounds \"s.toml\"\nchannel 1 { program beep ";
    // 12 million rests of 4 bytes make 48 MB. That is below the 64 MiB at which an input is
    // refused for its size, so it is the memory that runs out and not that limit.
    for (int i = 0; i < 12000000; ++i) score += "r:q ";
    writeFile(path("big.score"), score + "}\n");
    // The test has no more use for its own copy, so it is given up before the tools run.
    score.clear();
    score.shrink_to_fit();
    for (const auto& [program, args] :
         {std::pair<std::string, std::string>{"orvel-song", "compile " + path("big.score") + " -o " + path("big.bin")},
          {"orvel-render", "--song " + path("big.score") + " --seconds 1 " + path("big.bin")}}) {
        SCOPED_TRACE(program);
        // The limit, 200000 KiB, is set in the shell that std::system starts, so the test's own
        // process keeps its memory. With exec the tool takes the shell's place, and a death by
        // signal reaches the status as such; a shell left waiting would turn it into an ordinary
        // exit code.
        const std::string command = "ulimit -v 200000; exec " + (bin / program).string() + " " + args + " 2>" +
                                    path("err");
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal";
        // WEXITSTATUS means something only after a normal exit; the -1 makes the comparison fail
        // otherwise.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << readFile(path("err"));
        const std::string err = readFile(path("err"));
        EXPECT_FALSE(err.empty());
        // Exactly one line. The score is one huge line after its first, so a message that quoted
        // it would be enormous; for the same reason the failure text is cut to 1000 characters.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err.substr(0, 1000);
        EXPECT_FALSE(fs::exists(path("big.bin")));
    }
#endif
}

TEST_F(SongTool, HelpStatesTheOutputRulesAndExitCodes) {
    // Each help text must stand on its own: all four expected strings are looked for in the
    // general help and in that of each command that writes.
    for (const char* args :
         {"--help", "compile --help", "import-midi --help", "export-midi --help", "decompile --help"}) {
        const ToolRun r = song(args);
        EXPECT_EQ(r.exitCode, 0) << args;
        for (const char* expected : {"NAME.partial-XXXXXX", "SIGKILL", "SIGHUP", "2 bad arguments"})
            EXPECT_NE(r.out.find(expected), std::string::npos) << expected << " in " << args << ":\n" << r.out;
    }
}

// The README's parameter reference is what `params --markdown` prints, so
// that it follows the table in the code; `params` prints the same entries.
TEST_F(SongTool, ReadmeParameterReferenceIsTheToolsOutput) {
    const std::string readme = readFile(source("README.md"));
    // The start marker includes its newline, so the compared text begins with the line after it.
    // The end marker has none before it: a blank line there would count as part of the reference.
    const std::string begin = "<!-- parameter reference: the output of orvel-song params --markdown -->\n";
    const std::string end = "<!-- end of the parameter reference -->";
    const size_t from = readme.find(begin), to = readme.find(end);
    ASSERT_NE(from, std::string::npos) << "no start marker in the README";
    ASSERT_NE(to, std::string::npos) << "no end marker in the README";
    // With the markers in the wrong order the length computed below would wrap around to a huge
    // number.
    ASSERT_LT(from, to);
    const ToolRun markdown = song("params --markdown");
    ASSERT_EQ(markdown.exitCode, 0) << markdown.err;
    // Compared byte for byte, so the reference cannot be edited by hand in the README; it changes
    // with the table and is then pasted anew.
    EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), markdown.out)
        << "put the output of orvel-song params --markdown between the README's markers";

    const ToolRun text = song("params");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The two leading spaces and the closing newline fix the end of an entry's line, so text added
    // after the range would be noticed.
    for (const char* expected : {"Program parameters ([[program]])", "Global parameters ([globals])",
                                 "  envAttack1 envAttack2  0..128\n", "  masterHighCut  0..128\n"})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << " in:\n" << text.out;
}

// The README's example song, taken from its marked code blocks.
TEST_F(SongTool, ReadmeExampleCompiles) {
    const std::string readme = readFile(source("README.md"));
    for (const char* name : {"sounds.toml", "song.score"}) {
        const std::string marker = std::string("<!-- example: ") + name + " -->";
        const size_t at = readme.find(marker);
        ASSERT_NE(at, std::string::npos) << marker << " not in the README";
        // From the marker to the next fence, then to the end of that line, which skips a language
        // name after the backquotes. The block starts on the line below.
        const size_t start = readme.find('\n', readme.find("```", at)) + 1;
        // Finds the newline before the closing fence. The length taken below includes it, so the
        // written file ends with a newline.
        const size_t end = readme.find("\n```", start);
        ASSERT_NE(end, std::string::npos) << name;
        // The files keep the names they have in the README, because the score refers to its sound
        // file by name.
        writeFile(path(name), readme.substr(start, end - start + 1));
    }
    const ToolRun r = song("compile " + path("song.score") + " -o " + path("example.bin"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // An empty standard error means that the example compiles without a warning too.
    EXPECT_EQ(r.err, "");
    const ToolRun info = song("info " + path("song.score"));
    // The program's name comes from the sound file, so this also shows that info read the sounds
    // the score names.
    EXPECT_NE(info.out.find("bass"), std::string::npos) << info.out;
}

TEST_F(SongTool, InfoSummarisesASong) {
    const ToolRun r = song("info " + source("songs/speech-demo.score"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Single pieces are looked for and not the whole output, so other lines may change freely. The
    // spaces inside the strings belong to the layout, and a new column width needs a change here.
    for (const char* expected : {"time division  1000 ticks", "  16 ", "speaker", "speech texts   1",
                                 "!DHAX_ !kwIH_k"}) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << " in:\n" << r.out;
    }
}

// The notes column counts notes, not their note-on and note-off events: a
// chord of three, two notes and an `on` without its `off` are six.
TEST_F(SongTool, InfoCountsNoteOns) {
    // This program has no name, so the score has to pick it by its number, 0.
    writeFile(path("s.toml"), "[[program]]\noscMode1 = \"pulse\"\n");
    writeFile(path("n.score"), "sounds \"s.toml\"\nchannel 3 { program 0 c4+e4+g4:q d4 e4 on 67 90 }\n");
    const ToolRun r = song("info " + path("n.score"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The newline in front ties the row to the start of a line. Counting events instead of notes
    // would give 11 here: six note-ons and the five note-offs of the notes that end.
    EXPECT_NE(r.out.find("\n  3                6         1      0  0 0 0 0 0 0 0\n"), std::string::npos) << r.out;
}

// Each command names a file of another kind and the command that reads it,
// stops an endless input at the size limit, and gives the reason and the
// place for a sound file that cannot be read; all exit 2 and write nothing.
TEST_F(SongTool, InputsOfAnotherKindOrBeyondTheLimitAreNamed) {
    const std::string midi = source("tests/fuzz/corpus/midi/example.mid");
    writeFile(path("s.toml"), kSounds);
    writeFile(path("song.score"), kScore);
    ASSERT_EQ(song("compile " + path("song.score") + " -o " + path("song.bin")).exitCode, 0);
    // A folder under a sound file's name: it exists and can be opened, so it takes a reason of its
    // own and not that of a missing file.
    fs::create_directory(path("folder.toml"));
    writeFile(path("folder.score"), "division 96\nsounds \"folder.toml\"\nchannel 1 { c4:q }\n");
    const std::string midiFile = "a Standard MIDI File: read it with `orvel-song import-midi`\n";
    const std::string scoreFile = "a score: compile it with `orvel-song compile`\n";
    // /dev/zero never ends and states no useful size, so the tool has to count what it reads and
    // stop at the limit.
    const std::string tooLarge = "/dev/zero: cannot read: larger than 64 MiB\n";
    const struct {
        std::string args, err;
    } cases[] = {
        {"info " + midi, "orvel-song: " + midi + ": " + midiFile},
        {"export-midi " + midi + " -o OUT", "orvel-song: " + midi + ": " + midiFile},
        {"decompile " + midi + " -o OUT", "orvel-song: " + midi + ": " + midiFile},
        {"decompile " + path("song.score") + " -o OUT",
         "orvel-song: " + path("song.score") + ": " + scoreFile},
        {"import-midi " + path("song.score") + " --sounds " + path("s.toml") + " -o OUT",
         "orvel-song: " + path("song.score") + ": " + scoreFile},
        {"import-midi " + path("song.bin") + " --sounds " + path("s.toml") + " -o OUT",
         "orvel-song: " + path("song.bin") +
             ": a song image, not a MIDI file: `orvel-song export-midi` makes one of it\n"},
        {"info /dev/zero", "orvel-song: " + tooLarge},
        {"decompile /dev/zero -o OUT", "orvel-song: " + tooLarge},
        {"import-midi /dev/zero --sounds " + path("s.toml") + " -o OUT", "orvel-song: " + tooLarge},
        {"import-midi " + midi + " --sounds /dev/zero -o OUT", "orvel-song: " + tooLarge},
        {"export-midi " + path("song.bin") + " --sounds /dev/zero -o OUT", "orvel-song: " + tooLarge},
        {"compile " + path("folder.score") + " -o OUT",
         path("folder.score") + ":2:8: cannot read the sound file 'folder.toml': is a folder\n"},
    };
    // The whole of standard error is compared. In the last case the position 2:8 is the quoted
    // file name in the score, after the seven columns of "sounds ".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string args = c.args;
        // Only the first OUT is replaced, and the info cases have none, as that command writes no
        // file.
        if (args.find("OUT") != std::string::npos) args.replace(args.find("OUT"), 3, path("out"));
        const ToolRun r = song(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(path("out")));
    }
    // A NUL in the first bytes leaves a score a score: the score reader
    // reports it, not the image validation.
    writeFile(path("nul.score"), std::string("sou\0nds \"s.toml\"\nchannel 1 { c4:q }\n", 34));
    const ToolRun nul = song("info " + path("nul.score"));
    EXPECT_EQ(nul.exitCode, 2);
    EXPECT_EQ(nul.err.rfind(path("nul.score") + ":1:", 0), 0u) << nul.err;
}

// An image may store bytes above 127 (running values modulo 256): the MIDI
// file holds 127 there, and each kind is counted in a warning.
TEST_F(SongTool, ExportMidiWarnsOfWhatMidiCannotHold) {
    SongWriter w;
    w.globals = testing::cleanGlobals();
    w.addPatch(testing::plainPatch());
    // The numerator 0 becomes 1 and the denominator 3 becomes 2, since MIDI stores the denominator
    // as a power of two. This is the 1/2 that info shows at the end.
    w.addTempo(0, 500000, 0, 3);
    w.note(1, 0, 60, 200);
    w.note(1, 96, 60, 0);
    // Key 250 appears in a note-on and in the note with velocity 0 that ends it, so the warning
    // counts two keys. Channel 1 here is the channel 2 of the messages, which count from 1.
    w.note(1, 96, 250, 100);
    w.note(1, 192, 250, 0);
    w.controller(1, 48, 7, 255);
    const std::vector<uint8_t> image = w.build();
    writeFile(path("odd.bin"), std::string(image.begin(), image.end()));
    const ToolRun r = song("export-midi " + path("odd.bin") + " -o " + path("odd.mid"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // One line for each kind, with its count and its first case. The order is part of the
    // comparison, and so are the singular and plural forms. The exit code stays 0, as these are
    // warnings.
    std::string expected;
    for (const char* line : {
             "2 keys above 127 written as 127 (the first: 250 on channel 2 at tick 96)",
             "1 velocity above 127 written as 127 (the first: 200 on channel 2 at tick 0)",
             "1 controller value above 127 written as 127 (the first: 255 on channel 2 at tick 48)",
             "1 time signature numerator 0 written as 1 (the first: 0 at tick 0)",
             "1 time signature denominator that is no power of two written as the next lower one "
             "(the first: 3 at tick 0)"})
        expected += path("odd.bin") + ": warning: " + line + "\n";
    EXPECT_EQ(r.err, expected);
    // What was written reads back, with the values MIDI holds.
    writeFile(path("s.toml"), kSounds);
    // Reading the file back shows that the reduced values form a valid MIDI file, not merely that
    // the warnings were printed.
    const ToolRun back = song("import-midi " + path("odd.mid") + " --sounds " + path("s.toml") + " -o " +
                              path("back.bin"));
    EXPECT_EQ(back.exitCode, 0) << back.err;
    const ToolRun info = song("info " + path("back.bin"));
    EXPECT_NE(info.out.find("1/2, 8"), std::string::npos) << info.out;
    EXPECT_NE(song("export-midi --help").out.find("data bytes above 127"), std::string::npos);
}

// A format 0 file at 96 ticks: a note on channel 1 released under the
// sustain pedal, expression and pan, and a note on the drum channel.
std::string pedalledMidi() {
    // Each piece starts with its delta time, often a 0 byte, so the lengths are given: a string
    // made from the literal alone would end there. The ticks add up: pedal down at 1, c4 off at 2,
    // pedal up at 2 + 64 = 66. The status bytes' low digit is the channel, 0 for channel 1 and 9
    // for channel 10.
    const std::string track = std::string("\x00\xC0\x05", 3) +       // a program the sound file lacks
                              std::string("\x00\x90\x3C\x64", 4) +   // c4 on
                              std::string("\x00\xB0\x0B\x50", 4) +   // expression 80
                              std::string("\x00\xB0\x0A\x20", 4) +   // pan 32
                              std::string("\x00\x99\x24\x64", 4) +   // drum on
                              std::string("\x01\xB0\x40\x7F", 4) +   // pedal down
                              std::string("\x01\x80\x3C\x00", 4) +   // c4 off under the pedal
                              std::string("\x00\x89\x24\x00", 4) +   // drum off
                              std::string("\x40\xB0\x40\x00", 4) +   // pedal up at 66
                              std::string("\x00\xFF\x2F\x00", 4);
    // 14 bytes of header (format 0, one track, 0x60 = 96 ticks) and the name of the track chunk,
    // 18 in all.
    std::string file = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk", 18);
    const uint32_t n = static_cast<uint32_t>(track.size());
    // MIDI stores the track's length with the highest byte first. It is computed from the track,
    // so events can be added above without changing a number here.
    for (int shift : {24, 16, 8, 0}) file += static_cast<char>((n >> shift) & 0xFF);
    return file + track;
}

TEST_F(SongTool, MidiImportFollowsThePedalAndTheOptions) {
    // The second program gives the sound file a program 1, which the second case assigns to
    // channel 1 and, by --drums, to channel 10.
    writeFile(path("s.toml"), std::string(kSounds) + "\n[[program]]\nname = \"kit\"\n");
    writeFile(path("p.mid"), pedalledMidi());
    const std::string import = "import-midi " + path("p.mid") + " --sounds " + path("s.toml") + " ";
    // Both cases report two unmapped controllers, but not the same ones. In the first they are
    // expression and pan, while the pedal holds c4 until tick 66. In the second those two are
    // mapped, and with --no-sustain the pedal's down and up are left over as ordinary controllers;
    // c4 ends at its own note-off, tick 2.
    const struct {
        std::string args;
        std::string summary;  // stderr
        int c4Off;            // the tick of c4's note off
    } cases[] = {
        {"--program 1=0", "dropped: 2 controllers not mapped to 1..7; 1 note held longer by the sustain "
                          "pedal; 1 program change replaced by the program given", 66},
        {"--program 1=1 --no-sustain --map-cc 11=7 --map-cc 10=3 --drums 1",
         "dropped: 2 controllers not mapped to 1..7; 1 program change replaced by the program given", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // A run that writes nothing must not be judged by the image of the case before.
        fs::remove(path("p.bin"));
        const ToolRun r = song(import + c.args + " -o " + path("p.bin"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "orvel-song: " + path("p.mid") + ": " + c.summary + "\n");
        const std::string image = readFile(path("p.bin"));
        const SongWriter w = SongWriter::fromImage(reinterpret_cast<const uint8_t*>(image.data()), image.size());
        // The two entries are the note-on and the note-off, so the one at index 1 tells when c4
        // ends.
        ASSERT_EQ(w.channels[0].notes.size(), 2u);
        EXPECT_EQ(w.channels[0].notes[1].tick, uint32_t(c.c4Off));
    }
    // The mapped controllers and the programs given, from the second case.
    const std::string image = readFile(path("p.bin"));
    // p.bin is what the last case of the loop left behind, so the checks below depend on the order
    // of the table.
    const SongWriter w = SongWriter::fromImage(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    // Controllers are indexed from 0, so [6] is controller 7, to which 11 was mapped, and [2] is
    // controller 3, to which 10 was mapped. The values 80 and 32 are the 0x50 and 0x20 of the MIDI
    // file.
    ASSERT_EQ(w.channels[0].controllers[6].size(), 1u);
    EXPECT_EQ(w.channels[0].controllers[6][0].a, 80);
    ASSERT_EQ(w.channels[0].controllers[2].size(), 1u);
    EXPECT_EQ(w.channels[0].controllers[2][0].a, 32);
    // Index 9 is channel 10, the drum channel. The MIDI file has no program change there, so this
    // one comes from --drums.
    ASSERT_EQ(w.channels[9].programs.size(), 1u);
    EXPECT_EQ(w.channels[9].programs[0].a, 1);
    // Just one program is left on channel 1: the one given took the place of the file's program 5
    // and was not added to it.
    ASSERT_EQ(w.channels[0].programs.size(), 1u);
    EXPECT_EQ(w.channels[0].programs[0].a, 1);
    // Without --program the file's program 5 is not in the sound file.
    const ToolRun bad = song(import + "-o " + path("q.bin"));
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_FALSE(fs::exists(path("q.bin")));
}

// Here the sound file has one program, so 0 is the only number allowed; the cases that are not
// about programs fail before the file's program 5 comes up. In the case with --program 1=0 --drums
// 1 the first option is valid, so the message has to name the second.
TEST_F(SongTool, MidiImportOptionMistakesExitWith2AndWriteNothing) {
    writeFile(path("s.toml"), kSounds);
    writeFile(path("p.mid"), pedalledMidi());
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--map-cc 11", "orvel-song: --map-cc: '11' is not FROM=TO\n"},
        {"--map-cc 11=8", "orvel-song: --map-cc 11=8: TO is not a number in 1..7\n"},
        {"--map-cc 120=1", "orvel-song: --map-cc 120=1: FROM is not a number in 0..119\n"},
        {"--map-cc x=1", "orvel-song: --map-cc x=1: FROM is not a number in 0..119\n"},
        {"--map-cc 11=1 --map-cc 11=2", "orvel-song: --map-cc: controller 11 is mapped twice\n"},
        {"--program 0=0", "orvel-song: --program 0=0: CHANNEL is not a number in 1..16\n"},
        {"--program 1=1", "orvel-song: --program 1=1: program 1 is not in the sound file, which has 1 program\n"},
        {"--program 1=0 --program 1=0", "orvel-song: --program: channel 1 is given a program twice\n"},
        {"--program 1=0 --drums 1", "orvel-song: --drums: program 1 is not in the sound file, which has 1 program\n"},
        {"--program 1=0 --program 10=0 --drums 0", "orvel-song: --drums and --program both give channel 10 a program\n"},
    };
    for (const auto& c : cases) {
        const ToolRun r = song("import-midi " + path("p.mid") + " --sounds " + path("s.toml") + " " + c.args +
                               " -o " + path("out.bin"));
        EXPECT_EQ(r.exitCode, 2) << c.args;
        // The message is the whole of standard error, so only one mistake is reported for each
        // command.
        EXPECT_EQ(r.err, c.message) << c.args;
        EXPECT_FALSE(fs::exists(path("out.bin"))) << c.args;
    }
    // A repeatable option takes one value each time, not the MIDI file after it.
    const ToolRun before = song("import-midi --map-cc 11=7 --program 1=0 " + path("p.mid") + " --sounds " +
                                path("s.toml") + " -o " + path("out.bin"));
    // Were the options greedy, the path after 1=0 would be taken as a second value for --program,
    // and the MIDI file would be missing.
    EXPECT_EQ(before.exitCode, 0) << before.err;
    EXPECT_TRUE(fs::exists(path("out.bin")));
    // None of the three files exists, yet the code is 2 and not the 1 of a missing input: the
    // range of --drums is checked before anything is opened.
    EXPECT_EQ(song("import-midi --drums 128 x --sounds y -o z").exitCode, 2);
    const std::string help = song("import-midi --help").out;
    // The last string spans a line break of the help text, so wrapping that paragraph differently
    // needs a change here.
    for (const char* word : {"--no-sustain", "--map-cc", "--program", "--drums", "plays\nprogram 0"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST_F(SongTool, BadArgumentsExitWith2) {
    // In turn: no command, a command without its arguments, an unknown command, an input without
    // an output, and an unknown option.
    for (const char* args : {"", "compile", "frobnicate x", "compile a.score", "info --nope x"}) {
        const ToolRun r = song(args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_EQ(r.err.rfind("orvel-song: ", 0), 0u) << args << ": " << r.err;
    }
    // A well-formed command whose input is not there exits with 1, which keeps it apart from the
    // wrong usage above.
    EXPECT_EQ(song("info " + path("missing.bin")).exitCode, 1);
    EXPECT_EQ(song("--help").exitCode, 0);
}

}  // namespace
}  // namespace orvel
