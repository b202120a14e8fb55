// The song model out to a Standard MIDI File, format 1, that import reads
// back into the same events, with a count of what MIDI cannot hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"

namespace orvel {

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
