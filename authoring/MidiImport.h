// Standard MIDI Files into the song model: the tempo map and the channel
// messages the song image can hold, with a count of what it has to leave out.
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

}  // namespace orvel
