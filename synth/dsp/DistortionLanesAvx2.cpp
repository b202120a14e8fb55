// The distortion's value loops built for AVX2 (compiled with -mavx2, run only where the
// processor has AVX2).
#include "synth/dsp/DistortionLanes.h"
#include "synth/dsp/DistortionLanesKernel.h"

static_assert(orvel::ORVEL_LANES::kLanes == 8, "DistortionLanesAvx2.cpp is built with the wrong instruction set");

namespace orvel::ORVEL_LANES {

void shapeValues(bool clip, float drive, float bias, float gain, const float* src, float* dst, int count) {
    shapeValuesInLanes(clip, drive, bias, gain, src, dst, count);
}

}  // namespace orvel::ORVEL_LANES
