// orvel-play run as a user runs it: help and version, refused arguments and
// songs, no sound device, a song played to its end, and Ctrl-C on a
// terminal. Sound goes to SDL's `disk` driver, which writes what it plays
// into a file in real time. The program is looked for next to this test's
// executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "audio/SoundBuffer.h"
#include "song/Song.h"
#include "tests/support/Fixtures.h"
#include "tools/play/SongClock.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

constexpr double kBytesPerSecond = 44100.0 * 4;
constexpr double kTailSeconds = 3.0;  // what the program plays after the last event

struct ToolRun {
    int exitCode;
    std::string out, err;
};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A half-second phrase on one channel.
std::vector<uint8_t> shortSong() {
    SongWriter w;
    w.addTempo(0, 500000);
    w.globals = testing::cleanGlobals();
    w.addPatch(testing::plainPatch());
    w.program(0, 0, 0);
    w.note(0, 0, 60, 100);
    w.noteOff(0, 100, 60);
    w.note(0, 64, 67, 100);
    w.noteOff(0, 128, 67);
    return w.build();
}

class PlayTool : public ::testing::Test {
protected:
    fs::path tool, dir;

    void SetUp() override {
        tool = fs::read_symlink("/proc/self/exe").parent_path() / "orvel-play";
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built";
        char name[] = "/tmp/orvel-play-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // Plays into the file `sound` through SDL's disk driver.
    std::string diskDevice(const std::string& sound) const {
        return "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + path(sound) + " ";
    }

    ToolRun run(const std::string& args, const std::string& environment = "") {
        const std::string out = path("stdout"), err = path("stderr");
        const std::string command = environment + tool.string() + " " + args + " >" + out + " 2>" + err;
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(out), readText(err)};
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
};

TEST_F(PlayTool, HelpAndVersion) {
    const ToolRun help = run("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"--song FILE", "--seed NUMBER", "--version", "Ctrl-C"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word << " in\n" << help.out;
    EXPECT_EQ(help.err, "");
    const ToolRun version = run("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("orvel-play ") + ORVEL_VERSION + "\n");
}

TEST_F(PlayTool, BadArgumentsAndSongsExitWith2) {
    write("garbage.bin", {1, 2, 3, 4, 5, 6, 7});
    std::vector<uint8_t> cut = shortSong();
    cut.resize(cut.size() - 5);
    write("cut.bin", cut);
    const std::string midi = std::string(ORVEL_SOURCE_DIR) + "/tests/fuzz/corpus/midi/example.mid";
    const struct {
        std::string args, says;
    } cases[] = {
        {"--seed x", "--seed"},
        {"--seed -1", "--seed"},
        {"--seed 4294967296", "--seed"},
        {"--seed", "--seed"},
        {"--song", "--song"},
        {"--loud", "--loud"},
        {"extra", "extra"},
        {"--song " + path("garbage.bin"), path("garbage.bin")},
        {"--song " + path("cut.bin"), path("cut.bin")},
        {"--song /dev/zero", "/dev/zero: cannot read: larger than 64 MiB"},
        {"--song " + midi, midi + ": a Standard MIDI File: read it with `orvel-song import-midi`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // No device at all: a refused run never gets as far as the output.
        const ToolRun r = run(c.args, "SDL_AUDIODRIVER=no-such-driver ");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("orvel-play: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(PlayTool, UnreadableSongExitsWith1) {
    const ToolRun r = run("--song " + path("missing.bin"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "orvel-play: " + path("missing.bin") + ": cannot read: No such file or directory\n");
}

TEST_F(PlayTool, WithoutASoundDeviceSaysSoInOneLine) {
    for (const std::string& song : {std::string(), std::string("--song ") + path("short.bin")}) {
        SCOPED_TRACE(song);
        write("short.bin", shortSong());
        const ToolRun r = run(song, "SDL_AUDIODRIVER=no-such-driver ");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("orvel-play: no sound device", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(PlayTool, PlaysASongToItsLastEventAndTheTail) {
    const std::vector<uint8_t> image = shortSong();
    write("short.bin", image);
    const ToolRun r = run("--song " + path("short.bin") + " --seed 1", diskDevice("played.raw"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // It ends once the tail after the last event has been heard: the device
    // has played the ring's first silent lap and all of that.
    SongIndex index{};
    ASSERT_TRUE(parseSong(image.data(), index));
    const double heard = SongClock(index).lastEventSeconds() + kTailSeconds;
    EXPECT_GE(static_cast<double>(fs::file_size(path("played.raw"))), kRingBytes + heard * kBytesPerSecond);
}

// A refused song ends with the exit status the help gives for its reason,
// one line on standard error and nothing played: also a song that outgrows
// the memory (endless zeros under a limit of the address space), which is a
// message and never an abort.
TEST_F(PlayTool, RefusedSongsExitAsTheHelpSays) {
    const std::string help = run("--help").out;
    write("garbage.bin", {1, 2, 3, 4, 5, 6, 7});
    std::ofstream(path("sounds.toml")) << "";
    std::ofstream(path("broken.score")) << "sounds \"sounds.toml\"\nchannel 1 {\n  @0 nonsense\n}\n";
    const struct {
        const char* name;
        std::string song;
        int exitCode;
        const char* helpSays;  // the help's reason for that status
        std::string limit;     // a shell command before the run
    } cases[] = {
        {"missing", path("missing.bin"), 1, "1 without a sound device or when the song cannot be read", ""},
        {"not an image", path("garbage.bin"), 2, "a song that is not valid", ""},
        {"a score that does not compile", path("broken.score"), 2, "a song that is not valid", ""},
        {"endless zeros", "/dev/zero", 2, "one too large for the memory", "ulimit -v 262144; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's shadow memory does not start under a limit of the address space.
        if (!c.limit.empty()) continue;
#endif
        EXPECT_NE(help.find(c.helpSays), std::string::npos) << help;
        const ToolRun r = run("--song " + c.song, c.limit + "SDL_AUDIODRIVER=no-such-driver ");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err.rfind("orvel-play: " + c.song + ":", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Ctrl-C typed at the terminal: the program stops at once, closes the output
// (the device's file is complete) and ends its progress line.
TEST_F(PlayTool, CtrlCOnATerminalStopsCleanly) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
        if (master >= 0) close(master);
        GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
    }
    const std::string terminal = ptsname(master);
    const std::string sound = path("played.raw"), out = path("stdout");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A session of its own with the terminal as its controlling one, so
        // that the typed Ctrl-C reaches it as a person's would.
        setsid();
        const int slave = open(terminal.c_str(), O_RDWR);
        const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (slave < 0 || output < 0) _exit(120);
        dup2(slave, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
        execl(tool.c_str(), tool.c_str(), "--seed", "2", static_cast<char*>(nullptr));
        _exit(121);
    }
    // Reads the terminal until `until` appears or the child closes it.
    std::string screen;
    auto readUntil = [&](const std::string& until, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (screen.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) return;  // the child has closed the terminal
            screen.append(buffer, static_cast<size_t>(n));
        }
    };
    readUntil("0:01 / 2:55", 30);  // a second of the song heard
    const bool progressShown = screen.find("vantosk - lumbrevane") != std::string::npos;
    ASSERT_EQ(::write(master, "\x03", 1), 1);
    readUntil("\x01", 30);  // to the end: nothing prints that byte
    int status = 0;
    waitpid(child, &status, 0);
    close(master);

    EXPECT_TRUE(progressShown) << screen;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // The last progress line was ended: the terminal shows a newline after it.
    ASSERT_GE(screen.size(), 2u);
    EXPECT_EQ(screen.substr(screen.size() - 2), "\r\n") << screen;
    const std::string shown = screen.substr(0, screen.size() - 2);
    const std::string lastLine = shown.substr(shown.rfind('\r') + 1);  // from the start when none
    EXPECT_NE(lastLine.find(" beat "), std::string::npos) << screen;
    EXPECT_EQ(readText(out), "");
    // What was heard went through the device: the silent lap and a second.
    EXPECT_GE(static_cast<double>(fs::file_size(sound)), kRingBytes + kBytesPerSecond);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// Arguments that --from, --to and --watch refuse, before any device opens.
TEST_F(PlayTool, PositionsAndWatchArgumentsAreChecked) {
    write("short.bin", shortSong());
    const struct {
        std::string args, says;
    } cases[] = {
        {"--from abc", "orvel-play: --from: 'abc' is not a position"},
        {"--to 0", "orvel-play: --to: '0': bars and beats count from 1"},
        {"--from 400", "orvel-play: vantosk - lumbrevane: --from: bar 400 is past the song's end (bar 116)"},
        {"--from 2m56s", "orvel-play: --from 2m56s is not before the end of the play (2:55)"},
        {"--from 3 --to 2", "orvel-play: --from 3 is not before the end of the play"},
        {"--song " + path("short.bin") + " --from 3", "short.bin: --from: bar 3 is past the song's end (bar 1)"},
        {"--watch ''", "orvel-play: --watch: the file name is empty"},
        {"--watch " + path("short.bin") + " --song " + path("short.bin"), "--watch and --song both name the song"},
        {"--watch " + path("missing.score"), "missing.score: cannot read"},
        {"--watch /dev/null", "orvel-play: --watch: /dev/null is not a regular file"},
        {"--watch " + dir.string(), "is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = run(c.args, "SDL_AUDIODRIVER=no-such-driver ");
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// A watch session through the disk driver: a saved change to the score is
// played from where the song has got to, a save that does not compile is
// reported with its place and the version before plays on, the repaired
// score and then a change to the sound file are taken, a pipe in the
// score's place is not read, and the session ends at the song's end.
TEST_F(PlayTool, WatchPlaysEachSavedVersion) {
    const std::string songs = std::string(ORVEL_SOURCE_DIR) + "/songs/";
    fs::copy_file(songs + "speech-demo.score", path("demo.score"));
    fs::copy_file(songs + "speech-demo.toml", path("speech-demo.toml"));
    const std::string score = readText(path("demo.score")), sounds = readText(path("speech-demo.toml"));
    const std::string note = "@1150 e4:420:v110";
    ASSERT_NE(score.find(note), std::string::npos);
    ASSERT_NE(sounds.find("compOutputGain = 0"), std::string::npos);
    auto save = [&](const std::string& name, std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        // Written beside and renamed over, as editors save.
        std::ofstream(path(name + ".new")) << text;
        fs::rename(path(name + ".new"), path(name));
    };

    const std::string sound = path("played.raw"), err = path("stderr");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errors < 0) _exit(120);
        dup2(errors, STDERR_FILENO);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
        const std::string watched = path("demo.score");
        execl(tool.c_str(), tool.c_str(), "--watch", watched.c_str(), "--seed", "3", static_cast<char*>(nullptr));
        _exit(121);
    }
    // Waits until `done` holds or the program has ended.
    auto waitFor = [&](auto done) {
        for (int i = 0; i < 600 && !done(); ++i) {
            if (waitpid(child, nullptr, WNOHANG) != 0) return done();
            usleep(50 * 1000);
        }
        return done();
    };
    auto shown = [&](const std::string& text, size_t times) {
        return [&, text, times] {
            const std::string e = readText(err);
            size_t n = 0;
            for (size_t at = e.find(text); at != std::string::npos; at = e.find(text, at + 1)) ++n;
            return n >= times;
        };
    };
    auto soundBytes = [&] { return fs::exists(sound) ? fs::file_size(sound) : 0; };
    const std::string newVersion = "orvel-play: " + path("demo.score") + ": new version from ";

    EXPECT_TRUE(waitFor([&] { return soundBytes() > kRingBytes; })) << "the song plays";
    save("demo.score", score, note, "@1150 g4:420:v110");
    EXPECT_TRUE(waitFor(shown(newVersion, 1))) << readText(err);
    save("demo.score", score, note, "@1150 g4:420:v110 bogus");
    EXPECT_TRUE(waitFor(shown("the version before plays on", 1))) << readText(err);
    // The old version plays on: the device keeps getting sound.
    const auto before = soundBytes();
    EXPECT_TRUE(waitFor([&] { return soundBytes() > before + 44100; }));
    save("demo.score", score, note, "@1150 g4:420:v110");
    EXPECT_TRUE(waitFor(shown(newVersion, 2))) << readText(err);
    save("speech-demo.toml", sounds, "compOutputGain = 0", "compOutputGain = 20");
    EXPECT_TRUE(waitFor(shown(newVersion, 3))) << readText(err);
    // A pipe put in the score's place is not read: reading it would wait for a writer.
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0644), 0);
    fs::rename(path("pipe"), path("demo.score"));
    EXPECT_TRUE(waitFor(shown(path("demo.score") + ": no longer a regular file", 1))) << readText(err);

    int status = 0;
    for (int i = 0; i < 600 && waitpid(child, &status, WNOHANG) == 0; ++i) usleep(50 * 1000);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the session did not end at the song's end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // What it said, less the disk driver's own lines.
    std::string said;
    std::istringstream lines(readText(err));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("CRITICAL:", 0) != 0) said += line + "\n";
    const std::string broken = path("demo.score") + ":13:21: unknown word 'bogus'\n";
    const size_t first = said.find(newVersion), error = said.find(broken), second = said.find(newVersion, error);
    ASSERT_NE(first, std::string::npos) << said;
    ASSERT_NE(error, std::string::npos) << said;
    EXPECT_LT(first, error);
    EXPECT_LT(error, second);
    EXPECT_EQ(said.substr(error + broken.size(), 40), "orvel-play: the version before plays on\n");
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 7) << said;
    // Each new version names where it took over: a time, then the bar and beat.
    for (const size_t at : {first, second}) {
        const std::string line = said.substr(at + newVersion.size(), said.find('\n', at) - at - newVersion.size());
        EXPECT_NE(line.find(" (bar "), std::string::npos) << line;
        EXPECT_NE(line.find(" beat "), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace orvel
