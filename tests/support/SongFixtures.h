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

// everyUnitSong at the level of a mix (peaks near full scale), with a global
// chain that is linear in its input: a short reverb, the delay on, both
// master cuts inside the band, the compressor off. Its channels alone add
// up to its mix. The reverb is short because its combs cancel each other,
// so that in a long tail (decay 64 and up) their rounding alone reaches
// 1e-5 of full scale between differently ordered sums.
SongWriter linearMixSong();

}  // namespace orvel::testing
