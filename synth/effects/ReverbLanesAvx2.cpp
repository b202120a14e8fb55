// The reverberator's lane loop built for AVX2 (compiled with -mavx2, run only
// where the processor has AVX2).
#include "synth/effects/ReverbLanes.h"
#include "synth/effects/ReverbLanesKernel.h"

static_assert(orvel::ORVEL_LANES::kLanes == 8, "ReverbLanesAvx2.cpp is built with the wrong instruction set");

namespace orvel::ORVEL_LANES {

bool reverbSides(Reverb& r, const float* send, float* mix, int n) { return reverbSidesInLanes(r, send, mix, n); }

}  // namespace orvel::ORVEL_LANES
