// The friendly notes that sound on each channel and key, by their start,
// so that a note that starts again on its key while one still sounds is
// found, and so is a tied note that runs into a later one.
#pragma once

#include <cstdint>
#include <map>

#include "authoring/score/BarGrid.h"
#include "authoring/score/ScoreReporter.h"
#include "song/Song.h"

namespace orvel::score {

class SoundingNotes {
public:
    // Records the sounding of `key` over [start, end) on `channel`; false
    // when it overlaps another note of the key, which is reported unless
    // `quiet` (the time is lost behind a refused statement, whose doing the
    // overlap most likely is). `grid` shows the times in messages.
    bool sound(int channel, int key, uint64_t start, uint64_t end, Offset at, bool quiet,
               const BarGrid& grid, Reporter& report);

    // The note of `key` that started at `start` now sounds until `end`
    // (a tie continued); reports a later note it runs into.
    void extend(int channel, int key, uint64_t start, uint64_t end, Offset at, const BarGrid& grid,
                Reporter& report);

private:
    struct Sounding {
        uint64_t end;
        Offset at;
    };
    std::map<uint64_t, Sounding> notes_[kChannelCount][128];
};

}  // namespace orvel::score
