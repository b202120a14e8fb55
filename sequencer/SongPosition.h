// A position in a song as a composer names it, and the output frame at
// which it sounds.
//
// Positions are written
//   BAR        the start of a bar, counted from 1 ("89")
//   BAR:BEAT   a beat of that bar, counted from 1 ("89:3")
//   TIMEs      seconds from the start of playing ("12.5s", "0.005s")
//   MmTIMEs    minutes and seconds ("2m10.5s", "2m")
// Bars follow the song's own time signatures from its tempo track: 4/4
// before the first and where a signature byte is 0, a beat of
// timeDivision x 4 / denominator ticks, bars counted from tick 0, and a new
// signature starting a new bar (the one it cuts short counts as a bar).
// Playing starts at the song's first event, so a position before it sounds
// at frame 0. Seconds become frames at 44100 Hz, rounded to the nearest
// frame (ties to even) from the exact decimal digits.
#pragma once

#include <cstdint>
#include <string>

#include "sequencer/SongLength.h"
#include "song/Song.h"

namespace orvel {

struct SongPosition {
    enum class Kind { Bar, Time };
    Kind kind = Kind::Time;
    uint32_t bar = 1, beat = 1;  // Bar: from 1
    bool beatGiven = false;
    uint64_t frames = 0;  // Time: frames from the start of playing (UINT64_MAX beyond 10^13 s)
    std::string text;     // as written, for messages
};

// Reads a position. False with `error` saying what is wrong (one line,
// without the option's name) when `text` is none of the forms above, or a
// bar or beat is 0 or above 4294967295.
bool parseSongPosition(const std::string& text, SongPosition& position, std::string& error);

// The frame of `position` in the song of `index` (a parsed, valid song).
// A time is taken as it is (the caller knows how long it renders). A bar
// or beat must lie in the song: up to its last event (the bar and beat of
// that event are the last ones there are), and a beat inside its bar;
// otherwise false with `error` naming both, as in "bar 400 is past the
// song's end (bar 91)". Its cost is one walk of the song's events.
bool songPositionFrame(const SongIndex& index, const SongPosition& position, uint64_t& frame, std::string& error);

// The bar and beat heard at a frame of playing, exactly where the
// sequencer's steps put them, for a display that follows playing: frames
// asked must not decrease (an earlier one is answered as the last was), so
// a whole play costs one walk of the song's steps.
class SongBarClock {
public:
    struct BarBeat {
        uint64_t bar, beat;  // from 1
    };
    explicit SongBarClock(const SongIndex& index) : index_(index), walk_(index) {}
    BarBeat at(uint64_t frame);

private:
    const SongIndex& index_;
    SongStepWalk walk_;
};

}  // namespace orvel
