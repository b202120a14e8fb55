// orvel-render's exports: stems, the level report, FLAC and Ogg Vorbis; and
// the report's 1/3-octave spectrum on its own. The files are read back by
// sox and ffmpeg, which are independent of the writers; the tests that need
// them are skipped where they are not installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Fixtures.h"
#include "tests/support/SongFixtures.h"
#include "tools/render/ThirdOctaveSpectrum.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------------ spectrum

TEST(ThirdOctaveSpectrum, SineLandsInItsBandAtItsMeanSquare) {
    const struct {
        double hz, amplitude;
        int band;  // index of the band that holds it
        uint32_t frames;
    } cases[] = {
        {1000, 0.5, 16, 44100},      // 1 kHz, several blocks
        {25, 1.0, 0, 44100},         // the lowest band
        {19000, 0.25, 29, 44100},    // the highest
        {440, 0.5, 12, 44100},       // 400 Hz band: 355..447 Hz
        {1000, 0.5, 16, 20000},      // between one and two blocks
        {1000, 0.5, 16, 10000},      // less than a block: padded with silence
        {1000, 0.5, 16, 16384 + 8192},  // exactly two blocks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz, " + std::to_string(c.frames) + " frames");
        ThirdOctaveSpectrum spectrum;
        std::vector<float> samples(2 * size_t{c.frames});
        for (uint32_t i = 0; i < c.frames; ++i)
            samples[2 * i] = samples[2 * i + 1] =
                static_cast<float>(c.amplitude * std::sin(2 * M_PI * c.hz * i / 44100));
        // In pieces of odd sizes, as the renderer's chunks do not follow the blocks.
        for (uint32_t done = 0; done < c.frames;) {
            const uint32_t n = std::min(c.frames - done, 3001u);
            spectrum.add(samples.data() + 2 * size_t{done}, n);
            done += n;
        }
        const std::vector<double> levels = spectrum.levels();
        ASSERT_EQ(levels.size(), size_t{kThirdOctaveBands});
        const double meanSquare = 20 * std::log10(c.amplitude) - 3.0103;
        // The window's main lobe (4 bins, 11 Hz) is wider than the 25 Hz band
        // (6 Hz): there some of the power falls beside it, and below the
        // lowest band nothing takes it up.
        EXPECT_NEAR(levels[c.band], meanSquare, c.hz < 30 ? 0.5 : 0.15);
        double near = 0;
        for (int b = std::max(0, c.band - 1); b <= std::min(kThirdOctaveBands - 1, c.band + 1); ++b)
            near += std::pow(10.0, levels[b] / 10);
        EXPECT_NEAR(10 * std::log10(near), meanSquare, c.hz < 30 ? 0.5 : 0.05);
        for (int b = 0; b < kThirdOctaveBands; ++b)
            // A render shorter than a block is cut off, which spreads some power.
            if (std::abs(b - c.band) > 1) {
                EXPECT_LT(levels[b], levels[c.band] - (c.frames < 16384 ? 20 : 40)) << "band " << b;
            }
    }
    EXPECT_EQ(ThirdOctaveSpectrum::nominalCentre(0), 25);
    EXPECT_EQ(ThirdOctaveSpectrum::nominalCentre(16), 1000);
    EXPECT_EQ(ThirdOctaveSpectrum::nominalCentre(29), 20000);
}

TEST(ThirdOctaveSpectrum, SilenceAndNothingHaveNoLevel) {
    for (const uint32_t frames : {0u, 1u, 40000u}) {
        ThirdOctaveSpectrum spectrum;
        const std::vector<float> silence(2 * size_t{frames}, 0.0f);
        spectrum.add(silence.data(), frames);
        for (const double level : spectrum.levels()) EXPECT_TRUE(std::isinf(level) && level < 0) << frames;
    }
}

// ------------------------------------------------------------------ the program

struct ToolResult {
    int exitCode;
    std::string out, err;
};

class RenderExport : public ::testing::Test {
protected:
    fs::path tool, dir;

