// MIDI files: import of crafted format 0 and 1 files (kinds, channels,
// running status, note offs, tempo pairing, merging, rescaling, the summary),
// rejection of malformed files with the offset of the fault, export's layout
// and what it changes, the round trip through both, and the outside files in
// ../shared/midi.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "authoring/MidiFile.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

// ------------------------------------------------------------ file builder

// The body of one track chunk: delta times and event bytes.
struct Track {
    // The chunk's contents without its MTrk header, which smf() adds. Nothing is checked on the
    // way in, so tests can also write broken streams.
    std::vector<uint8_t> bytes;
    bool endOfTrack = true;  // append 00 FF 2F 00

    // Splits the value into groups of 7 bits, lowest first, then writes them highest first with
    // the top bit set on all but the last. 200 splits into 0x48 and 1 and is written as 81 48. The
    // do-while gives 0 its one byte, and five groups are enough for 32 bits.
    Track& vlq(uint32_t v) {
        uint8_t groups[5];
        int n = 0;
        do {
            groups[n++] = v & 0x7F;
            v >>= 7;
        } while (v != 0);
        while (n > 1) bytes.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
        bytes.push_back(groups[0]);
        return *this;
    }
    // Taking int lets callers write expressions such as 0x90 | channel inside the braces without a
    // narrowing error; the cast keeps the low 8 bits.
    Track& raw(std::initializer_list<int> data) {
        for (int b : data) bytes.push_back(static_cast<uint8_t>(b));
        return *this;
    }
    // An event after `delta` ticks.
    Track& at(uint32_t delta, std::initializer_list<int> data) { return vlq(delta).raw(data); }
    // The tempo takes three bytes, high byte first: 600000 is 0x0927C0 and is written as 09 27 C0.
    Track& tempo(uint32_t delta, uint32_t micros) {
        return at(delta, {0xFF, 0x51, 3, int(micros >> 16), int((micros >> 8) & 0xFF),
                          int(micros & 0xFF)});
    }
    // Makes the chunk stop right after the last byte given, so that an event can be cut off by the
    // end of its track.
    Track& noEnd() {
        endOfTrack = false;
        return *this;
    }
};

