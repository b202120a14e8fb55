// A song's times as the sequencer plays them, for the player's progress
// line: where its last event falls, and which bar and beat a moment of
// playing lies in.
//
// Playing starts at the song's first event (the time before it is not
// played). Tempo changes follow the tempo track (120 quarter notes a minute
// before its first event) with the sequencer's tempo factor (the tempo x 441
// kept to 32 bits); a tempo of 0 makes its ticks take no time, as the
// sequencer plays them at once. Bars follow the time signatures (4/4 before
// the first, and where a signature byte is 0), counted from tick 0, a new
// signature starting a new bar.
#pragma once

#include <cstdint>
#include <vector>

#include "song/Song.h"

namespace orvel {

struct BarBeat {
    uint32_t bar;   // from 1
    uint32_t beat;  // from 1, in the bar's signature
};

struct SongClock {
    struct Change {
        uint64_t tick;
        double secondsPerTick;
        uint32_t ticksPerBeat, beatsPerBar;
    };
    uint64_t firstTick = 0, lastTick = 0;
    double endSeconds = 0;        // the step that handles the last event, as the player takes it
    std::vector<Change> changes;  // tempo and signature, from tick 0 on

    // Reads the tracks of a parsed, valid song.
    explicit SongClock(const SongIndex& index);

    // Seconds from the start of playing to the song's last event: exactly
    // where the sequencer's step for it falls, in samples at 44100 Hz.
    double lastEventSeconds() const { return endSeconds; }
    // The bar and beat heard `seconds` after the start of playing; any value
    // is taken (NaN and negative ones as 0, an infinite one as the far end),
    // and the result counts from 1, a bar beyond 2^32 - 1 given as that.
    BarBeat at(double seconds) const;
};

}  // namespace orvel