    void SetUp() override {
        tool = fs::read_symlink("/proc/self/exe").parent_path() / "orvel-render";
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built";
        char name[] = "/tmp/orvel-export-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // Runs a command line with its standard output and error captured.
    ToolResult shell(const std::string& command) {
        const std::string out = path("stdout"), err = path("stderr");
        const int status = std::system((command + " >" + out + " 2>" + err).c_str());
        ToolResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
        fs::remove(out);
        fs::remove(err);
        return r;
    }
    ToolResult render(const std::string& args) { return shell(tool.string() + " " + args); }
    static bool have(const char* program) {
        return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string writeSong(const std::string& name, const SongWriter& song) {
        const std::vector<uint8_t> bytes = song.build();
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        return path(name);
    }
    static std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(folder)) v.push_back(e.path().filename());
        std::sort(v.begin(), v.end());
        return v;
    }
    // The samples of a float WAV as the renderer writes it (58-byte header).
    static std::vector<float> floats(const std::string& wav) {
        std::vector<float> v((wav.size() - 58) / 4);
        std::memcpy(v.data(), wav.data() + 58, 4 * v.size());
        return v;
    }
};

// A song with notes on channels 2 and 12 only (numbered from 1).
SongWriter twoChannelSong() {
    SongWriter w;
    w.timeDivision = 96;
    w.addTempo(0, 500000);
    w.globals = testing::cleanGlobals();
    w.patches = {testing::plainPatch()};
    w.note(1, 0, 60, 100);
    w.noteOff(1, 96, 60);
    w.note(11, 48, 67, 100);
    w.noteOff(11, 144, 67);
    return w;
}

