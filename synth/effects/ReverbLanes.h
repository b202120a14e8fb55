// The reverberator with its eight combs (four per side) side by side in
// lanes and both sides in one pass: the same bits as Reverb.cpp's sides one
// after the other, for the files built per instruction set.
#pragma once

#include "synth/effects/Reverb.h"

namespace orvel {

// Runs both sides of r over n samples of send, adding into mix (interleaved
// stereo), as Reverb::process does before its guard; returns true when any
// value written was subnormal.
namespace sse2 {
bool reverbSides(Reverb& r, const float* send, float* mix, int n);
}
namespace avx2 {
bool reverbSides(Reverb& r, const float* send, float* mix, int n);
}

}  // namespace orvel
