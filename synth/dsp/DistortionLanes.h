// The distortion's saturation and clip over a run of values, several values
// at a time: the same bits as the scalar loops of Distortion.cpp.
#pragma once

#include "base/SimdPath.h"

namespace orvel {

// dst[k] = curve(src[k] * drive + bias) * gain for k < count, the curve being
// mode 1's saturation (clip false) or mode 2's clip; src may equal dst.
void shapeValues(SimdPath path, bool clip, float drive, float bias, float gain, const float* src, float* dst,
                 int count);

namespace sse2 {
void shapeValues(bool clip, float drive, float bias, float gain, const float* src, float* dst, int count);
}
namespace avx2 {
void shapeValues(bool clip, float drive, float bias, float gain, const float* src, float* dst, int count);
}

}  // namespace orvel
