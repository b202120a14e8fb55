// orvel-render: the pcm16 conversion, and the built program run as a user
// runs it (header fields, lengths, formats, the kinds of output, standard
// input and output, refused outputs, exit codes, and no output left behind by
// a failed run). The program is looked for next to this test's executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "song/piece/PieceImage.h"
#include "base/EngineMath.h"
#include "sequencer/SongPosition.h"
#include "tests/support/Golden.h"
#include "tests/support/Fixtures.h"
#include "tests/support/SongFixtures.h"
#include "tests/tools/SpecialFiles.h"
#include "tools/render/WavWriter.h"
#include "rate/Resampler.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

TEST(RenderPcm16, ConvertsAsTheAudioOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float in;
        int16_t out;
    } cases[] = {
        {1.5f, 32600}, {-1.5f, -32600}, {0.5f, 16384}, {-0.25f, -8192}, {nan, 0},
        {1.0f, 32600}, {32600.0f / 32768, 32600}, {32601.0f / 32768, 32600},
        {0.5f / 32768, 0}, {1.5f / 32768, 2}, {2.5f / 32768, 2}, {-1.5f / 32768, -2},
        {0.0f, 0}, {-0.0f, 0},
        // Beyond the integer range: clamped by sign, not turned negative.
        {1e10f, 32600}, {65536.0f, 32600}, {-65536.0f, -32600}, {-1e10f, -32600},
        {std::numeric_limits<float>::infinity(), 32600},
    };
    for (const auto& c : cases) EXPECT_EQ(pcm16Sample(c.in), c.out) << c.in;
}

struct ToolRun {
    int exitCode;
    std::string out, err;
};

class RenderTool : public ::testing::Test {
protected:
    fs::path tool, dir;

    void SetUp() override {
        tool = fs::read_symlink("/proc/self/exe").parent_path() / "orvel-render";
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built";
        char name[] = "/tmp/orvel-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Runs the program with `args`; standard input comes from `input` when
    // given, standard output goes to the redirection `output` when given
    // (else it is captured).
    ToolRun run(const std::string& args, const std::string& input = "", const std::string& output = "") {
        const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
        const std::string command = tool.string() + " " + args + (input.empty() ? "" : " <" + input) +
                                    (output.empty() ? " >" + out : " " + output) + " 2>" + err;
        const int status = std::system(command.c_str());
        ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
        fs::remove(out);
        fs::remove(err);
        return r;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    static void write(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

uint32_t le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b.at(at + i));
    return v;
}
uint16_t le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b.at(at)) | static_cast<uint8_t>(b.at(at + 1)) << 8);
}

// A WAV file read back chunk by chunk, as a reader walks it.
struct WavChunks {
    struct Chunk {
        std::string id;
        size_t body;  // offset of the chunk's contents
        uint32_t size;
    };
    std::vector<Chunk> chunks;
    std::string error;  // empty when the RIFF structure holds together

    explicit WavChunks(const std::string& b) {
        if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
            error = "no RIFF/WAVE header";
            return;
        }
        if (le32(b, 4) != b.size() - 8) {
            error = "RIFF size " + std::to_string(le32(b, 4)) + " for a file of " + std::to_string(b.size());
            return;
        }
        for (size_t at = 12; at < b.size();) {
            if (b.size() - at < 8) {
                error = "truncated chunk header";
                return;
            }
            const Chunk c{b.substr(at, 4), at + 8, le32(b, at + 4)};
            if (c.size > b.size() - c.body) {
                error = "chunk " + c.id + " runs past the end";
                return;
            }
            chunks.push_back(c);
            at = c.body + c.size + (c.size & 1);
        }
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> v;
        for (const auto& c : chunks) v.push_back(c.id);
        return v;
    }
    const Chunk* find(const char* id) const {
        for (const auto& c : chunks)
            if (c.id == id) return &c;
        return nullptr;
    }
};

// The header fields a WAV reader needs, checked for `frames` stereo frames;
// returns the offset of the samples (0 when the header is wrong).
size_t checkWavHeader(const std::string& wav, bool pcm, uint32_t frames, uint32_t rate = 44100) {
    const WavChunks w(wav);
    EXPECT_EQ(w.error, "");
    if (!w.error.empty()) return 0;
    const std::vector<std::string> order =
        pcm ? std::vector<std::string>{"fmt ", "data"} : std::vector<std::string>{"fmt ", "fact", "data"};
    EXPECT_EQ(w.ids(), order);
    if (w.ids() != order) return 0;
    const uint32_t frameBytes = pcm ? 4 : 8;
    const auto& fmt = *w.find("fmt ");
    EXPECT_EQ(fmt.size, pcm ? 16u : 18u);
    EXPECT_EQ(le16(wav, fmt.body), pcm ? 1 : 3) << "format tag";
    EXPECT_EQ(le16(wav, fmt.body + 2), 2) << "channels";
    EXPECT_EQ(le32(wav, fmt.body + 4), rate) << "sample rate";
    EXPECT_EQ(le32(wav, fmt.body + 8), rate * frameBytes) << "bytes per second";
    EXPECT_EQ(le16(wav, fmt.body + 12), frameBytes) << "block alignment";
    EXPECT_EQ(le16(wav, fmt.body + 14), pcm ? 16 : 32) << "bits per sample";
    if (!pcm) {
        EXPECT_EQ(le16(wav, fmt.body + 16), 0) << "extension size";
        const auto& fact = *w.find("fact");
        EXPECT_EQ(fact.size, 4u);
        EXPECT_EQ(le32(wav, fact.body), frames) << "fact: frames per channel";
    }
    const auto& data = *w.find("data");
    EXPECT_EQ(data.body, pcm ? 44u : 58u) << "header size";
    EXPECT_EQ(data.size, uint64_t{frames} * frameBytes);
    EXPECT_EQ(data.body + data.size, wav.size());
    return data.body;
}

