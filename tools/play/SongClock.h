// A song's times as the sequencer plays them, for the player's progress
// line: where its last event falls, and which bar and beat a moment of
// playing lies in.
//
// Playing starts at the song's first event (the time before it is not
// played). Tempo changes follow the tempo track (120 quarter notes a minute
// before its first event); bars follow its time signatures (4/4 before the
// first), counted from tick 0, a new signature starting a new bar.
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
    std::vector<Change> changes;  // tempo and signature, from tick 0 on

    // Reads the tracks of a parsed, valid song.
    explicit SongClock(const SongIndex& index);

    // Seconds from the start of playing to the song's last event.
    double lastEventSeconds() const { return secondsBetween(firstTick, lastTick); }
    // The bar and beat heard `seconds` after the start of playing.
    BarBeat at(double seconds) const;

private:
    double secondsBetween(uint64_t from, uint64_t to) const;
};

}  // namespace orvel