// Writes the low `bytes` bytes of the value, highest first: 96 in two bytes is 00 60. Higher bits
// are dropped.
void putBe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// MThd with the given fields, then one MTrk chunk per track.
std::vector<uint8_t> smf(int format, int division, const std::vector<Track>& tracks,
                         int declaredTracks = -1) {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    putBe(out, static_cast<uint32_t>(format), 2);
    // A negative count means the real number of tracks; a given one lets the header promise tracks
    // that do not follow.
    putBe(out, static_cast<uint32_t>(declaredTracks < 0 ? int(tracks.size()) : declaredTracks), 2);
    putBe(out, static_cast<uint32_t>(division), 2);
    for (const Track& t : tracks) {
        // The end of track goes into a copy, so the caller's Track stays unchanged. It must be
        // added before the size is written, because the chunk length covers it: an empty Track
        // gives a chunk of 4 bytes.
        std::vector<uint8_t> body = t.bytes;
        if (t.endOfTrack) body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        putBe(out, static_cast<uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// This is offset 22, where the first track's first delta time lies; the expected error offsets
// count from here.
constexpr size_t kFirstTrackData = 14 + 8;  // header chunk, then the first MTrk header

// The bodies of the MTrk chunks of a well-formed file.
std::vector<std::vector<uint8_t>> trackBodies(const std::vector<uint8_t>& file) {
    // Starts at 14, so the header must have its usual 6 data bytes. Chunk types and lengths are
    // taken on trust, which fits only files whose layout is known to be good.
    std::vector<std::vector<uint8_t>> bodies;
    size_t pos = 14;
    while (pos + 8 <= file.size()) {
        const size_t length = (size_t(file[pos + 4]) << 24) | (file[pos + 5] << 16) |
                              (file[pos + 6] << 8) | file[pos + 7];
        bodies.emplace_back(file.begin() + long(pos + 8), file.begin() + long(pos + 8 + length));
        pos += 8 + length;
    }
    return bodies;
}

// ------------------------------------------------------------ model views

using Events = std::vector<std::tuple<uint32_t, int, int>>;             // tick, a, b
// tick, tempo, numerator, denominator, third
using Tempi = std::vector<std::tuple<uint32_t, uint32_t, int, int, int>>;

// Turns events into tuples, so that whole lists compare in one step, order included.
Events view(const std::vector<SongWriter::ChannelEvent>& events) {
    Events out;
    for (const SongWriter::ChannelEvent& e : events) out.emplace_back(e.tick, e.a, e.b);
    return out;
}

Tempi view(const std::vector<SongWriter::TempoEvent>& events) {
    Tempi out;
    for (const SongWriter::TempoEvent& e : events)
        out.emplace_back(e.tick, e.microsPerQuarter, e.numerator, e.denominator, e.third);
    return out;
}

// All that one import produced. After a failure the song is still the empty one it started as, and
// error holds the reason.
struct Import {
    bool ok;
    SongWriter song;
    MidiImportSummary summary;
    std::string error;
};

Import import(const std::vector<uint8_t>& file, const MidiImportOptions& options) {
    Import r{};
    r.ok = importMidi(file, options, r.song, r.summary, r.error);
    return r;
}

// A division of 0 keeps the file's own resolution; any other value asks for rescaling.
Import import(const std::vector<uint8_t>& file, int32_t division = 0) {
    MidiImportOptions options;
    options.timeDivision = division;
    return import(file, options);
}

// With sustain off, pedal messages count as dropped controllers and the note offs stay where the
// file has them.
MidiImportOptions withoutSustain() {
    MidiImportOptions options;
    options.sustain = false;
    return options;
}

// Declared ahead because the sustain tests use it, while its definition stands with the tests of
// the outside files.
void expectNotesPairUp(const SongWriter& song);

// ------------------------------------------------------------ import

TEST(MidiImport, ChannelMessagesGoToTheirKindAndChannel) {
    Track t;
    t.at(0, {0xC2, 5})              // program
        .at(0, {0xB2, 1, 30})       // controller 1
        .at(0, {0xB2, 7, 100})      // controller 7
        .at(0, {0xE2, 0x11, 0x40})  // bend: low, high
        .at(0, {0x92, 60, 100})
        .at(24, {0x82, 60, 64})
        .at(0, {0x9F, 72, 1})  // status nibble 15: channel index 15
        .at(200, {0x90, 0, 127});
    const Import r = import(smf(0, 96, {t}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.song.timeDivision, 96);
    // Status nibble 2 is index 2 here. Controllers 1 to 7 lie at indexes 0 to 6, so controller 7
    // is found at [6].
    const SongWriter::ChannelEvents& ch = r.song.channels[2];
    EXPECT_EQ(view(ch.programs), (Events{{0, 5, 0}}));
    EXPECT_EQ(view(ch.controllers[0]), (Events{{0, 30, 0}}));
    EXPECT_EQ(view(ch.controllers[6]), (Events{{0, 100, 0}}));
    for (int k = 1; k < 6; ++k) EXPECT_TRUE(ch.controllers[k].empty()) << k;
    EXPECT_EQ(view(ch.bends), (Events{{0, 0x11, 0x40}}));
    EXPECT_EQ(view(ch.notes), (Events{{0, 60, 100}, {24, 60, 0}}));
    EXPECT_EQ(view(r.song.channels[15].notes), (Events{{24, 72, 1}}));
    // Delta times add up along the track whatever channel each event is on: 24 + 0 + 200 = 224.
    EXPECT_EQ(view(r.song.channels[0].notes), (Events{{224, 0, 127}}));
    for (int c : {1, 3, 14}) EXPECT_TRUE(r.song.channels[c].notes.empty()) << c;
    EXPECT_TRUE(r.song.tempo.empty());
    EXPECT_EQ(r.summary.line(), "");
}

TEST(MidiImport, BothNoteOffFormsBecomeVelocityZero) {
    const struct {
        const char* name;
        int status, velocity;
    } cases[] = {
        {"0x8n with release velocity", 0x80, 64},
        {"0x8n with release velocity 0", 0x80, 0},
        {"0x9n with velocity 0", 0x90, 0},
    };
    for (const auto& c : cases) {
        for (int channel : {0, 9, 15}) {
            SCOPED_TRACE(std::string(c.name) + " on channel " + std::to_string(channel));
            Track t;
            // Only the status byte carries the channel, so all three forms are tried on the first
            // channel, one in the middle and the last. A release velocity of 64 must be lost,
            // since a stored velocity above 0 would make it a note on.
            t.at(0, {0x90 | channel, 61, 90}).at(10, {c.status | channel, 61, c.velocity});
            const Import r = import(smf(0, 96, {t}));
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(view(r.song.channels[channel].notes), (Events{{0, 61, 90}, {10, 61, 0}}));
        }
    }
}

TEST(MidiImport, RunningStatusContinuesPastMetaAndSysex) {
    // The channel status outlives the text and the sysex event, so {62, 100} is read as 0x90 and
    // {60, 0} as a note off in running form. After 0x80 the same two-byte form means a release, so
    // {64, 64} is stored with velocity 0 at tick 25.
    Track t;
    t.at(0, {0x90, 60, 100})
        .at(0, {0xFF, 0x01, 1, 'x'})  // text
        .at(10, {62, 100})             // still note on
        .at(0, {0xF0, 2, 0x7E, 0xF7})  // sysex
        .at(10, {60, 0})
        .at(0, {0x80, 62, 64})
        .at(5, {64, 64})  // running note off
        .at(0, {0xC1, 3})
        .at(1, {4});  // running program change: one data byte
    const Import r = import(smf(0, 96, {t}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(view(r.song.channels[0].notes),
              (Events{{0, 60, 100}, {10, 62, 100}, {20, 60, 0}, {20, 62, 0}, {25, 64, 0}}));
    EXPECT_EQ(r.summary.otherMeta, 1u);
    EXPECT_EQ(r.summary.sysex, 1u);
    // Channel 1 has no notes, so its two programs are counted, not kept.
    EXPECT_EQ(r.summary.withoutNotes, 2u);
}

TEST(MidiImport, Format1TracksMergeStablyByTick) {
    Track tempoTrack;
    tempoTrack.tempo(0, 600000);
    Track a, b;
    // The keys 1 to 6 only label the events. This track has ticks 0, 10, 10 and the next 5, 10,
    // 10, so three different orders at tick 10 can be told apart: by track, interleaved, or
    // reversed.
    a.at(0, {0x90, 1, 1}).at(10, {0x90, 2, 1}).at(0, {0x90, 3, 1});
    b.at(5, {0x90, 4, 1}).at(5, {0x90, 5, 1}).at(0, {0x90, 6, 1});
    const Import r = import(smf(1, 96, {tempoTrack, a, b}));
    ASSERT_TRUE(r.ok) << r.error;
    // At tick 10 the first track's events come first, each track in its order.
    EXPECT_EQ(view(r.song.channels[0].notes),
              (Events{{0, 1, 1}, {5, 4, 1}, {10, 2, 1}, {10, 3, 1}, {10, 5, 1}, {10, 6, 1}}));
    EXPECT_EQ(view(r.song.tempo), (Tempi{{0, 600000, 4, 4, 8}}));
}

TEST(MidiImport, TempoAndSignaturePairPerTick) {
    // A signature joins a tempo event at its tick if that event has no signature yet; otherwise it
    // starts a new event with the tempo in force. At tick 300 there are two tempos, so 2/2 joins
    // the second one, the first keeps 6/8, and 5/32 becomes a third event that repeats 350000.
    Track t;
    t.tempo(0, 600000)
        .at(0, {0xFF, 0x58, 4, 3, 3, 24, 8})    // 3/8 with the tempo above: one event
        .at(100, {0xFF, 0x58, 4, 6, 3, 36, 12})  // alone: the tempo in force
        .tempo(100, 400000)                      // alone: the signature in force
        .tempo(100, 300000)
        .tempo(0, 350000)                    // a second tempo at one tick: a second event
        .at(0, {0xFF, 0x58, 2, 2, 1})        // ... which this fills; no 4th byte: third 8
        .at(0, {0xFF, 0x58, 4, 5, 5, 24, 8}); // and a second signature: a third event
    Track other;
    // The 500 counts from the note at tick 0, so this signature shares its tick with the tempo of
    // the next track.
    other.at(0, {0x90, 60, 1}).at(500, {0xFF, 0x58, 4, 7, 4, 24, 8});
    Track later;  // a tempo in a later track pairs with the signature above
    later.tempo(500, 250000);
    const Import r = import(smf(1, 96, {t, other, later}));
    ASSERT_TRUE(r.ok) << r.error;
    // The file gives the denominator as an exponent: 3 becomes 8 and 5 becomes 32. The fourth data
    // byte ends up as the last value here, while the third one, 24 or 36, is not kept.
    EXPECT_EQ(view(r.song.tempo), (Tempi{{0, 600000, 3, 8, 8},
                                         {100, 600000, 6, 8, 12},
                                         {200, 400000, 6, 8, 12},
                                         {300, 300000, 6, 8, 12},
                                         {300, 350000, 2, 2, 8},
                                         {300, 350000, 5, 32, 8},
                                         {500, 250000, 7, 16, 8}}));
}

TEST(MidiImport, DefaultsBeforeTheFirstTempoAndSignature) {
    // What the file leaves out is filled in with 500000 microseconds, 4/4 and 8. No event is made
    // up for tick 0: the only one stands at tick 10.
    Track sigFirst;
    sigFirst.at(10, {0xFF, 0x58, 4, 3, 2, 24, 8});
    Track tempoFirst;
    tempoFirst.tempo(10, 444444);
    const Import a = import(smf(0, 96, {sigFirst}));
    const Import b = import(smf(0, 96, {tempoFirst}));
    ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
    EXPECT_EQ(view(a.song.tempo), (Tempi{{10, 500000, 3, 4, 8}}));
    EXPECT_EQ(view(b.song.tempo), (Tempi{{10, 444444, 4, 4, 8}}));
}

TEST(MidiImport, ReplacesEventsAndKeepsTheRest) {
    SongWriter song;
    // Globals, patches and texts have no source in a MIDI file and must survive, while the events
    // on channel 7 and the tempo stand for old music that has to go.
    song.globals = {1, 2, 3};
    song.patches.push_back({});
    song.patches[0].name = "keep";
    song.texts = {"hEH "};
    song.note(7, 0, 60, 1);
    song.program(7, 0, 3);
    song.addTempo(0, 1);
    Track t;
    // The end of track is written by hand at tick 100, and smf() still appends its own after it.
    // The reader has to stop at the first one.
    t.at(0, {0x93, 50, 60}).at(40, {0x93, 50, 0}).at(60, {0xFF, 0x2F, 0});
    MidiImportSummary summary;
    std::string error;
    ASSERT_TRUE(importMidi(smf(0, 480, {t}), {}, song, summary, error)) << error;
    EXPECT_TRUE(song.channels[7].notes.empty());
    EXPECT_TRUE(song.channels[7].programs.empty());
    EXPECT_TRUE(song.tempo.empty());
    EXPECT_EQ(view(song.channels[3].notes), (Events{{0, 50, 60}, {40, 50, 0}}));
    EXPECT_EQ(song.timeDivision, 480);
    EXPECT_EQ(song.songLength, 100);  // the end of track, after the last event
    EXPECT_EQ(song.globals, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(song.patches.size(), 1u);
    EXPECT_EQ(song.texts.size(), 1u);

    // An end of track at the last event leaves the length to the events.
    Track flush;
    // The appended end of track falls on tick 40, the tick of the last event. The song still holds
    // a length of 100 from the import before, so the import has to clear it, not just leave it
    // unset.
    flush.at(0, {0x93, 50, 60}).at(40, {0x93, 50, 0});
    ASSERT_TRUE(importMidi(smf(0, 480, {flush}), {}, song, summary, error)) << error;
    EXPECT_FALSE(song.songLength.has_value());
}

TEST(MidiImport, RescalesTicksAndCountsRounding) {
    // A tick becomes tick * to / from, with halves rounded up, and each inexact result is counted
    // once. From 96 to 100, tick 1 gives 1.04 and 97 gives 101.04, both rounded, while 24 gives
    // exactly 25 and 96 exactly 100, so the count is 2.
    const struct {
        int from, to;
        std::vector<uint32_t> ticks, expected;
        uint32_t rounded;
    } cases[] = {
        {96, 0, {0, 1, 95, 1000}, {0, 1, 95, 1000}, 0},
        {96, 96, {0, 1, 95, 1000}, {0, 1, 95, 1000}, 0},
        {96, 960, {1, 7, 100}, {10, 70, 1000}, 0},
        // 0.4 down, 0.5 up, 1.5 up, 96.1 down
        {960, 96, {0, 4, 5, 10, 15, 480, 961}, {0, 0, 1, 1, 2, 48, 96}, 4},
        // 4.9, 10.42 and 500.1 rounded; 96 and 480 exact
        {960, 100, {0, 47, 96, 100, 480, 4801}, {0, 5, 10, 10, 50, 500}, 3},
        {96, 100, {1, 24, 96, 97}, {1, 25, 100, 101}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        Track t;
        uint32_t previous = 0;
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            // The ticks in the table are absolute and turned into deltas here. The key is the
            // index, so a lost or swapped event shows up.
            t.at(c.ticks[i] - previous, {0x90, int(i), 1});
            previous = c.ticks[i];
        }
        const Import r = import(smf(0, c.from, {t}), c.to);
        ASSERT_TRUE(r.ok) << r.error;
        // A requested division of 0 leaves the file's own in the song.
        EXPECT_EQ(r.song.timeDivision, c.to ? c.to : c.from);
        Events expected;
        for (size_t i = 0; i < c.expected.size(); ++i)
            expected.emplace_back(c.expected[i], int(i), 1);
        EXPECT_EQ(view(r.song.channels[0].notes), expected);
        EXPECT_EQ(r.summary.roundedTicks, c.rounded);
        if (c.rounded)
            EXPECT_NE(r.summary.line().find(std::to_string(c.rounded) + " event times rounded in "
                                            "rescaling from " + std::to_string(c.from) + " to " +
                                            std::to_string(c.to)),
                      std::string::npos)
                << r.summary.line();
        else
            EXPECT_EQ(r.summary.line(), "");
    }
}

TEST(MidiImport, RescalingKeepsTheFileOrderOfEventsThatMeet) {
    // Track 0's note at tick 4 and track 1's at tick 2 both land on tick 0 at
    // a tenth of the resolution; the earlier one in the file stays first. A
    // tempo event's time is counted when rounded, a dropped event's is not.
    Track a, b;
    // The note, the tempo and the program change all lie at tick 4. The program is on channel 5,
    // which has no notes, so it is dropped.
    a.at(4, {0x90, 1, 1}).tempo(0, 400000).at(0, {0xC5, 1});
    b.at(2, {0x90, 2, 1});
    const Import r = import(smf(1, 960, {a, b}), 96);
    ASSERT_TRUE(r.ok) << r.error;
    // Ticks 4 and 2 become 0.4 and 0.2 and both round to 0. Merging has to use the file's ticks:
    // if the rescaled ones were sorted, the tie would put the first track's note in front.
    EXPECT_EQ(view(r.song.channels[0].notes), (Events{{0, 2, 1}, {0, 1, 1}}));
    EXPECT_EQ(view(r.song.tempo), (Tempi{{0, 400000, 4, 4, 8}}));
    // The two notes and the tempo make three. The dropped program change was at an inexact time as
    // well, but it counts only under withoutNotes.
    EXPECT_EQ(r.summary.roundedTicks, 3u);
    EXPECT_EQ(r.summary.withoutNotes, 1u);
}

TEST(MidiImport, SummaryCountsWhatIsDropped) {
    Track t;
    t.at(0, {0xFF, 0x03, 4, 'l', 'e', 'a', 'd'})  // track name: no loss
        .at(0, {0x90, 60, 100})
        .at(0, {0xB0, 0, 1})    // bank select
        .at(0, {0xB0, 10, 64})  // pan
        .at(0, {0xB0, 121, 0})  // reset all controllers
        .at(0, {0xB0, 8, 0})    // just past the kept range
        .at(0, {0xA0, 60, 10})  // key pressure
        .at(0, {0xD0, 20})      // channel pressure
        .at(0, {0xF0, 3, 0x43, 0x12, 0xF7})
        .at(0, {0xF7, 1, 0xF7})  // escape
        .at(0, {0xFF, 0x01, 2, 'h', 'i'})
        .at(0, {0xFF, 0x06, 1, 'A'})                       // marker
        .at(0, {0xFF, 0x59, 2, 0, 0})                      // key signature
        .at(0, {0xFF, 0x7F, 3, 0, 0, 0x41})                // sequencer specific
        .at(0, {0xC5, 1})                                  // channel 5 has no notes
        .at(0, {0xB5, 7, 100})
        .at(0, {0xE5, 0, 64})
        .at(10, {0x80, 60, 0});
    const Import r = import(smf(0, 96, {t}));
    ASSERT_TRUE(r.ok) << r.error;
    // Controllers 0, 10, 121 and 8 make the four; the sysex and the escape make two; text, marker,
    // key signature and sequencer data make four, without the track name or the end of track.
    // Channel 5 loses a program, a controller 7 and a bend. Controller 7 is in the mapped range,
    // so it counts under its channel, not as an unmapped controller.
    EXPECT_EQ(r.summary.line(),
              "dropped: 4 controllers not mapped to 1..7, 2 aftertouch, 2 sysex, 4 other meta "
              "events, 3 events on channels without notes");
    EXPECT_EQ(view(r.song.channels[0].notes), (Events{{0, 60, 100}, {10, 60, 0}}));
    for (const auto& list : r.song.channels[5].controllers) EXPECT_TRUE(list.empty());
    EXPECT_TRUE(r.song.channels[5].programs.empty());
}

TEST(MidiImport, SummaryLineNamesEachKindOnce) {
    // The summaries are filled by position, so a change to the order of the struct's fields
    // changes what these rows mean. In the longest row the values are 2 controllers, 3 rounded
    // times, 96 and 100 for the divisions, then 4 sustained notes and 5 replaced programs. The
    // line prints the last two before the rounding, and the divisions appear only when a time was
    // rounded.
    const struct {
        MidiImportSummary summary;
        const char* line;
    } cases[] = {
        {{}, ""},
        {{1, 0, 0, 0, 0, 0, 0, 0}, "dropped: 1 controller not mapped to 1..7"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, "1 note held longer by the sustain pedal"},
        {{2, 0, 0, 0, 0, 3, 96, 100, 4, 5},
         "dropped: 2 controllers not mapped to 1..7; 4 notes held longer by the sustain pedal; 5 "
         "program changes replaced by the programs given; 3 event times rounded in rescaling from 96 "
         "to 100 ticks per quarter note"},
        {{0, 1, 1, 1, 1, 0, 0, 0},
         "dropped: 1 aftertouch, 1 sysex, 1 other meta event, 1 event on a channel without notes"},
        {{0, 0, 0, 0, 0, 1, 960, 100},
         "1 event time rounded in rescaling from 960 to 100 ticks per quarter note"},
        {{0, 0, 0, 2, 0, 5, 96, 100},
         "dropped: 2 other meta events; 5 event times rounded in rescaling from 96 to 100 ticks "
         "per quarter note"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.summary.line(), c.line);
}


// ------------------------------------------------------------ as musicians export them

constexpr int kDown = 127, kUp = 0;

// A track on channel 1: each entry is a delta and a message.
Track channelTrack(std::initializer_list<std::pair<uint32_t, std::vector<int>>> events) {
    // Builds a whole track in one expression, so that it can stand inside a table row. Each
    // entry's delta is written in front of its bytes, with no running status unless the entry
    // leaves its status out.
    Track t;
    for (const auto& [delta, bytes] : events) {
        t.vlq(delta);
        for (int b : bytes) t.bytes.push_back(static_cast<uint8_t>(b));
    }
    return t;
}

TEST(MidiImport, SustainPedalHoldsTheNotesReleasedUnderIt) {
    // In the first row the events fall at ticks 0, 5, 10 and 30: the note off at 10 comes while
    // the pedal is down and moves to 30. In the row with the repeated key the first note off waits
    // from 2 to 10, where it must come before the new note on, and the second moves from 12 to 20.
    // In the last row the final event is at 0 + 1 + 1 + 48 = 50, and so is the end of the track.
    const struct {
        const char* what;
        Track track;
        Events sustained;  // the notes of channel 1 with the pedal followed
        Events written;    // and as the file writes them
        // Counted over all channels, and only when the end really moves. The row with another
        // channel's pedal expects 1 although channel 1 is unchanged: key 40 on channel 2 is held
        // from tick 2 to 10. A release at the very tick the pedal comes up counts 0.
        uint32_t lengthened;
    } cases[] = {
        {"a note released under the pedal ends where it comes up",
         channelTrack({{0, {0x90, 60, 100}}, {5, {0xB0, 64, kDown}}, {5, {0x80, 60, 0}}, {20, {0xB0, 64, kUp}}}),
         {{0, 60, 100}, {30, 60, 0}}, {{0, 60, 100}, {10, 60, 0}}, 1},
        {"a note released before the pedal goes down keeps its end",
         channelTrack({{0, {0x90, 60, 100}}, {4, {0x80, 60, 0}}, {1, {0xB0, 64, kDown}}, {25, {0xB0, 64, kUp}}}),
         {{0, 60, 100}, {4, 60, 0}}, {{0, 60, 100}, {4, 60, 0}}, 0},
        {"63 is up, 64 is down",
         channelTrack({{0, {0x90, 60, 100}}, {1, {0xB0, 64, 63}}, {1, {0x80, 60, 0}},
                       {0, {0x90, 62, 100}}, {1, {0xB0, 64, 64}}, {1, {0x80, 62, 0}}, {8, {0xB0, 64, 63}}}),
         {{0, 60, 100}, {2, 60, 0}, {2, 62, 100}, {12, 62, 0}},
         {{0, 60, 100}, {2, 60, 0}, {2, 62, 100}, {4, 62, 0}}, 1},
        {"a key struck again under the pedal ends its first sound there",
         channelTrack({{0, {0x90, 60, 100}}, {1, {0xB0, 64, kDown}}, {1, {0x80, 60, 0}}, {8, {0x90, 60, 90}},
                       {2, {0x80, 60, 0}}, {8, {0xB0, 64, kUp}}}),
         {{0, 60, 100}, {10, 60, 0}, {10, 60, 90}, {20, 60, 0}},
         {{0, 60, 100}, {2, 60, 0}, {10, 60, 90}, {12, 60, 0}}, 2},
        {"held notes come up in the order they were released",
         channelTrack({{0, {0x90, 60, 100}}, {0, {0x90, 64, 100}}, {1, {0xB0, 64, kDown}}, {1, {0x80, 64, 0}},
                       {1, {0x80, 60, 0}}, {7, {0xB0, 64, kUp}}}),
         {{0, 60, 100}, {0, 64, 100}, {10, 64, 0}, {10, 60, 0}},
         {{0, 60, 100}, {0, 64, 100}, {2, 64, 0}, {3, 60, 0}}, 2},
        {"a pedal that comes up at the release's own tick lengthens nothing",
         channelTrack({{0, {0x90, 60, 100}}, {0, {0xB0, 64, kDown}}, {10, {0x80, 60, 0}}, {0, {0xB0, 64, kUp}}}),
         {{0, 60, 100}, {10, 60, 0}}, {{0, 60, 100}, {10, 60, 0}}, 0},
        {"the pedal of another channel holds nothing here",
         channelTrack({{0, {0x90, 60, 100}}, {0, {0x91, 40, 100}}, {1, {0xB1, 64, kDown}}, {1, {0x80, 60, 0}},
                       {0, {0x81, 40, 0}}, {8, {0xB1, 64, kUp}}}),
         {{0, 60, 100}, {2, 60, 0}}, {{0, 60, 100}, {2, 60, 0}}, 1},
        {"a pedal never lifted releases at the end of the track",
         channelTrack({{0, {0x90, 60, 100}}, {1, {0xB0, 64, kDown}}, {1, {0x80, 60, 0}}, {48, {0xFF, 0x01, 0}}}),
         {{0, 60, 100}, {50, 60, 0}}, {{0, 60, 100}, {2, 60, 0}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file = smf(0, 96, {c.track});
        const Import held = import(file);
        ASSERT_TRUE(held.ok) << held.error;
        EXPECT_EQ(view(held.song.channels[0].notes), c.sustained);
        EXPECT_EQ(held.summary.sustained, c.lengthened);
        // The pedal's own messages are used up, not dropped.
        EXPECT_EQ(held.summary.otherControllers, 0u);
        // The pedal is controller 64, outside the song's seven, and must not turn up in any of
        // their lists.
        for (const auto& list : held.song.channels[0].controllers) EXPECT_TRUE(list.empty());
        // Moving note offs must neither lose one nor put it before its note on, so the pairing is
        // checked for each case.
        expectNotesPairUp(held.song);
        // Without the pedal the notes stay as written, and it counts as dropped.
        const Import written = import(file, withoutSustain());
        // The same file is read with the pedal ignored, which shows that the longer notes come
        // from the pedal and not from how the file was built.
        ASSERT_TRUE(written.ok) << written.error;
        EXPECT_EQ(view(written.song.channels[0].notes), c.written);
        EXPECT_EQ(written.summary.sustained, 0u);
        EXPECT_GT(written.summary.otherControllers, 0u);
    }
}

TEST(MidiImport, SustainWorksOnMergedTracksAndRescaledTimes) {
    // The pedal in one track holds the notes of another; rescaled from 96 to
    // 48 ticks, the release lands at the pedal's new time.
    Track notes, pedal;
    // The note off at tick 10 alone would land on 5 at half the resolution. The pedal is down from
    // 2 to 40, so the note lasts to 40 * 48 / 96 = 20.
    notes.at(0, {0x90, 60, 100}).at(10, {0x80, 60, 0});
    pedal.at(2, {0xB0, 64, kDown}).at(38, {0xB0, 64, kUp});
    const Import r = import(smf(1, 96, {notes, pedal}), 48);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(view(r.song.channels[0].notes), (Events{{0, 60, 100}, {20, 60, 0}}));
    EXPECT_EQ(r.summary.sustained, 1u);
}

TEST(MidiImport, ControllerMapChoosesWhereEachControllerGoes) {
    // Six events share tick 0, so two controllers that go into one list can be ordered only by
    // their place in the file.
    Track t;
    t.at(0, {0x90, 60, 100})
        .at(0, {0xB0, 7, 100})  // volume
        .at(0, {0xB0, 10, 20})  // pan
        .at(0, {0xB0, 11, 90})  // expression
        .at(0, {0xB0, 91, 40})  // reverb
        .at(0, {0xB0, 1, 5})    // modulation wheel
        .at(10, {0x80, 60, 0});
    const std::vector<uint8_t> file = smf(0, 96, {t});
    // A target of 0 drops a controller, and entries that are not listed keep the default. In the
    // last row 7 is switched off while 10 and 11 were never mapped, which makes 3 dropped. With 11
    // sent to 7, the list holds 100 and then 90, in file order, and only 10 and 91 are dropped.
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> map;  // file controller, song controller
        std::array<Events, 7> controllers;     // the song's controllers 1..7
        uint32_t dropped;
    } cases[] = {
        {"1..7 by default", {}, {Events{{0, 5, 0}}, {}, {}, {}, {}, {}, Events{{0, 100, 0}}}, 3},
        {"pan and expression mapped", {{10, 3}, {11, 2}},
         {Events{{0, 5, 0}}, Events{{0, 90, 0}}, Events{{0, 20, 0}}, {}, {}, {}, Events{{0, 100, 0}}}, 1},
        {"two file controllers into one", {{11, 7}},
         {Events{{0, 5, 0}}, {}, {}, {}, {}, {}, Events{{0, 100, 0}, {0, 90, 0}}}, 2},
        {"a kept controller moved and the other dropped", {{1, 4}, {91, 1}, {7, 0}},
         {Events{{0, 40, 0}}, {}, {}, Events{{0, 5, 0}}, {}, {}, {}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MidiImportOptions options;
        // Only the listed entries are overwritten, so the default mapping of 1 to 7 stays in place
        // around them.
        for (const auto& [from, to] : c.map) options.controllers[from] = static_cast<uint8_t>(to);
        const Import r = import(file, options);
        ASSERT_TRUE(r.ok) << r.error;
        for (int k = 0; k < 7; ++k) EXPECT_EQ(view(r.song.channels[0].controllers[k]), c.controllers[k]) << k + 1;
        EXPECT_EQ(r.summary.otherControllers, c.dropped);
    }
}

TEST(MidiImport, ProgramsGivenReplaceTheFilesProgramChanges) {
    Track t;
    t.at(0, {0xC0, 3})
        .at(0, {0x90, 60, 100})
        .at(0, {0x99, 36, 100})  // the drum channel, without a program change
        .at(5, {0xC0, 4})
        .at(0, {0xC1, 2})        // channel 2 has no notes
        .at(5, {0x80, 60, 0})
        .at(0, {0x89, 36, 0});
    const std::vector<uint8_t> file = smf(0, 96, {t});
    // A given program puts one event at tick 0 and removes all of the channel's own changes, so
    // channel index 0 loses two and replaced is 2. The one event without notes is the program
    // change on channel index 1. It still counts as such when that channel is given a program, and
    // not as replaced.
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> programs;  // channel index, program
        Events channel1, drums;
        uint32_t replaced, withoutNotes;
    } cases[] = {
        {"the file's own: a channel without one plays program 0 (no event)", {},
         {{0, 3, 0}, {5, 4, 0}}, {}, 0, 1},
        {"the drum channel given a program", {{kMidiDrumChannel, 6}}, {{0, 3, 0}, {5, 4, 0}}, {{0, 6, 0}}, 0, 1},
        {"a channel with program changes given one", {{0, 1}}, {{0, 1, 0}}, {}, 2, 1},
        {"a channel without notes gets none", {{1, 1}}, {{0, 3, 0}, {5, 4, 0}}, {}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MidiImportOptions options;
        // Channels that are not listed keep the program changes of the file.
        for (const auto& [channel, program] : c.programs) options.programs[channel] = static_cast<int16_t>(program);
        const Import r = import(file, options);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(view(r.song.channels[0].programs), c.channel1);
        EXPECT_EQ(view(r.song.channels[kMidiDrumChannel].programs), c.drums);
        EXPECT_TRUE(r.song.channels[1].programs.empty());
        EXPECT_EQ(r.summary.replacedPrograms, c.replaced);
        EXPECT_EQ(r.summary.withoutNotes, c.withoutNotes);
        // The image holds what the import made.
        EXPECT_NO_THROW(r.song.build());
    }
}

// ------------------------------------------------------------ malformed files

TEST(MidiImport, RejectsMalformedFilesNamingTheOffset) {
    const size_t d = kFirstTrackData;
    // The header declares one track but none is written, so the bytes given start at offset 14,
    // where the first chunk header is expected.
    auto oneTrackThen = [](std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> f = smf(0, 96, {}, 1);
        f.insert(f.end(), bytes);
        return f;
    };
    Track farAway;  // 16 gaps of 0x0FFFFFFF: the 17th event is beyond 32 bits
    // Each event takes 7 bytes, four for the longest delta and three for an empty text event. The
    // 17th therefore starts at 7 * 16 from the start of the track data, the offset expected below.
    for (int i = 0; i < 17; ++i) farAway.at(0x0FFFFFFF, {0xFF, 0x01, 0});
    Track almostFar;  // 16 gaps reach 0xFFFFFFF0: a note there, doubled, is beyond 32 bits
    for (int i = 0; i < 16; ++i) almostFar.at(0x0FFFFFFF, {0xFF, 0x01, 0});
    // The note lies at tick 4294967280, which still fits. Going from 1 to 2 ticks per quarter note
    // would make it 8589934560.
    almostFar.at(0, {0x90, 60, 1});

    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int32_t division;
        // Where the reader stopped or found the bad value. A wrong byte or value is named by its
        // own offset: in a time signature the numerator is at d + 4 and the denominator at d + 5,
        // after delta, FF, type and length. A cut names the place of the first absent byte, and a
        // tempo or signature of the wrong length names the start of its event, delta included. The
        // zero tempo is at d + 7 + 4 because a whole 7-byte tempo event comes before it.
        size_t offset;
        const char* says;
    } cases[] = {
        {"empty file", {}, 0, 0, "not a MIDI file"},
        {"another chunk first", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, 0, 0,
         "not a MIDI file"},
        {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1}, 0, 4, "header of 4 bytes"},
        {"header cut off", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1}, 0, 4,
         "past the end of the file"},
        {"format 2", smf(2, 96, {Track{}}), 0, 8, "format 2"},
        {"format 7", smf(7, 96, {Track{}}), 0, 8, "format 7"},
        {"SMPTE division", smf(0, 0xE728, {Track{}}), 0, 12, "SMPTE"},
        {"division 0", smf(0, 0, {Track{}}), 0, 12, "0 ticks per quarter"},
        {"negative requested division", smf(0, 96, {Track{}}), -5, 12, "not positive"},
        {"fewer tracks than declared", smf(1, 96, {Track{}}, 2), 0, d + 4,
         "after 1 of 2 tracks"},
        {"chunk header cut off", oneTrackThen({'M', 'T', 'r'}), 0, 14, "chunk header"},
        {"chunk longer than the file",
         oneTrackThen({'M', 'T', 'r', 'k', 0, 0, 0, 100, 0, 0xFF, 0x2F, 0}), 0, 14,
         "chunk of 100 bytes runs past the end of the file"},
        {"delta of five bytes",
         smf(0, 96, {Track{}.raw({0x81, 0x81, 0x81, 0x81, 0x00, 0x90, 60, 1})}), 0, d,
         "longer than 4 bytes"},
        {"delta cut by the track's end", smf(0, 96, {Track{}.raw({0x81}).noEnd()}), 0, d + 1,
         "inside delta time"},
        {"data byte first", smf(0, 96, {Track{}.at(0, {60, 100})}), 0, d + 1, "no running status"},
        {"data byte after meta only", smf(0, 96, {Track{}.at(0, {0xFF, 0x01, 0}).at(0, {60, 100})}),
         0, d + 5, "no running status"},
        {"status byte inside a note", smf(0, 96, {Track{}.at(0, {0x90, 60, 0x90, 60, 1})}), 0,
         d + 3, "data byte expected in a note on, found 0x90"},
        {"status byte inside a bend", smf(0, 96, {Track{}.at(0, {0xE0, 0x80, 0})}), 0, d + 2,
         "data byte expected in a pitch bend"},
        {"note cut by the track's end", smf(0, 96, {Track{}.at(0, {0x90, 60}).noEnd()}), 0, d + 3,
         "inside a note on"},
        {"meta longer than its track", smf(0, 96, {Track{}.at(0, {0xFF, 0x01, 0x10, 'a'})}), 0,
         d + 4, "meta event of 16 bytes runs past the end of its track"},
        {"meta length cut", smf(0, 96, {Track{}.at(0, {0xFF, 0x01}).noEnd()}), 0, d + 3,
         "meta event's length"},
        {"sysex longer than its track", smf(0, 96, {Track{}.at(0, {0xF0, 0x10, 0x01})}), 0, d + 3,
         "sysex event of 16 bytes"},
        {"tempo of 2 bytes", smf(0, 96, {Track{}.at(0, {0xFF, 0x51, 2, 7, 0xA1})}), 0, d,
         "tempo event with 2 data bytes"},
        {"signature of 1 byte", smf(0, 96, {Track{}.at(0, {0xFF, 0x58, 1, 4})}), 0, d,
         "time signature with 1 data byte (4 expected)"},
        {"signature over 128", smf(0, 96, {Track{}.at(0, {0xFF, 0x58, 4, 4, 8, 24, 8})}), 0, d + 5,
         "2^8"},
        {"signature far over 128", smf(0, 96, {Track{}.at(0, {0xFF, 0x58, 4, 3, 255, 24, 8})}), 0,
         d + 5, "time signature denominator 2^255 is beyond 128"},
        {"signature numerator 0", smf(0, 96, {Track{}.at(0, {0xFF, 0x58, 4, 0, 2, 24, 8})}), 0,
         d + 4, "time signature numerator 0"},
        {"signature 0/0 of 2 bytes", smf(0, 96, {Track{}.at(0, {0xFF, 0x58, 2, 0, 0})}), 0, d + 4,
         "time signature numerator 0"},
        {"tempo of 0 us", smf(0, 96, {Track{}.tempo(0, 500000).tempo(10, 0)}), 0, d + 7 + 4,
         "tempo of 0 microseconds per quarter note"},
        {"header of 1 byte", {'M', 'T', 'h', 'd', 0, 0, 0, 1, 0, 0, 0, 1}, 0, 4,
         "header of 1 byte (6 expected)"},
        {"chunk of 1 byte past the end", oneTrackThen({'M', 'T', 'r', 'k', 0, 0, 0, 1}), 0, 14,
         "chunk of 1 byte runs past the end of the file (22 bytes)"},
        {"meta of 1 byte past its track", smf(0, 96, {Track{}.at(0, {0xFF, 0x01, 0x01}).noEnd()}),
         0, d + 4, "meta event of 1 byte runs past"},
        {"one declared track missing", smf(0, 96, {}, 1), 0, 14, "after 0 of 1 track"},
        {"system common status", smf(0, 96, {Track{}.at(0, {0xF4})}), 0, d + 1, "0xF4"},
        {"real-time status", smf(0, 96, {Track{}.at(0, {0xF8})}), 0, d + 1, "0xF8"},
        {"time beyond 32 bits", smf(0, 96, {farAway}), 0, d + 7 * 16, "beyond 4294967295 ticks"},
        {"rescaled time beyond 32 bits", smf(0, 1, {almostFar}), 2, d + 7 * 16,
         "rescaled to 2 ticks per quarter note is beyond 32 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SongWriter song;
        // The song and the summary hold something before the call, so that a reader which clears
        // or fills them before it finds the fault is caught.
        song.note(3, 7, 60, 1);
        song.addTempo(0, 123);
        MidiImportSummary summary;
        summary.sysex = 9;
        MidiImportOptions options;
        options.timeDivision = c.division;
        std::string error;
        EXPECT_FALSE(importMidi(c.file, options, song, summary, error));
        // The colon belongs to the prefix: without it an expected offset of 2 would also match 22.
        const std::string prefix = "offset " + std::to_string(c.offset) + ": ";
        EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // A failed import leaves the song and the summary as they were.
        EXPECT_EQ(view(song.channels[3].notes), (Events{{7, 60, 1}}));
        EXPECT_EQ(view(song.tempo), (Tempi{{0, 123, 4, 4, 8}}));
        EXPECT_EQ(summary.sysex, 9u);
    }
}

TEST(MidiImport, LenientWhereNothingIsLost) {
    // A longer header, a chunk of another type between the tracks, a track
    // without end of track, bytes after an end of track and after the
    // declared tracks, and a format 0 file with two tracks all read.
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 1, 0, 2, 0, 96, 0xAA, 0xBB};
    // The chunk of unknown type is passed over by its length and does not count towards the two
    // declared tracks.
    f.insert(f.end(), {'X', 'y', 'z', 'w', 0, 0, 0, 2, 1, 2});
    // This chunk's 4 bytes hold just the note, so the end of the chunk has to serve as the end of
    // the track.
    f.insert(f.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0x90, 60, 1});
    // The 0x42 is inside the chunk's 9 bytes but after the end of track, so it must not be read as
    // the start of another event.
    f.insert(f.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 9, 5, 0x90, 61, 1, 0, 0xFF, 0x2F, 0, 0x42});
    // Four bytes are too short for a chunk header. They are accepted because both declared tracks
    // have been read by then.
    f.insert(f.end(), {'j', 'u', 'n', 'k'});
    const Import r = import(f);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(view(r.song.channels[0].notes), (Events{{0, 60, 1}, {5, 61, 1}}));

    Track a, b;
    a.at(0, {0x90, 60, 1});
    b.at(1, {0x90, 62, 1});
    // The format field says 0, yet both tracks are read and merged.
    const Import two = import(smf(0, 96, {a, b}));
    ASSERT_TRUE(two.ok) << two.error;
    EXPECT_EQ(two.song.channels[0].notes.size(), 2u);
}

TEST(MidiImport, EventCountIsBounded) {
    // Running-status program changes: three bytes, then two per event.
    auto programs = [](size_t n) {
        // All events are program changes on a channel without notes, so the song stays empty and
        // withoutNotes shows how many were read.
        Track t;
        t.at(0, {0xC0, 5});
        for (size_t i = 1; i < n; ++i) t.at(0, {5});
        return smf(0, 96, {t});
    };
    // Exactly the limit has to pass, although smf() adds an end of track: that one does not count
    // as an event.
    const Import full = import(programs(kMaxMidiEvents));
    ASSERT_TRUE(full.ok) << full.error;
    EXPECT_EQ(full.summary.withoutNotes, kMaxMidiEvents);
    const Import over = import(programs(kMaxMidiEvents + 1));
    EXPECT_FALSE(over.ok);
    // The first event takes 3 bytes and each later one 2, so the first event over the limit starts
    // at 3 + 2 * (kMaxMidiEvents - 1) in the track data.
    const std::string prefix =
        "offset " + std::to_string(kFirstTrackData + 3 + 2 * (kMaxMidiEvents - 1)) + ": more than";
    EXPECT_EQ(over.error.substr(0, prefix.size()), prefix) << over.error;
}

// ------------------------------------------------------------ export

// A song with every kind of event on channels 0, 3 and 15, two tempo events
// at one tick, zero deltas, events added out of tick order, and programs
// with and without names.
SongWriter richSong(int channelCount) {
    SongWriter w;
    w.timeDivision = 480;
    // Four programs of which only 1 and 2 have names; program 127, used at tick 500, has no patch
    // at all.
    w.patches.resize(4);
    w.patches[1].name = "bass";
    w.patches[2].name = "lead";
    w.addTempo(0, 500000);
    w.addTempo(960, 400000, 3, 8, 12);
    w.addTempo(960, 410000, 7, 16, 8);  // a second one at the same tick
    w.addTempo(100, 0xFFFFFF, 255, 128, 255);  // added late, sorts before 960
    for (int c = 0; c < channelCount; ++c) {
        const uint8_t k = static_cast<uint8_t>(c);
        w.program(c, 0, static_cast<uint8_t>(c % 4));
        // Two programs, and below two bends, share tick 0. They must come back in this order,
        // since the later one decides what sounds.
        w.program(c, 0, static_cast<uint8_t>((c + 1) % 4));
        w.program(c, 500, 127);
        for (int n = 1; n <= 7; ++n) {
            w.controller(c, 0, n, static_cast<uint8_t>(n + c));
            w.controller(c, 480, n, 127);
        }
        w.bend(c, 0, 0, 64);
        w.bend(c, 0, 127, 127);
        w.bend(c, 10, 1, 0);
        // The loop runs nine times, from tick 0 to 1920, so the last note off is at 2040. Both
        // keys start and end together, which gives many zero deltas and runs of equal status.
        for (uint32_t t = 0; t < 2000; t += 240) {
            w.note(c, t, static_cast<uint8_t>(36 + k), static_cast<uint8_t>(1 + k));
            w.note(c, t, static_cast<uint8_t>(40 + k), 127);
            w.noteOff(c, t + 120, static_cast<uint8_t>(36 + k));
            w.noteOff(c, t + 120, static_cast<uint8_t>(40 + k));
        }
        // With velocity 0 this is a note off that has no note on. The round trip must carry it as
        // it is and not drop or pair it.
        w.note(c, 5, 0, 0);  // out of order: sorts after tick 0
    }
    // Well after the last event at 2040, so the length has to travel in the end of track to come
    // back.
    w.songLength = 3000;
    return w;
}

// The event lists as build() stores them: each sorted stably by tick.
template <typename Event>
std::vector<Event> stable(std::vector<Event> events) {
    // The sort must be stable: a plain sort could swap the two tempos at tick 960 or the programs
    // at tick 0.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& x, const Event& y) { return x.tick < y.tick; });
    return events;
}

void expectSameEvents(const SongWriter& got, const SongWriter& want) {
    // Only the expected side is sorted; the other one has to be in tick order already. The
    // argument order therefore matters. Patches, globals and length are not compared here.
    EXPECT_EQ(got.timeDivision, want.timeDivision);
    EXPECT_EQ(view(got.tempo), view(stable(want.tempo)));
    for (int c = 0; c < kChannelCount; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const SongWriter::ChannelEvents& g = got.channels[c];
        const SongWriter::ChannelEvents& w = want.channels[c];
        EXPECT_EQ(view(g.notes), view(stable(w.notes)));
        EXPECT_EQ(view(g.programs), view(stable(w.programs)));
        EXPECT_EQ(view(g.bends), view(stable(w.bends)));
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(view(g.controllers[k]), view(stable(w.controllers[k])))
                << "controller " << k + 1;
    }
}

TEST(MidiExport, RoundTripGivesBackTheEvents) {
    for (int channels : {1, 3, 16}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const SongWriter song = richSong(channels);
        const std::vector<uint8_t> file = exportMidi(song);
        SongWriter back;
        // The file does not carry the patches, and the import leaves those of the song alone. They
        // are copied first so that the two built images can match.
        back.patches = song.patches;
        MidiImportSummary summary;
        std::string error;
        ASSERT_TRUE(importMidi(file, {}, back, summary, error)) << error;
        EXPECT_EQ(summary.line(), "");
        expectSameEvents(back, song);
        EXPECT_EQ(back.songLength, song.songLength);
        // The lists of the original song are out of tick order while the imported ones are sorted.
        // The images are equal because build() sorts as well.
        EXPECT_EQ(back.build(), song.build());
        EXPECT_EQ(exportMidi(back), file);  // and export of that is the same file
    }
}

TEST(MidiExport, RoundTripOfMinimalSongs) {
    SongWriter empty;
    // The smallest resolution, with no tracks of notes and no tempo: the file must still be one
    // the import accepts, and no length may appear.
    empty.timeDivision = 1;
    const Import e = import(exportMidi(empty));
    ASSERT_TRUE(e.ok) << e.error;
    expectSameEvents(e.song, empty);
    EXPECT_FALSE(e.song.songLength.has_value());

    SongWriter one;  // a single note at a late tick on the last channel, no tempo
    one.timeDivision = 32767;
    // 0x0FFFFFFF is the longest time four 7-bit groups can hold, and 32767 the largest division
    // that leaves the top bit of its field clear. The tick is reached with a single delta.
    one.note(15, 0x0FFFFFFF, 127, 0);
    const Import o = import(exportMidi(one));
    ASSERT_TRUE(o.ok) << o.error;
    expectSameEvents(o.song, one);
}

TEST(MidiExport, FileLayout) {
    SongWriter w;
    w.timeDivision = 96;
    w.patches.resize(3);
    w.patches[0].name = "pad";
    w.patches[2].name = "bass";
    w.addTempo(0, 500000, 3, 8, 12);
    w.note(1, 0, 60, 100);  // no program change: program 0
    w.program(4, 7, 1);     // a program without a name
    w.note(4, 7, 61, 100);
    // The program change comes after the channel's first note, yet the track is still expected to
    // be named after this patch.
    w.program(9, 5, 2);
    w.note(9, 0, 62, 100);
    w.noteOff(9, 10, 62);
    w.note(9, 10, 64, 90);
    w.program(11, 0, 2);  // no notes: left out
    const std::vector<uint8_t> file = exportMidi(w);
    ASSERT_GE(file.size(), 14u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 14),
              (std::vector<uint8_t>{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4, 0, 96}));
    const std::vector<std::vector<uint8_t>> tracks = trackBodies(file);
    // One tempo track and three with notes; channel index 11 has no notes and gets none. All of
    // them end at tick 10, the song's last event, which is why the final deltas are 10, 10, 3 and
    // 0.
    ASSERT_EQ(tracks.size(), 4u);
    // 500000 = 0x07A120; 3/8 as exponent 3; 24 clocks per click; the third byte.
    EXPECT_EQ(tracks[0], (std::vector<uint8_t>{0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20,
                                               0, 0xFF, 0x58, 4, 3, 3, 24, 12,
                                               10, 0xFF, 0x2F, 0}));
    // The channel has no program change, so the track takes the name of program 0, and no program
    // change is written for it.
    EXPECT_EQ(tracks[1], (std::vector<uint8_t>{0, 0xFF, 0x03, 3, 'p', 'a', 'd',
                                               0, 0x91, 60, 100, 10, 0xFF, 0x2F, 0}));
    // The program change comes before the note at its tick.
    EXPECT_EQ(tracks[2], (std::vector<uint8_t>{7, 0xC4, 1, 0, 0x94, 61, 100, 3, 0xFF, 0x2F, 0}));
    // Running status within a track; the note off as 0x9n with velocity 0.
    EXPECT_EQ(tracks[3], (std::vector<uint8_t>{0, 0xFF, 0x03, 4, 'b', 'a', 's', 's',
                                               0, 0x99, 62, 100, 5, 0xC9, 2, 5, 0x99, 62, 0,
                                               0, 64, 90, 0, 0xFF, 0x2F, 0}));
}

// Values an image may hold but MIDI cannot: data bytes above 127 (an image
// stores running values modulo 256), tempos outside 1..0xFFFFFF, numerator
// 0 and denominators that are no power of two.
struct TempoBeyondMidi {
    // The first three values go into the song, the three ending in Back are what an import of the
    // exported file must return.
    uint32_t tempo;
    uint8_t numerator, denominator;
    uint32_t tempoBack;
    int numeratorBack, denominatorBack;
};
// Tempos go to the nearest end of 1 to 0xFFFFFF, so 0 becomes 1. Denominators go down to a power
// of two: 6 becomes 4, 3 becomes 2, 255 becomes 128, and 0 becomes 1, the lowest there is. A
// numerator of 0 becomes 1.
constexpr TempoBeyondMidi kTempiBeyondMidi[] = {
    {0x1000000, 4, 4, 0xFFFFFF, 4, 4}, {0xFFFFFFFF, 4, 6, 0xFFFFFF, 4, 4}, {1, 4, 0, 1, 4, 1},
    {2, 4, 1, 2, 4, 1},                {3, 4, 255, 3, 4, 128},             {4, 4, 3, 4, 4, 2},
    {0, 0, 4, 1, 1, 4},                {5, 0, 0, 5, 1, 1},
};

SongWriter songBeyondMidi() {
    SongWriter w;
    w.timeDivision = 96;
    w.note(2, 0, 60, 1);
    w.note(2, 0, 130, 131);  // on a higher channel than the next at one tick: not the first
    // Keeping only the low 7 bits would turn velocity 128 into 0, a note off; limiting it gives
    // 127.
    w.note(0, 0, 200, 128);  // clamped: stays a note on
    w.note(0, 1, 127, 255);
    w.bend(0, 2, 255, 130);
    w.program(0, 3, 128);
    w.controller(0, 4, 3, 200);
    for (uint32_t i = 0; i < std::size(kTempiBeyondMidi); ++i) {
        const TempoBeyondMidi& t = kTempiBeyondMidi[i];
        // Each row gets a tick of its own, so no two tempo events can merge and the row index is
        // also the tick expected in the summary.
        w.addTempo(i, t.tempo, t.numerator, t.denominator);
    }
    return w;
}

TEST(MidiExport, ChangesWhatMidiCannotHold) {
    const Import r = import(exportMidi(songBeyondMidi()));
    ASSERT_TRUE(r.ok) << r.error;
    const SongWriter::ChannelEvents& ch = r.song.channels[0];
    EXPECT_EQ(view(ch.notes), (Events{{0, 127, 127}, {1, 127, 127}}));
    EXPECT_EQ(view(ch.bends), (Events{{2, 127, 127}}));
    EXPECT_EQ(view(ch.programs), (Events{{3, 127, 0}}));
    EXPECT_EQ(view(ch.controllers[2]), (Events{{4, 127, 0}}));
    // Key 130 and velocity 131 both become 127, and the note stays behind the one added before it
    // at the same tick.
    EXPECT_EQ(view(r.song.channels[2].notes), (Events{{0, 60, 1}, {0, 127, 127}}));
    // The loop below indexes both lists together, so a different count has to stop the test first.
    ASSERT_EQ(r.song.tempo.size(), std::size(kTempiBeyondMidi));
    for (size_t i = 0; i < std::size(kTempiBeyondMidi); ++i) {
        EXPECT_EQ(r.song.tempo[i].microsPerQuarter, kTempiBeyondMidi[i].tempoBack) << i;
        EXPECT_EQ(r.song.tempo[i].numerator, kTempiBeyondMidi[i].numeratorBack) << i;
        EXPECT_EQ(r.song.tempo[i].denominator, kTempiBeyondMidi[i].denominatorBack) << i;
    }
}

TEST(MidiExport, CountsWhatItChangesWithTheFirstPlace) {
    MidiExportSummary changes;
    changes.keys.count = 99;  // cleared by the export
    exportMidi(songBeyondMidi(), changes);
    using Change = MidiExportSummary::Change;
    // The counts are per value, not per event: the one bend has two bytes over 127 and counts 2.
    // Keys are 200 and 130, velocities 128, 255 and 131. Channels are numbered from 1, and 0 marks
    // the tempo kinds, which have none. For keys the first is 200 on channel 1, although 130 on
    // channel 3 was added earlier at the same tick.
    const struct {
        const char* kind;
        const Change& change;
        uint32_t count, value;
        int channel;
        uint32_t tick;
    } cases[] = {
        {"keys", changes.keys, 2, 200, 1, 0},
        {"velocities", changes.velocities, 3, 128, 1, 0},
        {"bends", changes.bends, 2, 255, 1, 2},
        {"programs", changes.programs, 1, 128, 1, 3},
        {"controllers", changes.controllers, 1, 200, 1, 4},
        {"tempos", changes.tempos, 3, 0x1000000, 0, 0},
        {"numerators", changes.numerators, 2, 0, 0, 6},
        {"denominators", changes.denominators, 5, 6, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.change.count, c.count);
        EXPECT_EQ(c.change.value, c.value);
        EXPECT_EQ(c.change.channel, c.channel);
        EXPECT_EQ(c.change.tick, c.tick);
    }
    // The lines have an order of their own: programs come at index 2, where the table above has
    // bends. A kind with a count of 0 gets no line, as the last check shows.
    const std::vector<std::string> lines = changes.lines();
    ASSERT_EQ(lines.size(), std::size(cases));
    EXPECT_EQ(lines[0], "2 keys above 127 written as 127 (the first: 200 on channel 1 at tick 0)");
    EXPECT_EQ(lines[2], "1 program above 127 written as 127 (the first: 128 on channel 1 at tick 3)");
    EXPECT_EQ(lines[5], "3 tempos outside 1..16777215 us written as the nearest (the first: "
                        "16777216 us at tick 0)");
    EXPECT_EQ(lines[7], "5 time signature denominators that are no power of two written as the "
                        "next lower one (the first: 6 at tick 1)");

    // What the song tools write fits: nothing to say.
    exportMidi(richSong(3), changes);
    EXPECT_EQ(changes.lines(), std::vector<std::string>{});
}

TEST(MidiExport, RejectsWhatNoFileCanHold) {
    // The header has 15 bits for ticks per quarter note. 32768 would set the top bit, which marks
    // an SMPTE division.
    for (int32_t division : {0, -1, 32768, 1 << 20}) {
        SongWriter w;
        w.timeDivision = division;
        EXPECT_THROW(exportMidi(w), std::invalid_argument) << division;
    }
    SongWriter gap;
    gap.note(0, 0x10000000, 60, 1);  // one tick past the longest delta time
    EXPECT_THROW(exportMidi(gap), std::invalid_argument);
    SongWriter longSong;
    longSong.note(0, 0, 60, 1);
    longSong.songLength = 0x10000000;  // the end of track lies too far away
    EXPECT_THROW(exportMidi(longSong), std::invalid_argument);
}

// ------------------------------------------------------------ damaged files

TEST(MidiImport, DamagedFilesNeverReadOutside) {
    // Three channels give every kind of event in the file while keeping it short enough to try
    // each byte in turn.
    const std::vector<uint8_t> file = exportMidi(richSong(3));
    // Every cut is an error within the bytes that remain.
    for (size_t n = 0; n < file.size(); ++n) {
        const Import r = import(std::vector<uint8_t>(file.begin(), file.begin() + long(n)));
        // No proper prefix may be read as a song: the header promises a number of tracks, and each
        // chunk gives its length, so any cut leaves either a track missing or a chunk running past
        // the end.
        ASSERT_FALSE(r.ok) << "cut at " << n;
        ASSERT_EQ(r.error.rfind("offset ", 0), 0u) << r.error;
        // Seven characters are the word "offset" and its space, and stoul stops at the colon. An
        // offset equal to n is allowed, since a fault may lie just where the bytes run out.
        EXPECT_LE(std::stoul(r.error.substr(7)), n) << r.error;
    }
    // Any changed byte either reads or is an error inside the file (the
    // sanitizer build also checks that no read goes past the end).
    for (size_t i = 0; i < file.size(); ++i) {
        // The values cover the lowest and highest data byte, the lowest status byte, and the sysex
        // escape and meta status, so that lengths, delta times and statuses all get a chance to go
        // wrong.
        for (uint8_t value : {0x00, 0x7F, 0x80, 0xF7, 0xFF}) {
            std::vector<uint8_t> damaged = file;
            damaged[i] = value;
            const Import r = import(damaged);
            // Many changes still give a valid file, for instance a different velocity, so success
            // is accepted without a look at the song.
            if (r.ok) continue;
            ASSERT_EQ(r.error.rfind("offset ", 0), 0u) << r.error;
            EXPECT_LE(std::stoul(r.error.substr(7)), file.size()) << i << ": " << r.error;
        }
    }
}

// ------------------------------------------------------------ outside files

std::string outsideMidiDirectory() { return std::string(ORVEL_SOURCE_DIR) + "/../shared/midi"; }

// Per channel and key, every note off follows a note on, and every note on
// is released by the end.
void expectNotesPairUp(const SongWriter& song) {
    size_t total = 0;
    for (int c = 0; c < kChannelCount; ++c) {
        // A count and not a flag, because a key may be struck again before its first release. It
        // starts afresh for each channel.
        std::map<int, int> held;
        for (const SongWriter::ChannelEvent& e : song.channels[c].notes) {
            // The lookup creates a count of 0 for a new key, so a note off that comes first is
            // reported here and, as -1, once more at the end of the channel.
            int& n = held[e.a];
            if (e.b > 0) ++n;
            else {
                EXPECT_GT(n, 0) << "note off without note on: channel " << c << " key " << int(e.a)
                                << " tick " << e.tick;
                --n;
            }
        }
        for (const auto& [key, n] : held) EXPECT_EQ(n, 0) << "channel " << c << " key " << key;
        total += song.channels[c].notes.size();
    }
    // Without this a song with no notes at all would pass the pairing check.
    EXPECT_GT(total, 0u);
}

TEST(MidiImport, OutsideFiles) {
    const std::string dir = outsideMidiDirectory();
    for (const char* name : {"bach_format0.mid", "pitchBendTest.mid"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> file;
        // The files lie outside the source tree and may be absent. Where the variable CI is "true"
        // that is a failure; elsewhere the test is skipped and the remaining names are not tried.
        if (!testing::readFile(dir + "/" + name, file)) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << "missing " << dir << "/" << name;
            GTEST_SKIP() << "outside MIDI files not found at " << dir;
        }
        const Import r = import(file);
        ASSERT_TRUE(r.ok) << r.error;
        expectNotesPairUp(r.song);
        // Neither file has a sustain pedal: following it changes nothing.
        const Import written = import(file, withoutSustain());
        ASSERT_TRUE(written.ok) << written.error;
        EXPECT_EQ(r.summary.sustained, 0u);
        // The import with the pedal ignored is the result and the ordinary one the expectation;
        // equal lists show that following the pedal moved nothing.
        expectSameEvents(written.song, r.song);
        // Rescaled to another resolution the notes still pair up and nothing
        // but the times changes.
        const Import scaled = import(file, 100);
        ASSERT_TRUE(scaled.ok) << scaled.error;
        expectNotesPairUp(scaled.song);
        for (int c = 0; c < kChannelCount; ++c)
            EXPECT_EQ(scaled.song.channels[c].notes.size(), r.song.channels[c].notes.size());
        // Exported and read again, the events are the same.
        const Import back = import(exportMidi(r.song));
        ASSERT_TRUE(back.ok) << back.error;
        expectSameEvents(back.song, r.song);
        // The images also cover what the event lists leave out, such as the song's length.
        EXPECT_EQ(back.song.build(), r.song.build());
    }
}

TEST(MidiImport, OutsidePitchBendFileKeepsItsBendStream) {
    std::vector<uint8_t> file;
    if (!testing::readFile(outsideMidiDirectory() + "/pitchBendTest.mid", file))
        GTEST_SKIP() << "outside MIDI files not found";  // OutsideFiles fails in CI
    const Import r = import(file);
    ASSERT_TRUE(r.ok) << r.error;
    // The bends lie on the notes' channel, within the song's notes.
    int channel = -1;
    for (int c = 0; c < kChannelCount; ++c)
        if (!r.song.channels[c].bends.empty()) {
            // channel is still -1 until the first channel with bends is found, so a second one
            // fails here.
            EXPECT_EQ(channel, -1) << "bends on two channels";
            channel = c;
        }
    ASSERT_GE(channel, 0);
    const SongWriter::ChannelEvents& ch = r.song.channels[channel];
    ASSERT_FALSE(ch.notes.empty());
    // A file with more bends than note events shows that long runs of bends are kept whole and not
    // thinned out.
    EXPECT_GT(ch.bends.size(), ch.notes.size());
    // Imported lists are in tick order, so back() is the latest event of each.
    EXPECT_LE(ch.bends.back().tick, ch.notes.back().tick);
}

}  // namespace
}  // namespace orvel
