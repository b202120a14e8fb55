// Crafted songs shared by engine tests and tool tests.
#pragma once

#include "authoring/SongWriter.h"

namespace orvel::testing {

// About ten seconds on all 16 channels whose programs together use every
// oscillator mode with and without ring modulation, every filter mode and
// routing, every distortion mode (and one beyond the defined ones) at voice
// and channel level, every LFO wave (the undefined ones too), every
// compressor detector, bass boost, chorus and both sends, under the piece's
// global block; with notes from key 0 to 127, controller movements and
// program changes while notes sound.
SongWriter everyUnitSong();

}  // namespace orvel::testing
