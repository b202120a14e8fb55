// The reverberator's lane loop built for SSE2 (baseline x86-64).
#include "synth/effects/ReverbLanes.h"
#include "synth/effects/ReverbLanesKernel.h"

static_assert(orvel::ORVEL_LANES::kLanes == 4, "ReverbLanesSse2.cpp is built with the wrong instruction set");

namespace orvel::ORVEL_LANES {

bool reverbSides(Reverb& r, const float* send, float* mix, int n) { return reverbSidesInLanes(r, send, mix, n); }

}  // namespace orvel::ORVEL_LANES
