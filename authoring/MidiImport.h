// Standard MIDI Files into the song model: the tempo map and the channel
// messages the song image can hold, with a count of what it has to leave out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"

namespace orvel {

// The controllers a file's control changes go to: each of 1..7 to itself,
// every other number dropped (0).
constexpr std::array<uint8_t, 128> identityControllerMap() {
    std::array<uint8_t, 128> map{};
    for (uint8_t k = 1; k <= 7; ++k) map[k] = k;
    return map;
}

// The General MIDI drum channel, as an index (channel 10 as users count).
constexpr int kMidiDrumChannel = 9;

struct MidiImportOptions {
    int32_t timeDivision = 0;  // 0: the file's own; otherwise ticks are rescaled to it
    // The sustain pedal (controller 64, held at values 64..127) lengthens
    // the notes released while it is held; false keeps notes as written.
    bool sustain = true;
    // The song's controller 1..7 that each file controller 0..127 goes to,
    // 0 for one that is dropped.
    std::array<uint8_t, 128> controllers = identityControllerMap();
    // Per channel index the program it plays throughout, in place of the
    // file's program changes; -1 keeps those (and a channel without any
    // plays program 0, as the engine starts every channel).
    std::array<int16_t, 16> programs = {-1, -1, -1, -1, -1, -1, -1, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1};
};

// What the import had to leave out, by kind.
struct MidiImportSummary {
    uint32_t otherControllers = 0;  // controllers mapped to none of 1..7 (channel mode messages
                                    // too; the sustain pedal only when it is not followed)
    uint32_t aftertouch = 0;        // key and channel pressure
    uint32_t sysex = 0;             // F0 and F7 events
    uint32_t otherMeta = 0;         // meta events other than tempo, time signature, track name
                                    // and end of track
    uint32_t withoutNotes = 0;      // programs, bends and controllers of channels without notes,
                                    // which the song image cannot hold
    uint32_t roundedTicks = 0;      // kept events whose time a rescaling had to round
    int32_t fromDivision = 0;       // the file's and the song's ticks per quarter note
    int32_t toDivision = 0;         // when they differ, else 0
    uint32_t sustained = 0;         // notes the sustain pedal made longer
    uint32_t replacedPrograms = 0;  // the file's program changes on channels given a program
    // "dropped: N controllers not mapped to 1..7, ..." with only the kinds
    // that occurred, then "; N notes held longer by the sustain pedal",
    // "; N program changes replaced by the programs given" and "; N event
    // times rounded ..." when they occurred; "" when nothing did.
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
// program changes, pitch bends (low, high) and the controllers that
// `options.controllers` maps to 1..7 are kept, under their new numbers.
//
// With `options.sustain`, a note off that comes while the channel's pedal is
// down (controller 64 at 64 or above) is moved to where the pedal comes up,
// or, when the key is struck again first, to that note on (just before it,
// so that a key sounds once however often it is struck under the pedal).
// Notes still held by the pedal at the end are released at the latest end
// of track or last event. A channel in `options.programs` gets one program
// change at tick 0 and none of the file's.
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
