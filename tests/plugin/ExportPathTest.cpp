// From a part played through the plug-in to a song image: a host records
// MIDI events at ticks and plays them to the LV2 plug-in at the sample
// positions its tempo map gives; it exports the same events as a Standard
// MIDI File; `orvel-song import-midi` with the same sound file makes an image
// of it, and `orvel-render` of that image must give the plug-in's samples,
// bit for bit.
//
// The sequencer places each event time on a whole sample: it rounds every
// gap between two consecutive event times down, carrying the remainders only
// in a 32-bit sum. A host that places tick t at round(t * samples per tick)
// therefore agrees with it exactly when a tick is a whole number of samples
// (the tempo's microseconds per quarter note times 441/10000 divisible by the
// ticks per quarter note); the exact cases below use such tempo maps, and a
// last case shows where and why a part on a finer grid parts ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sequencer/OfflinePlayer.h"
#include "tests/plugin/GoldenEvents.h"
#include "tests/plugin/Lv2Host.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

using testing::Lv2Host;
using testing::TimedMessage;

constexpr int kRate = 44100;
constexpr uint32_t kBlock = 480;

// A part as a host holds it: a tempo map and channel messages at ticks, in
// the order they were recorded.
struct Part {
    struct Tempo {
        uint32_t tick;
        uint32_t microsPerQuarter;
    };
    struct Event {
        uint32_t tick;
        std::vector<uint8_t> bytes;
    };
    uint16_t division = 0;
    std::vector<Tempo> tempo;  // the first at tick 0
    std::vector<Event> events;  // by tick; at one tick in the order recorded
    uint32_t length = 0;        // ticks: the end of the recording

    void add(uint32_t tick, std::vector<uint8_t> bytes) { events.push_back({tick, std::move(bytes)}); }
    void sort() {
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    }
};

// The sample at which the host plays tick t: the exact time through the
// tempo map, rounded to the nearest sample.
uint64_t hostSample(const Part& part, uint32_t tick, int rate = kRate) {
    // Exact: the sum of ticks times microseconds times the rate over 10^6 * division.
    unsigned __int128 numerator = 0;
    for (size_t i = 0; i < part.tempo.size() && part.tempo[i].tick < tick; ++i) {
        const uint32_t end = i + 1 < part.tempo.size() ? std::min(tick, part.tempo[i + 1].tick) : tick;
        numerator += static_cast<unsigned __int128>(end - part.tempo[i].tick) * part.tempo[i].microsPerQuarter * rate;
    }
    const unsigned __int128 denominator = static_cast<unsigned __int128>(1000000) * part.division;
    return static_cast<uint64_t>((numerator + denominator / 2) / denominator);
}

std::vector<TimedMessage> hostMessages(const Part& part, int rate = kRate) {
    std::vector<TimedMessage> messages;
    for (const Part::Event& e : part.events) messages.push_back({hostSample(part, e.tick, rate), e.bytes});
    return messages;
}

// ------------------------------------------------------------ the host's export

void putVariable(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = value & 0x7F;
        value >>= 7;
    } while (value);
    while (n > 1) out.push_back(bytes[--n] | 0x80);
    out.push_back(bytes[0]);
}

void putBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One track chunk from events at ticks; a message is the bytes of a channel
// message or of a meta event (FF type length data). Channel messages share
// their status byte when `runningStatus` (a meta event breaks the run).
std::vector<uint8_t> trackChunk(const std::vector<Part::Event>& events, uint32_t end, bool runningStatus) {
    std::vector<uint8_t> body;
    uint32_t now = 0;
    int status = -1;
    for (const Part::Event& e : events) {
        putVariable(body, e.tick - now);
        now = e.tick;
        const bool meta = e.bytes[0] == 0xFF;
        const bool shared = runningStatus && !meta && e.bytes[0] == status;
        body.insert(body.end(), e.bytes.begin() + (shared ? 1 : 0), e.bytes.end());
        status = meta ? -1 : e.bytes[0];
    }
    putVariable(body, end - now);
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    std::vector<uint8_t> chunk = {'M', 'T', 'r', 'k'};
    putBig(chunk, static_cast<uint32_t>(body.size()), 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

// The part as a host exports it: note offs as 8n with a release velocity, a
// 4/4 signature and the tempo map; format 1 with the tempo in a track of its
// own and one track per channel, or format 0 with everything in one track.
std::vector<uint8_t> exportAsHost(const Part& part, int format) {
    std::vector<Part::Event> tempo = {{0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}}};
    for (const Part::Tempo& t : part.tempo) {
        tempo.push_back({t.tick, {0xFF, 0x51, 0x03}});
        for (int shift : {16, 8, 0}) tempo.back().bytes.push_back(static_cast<uint8_t>(t.microsPerQuarter >> shift));
    }
    std::vector<Part::Event> recorded;
    for (const Part::Event& e : part.events) {
        Part::Event written = e;
        if ((e.bytes[0] >> 4) == 0x9 && e.bytes[2] == 0) written.bytes = {static_cast<uint8_t>(0x80 | (e.bytes[0] & 0x0F)), e.bytes[1], 64};
        recorded.push_back(written);
    }
    std::vector<std::vector<uint8_t>> tracks;
    if (format == 0) {
        std::vector<Part::Event> all = tempo;
        all.insert(all.end(), recorded.begin(), recorded.end());
        std::stable_sort(all.begin(), all.end(), [](const Part::Event& a, const Part::Event& b) { return a.tick < b.tick; });
        tracks.push_back(trackChunk(all, part.length, false));
    } else {
        tracks.push_back(trackChunk(tempo, part.length, false));
        for (int channel = 0; channel < 16; ++channel) {
            std::vector<Part::Event> mine = {{0, {0xFF, 0x03, 0x04, 'p', 'a', 'r', 't'}}};
            for (const Part::Event& e : recorded)
                if ((e.bytes[0] & 0x0F) == channel) mine.push_back(e);
            if (mine.size() > 1) tracks.push_back(trackChunk(mine, part.length, true));
        }
    }
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    putBig(file, static_cast<uint32_t>(format), 2);
    putBig(file, static_cast<uint32_t>(tracks.size()), 2);
    putBig(file, part.division, 2);
    for (const auto& t : tracks) file.insert(file.end(), t.begin(), t.end());
    return file;
}

// ------------------------------------------------------------ parts

// A part on six channels: a lead with the mod wheel, controllers 2..6 and
// pitch bend, a bass that changes program at a note, pad chords, drums, and
// the voice on channel 16 with its text and formant controllers; every
// channel sets its volume with controller 7. `grid` is one sixteenth note in
// ticks; the tempo map is the case's.
Part craftedPart(uint16_t division, std::vector<Part::Tempo> tempo) {
    Part part;
    part.division = division;
    part.tempo = std::move(tempo);
    const uint32_t grid = division / 4;
    const auto on = [](int channel) { return static_cast<uint8_t>(0x90 | channel); };
    const auto cc = [](int channel) { return static_cast<uint8_t>(0xB0 | channel); };
    const auto program = [](int channel) { return static_cast<uint8_t>(0xC0 | channel); };
    enum { kLead = 0, kBass = 1, kPad = 2, kDrums = 9, kHats = 10, kVoice = 15 };
    // Set-up as recorded when the transport starts: voice and drums first.
    for (int channel : {kVoice, kDrums, kHats, kPad, kBass, kLead}) {
        const uint8_t sound = channel == kLead ? 6 : channel == kBass ? 2 : channel == kPad ? 7
                              : channel == kDrums ? 0 : channel == kHats ? 4 : 9;
        part.add(0, {program(channel), sound});
        part.add(0, {cc(channel), 7, 110});
    }
    part.add(0, {cc(kVoice), 4, 0});
    part.add(0, {cc(kVoice), 5, 70});
    // Lead: a legato line (each note starts before the last ends).
    const uint8_t melody[] = {72, 74, 76, 79, 77, 76, 74, 72, 71, 72};
    for (int i = 0; i < 10; ++i) {
        const uint32_t start = (4 + 3 * i) * grid;
        part.add(start, {on(kLead), melody[i], static_cast<uint8_t>(70 + 5 * i)});
        part.add(start + 3 * grid + grid / 2, {on(kLead), melody[i], 0});
    }
    // Its mod wheel swells, controllers 2..6 step, the bend wobbles.
    for (uint32_t i = 0; i < 24; ++i) {
        const uint32_t tick = 4 * grid + i * grid + grid / 3;
        part.add(tick, {cc(kLead), 1, static_cast<uint8_t>(5 * i)});
        part.add(tick, {0xE0 | kLead, static_cast<uint8_t>(i * 5 % 128), static_cast<uint8_t>(64 + (i % 5) - 2)});
        if (i % 4 == 0) part.add(tick, {cc(kLead), static_cast<uint8_t>(2 + i / 4 % 5), static_cast<uint8_t>(30 + 4 * i)});
    }
    // Bass: eighths; a program change recorded right before the note it goes with.
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t start = 2 * grid * i;
        if (i == 8) part.add(start, {program(kBass), 1});
        part.add(start, {on(kBass), static_cast<uint8_t>(i % 4 == 3 ? 43 : 36), 100});
        part.add(start + grid + grid / 2, {on(kBass), static_cast<uint8_t>(i % 4 == 3 ? 43 : 36), 0});
    }
    // Pad: two chords of three notes, played at once.
    for (uint32_t c = 0; c < 2; ++c) {
        const uint32_t start = 16 * grid * c, end = start + 15 * grid;
        for (uint8_t key : {60, 64, 67}) part.add(start, {on(kPad), static_cast<uint8_t>(key + 5 * c), 80});
        part.add(start + 8 * grid, {cc(kPad), 3, 90});
        for (uint8_t key : {67, 60, 64}) part.add(end, {on(kPad), static_cast<uint8_t>(key + 5 * c), 0});
    }
    // Drums: kick on quarters, hats on sixteenths with accents.
    for (uint32_t i = 0; i < 32; ++i) {
        if (i % 4 == 0) {
            part.add(i * grid, {on(kDrums), 36, 120});
            part.add(i * grid + grid / 2, {on(kDrums), 36, 0});
        }
        part.add(i * grid, {on(kHats), 42, static_cast<uint8_t>(i % 2 ? 60 : 100)});
        part.add(i * grid + grid / 4, {on(kHats), 42, 0});
    }
    // The voice speaks from the second beat for a bar, its formant controller moving.
    part.add(4 * grid, {on(kVoice), 60, 100});
    part.add(12 * grid, {cc(kVoice), 5, 40});
    part.add(20 * grid, {on(kVoice), 60, 0});
    part.length = 36 * grid;
    part.sort();
    return part;
}

