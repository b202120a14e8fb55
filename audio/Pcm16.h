// The conversion of the rendered floats into the stream's 16-bit samples.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvel {

constexpr int32_t kPcm16Limit = 32600;  // the clamp, a little inside the 16-bit range

// One sample: scaled (a float times the volume scale) rounded to nearest,
// ties to even, and clamped to +-kPcm16Limit. Values far outside the 32-bit
// integer range clamp by their sign like any other; NaN gives 0.
int16_t pcm16FromScaled(float scaled);

// Writes byteLength / 2 samples into `destination`, one from each float in
// order, each float multiplied by volumeScale (volume x 32768) as it is
// converted, so that a change of volume acts from the next sample.
void convertToPcm16(const float* floats, int16_t* destination, uint32_t byteLength,
                    const std::atomic<float>& volumeScale);

}  // namespace orvel
