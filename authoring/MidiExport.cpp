/*
 * Turns a song into a format 1 MIDI file in memory: a tempo track, then a track for each channel
 * that has notes. A first pass orders the events, counts the tracks and finds a common end tick; a
 * second writes them through TrackWriter. Values that MIDI cannot hold are altered and counted in
 * the summary, whose lines() words them for the user. A time division, gap or track size out of
 * range throws std::invalid_argument instead.
 */
#include "authoring/MidiExport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace orvel {

namespace {

constexpr uint32_t kMaxVlq = 0x0FFFFFFF;    // four bytes of seven bits
constexpr uint32_t kMaxMidiTempo = 0xFFFFFF;
constexpr int32_t kMaxTicksPerQuarter = 0x7FFF;  // bit 15 of the division selects SMPTE time
constexpr uint8_t kClocksPerClick = 24;          // one click per quarter note

using Change = MidiExportSummary::Change;

// Counts a changed value; the first kept is the earliest (the channels are
// written in order, so at one tick the lowest channel's).
void count(Change& change, uint32_t value, int channel, uint32_t tick) {
    // The running count is carried into the replacement, so finding an earlier tick changes which
    // value is shown but not the total.
    if (change.count == 0 || tick < change.tick) change = {change.count, value, channel, tick};
    ++change.count;
}

// A data byte as MIDI holds it: 0..127.
uint8_t dataByteOf(uint8_t value, Change& change, int channel, uint32_t tick) {
    if (value <= 0x7F) return value;
    count(change, value, channel, tick);
    return 0x7F;
}

// Exponent of the largest power of two not above `denominator` (0 for 0).
uint8_t denominatorExponent(uint8_t denominator) {
    // For 6, 2 and 4 fit but 8 does not, so the result is 2, which MIDI reads as a denominator of
    // 4. The cap of 7 stands for 128, the largest power of two in a byte.
    uint8_t exponent = 0;
    while (exponent < 7 && (2u << exponent) <= denominator) ++exponent;
    return exponent;
}

// Collects one track's body, since the chunk's length goes in front of it. Call at() before each
// message, as a message writes no delta time itself, and end() once, last.
class TrackWriter {
public:
    void at(uint32_t tick) {
        // Unsigned, so ticks must not go backwards: a smaller tick would wrap round to a huge gap.
        const uint32_t delta = tick - tick_;
        if (delta > kMaxVlq)
            throw std::invalid_argument("MIDI export: gap of " + std::to_string(delta) +
                                        " ticks before tick " + std::to_string(tick) +
                                        " does not fit a delta time (at most " +
                                        std::to_string(kMaxVlq) + ")");
        vlq(delta);
        tick_ = tick;
    }
    // A channel message of data bytes 0..127.
    void channel(uint8_t status, uint8_t a) {
        // Running status: a repeated status byte is left out, so a second note event on the
        // channel takes only its delta time and two data bytes. The initial 0 equals no channel
        // status, so the first message always writes its own.
        if (status != running_) bytes_.push_back(status);
        running_ = status;
        bytes_.push_back(a);
    }
    void channel(uint8_t status, uint8_t a, uint8_t b) {
        channel(status, a);
        bytes_.push_back(b);
    }
    void meta(uint8_t type, const std::vector<uint8_t>& data) {
        bytes_.push_back(0xFF);
        bytes_.push_back(type);
        vlq(static_cast<uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        running_ = 0;  // strict readers do not carry a running status past a meta event
    }
    void end(uint32_t tick, std::vector<uint8_t>& file) {
        at(tick);
        meta(0x2F, {});
        if (bytes_.size() > std::numeric_limits<uint32_t>::max())
            throw std::invalid_argument("MIDI export: track of " + std::to_string(bytes_.size()) +
                                        " bytes does not fit its chunk's length");
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        putBe(file, static_cast<uint32_t>(bytes_.size()), 4);
        file.insert(file.end(), bytes_.begin(), bytes_.end());
    }
    static void putBe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
        // Highest byte first: 480 in two bytes becomes 01 E0.
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

private:
    void vlq(uint32_t v) {
        // Groups of seven bits are gathered lowest first and written highest first, with the top
        // bit set on all but the last. 480 gives groups 0x60 and 3, written as 83 60; 0 still
        // gives one byte.
        uint8_t groups[4];
        int n = 0;
        do {
            groups[n++] = v & 0x7F;
            v >>= 7;
        } while (v != 0);
        while (n > 1) bytes_.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
        bytes_.push_back(groups[0]);
    }

    std::vector<uint8_t> bytes_;
    uint32_t tick_ = 0;
    uint8_t running_ = 0;
};

// One channel event of an export track; `rank` is its kind's place at a tick.
struct OutEvent {
    uint32_t tick;
    int rank;  // 0 program, 1..7 controller number, 8 bend, 9 note
    // As the song holds them, possibly above 127; dataByteOf limits them only on writing.
    uint8_t a, b;
};

constexpr int kBendRank = 8;
constexpr int kNoteRank = 9;

// A channel's events in the order they are written: by tick, and at one
// tick in the order the sequencer sends them.
std::vector<OutEvent> channelOrder(const SongWriter::ChannelEvents& ch) {
    std::vector<OutEvent> out;
    auto add = [&](const std::vector<SongWriter::ChannelEvent>& list, int rank) {
        for (const SongWriter::ChannelEvent& e : list) out.push_back({e.tick, rank, e.a, e.b});
    };
    add(ch.programs, 0);
    // The rank doubles as the controller number sent later, so list 0 goes out as controller 1 and
    // list 6 as controller 7.
    for (int k = 0; k < 7; ++k) add(ch.controllers[k], k + 1);
    add(ch.bends, kBendRank);
    add(ch.notes, kNoteRank);
    // A stable sort keeps events of equal tick and rank in their list order, so of two values for
    // one controller at a tick the later in the list still takes effect last.
    std::stable_sort(out.begin(), out.end(), [](const OutEvent& x, const OutEvent& y) {
        return x.tick != y.tick ? x.tick < y.tick : x.rank < y.rank;
    });
    return out;
}

}  // namespace

std::vector<std::string> MidiExportSummary::lines() const {
    std::vector<std::string> out;
    auto add = [&out](const Change& c, const char* one, const char* many, const char* unit,
                      const char* written) {
        if (c.count == 0) return;
        // Two keys, the first 200, give "2 keys above 127 written as 127 (the first: 200 on
        // channel 3 at tick 960)". Tempo track values carry channel 0 and name no channel.
        std::string line = std::to_string(c.count) + " " + (c.count == 1 ? one : many) + " " +
                           written + " (the first: " + std::to_string(c.value) + unit;
        if (c.channel > 0) line += " on channel " + std::to_string(c.channel);
        out.push_back(line + " at tick " + std::to_string(c.tick) + ")");
    };
    const char* as127 = "written as 127";
    add(keys, "key above 127", "keys above 127", "", as127);
    add(velocities, "velocity above 127", "velocities above 127", "", as127);
    add(programs, "program above 127", "programs above 127", "", as127);
    add(controllers, "controller value above 127", "controller values above 127", "", as127);
    add(bends, "pitch bend byte above 127", "pitch bend bytes above 127", "", as127);
    add(tempos, "tempo outside 1..16777215 us", "tempos outside 1..16777215 us", " us",
        "written as the nearest");
    add(numerators, "time signature numerator 0", "time signature numerators 0", "",
        "written as 1");
    add(denominators, "time signature denominator that is no power of two",
        "time signature denominators that are no power of two", "",
        "written as the next lower one");
    return out;
}

std::vector<uint8_t> exportMidi(const SongWriter& song) {
    MidiExportSummary changes;
    return exportMidi(song, changes);
}

std::vector<uint8_t> exportMidi(const SongWriter& song, MidiExportSummary& changes) {
    changes = {};
    if (song.timeDivision < 1 || song.timeDivision > kMaxTicksPerQuarter)
        throw std::invalid_argument("MIDI export: time division " +
                                    std::to_string(song.timeDivision) + " is outside 1.." +
                                    std::to_string(kMaxTicksPerQuarter));

    const std::vector<SongWriter::TempoEvent> tempo = sortedByTick(song.tempo);
    std::vector<OutEvent> channels[kChannelCount];
    // The largest of the song length, the last tempo tick and the last event of the exported
    // channels, so no track has an event after its end.
    uint32_t end = 0;  // where every track ends
    if (song.songLength && *song.songLength > 0) end = static_cast<uint32_t>(*song.songLength);
    int trackCount = 1;
    for (const SongWriter::TempoEvent& e : tempo) end = std::max(end, e.tick);
    for (int c = 0; c < kChannelCount; ++c) {
        // A channel without notes is dropped with its programs, controllers and bends. Its list
        // stays empty, which the writing loop tests again, so the tracks written match trackCount.
        if (song.channels[c].notes.empty()) continue;
        channels[c] = channelOrder(song.channels[c]);
        end = std::max(end, channels[c].back().tick);
        ++trackCount;
    }

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    // The header's six bytes are the format (1: tracks played together), the track count and the
    // ticks per quarter note, two bytes each.
    TrackWriter::putBe(file, 6, 4);
    TrackWriter::putBe(file, 1, 2);
    TrackWriter::putBe(file, static_cast<uint32_t>(trackCount), 2);
    TrackWriter::putBe(file, static_cast<uint32_t>(song.timeDivision), 2);

    TrackWriter tempoTrack;
    for (const SongWriter::TempoEvent& e : tempo) {
        uint32_t micros = e.microsPerQuarter;
        if (micros < 1 || micros > kMaxMidiTempo) {
            count(changes.tempos, micros, 0, e.tick);
            // 0 becomes 1 and 20000000 becomes 16777215, the most that three bytes hold.
            micros = micros < 1 ? 1 : kMaxMidiTempo;
        }
        uint8_t numerator = e.numerator;
        if (numerator == 0) {
            count(changes.numerators, 0, 0, e.tick);
            numerator = 1;
        }
        // A power of two shares no bit with the number below it: 8 & 7 is 0, but 12 & 11 is 8, so
        // 12 is counted and written as 8. Zero would pass the bit test and is ruled out first; it
        // is written as 1.
        const bool powerOfTwo = e.denominator != 0 && (e.denominator & (e.denominator - 1)) == 0;
        if (!powerOfTwo) count(changes.denominators, e.denominator, 0, e.tick);
        tempoTrack.at(e.tick);
        // The tempo takes three bytes, highest first: 500000 us is 07 A1 20.
        tempoTrack.meta(0x51, {static_cast<uint8_t>(micros >> 16),
                               static_cast<uint8_t>(micros >> 8), static_cast<uint8_t>(micros)});
        // The same tick again writes a delta time of 0, which the second meta event needs as much
        // as the first.
        tempoTrack.at(e.tick);
        tempoTrack.meta(0x58, {numerator, denominatorExponent(e.denominator), kClocksPerClick,
                               e.third});
    }
    tempoTrack.end(end, file);

    for (int c = 0; c < kChannelCount; ++c) {
        if (channels[c].empty()) continue;
        TrackWriter track;
        const auto programs = sortedByTick(song.channels[c].programs);
        // The track is named after the patch of the channel's earliest program change, or patch 0
        // when it has none. An index past the patches, or a patch without a name, leaves the track
        // unnamed.
        const size_t program = programs.empty() ? 0 : programs.front().a;
        if (program < song.patches.size() && !song.patches[program].name.empty()) {
            const std::string& name = song.patches[program].name;
            track.at(0);
            track.meta(0x03, std::vector<uint8_t>(name.begin(), name.end()));
        }
        const int shown = c + 1;  // the channel as users count
        for (const OutEvent& e : channels[c]) {
            track.at(e.tick);
            const uint8_t channel = static_cast<uint8_t>(c);
            const uint32_t t = e.tick;
            if (e.rank == 0) {
                track.channel(0xC0 | channel, dataByteOf(e.a, changes.programs, shown, t));
            } else if (e.rank == kBendRank) {
                // In order, so that of two changed bytes the low one is the first.
                const uint8_t low = dataByteOf(e.a, changes.bends, shown, t);
                track.channel(0xE0 | channel, low, dataByteOf(e.b, changes.bends, shown, t));
            } else if (e.rank == kNoteRank) {
                const uint8_t key = dataByteOf(e.a, changes.keys, shown, t);
                // Note events all go out with status 0x90, under which MIDI takes velocity 0 as a
                // note off, so a run of them can share one status byte.
                track.channel(0x90 | channel, key, dataByteOf(e.b, changes.velocities, shown, t));
            } else {
                track.channel(0xB0 | channel, static_cast<uint8_t>(e.rank),
                              dataByteOf(e.a, changes.controllers, shown, t));
            }
        }
        // Closing at the common end keeps silence after a channel's last event, so the tracks are
        // equally long.
        track.end(end, file);
    }
    return file;
}

}  // namespace orvel