// A golden song's messages as the host recorded them through the plug-in,
// at a tempo map where a tick is one sample: 120 quarter notes a minute at
// 22050 ticks per quarter note.
Part recordedPart(const std::vector<TimedMessage>& messages, uint32_t frames) {
    Part part;
    part.division = 22050;
    part.tempo = {{0, 500000}};
    for (const TimedMessage& m : messages) part.add(static_cast<uint32_t>(m.position), m.bytes);
    part.length = frames;
    return part;
}

// ------------------------------------------------------------ the fixture

// The sequencer's sample position of every event time of an image.
std::map<uint32_t, uint64_t> sequencerSamples(const std::vector<uint8_t>& image, uint32_t frames) {
    std::map<uint32_t, uint64_t> samples;
    auto offline = std::make_unique<OfflinePlayer>();
    offline->player.midiObserver = [](void* context, const SongPlayer& player, const uint8_t*) {
        static_cast<std::map<uint32_t, uint64_t>*>(context)->emplace(player.songTime, player.samplePosition);
    };
    offline->player.observerContext = &samples;
    if (!offline->open(image.data(), 0)) return samples;
    std::vector<float> scratch(2 * 4096);
    for (uint32_t done = 0; done < frames; done += 4096) offline->render(scratch.data(), std::min(4096u, frames - done));
    return samples;
}

