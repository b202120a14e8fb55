// The distortion's value loops built for SSE2 (baseline x86-64).
#include "synth/dsp/DistortionLanes.h"
#include "synth/dsp/DistortionLanesKernel.h"

#if defined(__AVX2__)
#error "DistortionLanesSse2.cpp is built with the wrong instruction set"
#endif

namespace orvel::ORVEL_LANES {

void shapeValues(bool clip, float drive, float bias, float gain, const float* src, float* dst, int count) {
    const Floats d = broadcast(drive), b = broadcast(bias), g = broadcast(gain);
    int k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        const Floats y = loadUnaligned(src + k) * d + b;
        storeUnaligned(dst + k, (clip ? clipLanes(y) : saturateLanes(y)) * g);
    }
    if (k == count) return;
    // The values left over, padded to a whole vector.
    alignas(32) float rest[kLanes] = {};
    for (int j = 0; k + j < count; ++j) rest[j] = src[k + j];
    const Floats y = loadFloats(rest) * d + b;
    store(rest, (clip ? clipLanes(y) : saturateLanes(y)) * g);
    for (int j = 0; k + j < count; ++j) dst[k + j] = rest[j];
}

}  // namespace orvel::ORVEL_LANES
