// The plug-in in a real sequencer: Ardour (Debian's, headless). For each
// format a session is made with ardour7-lua (a MIDI track with the plug-in,
// no sound file chosen), the part goes into the session file as a MIDI
// region (a Standard MIDI File in the session's folder: Ardour's Lua cannot
// import one without its window), the session is bounced with
// ardour7-export as 32-bit floats, and the bounce must have the bits of
// `orvel-render` of the song that `orvel-song import-midi` makes of the same
// file with the built-in sounds' source (under the plug-in's output guard).
//
// Ardour runs the plug-in from the moment the session is open, so the
// bounce starts some blocks into the plug-in's own time: the bits agree
// because Ardour's blocks (1024 samples here) are whole engine frames (128
// at 44.1 kHz), so the engine's frames fall where they fall in the song.
// At another rate the plug-in's grid of shared positions (ExportPathTest's
// rate cases) counts from its own start, not from the session's, so a
// bounce there is compared with `orvel-render --rate` in a host that
// starts the plug-in with the part (those cases), not in Ardour.
//
// The part lies on whole samples: its ticks are multiples of 735 at 22050 a
// quarter note, 120 quarter notes a minute. Its controllers are
// stepped (Ardour would otherwise interpolate them), with values that the
// plug-in framework's VST3 wrapper carries exactly: it reads a host's
// controller value v/127 back as (int)(v/127 * 127), which for about half
// the values gives v - 1. Program changes never reach a VST3 plug-in in
// Ardour 7.3 (nor does the wrapper take them), so the VST3 part has none.
//
// Also checked: the saved state names no sound file (none was chosen), and
// reopening the session for the bounce logs no error of the plug-in. A
// second case chooses the starter set through Ardour's preset list first.
//
// Ardour is found on the PATH; without it the test is skipped, except under
// CI=true, where it must run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/plugin/GoldenEvents.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDivision = 22050;  // ticks per quarter note
constexpr uint32_t kGrid = 735;        // ticks: whole samples at 44.1 and 48 kHz
constexpr uint32_t kSuperclocks = 282240000;  // Ardour's time unit, per second
const char* const kScanner = "/usr/lib/ardour7/ardour-vst3-scanner";

struct Event {
    uint32_t tick;
    std::vector<uint8_t> bytes;
};

// The programs the part's channels 1, 2, 10 and 16 pick: the built-in
// sounds' lead, bass, kick and voice, the starter set's lead, bass, kick and
// pad.
using PartPrograms = std::array<uint8_t, 4>;
constexpr PartPrograms kPiecePrograms = {6, 2, 0, 9};
constexpr PartPrograms kStarterPrograms = {1, 0, 4, 2};

// A part on four channels: a lead with the mod wheel and bends, a bass, drums
// and the voice on channel 16 with its formant controllers; every channel
// sets its volume. With `programs` each channel first picks its program.
std::vector<Event> part(const PartPrograms* programs) {
    std::vector<Event> events;
    const auto at = [&](uint32_t step, std::vector<uint8_t> bytes) { events.push_back({step * kGrid, bytes}); };
    const uint8_t channels[4] = {0, 1, 9, 15};
    for (int i = 0; i < 4; ++i) {
        const uint8_t channel = channels[i];
        if (programs) at(0, {static_cast<uint8_t>(0xC0 | channel), (*programs)[i]});
        at(0, {static_cast<uint8_t>(0xB0 | channel), 7, 110});
    }
    at(0, {0xBF, 4, 0});
    at(0, {0xBF, 5, 62});
    // Values the VST3 wrapper carries exactly (see above).
    const uint8_t wheel[] = {0, 9, 19, 27, 38, 47, 55, 63, 74, 79, 91, 95};
    const uint8_t melody[] = {72, 74, 76, 79, 77, 76, 74, 72, 71, 72, 74, 76};
    for (uint32_t i = 0; i < 12; ++i) {
        at(4 * i, {0x90, melody[i], static_cast<uint8_t>(60 + 5 * i)});
        at(4 * i + 3, {0x90, melody[i], 0});
        at(4 * i + 1, {0xB0, 1, wheel[i]});
        // Bends around the middle: 8192 + 512 (i mod 9 - 4).
        const uint16_t bend = static_cast<uint16_t>(8192 + 512 * (static_cast<int>(i % 9) - 4));
        at(4 * i + 2, {0xE0, static_cast<uint8_t>(bend & 0x7F), static_cast<uint8_t>(bend >> 7)});
        at(2 * i, {0x91, static_cast<uint8_t>(i % 4 == 3 ? 43 : 36), 100});
        at(2 * i + 1, {0x91, static_cast<uint8_t>(i % 4 == 3 ? 43 : 36), 0});
        at(2 * i, {0x99, 36, 120});
        at(2 * i + 1, {0x99, 36, 0});
    }
    at(6, {0x9F, 60, 100});
    at(20, {0xBF, 5, 38});
    at(30, {0x9F, 60, 0});
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    return events;
}

