/*
 * Turns the bytes of a Standard MIDI File into the song model and the model back into such bytes.
 * On import, readTracks walks the chunks and gives every MTrk chunk its own TrackReader; these
 * append to one shared event list, which fillSong sorts by tick and deals out to the tempo list
 * and the channels. Malformed input leaves that path as a thrown Malformed, which importMidi turns
 * into an error text. On export, exportMidi first finds the common end tick and the number of
 * tracks, then writes each track through a TrackWriter, which needs its events in tick order.
 */
#include "authoring/MidiFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace orvel {

namespace {

constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note before any tempo event
// The same limit holds both ways: 4 * 7 = 28 bits, so 268435455 is the longest delta time that
// import can read and export can write.
constexpr uint32_t kMaxVlq = 0x0FFFFFFF;    // four bytes of seven bits
// The tempo event has three data bytes for the microseconds, so 24 bits are the most it can say.
constexpr uint32_t kMaxMidiTempo = 0xFFFFFF;
constexpr int32_t kMaxTicksPerQuarter = 0x7FFF;  // bit 15 of the division selects SMPTE time
constexpr uint8_t kClocksPerClick = 24;          // one click per quarter note

// The buffer holds "0x", up to five digits and the terminator. Callers pass a byte or the 16-bit
// division, at most "0xFFFF".
std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string dataBytes(uint32_t n) {
    return std::to_string(n) + (n == 1 ? " data byte" : " data bytes");
}

std::string byteCount(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// ------------------------------------------------------------------ import

struct Malformed {
    // Byte position in the whole file, not in the track; importMidi puts it in front of the
    // message.
    size_t offset;
    std::string what;
};

// Being noreturn, it lets vlq() end on a call to it without a return value.
[[noreturn]] void fail(size_t offset, std::string what) {
    throw Malformed{offset, std::move(what)};
}

enum class Kind : uint8_t { note, program, bend, controller, tempo, signature };

// One kept event of a track, at the file's tick and at the song's.
struct FileEvent {
    // Sorting and the pairing of tempo with signature go by this tick, while the song gets
    // `scaled`. Two different file ticks can round to one scaled tick and must still count as
    // different moments.
    uint32_t tick;
    uint32_t scaled;
    // Set for Kind::tempo and 0 for the other kinds, as each event starts out zeroed.
    uint32_t tempo;  // microseconds per quarter note
    Kind kind;
    uint8_t channel;
    uint8_t a, b, c;  // note: key, velocity; program; bend: low, high; controller: number, value;
                      // signature: numerator, denominator, 32nd notes per quarter
    bool rounded;
};

// Ticks from the file's division to the song's: exact when divisible, else
// to the nearest tick (halves up). Rounding never reverses two times, so the
// merged order stays as it was.
struct Rescale {
    // Both are ticks per quarter note. `from` is a divisor and must not be 0, which readTracks
    // makes sure of before it builds one.
    uint64_t from, to;
    // From 480 to 96 ticks, tick 100 gives 9600 / 480 = 20 exactly. Tick 103 gives 9888, which
    // leaves a remainder, so half of 480 is added first: 10128 / 480 = 21, the nearest to 20.6.
    uint32_t apply(uint64_t tick, size_t offset, bool& rounded) const {
        const uint64_t product = tick * to;  // below 2^32 * 2^31
        rounded = product % from != 0;
        const uint64_t scaled = (product + (rounded ? from / 2 : 0)) / from;
        // Only a finer target division can get here, since otherwise the result is no larger than
        // the tick that went in.
        if (scaled > std::numeric_limits<uint32_t>::max())
            fail(offset, "tick " + std::to_string(tick) + " rescaled to " + std::to_string(to) +
                             " ticks per quarter note is beyond 32 bits");
        return static_cast<uint32_t>(scaled);
    }
};

// Checks no bounds: the caller must know that `bytes` bytes (at most 4) are there. 01 E0 reads as
// 480.
uint32_t readBe(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// Reads one track, the bytes from `begin` up to but not including `end`, which must lie within the
// file. A new reader for each track starts the time at 0 and with no running status, while the
// event list and the counts are references shared by all tracks of the file.
class TrackReader {
public:
    TrackReader(const std::vector<uint8_t>& file, size_t begin, size_t end, const Rescale& rescale,
                std::vector<FileEvent>& events, MidiImportSummary& summary)
        : file_(file), pos_(begin), end_(end), rescale_(rescale), events_(events),
          summary_(summary) {}

    // Reads the events up to the end of track (or the end of the chunk when
    // the event is missing) and returns the track's last tick.
    uint64_t read() {
        while (pos_ < end_) {
            // Errors about the event as a whole point here, at the first byte of its delta time.
            const size_t start = pos_;
            // Delta times of dropped events are added too, or everything after them would come too
            // early.
            tick_ += vlq("delta time");
            // tick_ has 64 bits and one delta adds at most 28, so the sum cannot wrap before this
            // test sees it. Rescale::apply relies on the limit.
            if (tick_ > std::numeric_limits<uint32_t>::max())
                fail(start, "event time beyond " +
                                std::to_string(std::numeric_limits<uint32_t>::max()) + " ticks");
            uint8_t status = byte("event");
            if (status < 0x80) {
                // A data byte where a status is expected continues the last
                // channel message's status, also past meta and sysex events.
                if (running_ == 0)
                    fail(pos_ - 1, "data byte " + hex(status) + " with no running status");
                status = running_;
                // The byte was already the first data byte, so it is put back for channelMessage
                // to read. After 90 3C 40, the bytes 00 3E 40 are a delta of 0 and a second note
                // on: 3E is taken as status, found to be data, and read again under 0x90.
                --pos_;
            }
            if (status < 0xF0) {
                // Only 0x80..0xEF are remembered; meta and sysex events leave the old status in
                // force.
                running_ = status;
                channelMessage(start, status);
            } else if (status == 0xF0 || status == 0xF7) {
                skip(vlq("sysex length"), "sysex event");
                ++summary_.sysex;
            } else if (status == 0xFF) {
                if (meta(start)) return tick_;
            } else {
                // This leaves 0xF1..0xF6 and 0xF8..0xFE, whose lengths the reader would not know
                // how to skip.
                fail(pos_ - 1, "status byte " + hex(status) + " is not allowed in a MIDI file");
            }
        }
        return tick_;
    }

private:
    // The bound is the end of the track rather than of the file, so a cut-off event cannot take
    // its missing bytes from the next chunk.
    uint8_t byte(const char* what) {
        if (pos_ >= end_)
            fail(pos_, std::string("track ends inside ") + what + " (track ends at offset " +
                           std::to_string(end_) + ")");
        return file_[pos_++];
    }

    uint8_t dataByte(const char* what) {
        // byte() moves pos_ on, so the place is noted first for the error to name the wrong byte
        // itself.
        const size_t at = pos_;
        const uint8_t b = byte(what);
        if (b >= 0x80) fail(at, std::string("data byte expected in ") + what + ", found " + hex(b));
        return b;
    }

    // Seven bits per byte, high ones first, with the top bit set on all but the last: 81 48 gives
    // 1 * 128 + 72 = 200.
    uint32_t vlq(const char* what) {
        const size_t start = pos_;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = byte(what);
            value = (value << 7) | (b & 0x7F);
            if (b < 0x80) return value;
        }
        fail(start, std::string(what) + " longer than 4 bytes");
    }

    void skip(uint32_t length, const char* what) {
        // Compared with what is left instead of adding to pos_, so a huge length cannot overflow
        // the sum; pos_ never passes end_, so the subtraction cannot wrap.
        if (length > end_ - pos_)
            fail(pos_, std::string(what) + " of " + byteCount(length) +
                           " runs past the end of its track (at offset " +
                           std::to_string(end_) + ")");
        pos_ += length;
    }

    // Stamps the event with the current time, at both resolutions, before it joins the list.
    void keep(size_t start, FileEvent e) {
        // The list is shared, so the limit is for the whole file and not for each track.
        if (events_.size() >= kMaxMidiEvents)
            fail(start, "more than " + std::to_string(kMaxMidiEvents) + " events");
        e.tick = static_cast<uint32_t>(tick_);
        e.scaled = rescale_.apply(tick_, start, e.rounded);
        events_.push_back(e);
    }

    // Every case reads all data bytes of its message, even of those it drops, because the next
    // delta time starts right after them.
    void channelMessage(size_t start, uint8_t status) {
        const uint8_t channel = status & 0x0F;
        FileEvent e{};
        e.channel = channel;
        switch (status >> 4) {
        case 0x8:
            e.kind = Kind::note;
            // b stays 0, so a note off becomes the same event as a note on of velocity 0. The
            // export writes both as 0x9n with velocity 0.
            e.a = dataByte("a note off");
            dataByte("a note off");  // release velocity: the model has none
            keep(start, e);
            break;
        case 0x9:
            e.kind = Kind::note;
            e.a = dataByte("a note on");
            e.b = dataByte("a note on");
            keep(start, e);
            break;
        case 0xA:
            dataByte("a key pressure");
            dataByte("a key pressure");
            ++summary_.aftertouch;
            break;
        case 0xB:
            e.kind = Kind::controller;
            e.a = dataByte("a control change");
            e.b = dataByte("a control change");
            // fillSong uses the number minus 1 as an index into the controller lists, so nothing
            // outside 1..7 may be kept.
            if (e.a >= 1 && e.a <= 7) keep(start, e);
            else ++summary_.otherControllers;
            break;
        case 0xC:
            e.kind = Kind::program;
            e.a = dataByte("a program change");
            keep(start, e);
            break;
        case 0xD:
            dataByte("a channel pressure");
            ++summary_.aftertouch;
            break;
        default:  // 0xE
            e.kind = Kind::bend;
            e.a = dataByte("a pitch bend");
            e.b = dataByte("a pitch bend");
            keep(start, e);
            break;
        }
    }

    // Returns true at the end of track.
    bool meta(size_t start) {
        const uint8_t type = byte("a meta event");
        const uint32_t length = vlq("a meta event's length");
        const size_t data = pos_;
        // Skipped before the type is looked at: this proves that the data lies within the track,
        // and leaves pos_ at the next event in every case below. Data beyond what a case reads is
        // thereby ignored.
        skip(length, "meta event");
        FileEvent e{};
        switch (type) {
        case 0x2F:
            // The delta time of this event is already in tick_, so silence after the last note
            // counts towards the track's length.
            return true;
        case 0x03:  // track name: carries nothing the model holds, and is no loss
            break;
        case 0x51:
            if (length < 3)
                fail(start, "tempo event with " + dataBytes(length) + " (3 expected)");
            e.kind = Kind::tempo;
            // Bytes 07 A1 20 give 500000.
            e.tempo = readBe(&file_[data], 3);
            // A quarter note that lasts no time means nothing (a score
            // cannot say it either).
            if (e.tempo == 0) fail(data, "tempo of 0 microseconds per quarter note");
            keep(start, e);
            break;
        case 0x58: {
            if (length < 2)
                fail(start, "time signature with " + dataBytes(length) + " (4 expected)");
            // The image holds numerator and denominator as bytes; the
            // denominator is the note value itself, 1..128.
            if (file_[data] == 0) fail(data, "time signature numerator 0");
            // The file holds the denominator as a power of two: 3 means 2^3 = 8. The largest
            // accepted, 7, gives 128, which still fits the byte it is stored in.
            const uint8_t exponent = file_[data + 1];
            if (exponent > 7)
                fail(data + 1, "time signature denominator 2^" + std::to_string(exponent) +
                                   " is beyond 128");
            e.kind = Kind::signature;
            e.a = file_[data];
            e.b = static_cast<uint8_t>(1u << exponent);
            // A short event has no fourth byte; 8 is the usual count of 32nd notes in a quarter.
            e.c = length >= 4 ? file_[data + 3] : 8;
            keep(start, e);
            break;
        }
        default:
            ++summary_.otherMeta;
            break;
        }
        return false;
    }

    const std::vector<uint8_t>& file_;
    size_t pos_, end_;
    const Rescale& rescale_;
    std::vector<FileEvent>& events_;
    MidiImportSummary& summary_;
    uint64_t tick_ = 0;
    // 0 means that no channel message has come yet; it cannot be mistaken for a status, as those
    // start at 0x80.
    uint8_t running_ = 0;
};

struct Imported {
    int32_t timeDivision = 0;
    std::vector<FileEvent> events;  // every track, in file order
    uint32_t end = 0;               // the latest end of track, rescaled
};

Imported readTracks(const std::vector<uint8_t>& file, const MidiImportOptions& options,
                    MidiImportSummary& summary) {
    Imported out;
    const size_t size = file.size();
    // The size is tested first, since the comparison and the length below read the first 8 bytes.
    if (size < 8 || std::memcmp(file.data(), "MThd", 4) != 0)
        fail(0, "not a MIDI file (no MThd chunk)");
    const uint32_t headerLength = readBe(&file[4], 4);
    if (headerLength < 6)
        fail(4, "header of " + byteCount(headerLength) + " (6 expected)");
    // With at least 6 bytes of header inside the file, the three 16-bit fields at 8, 10 and 12 can
    // be read without more checks.
    if (headerLength > size - 8)
        fail(4, "header of " + byteCount(headerLength) + " runs past the end of the file (" +
                    byteCount(size) + ")");
    const uint32_t format = readBe(&file[8], 2);
    const uint32_t trackCount = readBe(&file[10], 2);
    const uint32_t division = readBe(&file[12], 2);
    if (format == 2) fail(8, "format 2 (independent sequences) is not supported");
    if (format > 2) fail(8, "format " + std::to_string(format) + " is no MIDI file format");
    if (division & 0x8000)
        fail(12, "SMPTE time division " + hex(division) +
                     " is not supported; only ticks per quarter note are");
    if (division == 0) fail(12, "time division of 0 ticks per quarter note");
    if (options.timeDivision < 0)
        fail(12, "requested time division " + std::to_string(options.timeDivision) +
                     " is not positive");

    // 0 in the options keeps the file's own division.
    out.timeDivision = options.timeDivision > 0 ? options.timeDivision
                                                : static_cast<int32_t>(division);
    const Rescale rescale{division, static_cast<uint64_t>(out.timeDivision)};
    // With equal divisions each product divides evenly, so no time is rounded and line() has no
    // use for the two numbers.
    if (static_cast<uint32_t>(out.timeDivision) != division) {
        summary.fromDivision = static_cast<int32_t>(division);
        summary.toDivision = out.timeDivision;
    }

    // Chunks of other types are skipped, as the file format asks of readers.
    size_t pos = 8 + headerLength;
    uint32_t tracks = 0;
    // The header's count decides when to stop: chunks of other types do not add to it, and
    // whatever follows the last counted track is not read.
    while (tracks < trackCount) {
        if (pos >= size)
            fail(pos, "file ends after " + std::to_string(tracks) + " of " +
                          std::to_string(trackCount) + (trackCount == 1 ? " track" : " tracks"));
        if (size - pos < 8) fail(pos, "chunk header runs past the end of the file");
        const uint32_t length = readBe(&file[pos + 4], 4);
        if (length > size - pos - 8)
            fail(pos, "chunk of " + byteCount(length) + " runs past the end of the file (" +
                          byteCount(size) + ")");
        const size_t begin = pos + 8;
        // Moved on by the chunk's length before the track is read, so bytes after its end of track
        // event do not disturb the search for the next chunk.
        pos = begin + length;
        if (std::memcmp(&file[begin - 8], "MTrk", 4) != 0) continue;
        TrackReader reader(file, begin, pos, rescale, out.events, summary);
        const uint64_t last = reader.read();
        bool rounded = false;
        // The flag is dropped here: a rounded end is not an event and does not go into
        // roundedTicks.
        out.end = std::max(out.end, rescale.apply(last, begin - 8, rounded));
        ++tracks;
    }
    return out;
}

// The events in the model: tempo and signature events paired per tick, the
// channel events of channels that have notes.
void fillSong(Imported& in, SongWriter& song, MidiImportSummary& summary) {
    std::vector<FileEvent>& events = in.events;
    // The list holds one track after the other, so this merges them. It must be stable, as events
    // at one tick keep their file order, which decides the order of an off and an on of the same
    // key.
    std::stable_sort(events.begin(), events.end(),
                     [](const FileEvent& x, const FileEvent& y) { return x.tick < y.tick; });

    // Found in a pass of its own, because a program change usually comes before the first note of
    // its channel.
    bool hasNotes[kChannelCount] = {};
    for (const FileEvent& e : events)
        if (e.kind == Kind::note) hasNotes[e.channel] = true;

    song.tempo.clear();
    for (SongWriter::ChannelEvents& ch : song.channels) ch = {};
    song.timeDivision = in.timeDivision;

    // A model tempo event carries tempo and signature together, while the file changes them one at
    // a time, so the other half is taken from here. A 3/4 signature at tick 0 and a tempo of
    // 600000 at tick 96 become {0, 500000, 3/4} and {96, 600000, 3/4}.
    SongWriter::TempoEvent inForce{0, kDefaultTempo, 4, 4, 8};
    // The last tempo event while more of its tick may still fill it in.
    bool open = false, openHasTempo = false, openHasSignature = false;
    uint32_t openTick = 0;
    uint32_t last = 0;
    for (const FileEvent& e : events) {
        const bool tempoKind = e.kind == Kind::tempo || e.kind == Kind::signature;
        // Left out before `last` is updated, so a dropped event does not count as the end of the
        // music.
        if (!tempoKind && !hasNotes[e.channel]) {
            ++summary.withoutNotes;
            continue;
        }
        last = std::max(last, e.scaled);
        if (tempoKind) {
            const bool isTempo = e.kind == Kind::tempo;
            if (isTempo) inForce.microsPerQuarter = e.tempo;
            else {
                inForce.numerator = e.a;
                inForce.denominator = e.b;
                inForce.third = e.c;
            }
            // An event takes one tempo and one signature of its tick; a second of the same kind
            // starts a new one. Tempo A, signature S and tempo B at one tick give two events, A
            // with S and then B with S.
            const bool fills = open && openTick == e.tick &&
                               !(isTempo ? openHasTempo : openHasSignature);
            if (fills) {
                song.tempo.back() = {song.tempo.back().tick, inForce.microsPerQuarter,
                                     inForce.numerator, inForce.denominator, inForce.third};
            } else {
                song.tempo.push_back({e.scaled, inForce.microsPerQuarter, inForce.numerator,
                                      inForce.denominator, inForce.third});
                // Counted only when an event is added, so a tempo and a signature that share one
                // count as one rounded time.
                if (e.rounded) ++summary.roundedTicks;
                open = true;
                openTick = e.tick;
                openHasTempo = openHasSignature = false;
            }
            (isTempo ? openHasTempo : openHasSignature) = true;
            continue;
        }
        if (e.rounded) ++summary.roundedTicks;
        SongWriter::ChannelEvents& ch = song.channels[e.channel];
        switch (e.kind) {
        case Kind::note: ch.notes.push_back({e.scaled, e.a, e.b}); break;
        case Kind::program: ch.programs.push_back({e.scaled, e.a, 0}); break;
        case Kind::bend: ch.bends.push_back({e.scaled, e.a, e.b}); break;
        // Only controllers are left here, as tempo and signature events went on to the next turn
        // above. List 0 holds controller 1.
        default: ch.controllers[e.a - 1].push_back({e.scaled, e.b, 0}); break;
        }
    }
    const bool endFits = in.end <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    song.songLength = std::nullopt;
    // A length is stored only if the tracks run on past the last kept event and the value fits the
    // signed field. Without one, exportMidi ends the tracks at the last event.
    if (in.end > last && endFits) song.songLength = static_cast<int32_t>(in.end);
}

// ------------------------------------------------------------------ export

using Change = MidiExportSummary::Change;

// Counts a changed value; the first kept is the earliest (the channels are
// written in order, so at one tick the lowest channel's).
void count(Change& change, uint32_t value, int channel, uint32_t tick) {
    // Channels are written one after the other, so a later one can still bring an earlier tick and
    // replace the first value; the count carries over. At an equal tick the value already there
    // stays.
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
    // For 6, both 2 and 4 fit but 8 does not, so the result is 2, for a denominator of 4. The stop
    // at 7 keeps 128..255 at 128.
    uint8_t exponent = 0;
    while (exponent < 7 && (2u << exponent) <= denominator) ++exponent;
    return exponent;
}

// Collects one track in memory, because the chunk header needs a length that is known only at the
// end. Each message must follow its own call of at(), and end() comes last and once.
class TrackWriter {
public:
    void at(uint32_t tick) {
        // Unsigned, so ticks must never go back: a smaller tick would wrap to a huge gap. Callers
        // pass sorted events.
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
        // A status equal to the last one is left out: two notes on channel 1 are 90 3C 64, then,
        // after the delta time, just 3C 00.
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
    // High byte first: 480 in 2 bytes gives 01 E0.
    static void putBe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

private:
    void vlq(uint32_t v) {
        // Four groups are enough for the 28 bits that at() lets through.
        uint8_t groups[4];
        int n = 0;
        // Runs at least once, so that 0 still gives one byte. 200 splits into 48 and 01, low group
        // first, and is written backwards as 81 48.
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
    uint8_t a, b;
};

constexpr int kBendRank = 8;
constexpr int kNoteRank = 9;

// A channel's events in the order they are written: by tick, and at one
// tick in the order the sequencer sends them.
std::vector<OutEvent> channelOrder(const SongWriter::ChannelEvents& ch) {
    std::vector<OutEvent> out;
    // For a controller the rank carries its number and `a` its value.
    auto add = [&](const std::vector<SongWriter::ChannelEvent>& list, int rank) {
        for (const SongWriter::ChannelEvent& e : list) out.push_back({e.tick, rank, e.a, e.b});
    };
    add(ch.programs, 0);
    for (int k = 0; k < 7; ++k) add(ch.controllers[k], k + 1);
    add(ch.bends, kBendRank);
    add(ch.notes, kNoteRank);
    // Stable, so events of one kind at one tick stay in the model's order; a key's off followed by
    // its next on must not change places.
    std::stable_sort(out.begin(), out.end(), [](const OutEvent& x, const OutEvent& y) {
        return x.tick != y.tick ? x.tick < y.tick : x.rank < y.rank;
    });
    return out;
}

}  // namespace

// Empty when nothing was dropped or rounded. Otherwise, for example, "dropped: 2 sysex, 1 other
// meta event; 3 event times rounded in rescaling from 480 to 96 ticks per quarter note".
std::string MidiImportSummary::line() const {
    std::string dropped;
    auto add = [&](uint32_t n, const char* one, const char* many) {
        if (n == 0) return;
        dropped += (dropped.empty() ? "dropped: " : ", ") + std::to_string(n) + " " +
                   (n == 1 ? one : many);
    };
    add(otherControllers, "controller other than 1..7", "controllers other than 1..7");
    add(aftertouch, "aftertouch", "aftertouch");
    add(sysex, "sysex", "sysex");
    add(otherMeta, "other meta event", "other meta events");
    add(withoutNotes, "event on a channel without notes", "events on channels without notes");
    if (roundedTicks == 0) return dropped;
    return dropped + (dropped.empty() ? "" : "; ") + std::to_string(roundedTicks) +
           (roundedTicks == 1 ? " event time" : " event times") + " rounded in rescaling from " +
           std::to_string(fromDivision) + " to " + std::to_string(toDivision) +
           " ticks per quarter note";
}

bool importMidi(const std::vector<uint8_t>& file, const MidiImportOptions& options,
                SongWriter& song, MidiImportSummary& summary, std::string& error) {
    try {
        // Counts and song are built aside and handed over only when all has gone well, so a
        // malformed file leaves the caller's `song` and `summary` as they were.
        MidiImportSummary counts;
        Imported imported = readTracks(file, options, counts);
        // Starts from a copy because fillSong replaces only tempo, channels, time division and
        // length; the rest of the song, such as its patches, stays.
        SongWriter result = song;
        fillSong(imported, result, counts);
        song = std::move(result);
        summary = counts;
        return true;
    } catch (const Malformed& m) {
        error = "offset " + std::to_string(m.offset) + ": " + m.what;
        return false;
    }
}

std::vector<std::string> MidiExportSummary::lines() const {
    std::vector<std::string> out;
    auto add = [&out](const Change& c, const char* one, const char* many, const char* unit,
                      const char* written) {
        if (c.count == 0) return;
        std::string line = std::to_string(c.count) + " " + (c.count == 1 ? one : many) + " " +
                           written + " (the first: " + std::to_string(c.value) + unit;
        // Channel 0 stands for the tempo track and is not mentioned.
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
    // Cleared first, so that a summary used for several exports does not add them up.
    changes = {};
    if (song.timeDivision < 1 || song.timeDivision > kMaxTicksPerQuarter)
        throw std::invalid_argument("MIDI export: time division " +
                                    std::to_string(song.timeDivision) + " is outside 1.." +
                                    std::to_string(kMaxTicksPerQuarter));

    const std::vector<SongWriter::TempoEvent> tempo = sortedByTick(song.tempo);
    std::vector<OutEvent> channels[kChannelCount];
    uint32_t end = 0;  // where every track ends
    // A length of 0 or less is passed over; a negative one would turn into a huge tick in the
    // cast.
    if (song.songLength && *song.songLength > 0) end = static_cast<uint32_t>(*song.songLength);
    int trackCount = 1;
    for (const SongWriter::TempoEvent& e : tempo) end = std::max(end, e.tick);
    for (int c = 0; c < kChannelCount; ++c) {
        if (song.channels[c].notes.empty()) continue;
        channels[c] = channelOrder(song.channels[c]);
        // The list is sorted, so its last event is the latest, and it has at least one because the
        // channel has notes.
        end = std::max(end, channels[c].back().tick);
        ++trackCount;
    }

    // Written only now, as the header holds the track count and each track needs the common end
    // tick.
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    TrackWriter::putBe(file, 6, 4);
    TrackWriter::putBe(file, 1, 2);
    TrackWriter::putBe(file, static_cast<uint32_t>(trackCount), 2);
    TrackWriter::putBe(file, static_cast<uint32_t>(song.timeDivision), 2);

    TrackWriter tempoTrack;
    for (const SongWriter::TempoEvent& e : tempo) {
        uint32_t micros = e.microsPerQuarter;
        if (micros < 1 || micros > kMaxMidiTempo) {
            count(changes.tempos, micros, 0, e.tick);
            micros = micros < 1 ? 1 : kMaxMidiTempo;
        }
        uint8_t numerator = e.numerator;
        if (numerator == 0) {
            count(changes.numerators, 0, 0, e.tick);
            numerator = 1;
        }
        // A power of two has a single bit set: 8 & 7 is 0, while 6 & 5 is 4.
        const bool powerOfTwo = e.denominator != 0 && (e.denominator & (e.denominator - 1)) == 0;
        if (!powerOfTwo) count(changes.denominators, e.denominator, 0, e.tick);
        tempoTrack.at(e.tick);
        tempoTrack.meta(0x51, {static_cast<uint8_t>(micros >> 16),
                               static_cast<uint8_t>(micros >> 8), static_cast<uint8_t>(micros)});
        // The same tick again writes a delta time of 0, which the second event needs of its own.
        tempoTrack.at(e.tick);
        tempoTrack.meta(0x58, {numerator, denominatorExponent(e.denominator), kClocksPerClick,
                               e.third});
    }
    tempoTrack.end(end, file);

    for (int c = 0; c < kChannelCount; ++c) {
        // Channels without notes were left empty above, so the tracks written here match the count
        // in the header.
        if (channels[c].empty()) continue;
        TrackWriter track;
        const auto programs = sortedByTick(song.channels[c].programs);
        const size_t program = programs.empty() ? 0 : programs.front().a;
        // The program comes unchanged from the song and may lie beyond the patch list; the track
        // then gets no name.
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
                // Offs share the 0x9n status with ons, so a run of notes needs its status byte
                // only once.
                track.channel(0x90 | channel, key, dataByteOf(e.b, changes.velocities, shown, t));
            } else {
                // Ranks 1..7 are the controller numbers themselves.
                track.channel(0xB0 | channel, static_cast<uint8_t>(e.rank),
                              dataByteOf(e.a, changes.controllers, shown, t));
            }
        }
        track.end(end, file);
    }
    return file;
}

}  // namespace orvel