class ExportPathFixture {
protected:
    // Plays the messages through the LV2 plug-in with the sound file.
    static void playThroughPlugin(const std::string& sounds, const std::vector<TimedMessage>& messages, uint32_t frames,
                                  std::vector<float>& out, int rate = kRate) {
        Lv2Host host;
        ASSERT_TRUE(host.found()) << "no " << testing::kLv2PluginUri << " in " << ORVEL_LV2_BUNDLE;
        ASSERT_TRUE(host.instantiate(rate));
        ASSERT_TRUE(host.restoreSoundFile(sounds));
        host.activate();
        size_t next = 0;
        for (uint64_t done = 0; done < frames; done += kBlock) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, frames - done));
            ASSERT_TRUE(host.run(done, n, messages, next, out)) << "too many events in a block";
        }
        ASSERT_EQ(next, messages.size()) << "messages after the end";
    }

    // Writes the file, imports it with the sound file and renders the image;
    // the image in `image`.
    static void importAndRender(const std::string& stem, const std::vector<uint8_t>& midi, const std::string& sounds,
                                uint32_t frames, std::vector<uint8_t>& image, std::vector<float>& out,
                                int rate = kRate) {
        const std::string midiPath = testing::temporaryPath(stem + ".mid");
        const std::string imagePath = testing::temporaryPath(stem + ".bin");
        FILE* f = std::fopen(midiPath.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(midi.data(), 1, midi.size(), f), midi.size());
        std::fclose(f);
        const std::string command = std::string(ORVEL_SONG_TOOL) + " import-midi " + midiPath + " --sounds " + sounds +
                                    " -o " + imagePath + " 2> " + midiPath + ".log";
        const int status = std::system(command.c_str());
        std::remove(midiPath.c_str());
        std::vector<uint8_t> log;
        testing::readFile(midiPath + ".log", log);
        std::remove((midiPath + ".log").c_str());
        ASSERT_EQ(status, 0) << command << ": " << std::string(log.begin(), log.end());
        // The import leaves out nothing of these parts.
        EXPECT_TRUE(log.empty()) << std::string(log.begin(), log.end());
        ASSERT_TRUE(testing::readFile(imagePath, image));
        std::string error;
        const bool rendered =
            testing::renderWithTool(imagePath, frames, testing::temporaryPath(stem + ".wav"), out, error,
                                    static_cast<uint32_t>(rate));
        std::remove(imagePath.c_str());
        ASSERT_TRUE(rendered) << error;
    }

    // Every event time of the part lies where the host played it.
    static void expectSameEventSamples(const Part& part, const std::vector<uint8_t>& image, uint32_t frames) {
        const std::map<uint32_t, uint64_t> song = sequencerSamples(image, frames);
        size_t wrong = 0;
        for (const Part::Event& e : part.events) {
            const auto at = song.find(e.tick);
            if (at == song.end()) {
                ADD_FAILURE() << "tick " << e.tick << " is no event time of the image";
                return;
            }
            if (at->second != hostSample(part, e.tick) && wrong++ == 0)
                ADD_FAILURE() << "tick " << e.tick << ": the host plays it at sample " << hostSample(part, e.tick)
                              << ", the song at " << at->second;
        }
    }
};

// ------------------------------------------------------------ exact cases