TEST_F(RenderTool, WritesExactlyTheRequestedFrames) {
    for (const bool pcm : {true, false}) {
        for (const uint32_t frames : {44100u, 1u, 0u}) {
            SCOPED_TRACE(std::string(pcm ? "pcm16 " : "float ") + std::to_string(frames));
            const std::string out = path("out.wav");
            const ToolRun r = run("--samples " + std::to_string(frames) + " --format " +
                                  (pcm ? "pcm16 " : "float ") + out);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            checkWavHeader(read(out), pcm, frames);
            EXPECT_EQ(files(), std::vector<std::string>{"out.wav"});  // no temporary left
        }
    }
}

TEST_F(RenderTool, Pcm16IsTheFloatRenderConverted) {
    ASSERT_EQ(run("--seed 3 --samples 30000 --format float " + path("f.wav")).exitCode, 0);
    ASSERT_EQ(run("--seed 3 --samples 30000 " + path("p.wav")).exitCode, 0);
    const std::string f = read(path("f.wav")), p = read(path("p.wav"));
    const size_t fData = checkWavHeader(f, false, 30000), pData = checkWavHeader(p, true, 30000);
    ASSERT_TRUE(fData && pData);
    size_t nonzero = 0;
    for (size_t i = 0; i < 60000; ++i) {
        float x;
        int16_t s;
        std::memcpy(&x, f.data() + fData + 4 * i, 4);
        std::memcpy(&s, p.data() + pData + 2 * i, 2);
        ASSERT_EQ(s, pcm16Sample(x)) << "sample " << i;
        nonzero += s != 0;
    }
    EXPECT_GT(nonzero, 10000u);
}

