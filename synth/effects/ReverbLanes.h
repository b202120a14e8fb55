// The reverberator with its eight combs (four per side) side by side in
// lanes and both sides in one pass: the same bits as Reverb.cpp's sides one
// after the other, for the files built per instruction set.
#pragma once

#include "synth/effects/Reverb.h"

namespace orvel {

// Each is a ReverbSides (Reverb.h).
namespace sse2 {
bool reverbSides(Reverb& r, const float* send, float* mix, int n);
}
namespace avx2 {
bool reverbSides(Reverb& r, const float* send, float* mix, int n);
}

}  // namespace orvel
