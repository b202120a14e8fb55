// The channel events a performance makes, each with the place of the
// statement that made it, and the checks of what only the finished tracks
// show: a channel without notes stores no other events, and the deltas
// between events fit the image's 24 bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"
#include "authoring/score/ScoreReporter.h"

namespace orvel::score {

struct Event {
    uint32_t tick;
    uint8_t a, b;
    Offset at;
};

struct Tracks {
    std::vector<Event> notes, programs, bends, controllers[7];

    // The events, without their places.
    void copyTo(SongWriter::ChannelEvents& out) const;
};

// Reports the tracks' mistakes; a channel in `lostNotes` had notes refused
// with a message already, and is not reported as a channel without notes.
void checkTracks(const Tracks (&tracks)[kChannelCount], const bool (&lostNotes)[kChannelCount],
                 Reporter& report);

// An event of `track` at `tick` further than a delta reaches from the one
// at `previous`.
void deltaError(Reporter& report, Offset at, const std::string& track, uint64_t tick, uint64_t previous);

}  // namespace orvel::score
