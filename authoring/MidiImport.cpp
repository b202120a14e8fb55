#include "authoring/MidiImport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace orvel {

namespace {

constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note before any tempo event

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string dataBytes(uint32_t n) {
    return std::to_string(n) + (n == 1 ? " data byte" : " data bytes");
}

std::string byteCount(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }


struct Malformed {
    size_t offset;
    std::string what;
};

[[noreturn]] void fail(size_t offset, std::string what) {
    throw Malformed{offset, std::move(what)};
}

enum class Kind : uint8_t { note, program, bend, controller, tempo, signature, pedal };

constexpr uint8_t kSustainPedal = 64;  // controller number; values 64..127 hold it down
constexpr uint8_t kPedalDown = 64;

// One kept event of a track, at the file's tick and at the song's.
struct FileEvent {
    uint32_t tick;
    uint32_t scaled;
    uint32_t tempo;  // microseconds per quarter note
    Kind kind;
    uint8_t channel;
    uint8_t a, b, c;  // note: key, velocity; program; bend: low, high; controller: number, value;
                      // signature: numerator, denominator, 32nd notes per quarter; pedal: value
    bool rounded;
};

// Ticks from the file's division to the song's: exact when divisible, else
// to the nearest tick (halves up). Rounding never reverses two times, so the
// merged order stays as it was.
struct Rescale {
    uint64_t from, to;
    uint32_t apply(uint64_t tick, size_t offset, bool& rounded) const {
        const uint64_t product = tick * to;  // below 2^32 * 2^31
        rounded = product % from != 0;
        const uint64_t scaled = (product + (rounded ? from / 2 : 0)) / from;
        if (scaled > std::numeric_limits<uint32_t>::max())
            fail(offset, "tick " + std::to_string(tick) + " rescaled to " + std::to_string(to) +
                             " ticks per quarter note is beyond 32 bits");
        return static_cast<uint32_t>(scaled);
    }
};

uint32_t readBe(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

class TrackReader {
public:
    TrackReader(const std::vector<uint8_t>& file, size_t begin, size_t end, const Rescale& rescale,
                const MidiImportOptions& options, std::vector<FileEvent>& events,
                MidiImportSummary& summary)
        : file_(file), pos_(begin), end_(end), rescale_(rescale), options_(options), events_(events),
          summary_(summary) {}

    // Reads the events up to the end of track (or the end of the chunk when
    // the event is missing) and returns the track's last tick.
    uint64_t read() {
        while (pos_ < end_) {
            const size_t start = pos_;
            tick_ += vlq("delta time");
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
                --pos_;
            }
            if (status < 0xF0) {
                running_ = status;
                channelMessage(start, status);
            } else if (status == 0xF0 || status == 0xF7) {
                skip(vlq("sysex length"), "sysex event");
                ++summary_.sysex;
            } else if (status == 0xFF) {
                if (meta(start)) return tick_;
            } else {
                fail(pos_ - 1, "status byte " + hex(status) + " is not allowed in a MIDI file");
            }
        }
        return tick_;
    }

private:
    uint8_t byte(const char* what) {
        if (pos_ >= end_)
            fail(pos_, std::string("track ends inside ") + what + " (track ends at offset " +
                           std::to_string(end_) + ")");
        return file_[pos_++];
    }

    uint8_t dataByte(const char* what) {
        const size_t at = pos_;
        const uint8_t b = byte(what);
        if (b >= 0x80) fail(at, std::string("data byte expected in ") + what + ", found " + hex(b));
        return b;
    }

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
        if (length > end_ - pos_)
            fail(pos_, std::string(what) + " of " + byteCount(length) +
                           " runs past the end of its track (at offset " +
                           std::to_string(end_) + ")");
        pos_ += length;
    }

    void keep(size_t start, FileEvent e) {
        if (events_.size() >= kMaxMidiEvents)
            fail(start, "more than " + std::to_string(kMaxMidiEvents) + " events");
        e.tick = static_cast<uint32_t>(tick_);
        e.scaled = rescale_.apply(tick_, start, e.rounded);
        events_.push_back(e);
    }

