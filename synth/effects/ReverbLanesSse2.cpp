// The reverberator's lane loop built for SSE2 (baseline x86-64).
#include "synth/effects/ReverbLanes.h"
#include "synth/effects/ReverbLanesKernel.h"

#if defined(__AVX2__)
#error "ReverbLanesSse2.cpp is built with the wrong instruction set"
#endif

namespace orvel::ORVEL_LANES {

bool reverbSides(Reverb& r, const float* send, float* mix, int n) { return reverbSidesInLanes(r, send, mix, n); }

}  // namespace orvel::ORVEL_LANES
