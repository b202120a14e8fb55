// Standard MIDI Files in and out of the song model.
//
// Import reads the tempo map and the channel messages the song image can
// hold and counts what it has to leave out; export writes a format 1 file
// that import reads back into the same events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"

namespace orvel {

struct MidiImportOptions {
    int32_t timeDivision = 0;  // 0: the file's own; otherwise ticks are rescaled to it
};

// What the import had to leave out, by kind.
struct MidiImportSummary {
    uint32_t otherControllers = 0;  // controllers other than 1..7 (channel mode messages too)
    uint32_t aftertouch = 0;        // key and channel pressure
    uint32_t sysex = 0;             // F0 and F7 events
    uint32_t otherMeta = 0;         // meta events other than tempo, time signature, track name
                                    // and end of track
    uint32_t withoutNotes = 0;      // programs, bends and controllers of channels without notes,
                                    // which the song image cannot hold
    uint32_t roundedTicks = 0;      // kept events whose time a rescaling had to round
    int32_t fromDivision = 0;       // the file's and the song's ticks per quarter note
    int32_t toDivision = 0;         // when they differ, else 0
    // "dropped: N controllers other than 1..7, ..." with only the kinds that
    // occurred, then "; N event times rounded ..." when a rescaling rounded;
    // "" when nothing was dropped or rounded.
    std::string line() const;
};

// The most channel, tempo and signature events an import keeps in memory.
constexpr size_t kMaxMidiEvents = size_t{1} << 21;

// Reads a format 0 or 1 file with a time division in ticks per quarter note.
// Replaces the tempo events, the channel events, the time division and the
// song length of `song`; globals, patches and texts are left as they are.
//
// Every track is merged by absolute tick, stably: events at one tick keep
// their order within a track, and earlier tracks come first. The status
// nibble c (MIDI channel c + 1 as users count) goes to channel index c. Note
// offs (0x8n, and 0x9n with velocity 0) become notes with velocity 0;
// program changes, pitch bends (low, high) and controllers 1..7 are kept.
// Tempo (FF 51) and time signature (FF 58) events at one tick pair up into
// one tempo event, its third byte taken from the signature's 32nd notes per
// quarter; a tempo alone takes the signature in force (4/4, 8 at first), a
// signature alone the tempo in force (500000 at first). A running status
// survives meta and sysex events. The song length becomes the latest end of
// track when that lies after the last kept event.
//
// Returns false with "offset N: what is wrong" and leaves `song` and
// `summary` untouched when the file is malformed (a tempo of 0 and a time
// signature numerator of 0 among it) or cannot be held (a time beyond 32
// bits, a signature denominator beyond 128, more than kMaxMidiEvents
// channel, tempo and signature events). The file is at most
// kMaxMidiFileSize bytes (InputFile.h) as the tools read it.
bool importMidi(const std::vector<uint8_t>& file, const MidiImportOptions& options,
                SongWriter& song, MidiImportSummary& summary, std::string& error);

// What an export had to change because a MIDI file cannot hold it (as
// import reads one back), by kind: how many values, and the first one (the
// earliest, on the lowest channel at one tick) with its place.
struct MidiExportSummary {
    struct Change {
        uint32_t count = 0;
        uint32_t value = 0;  // the first changed value as the song holds it
        int channel = 0;     // its channel, 1..16 as users count; 0 in the tempo track
        uint32_t tick = 0;
    };
    // Data bytes above 127 (an image stores running values modulo 256),
    // written as 127.
    Change keys, velocities, programs, controllers, bends;
    Change tempos;        // outside 1..0xFFFFFF microseconds, written as the nearest
    Change numerators;    // 0, written as 1
    Change denominators;  // not a power of two, written as the next lower one (1 for 0)

    // One line for each kind that occurred, as "2 velocities above 127
    // written as 127 (the first: 200 on channel 3 at tick 96)".
    std::vector<std::string> lines() const;
};

// A format 1 file at the song's time division: a tempo track (FF 51 and
// FF 58 for each tempo event, the third byte as 32nd notes per quarter, 24
// clocks per click), then one track per channel that has notes, named
// (FF 03) after the first program it plays (program 0 without a program
// change) where song.patches has a name for it. A channel track holds, at
// each tick, program changes, controllers 1..7, bends, then notes (0x9n,
// velocity 0 for an off), each kind in the model's order; all tracks end at
// the song length or the last event, whichever is later.
//
// What MIDI cannot hold is changed as `changes` counts it (never seen in
// images from the song tools, whose values all fit): the player would read
// a data byte above 127 as the start of another message, so no MIDI file
// says what such an image does. Events of channels without notes are left
// out, as the image cannot hold them either. Throws std::invalid_argument
// for a time division outside 1..32767 or a gap of more than 0x0FFFFFFF
// ticks.
std::vector<uint8_t> exportMidi(const SongWriter& song, MidiExportSummary& changes);
std::vector<uint8_t> exportMidi(const SongWriter& song);

}  // namespace orvel