constexpr uint32_t kPartSteps = 52;  // the part's end, with room for the release

void putVariable(std::string& out, uint32_t value) {
    char bytes[5];
    int n = 0;
    do {
        bytes[n++] = static_cast<char>(value & 0x7F);
        value >>= 7;
    } while (value);
    while (n > 1) out.push_back(static_cast<char>(bytes[--n] | 0x80));
    out.push_back(bytes[0]);
}

void putBig(std::string& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A format 0 file: the tempo, the events, the end.
std::string midiFile(const std::vector<Event>& events) {
    std::string track;
    putVariable(track, 0);
    track += std::string("\xFF\x51\x03", 3);
    putBig(track, 500000, 3);
    uint32_t now = 0;
    for (const Event& e : events) {
        putVariable(track, e.tick - now);
        now = e.tick;
        track.append(e.bytes.begin(), e.bytes.end());
    }
    putVariable(track, kPartSteps * kGrid - now);
    track += std::string("\xFF\x2F\x00", 3);
    std::string file = "MThd";
    putBig(file, 6, 4);
    putBig(file, 0, 2);
    putBig(file, 1, 2);
    putBig(file, kDivision, 2);
    file += "MTrk";
    putBig(file, static_cast<uint32_t>(track.size()), 4);
    return file + track;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

bool found(const char* program) {
    const std::string command = std::string("command -v ") + program + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

struct Format {
    const char* name;
    const char* pluginType;  // ARDOUR.PluginType's name
    const char* pluginId;    // what Ardour knows the plug-in by (for VST3 the class id the framework makes)
    uint32_t rate;
    bool programs;
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

class ArdourBounceTest : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override {
        if (!found("ardour7-lua") || !found("ardour7-export")) {
            const std::string why = "Ardour (ardour7-lua, ardour7-export) is not installed: scripts/install-deps.sh test";
            if (testing::goldenFilesRequired()) FAIL() << why << "; CI is \"true\", where this test must run";
            GTEST_SKIP() << why;
        }
        work_ = testing::temporaryPath(std::string("orvel-ardour-") + GetParam().name);
        fs::remove_all(work_);
        fs::create_directories(work_ / "home");
        fs::create_directories(work_ / "lv2");
        fs::create_directories(work_ / "vst3");
        // Copies of the bundles alone on the plug-in paths; a home of its
        // own, so that no earlier scan or setting of Ardour plays a part.
        fs::copy(ORVEL_LV2_BUNDLE, work_ / "lv2" / "orvel.lv2", fs::copy_options::recursive);
        fs::copy(ORVEL_VST3_BUNDLE, work_ / "vst3" / "orvel.vst3", fs::copy_options::recursive);
        // Ardour takes a scanner's cache only when it is newer than the
        // module: the copies are dated a minute back.
        const auto before = fs::file_time_type::clock::now() - std::chrono::minutes(1);
        for (const auto& entry : fs::recursive_directory_iterator(work_ / "vst3")) fs::last_write_time(entry, before);
        environment_ = "HOME=" + (work_ / "home").string() + " LV2_PATH=" + (work_ / "lv2").string() +
                       " VST3_PATH=" + (work_ / "vst3").string() + " ";
    }
    void TearDown() override {
        if (!HasFailure() && !work_.empty() && !std::getenv("ORVEL_KEEP_ARDOUR")) fs::remove_all(work_);
    }

    // Runs a command in the test's environment; its exit status, and what it
    // printed in `output`.
    int run(const std::string& command, std::string& output) {
        const fs::path log = work_ / "command.log";
        const int status = std::system((environment_ + command + " > " + log.string() + " 2>&1 < /dev/null").c_str());
        output = readText(log);
        return status;
    }

    fs::path work_;
    std::string environment_;

    // Makes the session (with `preset`, when given, chosen through
    // Ardour's preset list), bounces the part and compares the bounce with
    // orvel-render of the part made with the sound file `sounds`.
    void bounceAndCompare(const std::string& preset, const std::string& sounds, const PartPrograms& programs);
};

void ArdourBounceTest::bounceAndCompare(const std::string& preset, const std::string& sounds,
                                        const PartPrograms& programs) {
    const Format& f = GetParam();
    const std::string name = "part";
    const fs::path session = work_ / name;
    std::string output;

    if (std::string(f.pluginType) == "VST3") {
        // Ardour finds VST3 plug-ins through its scanner's cache.
        ASSERT_EQ(run(std::string("LD_LIBRARY_PATH=/usr/lib/ardour7 ") + kScanner + " -f " +
                          (work_ / "vst3" / "orvel.vst3").string(), output), 0) << output;
    }
    // The host's list of the plug-in's presets, and the one chosen from it.
    const std::string presetLua = preset.empty() ? "" : std::string() +
        "local listed = {}\n"
        "for p in pi:get_presets():iter() do listed[#listed + 1] = p.label end\n"
        "table.sort(listed)\n"
        "print(\"orvel-test: presets \" .. table.concat(listed, \", \"))\n"
        "local plugin = tl:front():nth_plugin(0):to_insert():plugin(0)\n"
        "local chosen = plugin:preset_by_label(\"" + preset + "\")\n"
        "assert(chosen and chosen.valid, \"no preset " + preset + "\")\n"
        "assert(plugin:load_preset(chosen), \"the preset did not load\")\n";
    const fs::path script = work_ / "make.lua";
    ASSERT_TRUE(writeText(script, std::string() +
        "AudioEngine:set_backend(\"None (Dummy)\", \"\", \"\")\n"
        "local s = create_session(\"" + session.string() + "\", \"" + name + "\", " + std::to_string(f.rate) + ")\n"
        "assert(s, \"no session\")\n"
        "local pi = ARDOUR.LuaAPI.new_plugin_info(\"" + f.pluginId + "\", ARDOUR.PluginType." + f.pluginType + ")\n"
        "assert(not pi:isnil(), \"no plug-in " + f.pluginId + "\")\n"
        "local tl = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType(\"midi\"), 1),\n"
        "  ARDOUR.ChanCount(ARDOUR.DataType(\"audio\"), 2), true, pi, nil, nil, 1, \"orvel\",\n"
        "  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)\n"
        "assert(tl:size() == 1, \"no track\")\n" + presetLua +
        "s:save_state(\"\", false, false, false, false, false)\n"
        "close_session()\n"
        "print(\"orvel-test: session made\")\n"));
    ASSERT_EQ(run("ardour7-lua " + script.string(), output), 0) << output;
    ASSERT_NE(output.find("orvel-test: session made"), std::string::npos) << output;
    if (!preset.empty()) {
        EXPECT_NE(output.find("orvel-test: presets Piece, Speech demo, Starter"), std::string::npos) << output;
        EXPECT_EQ(output.find("assertion failure"), std::string::npos) << "the plug-in refused part of the preset: " << output;
    }

    // The part as a MIDI file in the session, and as a region on the track.
    const std::vector<Event> events = part(f.programs ? &programs : nullptr);
    const std::string midi = midiFile(events);
    const fs::path midiFolder = session / "interchange" / name / "midifiles";
    ASSERT_TRUE(fs::is_directory(midiFolder)) << midiFolder;
    ASSERT_TRUE(writeText(midiFolder / "part.mid", midi));
    const uint64_t frames = uint64_t{kPartSteps} * kGrid * f.rate / (2 * kDivision);
    const std::string length = "a" + std::to_string(frames * kSuperclocks / f.rate);
    std::string xml = readText(session / (name + ".ardour"));
    ASSERT_FALSE(xml.empty());
    // Stepped controllers: Ardour interpolates those it calls linear.
    std::string source = "<Sources>\n    <Source name=\"part.mid\" type=\"midi\" flags=\"\" id=\"900001\" origin=\"\">";
    for (int c = 0; c < 16; ++c) {
        for (int cc = 1; cc <= 7; ++cc)
            source += "<InterpolationStyle parameter=\"midicc-" + std::to_string(c) + "-" + std::to_string(cc) +
                      "\" style=\"Discrete\"/>";
        source += "<InterpolationStyle parameter=\"midi-pitch-bender-" + std::to_string(c) + "\" style=\"Discrete\"/>";
    }
    source += "</Source>\n  </Sources>";
    const auto region = [&](int id, bool whole) {
        return "<Region name=\"part\" muted=\"0\" opaque=\"1\" locked=\"0\" video-locked=\"0\" automation-bounce=\"0\" "
               "whole-file=\"" + std::string(whole ? "1" : "0") + "\" import=\"0\" external=\"0\" sync-marked=\"0\" "
               "left-of-split=\"0\" right-of-split=\"0\" hidden=\"0\" position-locked=\"0\" valid-transients=\"0\" "
               "start=\"a0\" length=\"" + length + "@a0\" position=\"a0\" sync-position=\"a0\" ancestral-start=\"a0\" "
               "ancestral-length=\"a0@a0\" stretch=\"1\" shift=\"1\" layering-index=\"0\" tags=\"\" id=\"" +
               std::to_string(id) + "\" type=\"midi\" first-edit=\"nothing\" source-0=\"900001\" "
               "master-source-0=\"900001\"/>";
    };
    const auto replace = [&xml](const std::string& from, const std::string& to) {
        const size_t at = xml.find(from);
        if (at == std::string::npos) return false;
        xml.replace(at, from.size(), to);
        return true;
    };
    ASSERT_TRUE(replace("<Sources/>", source));
    ASSERT_TRUE(replace("<Regions/>", "<Regions>\n    " + region(900002, true) + "\n  </Regions>"));
    ASSERT_TRUE(replace("<Locations/>", "<Locations>\n    <Location id=\"900004\" name=\"session\" start=\"a0\" end=\"" +
                                            length + "\" flags=\"IsSessionRange\" locked=\"0\" timestamp=\"0\" "
                                            "cue=\"0\"/>\n  </Locations>"));
    const size_t playlist = xml.find("<Playlist ");
    ASSERT_NE(playlist, std::string::npos);
    const size_t close = xml.find("/>", playlist);
    ASSERT_EQ(xml.compare(close - 1, 1, "\""), 0) << "the track's playlist is not empty";
    xml.replace(close, 2, ">\n      " + region(900003, false) + "\n    </Playlist>");
    ASSERT_TRUE(writeText(session / (name + ".ardour"), xml));

    // No sound file was chosen: the saved state names none.
    for (const auto& entry : fs::recursive_directory_iterator(session / "plugins")) {
        if (entry.path().filename() == "state.ttl") {
            EXPECT_EQ(readText(entry.path()).find("#sounds"), std::string::npos) << entry.path();
        }
    }
    const fs::path bounce = work_ / "bounce.wav";
    ASSERT_EQ(run("ardour7-export -b float -o " + bounce.string() + " " + session.string() + " " + name, output), 0)
        << output;
    // Reopening the session restored the plug-in without a complaint.
    EXPECT_EQ(output.find("orvel:"), std::string::npos) << output;
    std::vector<float> bounced;
    int channels = 0, rate = 0;
    std::string error;
    ASSERT_TRUE(testing::readWav(bounce.string(), bounced, channels, rate, error)) << error;
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(rate, static_cast<int>(f.rate));
    ASSERT_EQ(bounced.size(), 2 * frames);

    // The same file through orvel-song and orvel-render.
    const fs::path image = work_ / "part.bin";
    ASSERT_EQ(run(std::string(ORVEL_SONG_TOOL) + " import-midi " + (midiFolder / "part.mid").string() +
                      " --sounds " + sounds + " -o " + image.string(), output), 0)
        << output;
    std::vector<float> rendered;
    ASSERT_TRUE(testing::renderWithTool(image.string(), static_cast<uint32_t>(frames), (work_ / "render.wav").string(),
                                        rendered, error, f.rate))
        << error;
    EXPECT_EQ(testing::compareRenderBits(bounced, rendered, static_cast<int>(f.rate), "Ardour's bounce", "orvel-render"),
              "");
    size_t loud = 0;
    for (float x : bounced) loud += x != 0.0f;
    EXPECT_GT(loud, bounced.size() / 2) << "the bounce is mostly silent";
}

TEST_P(ArdourBounceTest, BounceHasTheBitsOfTheRenderedSong) {
    bounceAndCompare("", std::string(ORVEL_SOURCE_DIR) + "/song/piece/piece.toml", kPiecePrograms);
}

// A preset chosen through the host plays its set: Ardour lists the LV2
// presets by name and loads one; the bounce is the part rendered with the
// set's sound file. The framework's VST3 wrapper has no program lists that
// Ardour reads (it lists no VST3 presets), so LV2 alone.
TEST_P(ArdourBounceTest, APresetChosenThroughTheHostPlaysItsSet) {
    if (std::string(GetParam().pluginType) != "LV2") GTEST_SKIP() << "Ardour lists no presets of the VST3 wrapper";
    bounceAndCompare("Starter", std::string(ORVEL_SOURCE_DIR) + "/songs/starter.toml", kStarterPrograms);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ArdourBounceTest,
    ::testing::Values(Format{"lv2", "LV2", "urn:orvel:instrument", 44100, true},
                      Format{"vst3", "VST3", "2046504473616C636C76726F00000000", 44100, false}),
    [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel
