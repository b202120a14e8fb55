// Bars and beats along a song or a pattern: a segment per time signature,
// numbered from the segment's first bar. Turns bar:beat:tick times into
// ticks and ticks into the bar:beat that messages show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/score/ScoreValues.h"

namespace orvel::score {

class BarGrid {
public:
    struct Segment {
        uint64_t start;      // tick
        uint64_t startBar;   // number of the bar that starts there; 0: numbering lost
        uint8_t numerator, denominator;
        uint64_t beat;       // ticks per beat; 0 when the signature gives no whole ticks
    };

    // A grid at `division` ticks a quarter whose bar 1 starts at `start`.
    BarGrid(uint64_t division, uint64_t start, uint8_t numerator, uint8_t denominator)
        : division_(division) {
        segments_.push_back(make(start, 1, numerator, denominator));
    }

    // A signature from `tick` on (ticks in order). A change within a bar
    // starts a new bar there.
    void change(uint64_t tick, uint8_t numerator, uint8_t denominator);

    // Makes the grid again, as the constructor does, in its own storage: a
    // pattern's grid, for each repeat of each play, without a new one each time.
    void restart(uint64_t start, uint8_t numerator, uint8_t denominator) {
        segments_.assign(1, make(start, 1, numerator, denominator));
    }

    // The segment in force at `tick` (the first segment for a tick before it).
    const Segment& at(uint64_t tick) const;

    // The tick of a bar:beat:tick position; false with the reason otherwise.
    bool resolve(const Position& p, uint64_t& tick, std::string& why) const;

    // Every segment, in tick order.
    const std::vector<Segment>& segments() const { return segments_; }

    // "5:3 (tick 1152)", or "tick 1152" where bars are not counted.
    std::string describe(uint64_t tick) const;

    bool onBarLine(uint64_t tick) const {
        const Segment& s = at(tick);
        return s.beat != 0 && s.numerator != 0 && (tick - s.start) % (s.beat * s.numerator) == 0;
    }

private:
    Segment make(uint64_t start, uint64_t bar, uint8_t numerator, uint8_t denominator) const {
        const uint64_t whole = 4 * division_;
        const uint64_t beat = denominator != 0 && whole % denominator == 0 ? whole / denominator : 0;
        return {start, bar, numerator, denominator, beat};
    }

    uint64_t division_;
    std::vector<Segment> segments_;
};

}  // namespace orvel::score