    void channelMessage(size_t start, uint8_t status) {
        const uint8_t channel = status & 0x0F;
        FileEvent e{};
        e.channel = channel;
        switch (status >> 4) {
        case 0x8:
            e.kind = Kind::note;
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
        {
            const uint8_t number = dataByte("a control change");
            e.b = dataByte("a control change");
            const bool pedal = options_.sustain && number == kSustainPedal;
            if (pedal) {
                FileEvent p = e;
                p.kind = Kind::pedal;
                keep(start, p);
            }
            e.a = options_.controllers[number];
            if (e.a != 0) keep(start, e);
            else if (!pedal) ++summary_.otherControllers;
            break;
        }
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
        skip(length, "meta event");
        FileEvent e{};
        switch (type) {
        case 0x2F:
            return true;
        case 0x03:  // track name: carries nothing the model holds, and is no loss
            break;
        case 0x51:
            if (length < 3)
                fail(start, "tempo event with " + dataBytes(length) + " (3 expected)");
            e.kind = Kind::tempo;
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
            const uint8_t exponent = file_[data + 1];
            if (exponent > 7)
                fail(data + 1, "time signature denominator 2^" + std::to_string(exponent) +
                                   " is beyond 128");
            e.kind = Kind::signature;
            e.a = file_[data];
            e.b = static_cast<uint8_t>(1u << exponent);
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
    const MidiImportOptions& options_;
    std::vector<FileEvent>& events_;
    MidiImportSummary& summary_;
    uint64_t tick_ = 0;
    uint8_t running_ = 0;
};

struct Imported {
    int32_t timeDivision = 0;
    std::vector<FileEvent> events;  // every track, in file order
    uint32_t end = 0;               // the latest end of track, rescaled
    uint32_t endTick = 0;           // the same in the file's ticks
};

Imported readTracks(const std::vector<uint8_t>& file, const MidiImportOptions& options,
                    MidiImportSummary& summary) {
    Imported out;
    const size_t size = file.size();
    if (size < 8 || std::memcmp(file.data(), "MThd", 4) != 0)
        fail(0, "not a MIDI file (no MThd chunk)");
    const uint32_t headerLength = readBe(&file[4], 4);
    if (headerLength < 6)
        fail(4, "header of " + byteCount(headerLength) + " (6 expected)");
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

    out.timeDivision = options.timeDivision > 0 ? options.timeDivision
                                                : static_cast<int32_t>(division);
    const Rescale rescale{division, static_cast<uint64_t>(out.timeDivision)};
    if (static_cast<uint32_t>(out.timeDivision) != division) {
        summary.fromDivision = static_cast<int32_t>(division);
        summary.toDivision = out.timeDivision;
    }

    // Chunks of other types are skipped, as the file format asks of readers.
    size_t pos = 8 + headerLength;
    uint32_t tracks = 0;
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
        pos = begin + length;
        if (std::memcmp(&file[begin - 8], "MTrk", 4) != 0) continue;
        TrackReader reader(file, begin, pos, rescale, options, out.events, summary);
        const uint64_t last = reader.read();
        bool rounded = false;
        out.end = std::max(out.end, rescale.apply(last, begin - 8, rounded));
        out.endTick = std::max(out.endTick, static_cast<uint32_t>(last));
        ++tracks;
    }
    return out;
}

// The note offs that come while a channel's sustain pedal is down, held back
// to where it comes up (or to the key's next note on), in merged `events`;
// the pedal events themselves are taken out. The moved offs land where
// events of their time already lie, so the list stays in tick order.
void applySustain(std::vector<FileEvent>& events, const Imported& in, MidiImportSummary& summary) {
    // Per key the offs held back: how many, the tick of the last of them and
    // how many came at that tick (the others came before it), and which hold
    // of the key they belong to. Nothing is searched, so a file of any
    // shape costs a few operations per event.
    struct Held {
        uint32_t count = 0, lastTick = 0, atLastTick = 0, hold = 0;
    };
    struct Pedal {
        bool down = false;
        Held keys[128];
        std::vector<std::pair<uint8_t, uint32_t>> order;  // key and hold, as the holds began
    };
    std::vector<Pedal> pedals(kChannelCount);
    std::vector<FileEvent> out;
    out.reserve(events.size());
    uint32_t holds = 0;
    // Releases the offs held back for `key` on `channel` at the time of `at`.
    auto release = [&](Pedal& pedal, uint8_t channel, uint8_t key, const FileEvent& at) {
        Held& held = pedal.keys[key];
        summary.sustained += at.tick > held.lastTick ? held.count : held.count - held.atLastTick;
        FileEvent off{};
        off.tick = at.tick;
        off.scaled = at.scaled;
        off.rounded = at.rounded;
        off.kind = Kind::note;
        off.channel = channel;
        off.a = key;
        for (; held.count > 0; --held.count) out.push_back(off);
        held = {};
    };
    auto releaseAll = [&](Pedal& pedal, uint8_t channel, const FileEvent& at) {
        for (const auto& [key, hold] : pedal.order)
            if (pedal.keys[key].count != 0 && pedal.keys[key].hold == hold) release(pedal, channel, key, at);
        pedal.order.clear();
    };
    for (const FileEvent& e : events) {
        Pedal& pedal = pedals[e.channel];
        if (e.kind == Kind::pedal) {
            const bool down = e.b >= kPedalDown;
            if (pedal.down && !down) releaseAll(pedal, e.channel, e);
            pedal.down = down;
            continue;
        }
        if (e.kind == Kind::note) {
            Held& held = pedal.keys[e.a];
            if (e.b == 0 && pedal.down) {
                if (held.count == 0) {
                    held.hold = ++holds;
                    pedal.order.emplace_back(e.a, held.hold);
                }
                ++held.count;
                if (e.tick != held.lastTick) held.atLastTick = 0;
                held.lastTick = e.tick;
                ++held.atLastTick;
                continue;
            }
            if (e.b != 0 && held.count != 0) release(pedal, e.channel, e.a, e);
        }
        out.push_back(e);
    }
    FileEvent end{};
    end.tick = in.endTick;
    end.scaled = in.end;
    if (!out.empty() && out.back().tick > end.tick) end = out.back();
    for (int c = 0; c < kChannelCount; ++c) releaseAll(pedals[c], static_cast<uint8_t>(c), end);
    events = std::move(out);
}

// The events in the model: tempo and signature events paired per tick, the
// channel events of channels that have notes.
void fillSong(Imported& in, const MidiImportOptions& options, SongWriter& song,
              MidiImportSummary& summary) {
    std::vector<FileEvent>& events = in.events;
    std::stable_sort(events.begin(), events.end(),
                     [](const FileEvent& x, const FileEvent& y) { return x.tick < y.tick; });
    if (options.sustain) applySustain(events, in, summary);

    bool hasNotes[kChannelCount] = {};
    for (const FileEvent& e : events)
        if (e.kind == Kind::note) hasNotes[e.channel] = true;

    song.tempo.clear();
    for (SongWriter::ChannelEvents& ch : song.channels) ch = {};
    song.timeDivision = in.timeDivision;
    for (int c = 0; c < kChannelCount; ++c)
        if (options.programs[c] >= 0 && hasNotes[c])
            song.channels[c].programs.push_back({0, static_cast<uint8_t>(options.programs[c]), 0});

    SongWriter::TempoEvent inForce{0, kDefaultTempo, 4, 4, 8};
    // The last tempo event while more of its tick may still fill it in.
    bool open = false, openHasTempo = false, openHasSignature = false;
    uint32_t openTick = 0;
    uint32_t last = 0;
    for (const FileEvent& e : events) {
        const bool tempoKind = e.kind == Kind::tempo || e.kind == Kind::signature;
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
            const bool fills = open && openTick == e.tick &&
                               !(isTempo ? openHasTempo : openHasSignature);
            if (fills) {
                song.tempo.back() = {song.tempo.back().tick, inForce.microsPerQuarter,
                                     inForce.numerator, inForce.denominator, inForce.third};
            } else {
                song.tempo.push_back({e.scaled, inForce.microsPerQuarter, inForce.numerator,
                                      inForce.denominator, inForce.third});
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
        case Kind::program:
            if (options.programs[e.channel] >= 0) ++summary.replacedPrograms;
            else ch.programs.push_back({e.scaled, e.a, 0});
            break;
        case Kind::bend: ch.bends.push_back({e.scaled, e.a, e.b}); break;
        default: ch.controllers[e.a - 1].push_back({e.scaled, e.b, 0}); break;
        }
    }
    const bool endFits = in.end <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    song.songLength = std::nullopt;
    if (in.end > last && endFits) song.songLength = static_cast<int32_t>(in.end);
}

}  // namespace

std::string MidiImportSummary::line() const {
    std::string dropped;
    auto add = [&](uint32_t n, const char* one, const char* many) {
        if (n == 0) return;
        dropped += (dropped.empty() ? "dropped: " : ", ") + std::to_string(n) + " " +
                   (n == 1 ? one : many);
    };
    add(otherControllers, "controller not mapped to 1..7", "controllers not mapped to 1..7");
    add(aftertouch, "aftertouch", "aftertouch");
    add(sysex, "sysex", "sysex");
    add(otherMeta, "other meta event", "other meta events");
    add(withoutNotes, "event on a channel without notes", "events on channels without notes");
    std::string line = dropped;
    auto also = [&](uint32_t n, const std::string& one, const std::string& many) {
        if (n == 0) return;
        line += (line.empty() ? "" : "; ") + std::to_string(n) + " " + (n == 1 ? one : many);
    };
    also(sustained, "note held longer by the sustain pedal", "notes held longer by the sustain pedal");
    also(replacedPrograms, "program change replaced by the program given",
         "program changes replaced by the programs given");
    const std::string rescaling = " rounded in rescaling from " + std::to_string(fromDivision) + " to " +
                                  std::to_string(toDivision) + " ticks per quarter note";
    also(roundedTicks, "event time" + rescaling, "event times" + rescaling);
    return line;
}

bool importMidi(const std::vector<uint8_t>& file, const MidiImportOptions& options,
                SongWriter& song, MidiImportSummary& summary, std::string& error) {
    try {
        MidiImportSummary counts;
        Imported imported = readTracks(file, options, counts);
        SongWriter result = song;
        fillSong(imported, options, result, counts);
        song = std::move(result);
        summary = counts;
        return true;
    } catch (const Malformed& m) {
        error = "offset " + std::to_string(m.offset) + ": " + m.what;
        return false;
    }
}

}  // namespace orvel