// --rate renders at 44.1 kHz and converts: the file holds what the
// resampler makes of the 44.1 kHz render, and the lengths count its frames.
TEST_F(RenderTool, RateConvertsThePlayersRenderWithTheResampler) {
    ASSERT_EQ(run("--seed 3 --samples 30000 --format float " + path("f.wav")).exitCode, 0);
    const std::string f = read(path("f.wav"));
    const size_t fData = checkWavHeader(f, false, 30000);
    ASSERT_NE(fData, 0u);
    std::vector<float> left(30000), right(30000);
    for (size_t i = 0; i < 30000; ++i) {
        std::memcpy(&left[i], f.data() + fData + 8 * i, 4);
        std::memcpy(&right[i], f.data() + fData + 8 * i + 4, 4);
    }
    for (const uint32_t rate : {48000u, 96000u, 32000u}) {
        SCOPED_TRACE(rate);
        Resampler resampler;
        ASSERT_TRUE(resampler.init(44100, rate));
        uint32_t frames = 0;
        while (resampler.inputsFor(frames + 1) <= 30000) ++frames;
        resampler.push(left.data(), right.data(), 30000);
        std::vector<float> wantLeft(frames), wantRight(frames);
        resampler.pull(wantLeft.data(), wantRight.data(), frames);

        const ToolRun r = run("--seed 3 --rate " + std::to_string(rate) + " --samples " + std::to_string(frames) +
                              " --format float " + path("r.wav"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string wav = read(path("r.wav"));
        const size_t data = checkWavHeader(wav, false, frames, rate);
        ASSERT_NE(data, 0u);
        size_t loud = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            float l, rr;
            std::memcpy(&l, wav.data() + data + 8 * i, 4);
            std::memcpy(&rr, wav.data() + data + 8 * i + 4, 4);
            ASSERT_EQ(std::memcmp(&l, &wantLeft[i], 4), 0) << "left " << i;
            ASSERT_EQ(std::memcmp(&rr, &wantRight[i], 4), 0) << "right " << i;
            loud += l != 0.0f;
        }
        EXPECT_GT(loud, frames / 4);
        // Seconds count frames at the output rate.
        ASSERT_EQ(run("--rate " + std::to_string(rate) + " --seconds 0.5 " + path("s.wav")).exitCode, 0);
        checkWavHeader(read(path("s.wav")), true, rate / 2, rate);
    }
}

TEST_F(RenderTool, ReproducibleSeedsAndStandardOutput) {
    ASSERT_EQ(run("--seed 5 --seconds 2 " + path("a.wav")).exitCode, 0);
    ASSERT_EQ(run("--seed 5 --samples 88200 " + path("b.wav")).exitCode, 0);
    const ToolRun toStdout = run("--seed 5 --seconds 2 -");
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
    const std::string a = read(path("a.wav"));
    EXPECT_EQ(a.size(), 44u + 88200u * 4);
    EXPECT_EQ(read(path("b.wav")), a);
    EXPECT_EQ(toStdout.out, a);
    // The piece's first noise (its hats) enters after 11.9 s.
    ASSERT_EQ(run("--seed 5 --seconds 13 " + path("c.wav")).exitCode, 0);
    ASSERT_EQ(run("--seed 6 --seconds 13 " + path("d.wav")).exitCode, 0);
    EXPECT_NE(read(path("c.wav")), read(path("d.wav"))) << "the seed reaches the noise sources";
}

TEST_F(RenderTool, SecondsRoundToNearestFrameTiesToEven) {
    const struct {
        const char* seconds;
        uint32_t frames;
    } cases[] = {
        {"0", 0}, {"0.005", 220}, {"0.015", 662}, {"0.0050000001", 221},
        {"0.0000113378", 0}, {"1.", 44100}, {".5", 22050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const ToolRun r = run(std::string("--seconds ") + c.seconds + " " + path("s.wav"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        checkWavHeader(read(path("s.wav")), true, c.frames);
    }
}

TEST_F(RenderTool, BadArgumentsExitWith2AndWriteNothing) {
    const char* cases[] = {
        "--seconds 1 --samples 10 OUT", "--seed -1 OUT", "--seed 4294967296 OUT", "--seed 12x OUT",
        "--seconds -1 OUT", "--seconds 1e3 OUT", "--seconds . OUT", "--samples 1.5 OUT",
        "--format wav OUT", "--bogus OUT", "", "OUT OTHER",
        "--tail 1 --seconds 1 OUT", "--samples 5 --tail 1 OUT", "--tail -1 OUT", "--tail 1s OUT", "--tail OUT",
        "--song '' OUT", "--rate 7999 OUT", "--rate 768001 OUT", "--rate 48k OUT", "--rate OUT",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        std::string line = args;
        for (size_t at; (at = line.find("OUT")) != std::string::npos;) line.replace(at, 3, path("x.wav"));
        const ToolRun r = run(line);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("orvel-render: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(RenderTool, RejectsMalformedSongsWith2) {
    const std::vector<uint8_t> piece(kPieceImage, kPieceImage + kPieceImageSize);
    std::vector<uint8_t> badDivision = piece;
    badDivision[0] = badDivision[1] = 0;  // time division 0
    const struct {
        std::vector<uint8_t> image;
        const char* section;
    } cases[] = {
        {{piece.begin(), piece.begin() + static_cast<long>(piece.size() / 2)}, "channel "},
        {{piece.begin(), piece.end() - 1}, "speech "},
        {badDivision, "header: time division 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        const std::string song = path("song.bin");
        write(song, c.image);
        const ToolRun r = run("--song " + song + " " + path("x.wav"));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("orvel-render: " + song + ": " + c.section, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(files(), std::vector<std::string>{"song.bin"});
    }
    // The intact image as a file renders like the compiled-in song.
    const std::string song = path("song.bin");
    write(song, piece);
    ASSERT_EQ(run("--song " + song + " --samples 5000 " + path("a.wav")).exitCode, 0);
    ASSERT_EQ(run("--samples 5000 " + path("b.wav")).exitCode, 0);
    EXPECT_EQ(read(path("a.wav")), read(path("b.wav")));
}

TEST_F(RenderTool, InputOutputErrorsExitWith1) {
    for (const std::string& args : {"--song " + path("missing.bin") + " " + path("x.wav"),
                                    "--song " + dir.string() + " " + path("x.wav"),
                                    "--samples 10 " + path("no/such/dir/x.wav")}) {
        SCOPED_TRACE(args);
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("orvel-render: ", 0), 0u) << r.err;
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(RenderTool, SongUsingEveryUnitRendersFinite) {
    const std::vector<uint8_t> image = testing::everyUnitSong().build();
    const std::string song = path("every.bin");
    write(song, image);
    const ToolRun r = run("--song " + song + " --seconds 12 --format float " + path("every.wav"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string wav = read(path("every.wav"));
    const size_t data = checkWavHeader(wav, false, 12 * 44100);
    ASSERT_NE(data, 0u);
    std::vector<float> samples((wav.size() - data) / 4);
    std::memcpy(samples.data(), wav.data() + data, samples.size() * 4);
    float peak = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_TRUE(std::isfinite(samples[i])) << "sample " << i / 2;
        peak = std::max(peak, std::fabs(samples[i]));
    }
    EXPECT_GT(peak, 0.01f);
}

TEST_F(RenderTool, HelpNamesEveryOptionWithItsKindOfValue) {
    const ToolRun r = run("--help");
    EXPECT_EQ(r.exitCode, 0);
    const struct {
        const char* option;
        const char* value;
    } cases[] = {
        {"--song", "FILE"}, {"--seconds", "NUMBER"}, {"--samples", "NUMBER"}, {"--tail", "NUMBER"},
        {"--seed", "NUMBER"}, {"--format", "pcm16|float"}, {"--rate", "HZ"}, {"--version", ""}, {"output", "FILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // The help line that introduces the option.
        const size_t at = r.out.find(std::string("  ") + c.option);
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(line.find(std::string(c.option) + " " + c.value), std::string::npos) << line;
        EXPECT_EQ(line.find("TEXT"), std::string::npos) << line;
    }
}

TEST_F(RenderTool, VersionPrintsTheProjectVersion) {
    // Also when the rest of the command line is incomplete or wrong.
    for (const char* args : {"--version", "--version OUT", "--seconds 3 --version"}) {
        SCOPED_TRACE(args);
        std::string line = args;
        if (const size_t at = line.find("OUT"); at != std::string::npos) line.replace(at, 3, path("x.wav"));
        const ToolRun r = run(line);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string("orvel-render ") + ORVEL_VERSION + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(files().empty());
    }
}

// The 4 GiB limit, worked out from the header the renderer writes: one frame
// more than fits is refused with the limit in frames and whole seconds, the
// largest length that fits is accepted (the run is cut short by a reader
// that takes the header and closes the pipe).
TEST_F(RenderTool, LengthLimitOfTheWavFormat) {
    for (const bool pcm : {true, false}) {
        SCOPED_TRACE(pcm ? "pcm16" : "float");
        const std::string format = pcm ? " --format pcm16 " : " --format float ";
        ASSERT_EQ(run("--samples 0" + format + path("empty.wav")).exitCode, 0);
        const std::string empty = read(path("empty.wav"));
        fs::remove(path("empty.wav"));
        const uint64_t frameBytes = pcm ? 4 : 8;
        const uint64_t limit = (0xFFFFFFFFull - (empty.size() - 8)) / frameBytes;

        for (const std::string& length :
             {"--samples " + std::to_string(limit + 1), "--seconds " + std::to_string(limit / 44100 + 1)}) {
            SCOPED_TRACE(length);
            const ToolRun r = run(length + format + path("x.wav"));
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_NE(r.err.find(std::to_string(limit) + " frames"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("at most " + std::to_string(limit / 44100) + " s"), std::string::npos) << r.err;
            EXPECT_TRUE(files().empty());
        }

        const std::string command = tool.string() + " --samples " + std::to_string(limit) + format + "- 2>" +
                                    path("stderr");
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string header(empty.size(), '\0');
        const size_t got = std::fread(header.data(), 1, header.size(), pipe);
        const int status = pclose(pipe);
        ASSERT_EQ(got, header.size());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << "stopped by the closed pipe, not refused";
        EXPECT_EQ(le32(header, header.size() - 4), limit * frameBytes) << "data size";
        EXPECT_EQ(le32(header, 4), header.size() - 8 + limit * frameBytes) << "RIFF size";
        fs::remove(path("stderr"));
    }
}

// ---------------------------------------------------------------- kinds of output

// The rules for each kind of path (files, symbolic links, FIFOs, devices,
// what is refused) are the output writer's, tested in OutputFileTest.cpp;
// here the renderer is run into the kinds whose writing it drives itself.

// A FIFO is written into, not replaced: its reader gets the whole WAV.
TEST_F(RenderTool, FifoReaderGetsTheWholeWav) {
    for (const bool pcm : {true, false}) {
        SCOPED_TRACE(pcm ? "pcm16" : "float");
        const std::string format = pcm ? " --format pcm16 " : " --format float ";
        ASSERT_EQ(run("--samples 40000" + format + path("reference.wav")).exitCode, 0);
        const std::string reference = read(path("reference.wav"));
        ASSERT_GT(reference.size(), 65536u) << "more than a pipe holds at once";
        const std::string fifo = path("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        // A read end held from the start keeps the pipe and anything in it
        // alive whatever the program does, and lets the test end the
        // reader's wait if the program never opens the FIFO.
        const int held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(held, 0) << std::strerror(errno);
        std::string received;
        std::thread reader([&] {
            const int fd = open(fifo.c_str(), O_RDONLY);
            if (fd < 0) return;
            char buffer[65536];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
            close(fd);
        });
        const ToolRun r = run("--samples 40000" + format + fifo);
        // Connects and leaves as a writer through the held end, so that a
        // reader still waiting for one goes on to the end of the data.
        const int writer = open(("/proc/self/fd/" + std::to_string(held)).c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
        reader.join();
        close(held);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(received, reference);
        struct stat st;
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
        EXPECT_EQ(files(), (std::vector<std::string>{"fifo", "reference.wav"}));
        fs::remove(fifo);
        fs::remove(path("reference.wav"));
    }
}

// Character devices are written into, not replaced; a device that refuses
// the data (out of space) gives a clear input/output error.
TEST_F(RenderTool, CharacterDevicesAreWrittenIntoAndStayDevices) {
    const struct {
        const char* device;
        int exitCode;
        std::string error;  // expected in the message, after the prefix
    } cases[] = {
        {"/dev/null", 0, ""},
        {"/dev/full", 1, std::string(": cannot write the output: ") + std::strerror(ENOSPC)},
    };
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const std::string node = testing::deviceLike(c.device, dir);
        if (node.empty()) {
            skipped += std::string(" ") + c.device;
            continue;
        }
        struct stat before, after;
        ASSERT_EQ(lstat(node.c_str(), &before), 0);
        const ToolRun r = run("--samples 20000 " + node);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.error.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err, "orvel-render: " + node + c.error + "\n");
        }
        ASSERT_EQ(lstat(node.c_str(), &after), 0);
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(after.st_ino, before.st_ino);
        // Nothing made beside it (the private node lives in the test's folder).
        std::vector<std::string> expected;
        if (fs::path(node).parent_path() == dir) expected.push_back(fs::path(node).filename());
        EXPECT_EQ(files(), expected);
        if (!expected.empty()) fs::remove(node);
    }
    if (!skipped.empty()) GTEST_SKIP() << "no device node safe to write into like" << skipped;
}

// ---------------------------------------------------------------- refused outputs

// A terminal, as standard output or by name, gets no WAV: the program exits
// with 2 and a hint, and nothing reaches the terminal.
TEST_F(RenderTool, TerminalAsOutputIsRefusedWithAHint) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
        if (master >= 0) close(master);
        GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
    }
    const std::string terminal = ptsname(master);
    {
        const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0) << std::strerror(errno);
        ASSERT_TRUE(isatty(slave));
        close(slave);
    }
    const struct {
        std::string args, output, hint;
    } cases[] = {
        {"--samples 100 -", ">" + terminal, "standard output is a terminal"},
        {"--samples 100 --format float -", ">" + terminal, "standard output is a terminal"},
        {"--samples 100 " + terminal, "", terminal + " is a terminal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = run(c.args, "", c.output);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("orvel-render: " + c.hint, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("give an output file name"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(files(), std::vector<std::string>{});
    }
    // Nothing was written to the terminal.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char byte;
    EXPECT_LT(::read(master, &byte, 1), 1);
    close(master);
}

// The song file as the output, however it is named, is refused before
// anything is written; the song stays as it was.
TEST_F(RenderTool, SongFileAsItsOwnOutputIsRefused) {
    const std::vector<uint8_t> image(kPieceImage, kPieceImage + kPieceImageSize);
    const std::string song = path("song.bin");
    const struct {
        const char* name;
        const char* link;  // "symlink" or "hardlink": made as song.link
        std::string args, input, output;
    } cases[] = {
        {"the same path", "", "--song SONG SONG", "", ""},
        {"another spelling", "", "--song SONG DIR/./song.bin", "", ""},
        {"output through a symbolic link", "symlink", "--song SONG LINK", "", ""},
        {"song through a symbolic link", "symlink", "--song LINK SONG", "", ""},
        {"a hard link", "hardlink", "--song SONG LINK", "", ""},
        {"standard output appending to the song", "", "--song SONG -", "", ">>SONG"},
        {"the song on standard input", "", "--song - SONG", "SONG", ""},
        {"with --tail", "", "--tail 1 --song SONG SONG", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(song, image);
        const std::string link = path("song.link");
        if (std::string(c.link) == "symlink") fs::create_symlink(song, link);
        if (std::string(c.link) == "hardlink") fs::create_hard_link(song, link);
        auto expand = [&](std::string text) {
            for (const auto& [from, to] : {std::pair<std::string, std::string>{"SONG", song}, {"LINK", link},
                                           {"DIR", dir.string()}})
                for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
            return text;
        };
        const ToolRun r = run(expand(c.args), expand(c.input), expand(c.output));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("orvel-render: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("the song file is also the output"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(read(song), std::string(image.begin(), image.end()));
        EXPECT_EQ(files(), *c.link ? (std::vector<std::string>{"song.bin", "song.link"})
                                   : std::vector<std::string>{"song.bin"});
        fs::remove(link);
    }
    // A copy of the song is another file: it may be overwritten.
    write(path("copy.bin"), image);
    const ToolRun r = run("--samples 100 --song " + song + " " + path("copy.bin"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read(path("copy.bin")).size(), 44u + 400u);
    EXPECT_EQ(read(song), std::string(image.begin(), image.end()));
}

// A score's sound file is an input too: as the output, under any name, it
// is refused before anything is written, and so is the score itself.
TEST_F(RenderTool, ScoreAndItsSoundFileAsOutputAreRefused) {
    const std::string sounds = "[[program]]\nname = \"beep\"\noscMode1 = \"pulse\"\noscVolume1 = 100\n";
    const std::string score = "sounds \"sounds.toml\"\nchannel 1 { program beep  c4:q e4 g4 }\n";
    const struct {
        const char* name;
        const char* link;  // "symlink" or "hardlink" to sounds.toml, made as out.link
        const char* output;
        const char* role;
    } cases[] = {
        {"the sound file", "", "sounds.toml", "the score's sound file is also the output"},
        {"the sound file through a symbolic link", "symlink", "out.link", "the score's sound file is also the output"},
        {"the sound file by a hard link", "hardlink", "out.link", "the score's sound file is also the output"},
        {"the score", "", "song.score", "the song file is also the output"},
    };
    for (const char* length : {"--seconds 1 ", "--tail 1 "}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + length);
            write(path("sounds.toml"), std::vector<uint8_t>(sounds.begin(), sounds.end()));
            write(path("song.score"), std::vector<uint8_t>(score.begin(), score.end()));
            if (std::string(c.link) == "symlink") fs::create_symlink("sounds.toml", path("out.link"));
            if (std::string(c.link) == "hardlink") fs::create_hard_link(path("sounds.toml"), path("out.link"));
            const ToolRun r = run("--song " + path("song.score") + " " + length + path(c.output));
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err.rfind("orvel-render: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.role), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("(" + path(c.output) + ")"), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(read(path("sounds.toml")), sounds);
            EXPECT_EQ(read(path("song.score")), score);
            std::vector<std::string> expected = {"song.score", "sounds.toml"};
            if (*c.link) expected.insert(expected.begin(), "out.link");
            EXPECT_EQ(files(), expected);
            fs::remove(path("out.link"));
        }
    }
}

// What is no file to write is refused with 2, as the help says, before the
// render starts.
TEST_F(RenderTool, FolderAndOtherNonFilesAsOutputExitWith2) {
    fs::create_directory(path("folder"));
    fs::create_symlink("folder", path("link"));
    const struct {
        const char* output;
        const char* message;
    } cases[] = {
        {"folder", "folder: the output is a directory; give a file name"},
        {"link", "link: the output is a directory; give a file name"},
        {"new/", "new/: the output names a directory; give a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const ToolRun r = run("--seconds 1 " + path(c.output));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "orvel-render: " + path(c.message) + "\n");
        EXPECT_EQ(files(), (std::vector<std::string>{"folder", "link"}));
        EXPECT_TRUE(fs::is_empty(path("folder")));
    }
}

// SIGINT, SIGTERM and SIGHUP stop the render with 1 while the WAV is being
// written: the old file stays as it was and nothing is left beside it, nor
// in a FIFO's place while the render waits for the FIFO's reader. A SIGKILL
// cannot be caught, but leaves no temporary either where the file system
// has unnamed files.
TEST_F(RenderTool, SignalsLeaveTheOldFileAndNothingBeside) {
    const int probe = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    const bool unnamedFiles = probe >= 0;
    if (probe >= 0) close(probe);
    fs::create_directory(path("logs"));
    const std::string out = path("logs/out"), err = path("logs/err");
    const std::string tool = this->tool.string();
    const struct {
        int signal;
        int exitCode;
        const char* message;
    } cases[] = {
        {SIGINT, 1, "orvel-render: interrupted; no output written\n"},
        {SIGTERM, 1, "orvel-render: interrupted; no output written\n"},
        {SIGHUP, 1, "orvel-render: interrupted; no output written\n"},
        {SIGKILL, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        for (const bool intoFifo : {false, true}) {
            SCOPED_TRACE(intoFifo ? "waiting for the FIFO's reader" : "writing the file");
            if ((c.signal == SIGKILL && intoFifo) || (c.signal == SIGKILL && !unnamedFiles)) continue;
            if (intoFifo) {
                ASSERT_EQ(mkfifo(path("out.wav").c_str(), 0600), 0);
            } else {
                write(path("out.wav"), {'o', 'l', 'd'});
            }
            testing::BackgroundRun render;
            ASSERT_TRUE(render.start(tool, {"--seconds", "20000", path("out.wav")}, out, err));
            const pid_t pid = render.pid;
            const bool ready =
                intoFifo ? render.waitUntil(testing::waitsForFifoReader)
                         : render.waitUntil([&](pid_t p) { return testing::holdsFileIn(p, dir, {out, err}); });
            ASSERT_TRUE(ready) << read(err);
            ASSERT_EQ(kill(pid, c.signal), 0);
            EXPECT_EQ(render.finish(), c.exitCode);
            EXPECT_EQ(read(err), c.message);
            struct stat st;
            ASSERT_EQ(lstat(path("out.wav").c_str(), &st), 0);
            if (intoFifo) {
                EXPECT_TRUE(S_ISFIFO(st.st_mode));
            } else {
                EXPECT_EQ(read(path("out.wav")), "old");
            }
            EXPECT_EQ(files(), (std::vector<std::string>{"logs", "out.wav"}));
            fs::remove(path("out.wav"));
        }
    }
    if (!unnamedFiles) GTEST_SKIP() << "no unnamed files in this file system: SIGKILL was not tried";
}

TEST_F(RenderTool, HelpStatesTheOutputRulesAndExitCodes) {
    const ToolRun r = run("--help");
    EXPECT_EQ(r.exitCode, 0);
    for (const char* expected :
         {"NAME.partial-XXXXXX", "SIGKILL", "SIGHUP", "2 bad arguments, a\nrejected song, a refused output"}) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << " in:\n" << r.out;
    }
}

// ---------------------------------------------------------------- standard input

TEST_F(RenderTool, SongFromStandardInput) {
    const std::vector<uint8_t> image = testing::everyUnitSong().build();
    write(path("every.bin"), image);
    ASSERT_EQ(run("--song " + path("every.bin") + " --samples 20000 " + path("named.wav")).exitCode, 0);
    const std::string named = read(path("named.wav"));
    ASSERT_EQ(run("--samples 20000 " + path("piece.wav")).exitCode, 0);
    ASSERT_NE(read(path("piece.wav")), named) << "the song differs from the compiled-in one";

    const ToolRun toFile = run("--song - --samples 20000 " + path("input.wav"), path("every.bin"));
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(read(path("input.wav")), named);
    const ToolRun toOutput = run("--song - --samples 20000 -", path("every.bin"));
    EXPECT_EQ(toOutput.exitCode, 0) << toOutput.err;
    EXPECT_EQ(toOutput.out, named);
    // Through a pipe, as a program that makes songs would hand one over.
    const std::string command =
        tool.string() + " --song - --samples 20000 " + path("piped.wav") + " 2>" + path("stderr");
    std::FILE* pipe = popen(command.c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(std::fwrite(image.data(), 1, image.size(), pipe), image.size());
    const int status = pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << read(path("stderr"));
    EXPECT_EQ(read(path("piped.wav")), named);

    // A malformed song on standard input is named as such.
    write(path("short.bin"), std::vector<uint8_t>(image.begin(), image.begin() + 5));
    const ToolRun bad = run("--song - " + path("x.wav"), path("short.bin"));
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err.rfind("orvel-render: standard input: ", 0), 0u) << bad.err;
    EXPECT_FALSE(fs::exists(path("x.wav")));
}

// A song that would not end (a device, a pipe) stops at the size limit of a
// song image, and a file of another kind is named as such; either exits 2
// with one line and writes nothing.
TEST_F(RenderTool, EndlessSongsAndOtherKindsOfFileAreRefused) {
    const std::string midi = std::string(ORVEL_SOURCE_DIR) + "/tests/fuzz/corpus/midi/example.mid";
    ASSERT_TRUE(fs::exists(midi));
    ASSERT_EQ(run("--samples 10 " + path("a.wav")).exitCode, 0);
    write(path("song.score"), {'c', 'h', 'a', 'n', 'n', 'e', 'l'});
    std::ofstream(path("huge.bin")).put(1);
    fs::resize_file(path("huge.bin"), (size_t{64} << 20) + 1);
    const std::string tooLarge = "cannot read: larger than 64 MiB\n";
    const std::string midiFile = "a Standard MIDI File: read it with `orvel-song import-midi`\n";
    const struct {
        std::string before, args, err;  // `before` writes into the program's standard input
    } cases[] = {
        {"", "--song /dev/zero", "/dev/zero: " + tooLarge},
        {"", "--song " + path("huge.bin"), path("huge.bin") + ": " + tooLarge},
        {"", "--song - </dev/zero", "standard input: " + tooLarge},
        {"yes | ", "--song -", "standard input: " + tooLarge},
        {"", "--song " + midi, midi + ": " + midiFile},
        {"", "--song - <" + midi, "standard input: " + midiFile},
        {"", "--song " + path("a.wav"), path("a.wav") + ": a WAV file, not a song\n"},
        {"", "--song - <" + path("song.score"),
         "standard input: a score; give its file name to --song instead\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + c.args);
        const std::string err = path("stderr");
        const int status = std::system((c.before + tool.string() + " " + c.args + " --seconds 1 " +
                                        path("x.wav") + " 2>" + err).c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
        EXPECT_EQ(read(err), "orvel-render: " + c.err);
        fs::remove(err);
        EXPECT_EQ(files(), (std::vector<std::string>{"a.wav", "huge.bin", "song.score"}));
    }
}

// ---------------------------------------------------------------- --tail

// A song whose timing is exact in samples: 128 ticks per quarter at 500000
// us a quarter make a quarter 22050 samples, a tick 172.265625; events on
// multiples of 64 ticks fall on whole samples. Its one patch plays noise, so
// that the seed is heard.
SongWriter timedSong() {
    SongWriter w;
    w.timeDivision = 128;
    w.addTempo(0, 500000);
    w.globals = testing::cleanGlobals();
    SongWriter::PatchRecord noise = testing::plainPatch();
    noise.bytes[2] = 4;  // oscillator 1: noise
    w.patches = {noise};
    return w;
}

// --tail renders up to the step that handles the song's last event (of any
// kind, on any track), then the tail; the file is the same as a render of
// that many frames, so both plays of the song agree.
TEST_F(RenderTool, TailFollowsTheSongsLastEvent) {
    constexpr uint32_t kQuarter = 22050;
    SongWriter noteOff = timedSong();  // the last event is a note-off after two quarters
    noteOff.note(0, 0, 60, 100);
    noteOff.noteOff(0, 256, 60);
    SongWriter controller = timedSong();  // a controller on another channel after the notes
    controller.note(0, 0, 60, 100);
    controller.noteOff(0, 128, 60);
    controller.note(3, 64, 64, 90);
    controller.noteOff(3, 128, 64);
    controller.controller(3, 384, 7, 50);
    SongWriter tempo = timedSong();  // a tempo change after the notes
    tempo.note(0, 0, 60, 100);
    tempo.noteOff(0, 64, 60);
    tempo.addTempo(512, 250000);
    SongWriter faster = timedSong();  // twice the tempo after the first quarter
    faster.addTempo(128, 250000);
    faster.note(0, 0, 60, 100);
    faster.noteOff(0, 384, 60);
    SongWriter halfway = timedSong();  // the end between two quarters
    halfway.note(0, 0, 60, 100);
    halfway.noteOff(0, 192, 60);

    const struct {
        const char* name;
        const SongWriter& song;
        const char* tail;
        uint64_t frames;
        const char* format;
    } cases[] = {
        {"note-off, no tail", noteOff, "0", 2 * kQuarter, "pcm16"},
        {"note-off", noteOff, "0.5", 2 * kQuarter + 22050, "pcm16"},
        {"note-off, float", noteOff, "1.25", 2 * kQuarter + 55125, "float"},
        {"controller", controller, "0.1", 3 * kQuarter + 4410, "pcm16"},
        {"tempo change", tempo, "2", 4 * kQuarter + 88200, "pcm16"},
        {"tempo doubled", faster, "0", kQuarter + 2 * (kQuarter / 2), "pcm16"},
        {"tail of 0.882 frames", halfway, "0.00002", kQuarter + kQuarter / 2 + 1, "pcm16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(path("song.bin"), c.song.build());
        const std::string song = " --song " + path("song.bin") + " --format " + c.format + " ";
        const ToolRun r = run("--seed 9 --tail " + std::string(c.tail) + song + path("tail.wav"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string wav = read(path("tail.wav"));
        checkWavHeader(wav, std::string(c.format) == "pcm16", static_cast<uint32_t>(c.frames));
        const std::string length = " --samples " + std::to_string(c.frames);
        ASSERT_EQ(run("--seed 9" + length + song + path("fixed.wav")).exitCode, 0);
        EXPECT_EQ(wav, read(path("fixed.wav")));
        // The comparison sees the seed: another one sounds different.
        ASSERT_EQ(run("--seed 10" + length + song + path("other.wav")).exitCode, 0);
        EXPECT_NE(read(path("other.wav")), wav);
        EXPECT_EQ(files(), (std::vector<std::string>{"fixed.wav", "other.wav", "song.bin", "tail.wav"}));
        for (const char* name : {"tail.wav", "fixed.wav", "other.wav"}) fs::remove(path(name));
    }
}

// A tail that does not fit the WAV format beside the song is refused before
// anything is rendered or written: the song's length comes from its tempo
// map and its tracks.
TEST_F(RenderTool, TailBeyondTheWavLimitIsRefused) {
    SongWriter w = timedSong();
    w.note(0, 0, 60, 100);
    w.noteOff(0, 256, 60);  // one second
    write(path("song.bin"), w.build());
    // One note at a far tick, a quarter note lasting 9.7 s: the song alone
    // is 1.5e8 s long.
    std::ofstream(path("far.score")) << "sounds \"sounds.toml\"\ndivision 1\ntempo @0 9739000us\n"
                                        "channel 1 {\n  @16000000 c4:1\n}\n";
    std::ofstream(path("sounds.toml")) << "";
    for (const bool pcm : {true, false}) {
        SCOPED_TRACE(pcm ? "pcm16" : "float");
        const std::string format = pcm ? " --format pcm16 " : " --format float ";
        ASSERT_EQ(run("--samples 0" + format + path("empty.wav")).exitCode, 0);
        const uint64_t limit = (0xFFFFFFFFull - (read(path("empty.wav")).size() - 8)) / (pcm ? 4 : 8);
        fs::remove(path("empty.wav"));
        const struct {
            const char* name;
            std::string song, tail;
        } cases[] = {
            // limit / 44100 whole seconds fit alone, not after the song's second.
            {"a second, then the longest tail", path("song.bin"), std::to_string(limit / 44100)},
            {"the far tick", path("far.score"), "0"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const ToolRun r = run("--tail " + c.tail + format + "--song " + c.song + " " + path("x.wav"));
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err, "orvel-render: " + c.song +
                                 " with the tail: the render would exceed the 4 GiB a WAV file can hold: " +
                                 (pcm ? "pcm16" : "float") + " holds at most " + std::to_string(limit) +
                                 " frames, that is at most " + std::to_string(limit / 44100) + " s at 44100 Hz\n");
            EXPECT_EQ(files(), (std::vector<std::string>{"far.score", "song.bin", "sounds.toml"}));
        }
    }
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// The frame of a position in the song image `bytes`, as the program resolves it.
uint64_t frameOfPosition(const std::string& bytes, const std::string& text) {
    SongIndex index{};
    EXPECT_TRUE(parseSong(reinterpret_cast<const uint8_t*>(bytes.data()), index));
    SongPosition position;
    std::string error;
    EXPECT_TRUE(parseSongPosition(text, position, error)) << error;
    uint64_t frame = 0;
    EXPECT_TRUE(songPositionFrame(index, position, frame, error)) << error;
    return frame;
}

// --from and --to cut a span out of the render from the start, bit for bit:
// at bars, beats and times, in the piece, the golden songs and the speech
// demo, with the length options and --to as its end.
TEST_F(RenderTool, ASpanEqualsTheSameFramesOfTheWholeRender) {
    std::string golden;
    ORVEL_GOLDEN_DIRECTORY_OR_END(golden);
    const std::string piece(reinterpret_cast<const char*>(kPieceImage), kPieceImageSize);
    const struct {
        std::string song;   // empty: the compiled-in piece
        std::string whole;  // the length of the whole render
        std::string from, to;  // empty: not given
    } cases[] = {
        {"", "--seconds 134", "89", "91"},  // bar 91 starts at 133.5 s
        {"", "--seconds 30", "12.5s", "20s"},
        {"", "--seconds 30", "0m13s", "16"},
        {golden + "/timing.bin", "--seconds 4", "2", ""},
        {golden + "/timing.bin", "--seconds 4", "1:2", "3.5s"},
        {golden + "/speech.bin", "--seconds 5", "1.25s", ""},
        {golden + "/allocation.bin", "--tail 0.5", "2:3", ""},
        {golden + "/channel_chain.bin", "--seconds 5", "0.7s", "2"},
        {ORVEL_DEMO_SONG, "--tail 1", "3", ""},
    };
    std::map<std::string, std::string> wholes;  // a whole render for each song and length
    for (const auto& c : cases) {
        SCOPED_TRACE(c.song + " " + c.from + " " + c.to);
        const std::string song = c.song.empty() ? "" : " --song " + c.song;
        const std::string bytes = c.song.empty() ? piece : read(c.song);
        std::string& whole = wholes[c.song + c.whole];
        if (whole.empty()) {
            ASSERT_EQ(run("--seed 4 --format float " + c.whole + song + " " + path("whole.wav")).exitCode, 0);
            whole = read(path("whole.wav"));
        }
        const std::string span = "--from " + c.from + (c.to.empty() ? " " + c.whole : " --to " + c.to);
        const ToolRun r = run("--seed 4 --format float " + span + song + " " + path("span.wav"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string part = read(path("span.wav"));

        constexpr size_t kFloatHeader = 58;
        const uint64_t wholeFrames = (whole.size() - kFloatHeader) / 8;
        const uint64_t first = frameOfPosition(bytes, c.from);
        const uint64_t end = c.to.empty() ? wholeFrames : frameOfPosition(bytes, c.to);
        ASSERT_LT(first, end);
        ASSERT_LE(end, wholeFrames);
        ASSERT_EQ(checkWavHeader(part, false, static_cast<uint32_t>(end - first)), kFloatHeader);
        EXPECT_TRUE(part.compare(kFloatHeader, std::string::npos, whole, kFloatHeader + first * 8,
                                 (end - first) * 8) == 0);
        // The span is not silence, so the comparison means something.
        EXPECT_NE(part.find_first_not_of('\0', kFloatHeader), std::string::npos);
    }
}

// Positions the song does not have, and spans that are empty or too long,
// are refused before anything is written, each with its reason.
TEST_F(RenderTool, SpansOutsideTheSongAreRefused) {
    const struct {
        std::string args, error;
    } cases[] = {
        {"--from 400", "the compiled-in song: --from: bar 400 is past the song's end (bar 116)"},
        {"--to 117", "the compiled-in song: --to: bar 117 is past the song's end (bar 116)"},
        {"--from 89:5", "the compiled-in song: --from: bar 89 has 4 beats; there is no beat 5"},
        {"--from 200s", "--from 200s is at or past the render's end (frame 7717500, 175 s)"},
        {"--from 10s --to 10s", "--from 10s is at or past the render's end (frame 441000, 10 s)"},
        {"--from 2 --to 1", "--from 2 is at or past the render's end"},
        {"--from 1s --seconds 1", "--from 1s is at or past the render's end (frame 44100, 1 s)"},
        {"--to 30000s", "--to 30000s: the render would exceed the 4 GiB a WAV file can hold"},
        {"--to 99999999999999999999s", "--to 99999999999999999999s: the render would exceed"},
        {"--from abc", "--from: 'abc' is not a position"},
        {"--to 0", "--to: '0': bars and beats count from 1"},
        {"--to 3 --seconds 2", "--to and --seconds both give the end; use one"},
        {"--to 3 --tail 2", "--to and --tail both give the end; use one"},
        {"--to 3 --samples 2", "--to and --samples both give the end; use one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = run(c.args + " " + path("x.wav"));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("orvel-render: " + c.error, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(files().empty());
    }
}

}  // namespace
}  // namespace orvel
