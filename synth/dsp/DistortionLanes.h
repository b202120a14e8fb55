// The distortion's saturation and clip over a run of values, several values
// at a time: the same bits as the scalar loops of Distortion.cpp. Each is a
// ShapeValues (Distortion.h).
#pragma once

namespace orvel {

namespace sse2 {
void shapeValues(bool clip, float drive, float bias, float gain, const float* src, float* dst, int count);
}
namespace avx2 {
void shapeValues(bool clip, float drive, float bias, float gain, const float* src, float* dst, int count);
}

}  // namespace orvel