struct ExactCase {
    const char* name;
    uint16_t division;
    std::vector<Part::Tempo> tempo;
    int format;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

class ExportPathTest : public ExportPathFixture, public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExportPathTest, ImportedPartRendersThePluginsSamples) {
    const ExactCase& c = GetParam();
    const std::string sounds = std::string(ORVEL_SOURCE_DIR) + "/song/piece/piece.toml";
    const Part part = craftedPart(c.division, c.tempo);
    const uint32_t frames = static_cast<uint32_t>(hostSample(part, part.length)) + kRate;
    std::vector<float> played, rendered;
    playThroughPlugin(sounds, hostMessages(part), frames, played);
    if (HasFatalFailure()) return;
    std::vector<uint8_t> image;
    importAndRender(std::string("orvel-export-") + c.name, exportAsHost(part, c.format), sounds, frames, image,
                    rendered);
    if (HasFatalFailure()) return;
    expectSameEventSamples(part, image, frames);
    const std::string difference = testing::compareRenderBits(rendered, played, kRate, "song image", "plug-in");
    EXPECT_EQ(difference, "");
    size_t loud = 0;
    for (float x : played) loud += x != 0.0f;
    EXPECT_GT(loud, played.size() / 2) << "the part is mostly silent";
}

// Tempo maps where a tick is a whole number of samples at 44.1 kHz.
INSTANTIATE_TEST_SUITE_P(
    TicksOfWholeSamples, ExportPathTest,
    ::testing::Values(
        // 441 ticks per quarter: 120 (50 samples a tick), then 150 quarter notes a minute (40).
        ExactCase{"division441_format1", 441, {{0, 500000}, {441 * 4, 400000}}, 1},
        ExactCase{"division441_format0", 441, {{0, 500000}, {441 * 4, 400000}}, 0},
        // 96 ticks per quarter at 187.5 (147 samples a tick), then half as fast.
        ExactCase{"division96_format1", 96, {{0, 320000}, {96 * 5, 640000}}, 1},
        ExactCase{"division96_format0", 96, {{0, 320000}, {96 * 5, 640000}}, 0}),
    [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

// At a host's rate the plug-in plays the engine at 44.1 kHz and converts, as
// `orvel-render --rate` converts the song's render: a part whose events lie
// where both grids meet (96 ticks a quarter note at 187.5, then half as
// fast: 147 and 294 samples a tick at 44.1 kHz, 160 and 320 at 48 kHz,
// 320 and 640 at 96 kHz) gives the same bits through both. The host plays
// from its sample 0, where the plug-in started.
class ExportRateTest : public ExportPathFixture, public ::testing::TestWithParam<int> {};

TEST_P(ExportRateTest, PluginAtTheHostsRateIsTheRenderConverted) {
    const int rate = GetParam();
    const std::string sounds = std::string(ORVEL_SOURCE_DIR) + "/song/piece/piece.toml";
    const Part part = craftedPart(96, {{0, 320000}, {96 * 5, 640000}});
    for (const Part::Event& e : part.events)
        ASSERT_EQ(hostSample(part, e.tick) * rate % kRate, 0u) << "tick " << e.tick << " is on no shared position";
    const uint32_t frames = static_cast<uint32_t>(hostSample(part, part.length, rate)) + static_cast<uint32_t>(rate);
    std::vector<float> played, rendered;
    playThroughPlugin(sounds, hostMessages(part, rate), frames, played, rate);
    if (HasFatalFailure()) return;
    std::vector<uint8_t> image;
    importAndRender("orvel-rate-" + std::to_string(rate), exportAsHost(part, 1), sounds, frames, image, rendered,
                    rate);
    if (HasFatalFailure()) return;
    EXPECT_EQ(testing::compareRenderBits(rendered, played, rate, "orvel-render --rate", "plug-in"), "");
    size_t loud = 0;
    for (float x : played) loud += x != 0.0f;
    EXPECT_GT(loud, played.size() / 2) << "the part is mostly silent";
}

INSTANTIATE_TEST_SUITE_P(HostRates, ExportRateTest, ::testing::Values(48000, 96000, 88200),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// Messages at one instant in the order a host may send them: the song plays
// them channel by channel, as program change, controllers 1..7, bend, then
// notes, and so must the plug-in. (Voices are given out in the order the notes
// come, with their random seeds; a program change applies to the notes after
// it.)
struct OrderCase {
    const char* name;
    std::vector<Part::Event> events;  // added to the crafted part at 441 ticks per quarter
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class ExportOrderTest : public ExportPathFixture, public ::testing::TestWithParam<OrderCase> {};

TEST_P(ExportOrderTest, OrderAtOneInstant) {
    const std::string sounds = std::string(ORVEL_SOURCE_DIR) + "/song/piece/piece.toml";
    Part part = craftedPart(441, {{0, 500000}});
    for (const Part::Event& e : GetParam().events) part.add(e.tick, e.bytes);
    part.sort();
    const uint32_t frames = static_cast<uint32_t>(hostSample(part, part.length)) + kRate;
    std::vector<float> played, rendered;
    playThroughPlugin(sounds, hostMessages(part), frames, played);
    if (HasFatalFailure()) return;
    std::vector<uint8_t> image;
    importAndRender(std::string("orvel-order-") + GetParam().name, exportAsHost(part, 1), sounds, frames, image,
                    rendered);
    if (HasFatalFailure()) return;
    EXPECT_EQ(testing::compareRenderBits(rendered, played, kRate, "song image", "plug-in"), "");
}

// At tick 2205 (five beats) the crafted part plays no note of channels 4 and 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportOrderTest,
    ::testing::Values(
        OrderCase{"notesOfTwoChannelsThenTheirPrograms",
                  {{2205, {0x94, 50, 90}}, {2205, {0x93, 55, 90}}, {2205, {0xC3, 5}}, {2205, {0xB3, 7, 100}},
                   {2205, {0xB4, 7, 100}}, {2205, {0xC4, 8}}, {3087, {0x93, 55, 0}}, {3087, {0x94, 50, 0}}}},
        OrderCase{"higherChannelFirst",
                  {{2205, {0xB4, 7, 100}}, {2205, {0xC4, 8}}, {2205, {0xB3, 7, 100}}, {2205, {0xC3, 5}},
                   {2205, {0x94, 50, 90}}, {2205, {0x93, 55, 90}}, {3087, {0x93, 55, 0}}, {3087, {0x94, 50, 0}}}},
        OrderCase{"controllersAfterTheirChannelsNote",
                  {{1764, {0xC3, 5}}, {2205, {0x93, 55, 90}}, {2205, {0xB3, 7, 100}}, {2205, {0xB3, 1, 60}},
                   {2205, {0xC3, 6}}, {3087, {0x93, 55, 0}}}},
        // Two program changes of a channel at one instant: the song sends
        // the second in a step of its own, after the notes.
        OrderCase{"twoProgramsOfAChannelAroundItsNote",
                  {{2205, {0xC3, 5}}, {2205, {0xB3, 7, 100}}, {2205, {0x93, 55, 90}}, {2205, {0xC3, 8}},
                   {2646, {0x93, 57, 90}}, {3087, {0x93, 55, 0}}, {3087, {0x93, 57, 0}}}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// On a grid of fractional samples (480 ticks per quarter note at 120 a
// minute: 45.9375 samples a tick) the host plays tick t at round(45.9375 t),
// while the song rounds each gap between two event times down, so its events
// come earlier and earlier. The engine takes messages at the start of its
// next frame (128 samples at 44.1 kHz), so the two renders are the same up to
// the first frame boundary that an event reaches on one side only; from
// there they part ways. Played at the song's own positions of those ticks,
// the part gives the song's bits again: the event times are the only cause.
class ExportOffGridTest : public ExportPathFixture, public ::testing::Test {};

TEST_F(ExportOffGridTest, PartsWaysAtTheFirstEventInAnotherEngineFrame) {
    constexpr uint64_t kEngineFrame = 128;
    const std::string sounds = std::string(ORVEL_SOURCE_DIR) + "/song/piece/piece.toml";
    const Part part = craftedPart(480, {{0, 500000}});
    const uint32_t frames = static_cast<uint32_t>(hostSample(part, part.length)) + kRate;
    std::vector<float> played, rendered, replayed;
    playThroughPlugin(sounds, hostMessages(part), frames, played);
    if (HasFatalFailure()) return;
    std::vector<uint8_t> image;
    importAndRender("orvel-export-offgrid", exportAsHost(part, 1), sounds, frames, image, rendered);
    if (HasFatalFailure()) return;
    const std::map<uint32_t, uint64_t> song = sequencerSamples(image, frames);

    // The first engine frame that one side's event reaches and the other's does not.
    const auto frameOf = [](uint64_t sample) { return (sample + kEngineFrame - 1) / kEngineFrame; };
    uint64_t parting = frames, largestLead = 0;
    std::vector<TimedMessage> atSongSamples;
    for (const Part::Event& e : part.events) {
        ASSERT_EQ(song.count(e.tick), 1u) << "tick " << e.tick;
        const uint64_t host = hostSample(part, e.tick), ours = song.at(e.tick);
        largestLead = std::max(largestLead, host > ours ? host - ours : 0);
        if (frameOf(host) != frameOf(ours)) parting = std::min(parting, std::min(frameOf(host), frameOf(ours)) * kEngineFrame);
        atSongSamples.push_back({ours, e.bytes});
    }
    ASSERT_LT(parting, frames) << "every event falls in the same engine frame on both sides";
    ASSERT_EQ(played.size(), rendered.size());
    size_t first = 0;
    while (first < played.size() && std::memcmp(&played[first], &rendered[first], sizeof(float)) == 0) ++first;
    ASSERT_LT(first, played.size()) << "the renders are the same";
    EXPECT_GE(first / 2, parting) << "they differ before any event reaches another frame";
    RecordProperty("firstDifferingSample", static_cast<int>(first / 2));
    RecordProperty("songEarlierBySamples", static_cast<int>(largestLead));

    playThroughPlugin(sounds, atSongSamples, frames, replayed);
    if (HasFatalFailure()) return;
    EXPECT_EQ(testing::compareRenderBits(rendered, replayed, kRate, "song image", "plug-in at the song's samples"), "");
}

// A golden song played through the plug-in and recorded at one tick a
// sample: its image renders the plug-in's samples.
class RecordedSongExportTest : public ExportPathFixture, public ::testing::TestWithParam<testing::GoldenSong> {};

TEST_P(RecordedSongExportTest, RecordingAtOneTickASampleRendersThePluginsSamples) {
    std::string dir;
    ORVEL_GOLDEN_DIRECTORY_OR_END(dir);
    const std::string name = GetParam().name;
    std::vector<uint8_t> golden;
    ASSERT_TRUE(testing::readFile(dir + "/" + name + ".bin", golden));
    const uint32_t frames = static_cast<uint32_t>(GetParam().seconds * kRate);
    const std::string sounds = testing::temporaryPath("orvel-export-" + name + ".toml");
    ASSERT_TRUE(testing::writeSoundFile(golden, sounds));
    const std::vector<TimedMessage> messages = testing::songMessages(golden, frames);
    const Part part = recordedPart(messages, frames);
    std::vector<float> played, rendered;
    playThroughPlugin(sounds, messages, frames, played);
    std::vector<uint8_t> image;
    if (!HasFatalFailure())
        importAndRender("orvel-export-" + name, exportAsHost(part, 1), sounds, frames, image, rendered);
    std::remove(sounds.c_str());
    if (HasFatalFailure()) return;
    expectSameEventSamples(part, image, frames);
    EXPECT_EQ(testing::compareRenderBits(rendered, played, kRate, "song image", "plug-in"), "");
}

INSTANTIATE_TEST_SUITE_P(GoldenSongs, RecordedSongExportTest, ::testing::ValuesIn(testing::goldenSongs()),
                         [](const ::testing::TestParamInfo<testing::GoldenSong>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orvel
