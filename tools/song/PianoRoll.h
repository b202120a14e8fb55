// A song's piano roll as a PNG picture: time runs left to right in ticks,
// over the whole song (its last event, or its stored length when that is
// later); keys run bottom to top over the range the notes use. Each channel
// has its colour (Picture.h), a note's opacity follows its velocity. Bar
// lines, numbered, and beat lines follow the song's time signatures (a
// change within a bar starts a new bar, as in a score); lines closer than
// a few pixels are thinned out, so the cost does not grow with the number
// of bars. Beneath the roll, one lane per controller 1..7 that the song
// uses and one for pitch bends, each channel's values as steps in its
// colour.
//
// A note lasts from its note on to the next note off of its key on its
// channel (the earliest note on of the key ends first), or to the end of
// the song. The work is a few operations per event and per pixel column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"

namespace orvel {

// The roll of `song`, `width` x `height` pixels (kMinPictureSide..
// kMaxPictureSide each), into `png`. False with `error` when cairo fails.
bool drawPianoRoll(const SongWriter& song, int width, int height, std::vector<uint8_t>& png,
                   std::string& error);

}  // namespace orvel
