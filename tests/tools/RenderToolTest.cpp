// orvel-render: the pcm16 conversion, and the built program run as a user
// runs it (header bytes, lengths, formats, standard output, exit codes, and
// no output left behind by a failed run). The program is looked for next to
// this test's executable.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "song/piece/PieceImage.h"
#include "base/EngineMath.h"
#include "tests/support/SongFixtures.h"
#include "tools/render/WavWriter.h"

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

    ToolRun run(const std::string& args) {
        const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
        const std::string command = tool.string() + " " + args + " >" + out + " 2>" + err;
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
    std::string path(const char* name) const { return (dir / name).string(); }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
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
size_t checkWavHeader(const std::string& wav, bool pcm, uint32_t frames) {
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
    EXPECT_EQ(le32(wav, fmt.body + 4), 44100u) << "sample rate";
    EXPECT_EQ(le32(wav, fmt.body + 8), 44100u * frameBytes) << "bytes per second";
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

TEST_F(RenderTool, ReproducibleSeedsAndStandardOutput) {
    ASSERT_EQ(run("--seed 5 --seconds 2 " + path("a.wav")).exitCode, 0);
    ASSERT_EQ(run("--seed 5 --samples 88200 " + path("b.wav")).exitCode, 0);
    ASSERT_EQ(run("--seed 6 --seconds 2 " + path("c.wav")).exitCode, 0);
    const ToolRun toStdout = run("--seed 5 --seconds 2 -");
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
    const std::string a = read(path("a.wav"));
    EXPECT_EQ(a.size(), 44u + 88200u * 4);
    EXPECT_EQ(read(path("b.wav")), a);
    EXPECT_EQ(toStdout.out, a);
    EXPECT_NE(read(path("c.wav")), a) << "the seed reaches the noise sources";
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
        std::ofstream(song, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.image.data()), static_cast<long>(c.image.size()));
        const ToolRun r = run("--song " + song + " " + path("x.wav"));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("orvel-render: " + song + ": " + c.section, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(files(), std::vector<std::string>{"song.bin"});
    }
    // The intact image as a file renders like the compiled-in song.
    const std::string song = path("song.bin");
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(piece.data()), static_cast<long>(piece.size()));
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
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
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
        {"--song", "FILE"}, {"--seconds", "NUMBER"}, {"--samples", "NUMBER"}, {"--seed", "NUMBER"},
        {"--format", "pcm16|float"}, {"--version", ""}, {"output", "FILE"},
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

}  // namespace
}  // namespace orvel