// The stems of a song whose global chain is linear add up to its mix; the
// stems' mix is the plain render, bit for bit.
TEST_F(RenderExport, StemsAddUpToTheMix) {
    const std::string song = writeSong("linear.bin", testing::linearMixSong());
    const ToolResult r = render("--song " + song + " --seconds 3 --format float --stems " + path("stems") + " " +
                         path("mix.wav"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected{"mix.wav"};
    for (int c = 1; c <= 16; ++c) expected.push_back((c < 10 ? "channel-0" : "channel-") + std::to_string(c) + ".wav");
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(names(dir / "stems"), expected);
    const std::string mixFile = read(dir / "stems" / "mix.wav");
    EXPECT_EQ(mixFile, read(path("mix.wav")));
    const std::vector<float> mix = floats(mixFile);
    ASSERT_EQ(mix.size(), 2u * 3 * 44100);
    std::vector<double> sum(mix.size(), 0.0);
    int sounding = 0;
    for (int c = 1; c <= 16; ++c) {
        const std::vector<float> stem = floats(read(dir / "stems" / expected[c - 1]));
        ASSERT_EQ(stem.size(), mix.size()) << expected[c - 1];
        float peak = 0;
        for (size_t i = 0; i < sum.size(); ++i) {
            sum[i] += stem[i];
            peak = std::max(peak, std::fabs(stem[i]));
        }
        sounding += peak > 1e-3f;
    }
    EXPECT_GE(sounding, 12);
    double worst = 0, mixPeak = 0;
    for (size_t i = 0; i < sum.size(); ++i) {
        worst = std::max(worst, std::fabs(sum[i] - mix[i]));
        mixPeak = std::max(mixPeak, std::fabs(double{mix[i]}));
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(mixPeak, 0.3);
}

// A span (--from, --to) of the stems is the same frames of the whole song's
// stems, bit for bit: the stem engines play unheard up to the span too.
TEST_F(RenderExport, StemsOfASpanAreThatSpanOfTheWholeStems) {
    const std::string song = writeSong("two.bin", twoChannelSong());
    const ToolResult whole = render("--song " + song + " --seconds 2 --format float --stems " + path("whole"));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    // 0.3 s to 1.1 s: frames 13230 to 48510.
    const ToolResult span = render("--song " + song + " --from 0.3s --to 1.1s --format float --stems " +
                                   path("span"));
    ASSERT_EQ(span.exitCode, 0) << span.err;
    ASSERT_EQ(names(dir / "span"), names(dir / "whole"));
    for (const std::string& name : names(dir / "whole")) {
        SCOPED_TRACE(name);
        const std::vector<float> all = floats(read(dir / "whole" / name));
        const std::vector<float> part = floats(read(dir / "span" / name));
        ASSERT_EQ(part.size(), 2u * (48510 - 13230));
        EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + 2 * 13230,
                               [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }));
    }
}

// Only the channels with notes get a stem, numbered as people number them;
// each stem holds its channel alone.
TEST_F(RenderExport, StemsOfTheChannelsWithNotes) {
    const std::string song = writeSong("two.bin", twoChannelSong());
    const ToolResult r = render("--song " + song + " --seconds 2 --format float --stems " + path("stems"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names(dir / "stems"), (std::vector<std::string>{"channel-02.wav", "channel-12.wav", "mix.wav"}));
    const std::vector<float> two = floats(read(dir / "stems" / "channel-02.wav"));
    const std::vector<float> twelve = floats(read(dir / "stems" / "channel-12.wav"));
    // Channel 12's note starts a quarter of a second in (48 ticks of 96 a
    // quarter note of 500000 us): before it (less a frame), its stem is
    // silent while channel 2 plays.
    const size_t start = 2 * 11025;
    ASSERT_GT(two.size(), start);
    EXPECT_EQ(std::count(twelve.begin(), twelve.begin() + start - 2 * 128, 0.0f),
              static_cast<std::ptrdiff_t>(start - 2 * 128));
    EXPECT_GT(*std::max_element(two.begin(), two.begin() + start), 0.01f);
    EXPECT_GT(*std::max_element(twelve.begin() + start, twelve.end()), 0.01f);
}

// FLAC and Ogg Vorbis by the output's ending (in any case), read back by sox
// and ffmpeg with the right length and rate; FLAC holds exactly the samples
// of the pcm16 WAV, also when written into a FIFO, where it cannot go back
// to fill in its header.
TEST_F(RenderExport, FlacAndOggOpenInSoxAndFfmpeg) {
    if (!have("sox") || !have("ffprobe") || !have("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg is not installed";
    const std::string song = writeSong("every.bin", testing::everyUnitSong());
    const uint32_t frames = 100000;
    const std::string length = " --samples " + std::to_string(frames) + " --song " + song + " ";
    ASSERT_EQ(render(length + path("ref.wav")).exitCode, 0);
    for (const char* name : {"out.flac", "out.ogg", "LOUD.FLAC", "Loud.Ogg"}) {
        SCOPED_TRACE(name);
        const ToolResult r = render(length + path(name));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const bool flac = std::tolower(static_cast<unsigned char>(std::string(name).back())) == 'c';
        EXPECT_EQ(read(path(name)).substr(0, 4), flac ? "fLaC" : "OggS");
        EXPECT_EQ(shell("soxi -s " + path(name)).out, std::to_string(frames) + "\n");
        EXPECT_EQ(shell("soxi -r " + path(name)).out, "44100\n");
        EXPECT_EQ(shell("soxi -c " + path(name)).out, "2\n");
        EXPECT_EQ(shell("ffprobe -v error -show_entries stream=sample_rate,channels,duration_ts -of "
                        "default=nw=1 " + path(name)).out,
                  "sample_rate=44100\nchannels=2\nduration_ts=" + std::to_string(frames) + "\n");
    }
    const std::string pcm = read(path("ref.wav")).substr(44);
    EXPECT_EQ(shell("sox " + path("out.flac") + " -t raw -e signed -b 16 -L -").out, pcm);
    EXPECT_EQ(shell("ffmpeg -v error -i " + path("out.flac") + " -f s16le -").out, pcm);
    // Into a FIFO, read by a program at the other end.
    const std::string fifo = path("pipe.flac");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread reader([&] { std::system(("cat " + fifo + " >" + path("piped")).c_str()); });
    const ToolResult r = render(length + fifo);
    reader.join();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(shell("sox -t flac " + path("piped") + " -t raw -e signed -b 16 -L -").out, pcm);
    EXPECT_EQ(shell("ffmpeg -v error -f flac -i " + path("piped") + " -f s16le -").out, pcm);
}

// The stems in FLAC: the same 16-bit samples as the same stems in WAV.
TEST_F(RenderExport, FlacStems) {
    if (!have("sox")) GTEST_SKIP() << "sox is not installed";
    const std::string song = writeSong("two.bin", twoChannelSong());
    ASSERT_EQ(render("--song " + song + " --seconds 1 --stems " + path("wav")).exitCode, 0);
    const ToolResult r = render("--song " + song + " --seconds 1 --stem-type flac --stems " + path("flac"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names(dir / "flac"), (std::vector<std::string>{"channel-02.flac", "channel-12.flac", "mix.flac"}));
    for (const char* stem : {"channel-02", "channel-12", "mix"}) {
        EXPECT_EQ(shell("sox " + path("flac/") + stem + ".flac -t raw -e signed -b 16 -L -").out,
                  read(path("wav/") + stem + ".wav").substr(44))
            << stem;
    }
}

// One figure of ffmpeg's loudness summary ("I:", "LRA:", "Peak:").
double ffmpegFigure(const std::string& summary, const std::string& label) {
    const size_t at = summary.rfind(label);
    if (at == std::string::npos) return NAN;
    return std::stod(summary.substr(at + label.size()));
}

// A figure of the renderer's JSON report: the number after `"key": `
// (searching from `from`), NaN for null.
double jsonFigure(const std::string& json, const std::string& key, size_t from = 0) {
    const size_t at = json.find("\"" + key + "\": ", from);
    if (at == std::string::npos) return -1e9;
    const std::string rest = json.substr(at + key.size() + 4);
    return rest.compare(0, 4, "null") == 0 ? NAN : std::stod(rest);
}

// The report's loudness figures agree with ffmpeg's own meter on the mix and
// on each stem; the clamped samples are counted as the 16-bit conversion
// clamps them; the text and the JSON say the same.
TEST_F(RenderExport, ReportAgreesWithAnIndependentMeter) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // The fixture at its own level clips; the linear one at mix level does not.
    for (const bool loud : {true, false}) {
        SCOPED_TRACE(loud ? "loud" : "at mix level");
        fs::remove_all(dir / "stems");
        const std::string song =
            writeSong("song.bin", loud ? testing::everyUnitSong() : testing::linearMixSong());
        const ToolResult r = render("--song " + song + " --seconds 6 --format float --report --json --stems " +
                             path("stems") + " " + path("mix.wav"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string& json = r.out;
        ASSERT_EQ(json.back(), '\n');
        auto meter = [&](const std::string& file) {
            const std::string err =
                shell("ffmpeg -nostats -hide_banner -i " + file + " -af ebur128=peak=true -f null -").err;
            return err.substr(err.rfind("Summary:"));
        };
        // ffmpeg gives -70 where nothing passes the gate; the report gives null.
        auto loudness = [](const std::string& summary) {
            const double value = ffmpegFigure(summary, "I:");
            return value <= -70 ? NAN : value;
        };
        const std::string mix = meter(path("mix.wav"));
        // At several times full scale ffmpeg's meter no longer agrees with
        // itself on pcm16 and float input; the clamps are counted there.
        if (!loud) {
            EXPECT_NEAR(jsonFigure(json, "integratedLoudness"), loudness(mix), 0.15);
            // The two meters build the loudness range from their own
            // histograms: within half a unit.
            EXPECT_NEAR(jsonFigure(json, "loudnessRange"), ffmpegFigure(mix, "LRA:"), 0.5);
            EXPECT_NEAR(jsonFigure(json, "truePeak"), ffmpegFigure(mix, "Peak:"), 0.15);
        }
        uint64_t clamped = 0;
        for (const float x : floats(read(path("mix.wav")))) clamped += std::fabs(x * 32768.0f) > 32600.5f;
        EXPECT_EQ(jsonFigure(json, "clampedSamples"), static_cast<double>(clamped));
        if (loud) {
            EXPECT_GT(clamped, 10000u);
        }
        EXPECT_EQ(jsonFigure(json, "samples"), 2.0 * 6 * 44100);
        size_t at = json.find("\"channels\"");
        for (int c = 1; c <= 16; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            at = json.find("{\"channel\": " + std::to_string(c) + ",", at);
            ASSERT_NE(at, std::string::npos);
            const std::string stem = path("stems/channel-") + (c < 10 ? "0" : "") + std::to_string(c) + ".wav";
            const double expected = loudness(meter(stem)), got = jsonFigure(json, "integratedLoudness", at);
            if (std::isnan(expected) || loud) {
                EXPECT_EQ(std::isnan(got), std::isnan(expected)) << got;
            } else {
                EXPECT_NEAR(got, expected, 0.15);
            }
        }
        // 30 bands from 25 Hz to 20 kHz.
        const size_t spectrum = json.find("\"spectrum\"");
        ASSERT_NE(spectrum, std::string::npos);
        size_t bands = 0;
        for (size_t p = json.find("\"hz\"", spectrum); p != std::string::npos; p = json.find("\"hz\"", p + 1)) ++bands;
        EXPECT_EQ(bands, 30u);
        EXPECT_EQ(jsonFigure(json, "hz", spectrum), 25);
        EXPECT_EQ(jsonFigure(json, "hz", json.rfind("\"hz\"")), 20000);
        // The text form: the same integrated loudness and count.
        const ToolResult text = render("--song " + song + " --seconds 6 --report");
        ASSERT_EQ(text.exitCode, 0) << text.err;
        char line[64];
        std::snprintf(line, sizeof line, "integrated loudness  %.1f LUFS\n", jsonFigure(json, "integratedLoudness"));
        EXPECT_NE(text.out.find(line), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("clamped samples      " + std::to_string(clamped) + " of 529200\n"),
                  std::string::npos)
            << text.out;
        EXPECT_NE(text.out.find("  channel 16  "), std::string::npos);
        EXPECT_NE(text.out.find("    20000 Hz  "), std::string::npos);
    }
}

// A silent song reports no loudness: -inf in text, null in JSON.
TEST_F(RenderExport, SilenceHasNoLoudness) {
    SongWriter silent = twoChannelSong();
    silent.patches[0].bytes[PatchParam::channelVolume] = 0;
    std::erase_if(silent.patches[0].mods,
                  [](const SongWriter::ModEntry& m) { return m.destination == PatchParam::channelVolume; });
    const std::string song = writeSong("silent.bin", silent);
    const ToolResult json = render("--song " + song + " --seconds 1 --report --json");
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out.find("{\"integratedLoudness\": null, \"loudnessRange\": 0.0, \"truePeak\": null, "
                            "\"clampedSamples\": 0, \"samples\": 88200, \"channels\": [{\"channel\": 2, "
                            "\"integratedLoudness\": null}, {\"channel\": 12, \"integratedLoudness\": null}], "
                            "\"spectrum\": [{\"hz\": 25, \"db\": null}, "),
              0u)
        << json.out;
    const ToolResult text = render("--song " + song + " --seconds 1 --report");
    EXPECT_EQ(text.out.find("integrated loudness  -inf LUFS\n"), 0u) << text.out;
    EXPECT_EQ(fs::exists(path("stems")), false);
}

// Bad combinations and refused outputs exit with 2 and write nothing: no
// output, no stems, no folder made for them.
TEST_F(RenderExport, RefusalsExitWith2AndWriteNothing) {
    const std::string song = writeSong("two.bin", twoChannelSong());
    std::ofstream(path("file")) << "x";
    fs::create_directories(dir / "taken" / "channel-12.wav");  // a folder where a stem goes
    // A song whose last event lies 18 days away.
    SongWriter longSong = twoChannelSong();
    longSong.timeDivision = 1;
    longSong.tempo = {};
    longSong.addTempo(0, 16000000);
    longSong.noteOff(1, 100000, 60);
    const std::string far = writeSong("far.bin", longSong);
    const struct {
        std::string args, message;
    } cases[] = {
        {"--seconds 1", "no output: give an output file, --stems DIR or --report"},
        {"--seconds 1 --json --report -", "--report prints on standard output"},
        {"--seconds 1 --json " + path("o.wav"), "--json goes with --report"},
        {"--seconds 1 --stem-type flac " + path("o.wav"), "--stem-type goes with --stems"},
        {"--seconds 1 --stems " + path("new") + " --stem-type mp3", "'mp3' is neither wav, flac nor ogg"},
        {"--seconds 1 --stems ''", "--stems: the folder name is empty"},
        {"--seconds 1 --format float " + path("o.flac"), "float is for WAV"},
        {"--seconds 1 --format float --stem-type ogg --stems " + path("new"), "float is for WAV"},
        {"--seconds 1 --stems " + path("file"), "is not a folder"},
        {"--song " + song + " --seconds 1 --stems " + path("taken") + " " + path("taken/../taken/mix.wav"),
         "the output is also one of the stems"},
        // Without a WAV file to bound it, a render is bounded as a pcm16 one.
        {"--seconds 24348 " + path("o.flac"), "longer than any render may be"},
        {"--seconds 24348 --report", "longer than any render may be"},
        {"--song " + far + " --tail 0 --stem-type ogg --stems " + path("new"), "longer than any render may be"},
        {"--song " + far + " --tail 1 --report", "longer than any render may be"},
        {"--song " + song + " --seconds 1 --stems " + path("taken"), "channel-12.wav: the output is a directory"},
        // A converted render is one WAV output.
        {"--seconds 1 --rate 48000 --stems " + path("new"), "--rate and --stems cannot be used together"},
        {"--seconds 1 --rate 48000 --report", "--rate and --report cannot be used together"},
        {"--seconds 1 --rate 48000 " + path("o.flac"), "a converted render is written as WAV only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolResult r = render(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(names(dir), (std::vector<std::string>{"far.bin", "file", "taken", "two.bin"}));
        EXPECT_EQ(names(dir / "taken"), std::vector<std::string>{"channel-12.wav"});
    }
    // The song as one of its own stems: refused before anything is written.
    fs::create_directories(dir / "own");
    const std::string inside = path("own/mix.wav");
    fs::copy_file(song, inside);
    const ToolResult own = render("--song " + inside + " --seconds 1 --stems " + path("own"));
    EXPECT_EQ(own.exitCode, 2);
    EXPECT_NE(own.err.find("the song file is also the output"), std::string::npos) << own.err;
    EXPECT_EQ(names(dir / "own"), std::vector<std::string>{"mix.wav"});
    EXPECT_EQ(read(inside), read(song));
    // A write that fails after the stems' folder was made: the folder goes
    // with the stems' temporaries.
    if (fs::exists("/dev/full")) {
        const ToolResult full = render("--song " + song + " --seconds 1 --stems " + path("made") + " /dev/full");
        EXPECT_EQ(full.exitCode, 1);
        EXPECT_NE(full.err.find("cannot write the output"), std::string::npos) << full.err;
        EXPECT_FALSE(fs::exists(path("made")));
    }
    // A stems folder whose parent is not there: an error of the system, 1.
    const ToolResult missing = render("--song " + song + " --seconds 1 --stems " + path("no/such"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot make the stems' folder"), std::string::npos) << missing.err;
}

TEST_F(RenderExport, HelpNamesTheExportOptions) {
    const ToolResult r = render("--help");
    ASSERT_EQ(r.exitCode, 0);
    for (const char* text : {"--stems DIR", "--stem-type wav|flac|ogg", "--report", "--json", ".flac", ".ogg"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace orvel
