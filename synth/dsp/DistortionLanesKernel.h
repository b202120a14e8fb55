// The distortion's stateless modes on the lane type of base/Lanes.h, for
// the files built per instruction set: the same operations as the scalar
// curves of Distortion.cpp, lane by lane.
#pragma once

#include "base/Lanes.h"

namespace orvel::ORVEL_LANES {

// saturate of Distortion.cpp: both fits are formed and the one for the
// value's exponent taken, then the sign restored.
inline Floats saturateLanes(Floats y) {
    const Ints bits = asInts(y);
    const Floats a = asFloats(bits & broadcast(0x7FFFFFFFu));
    const Floats a2 = a * a;
    const Floats a4 = a2 * a2;
    const Floats one = broadcast(1.0f);
    // [1, 2): the reflected fit, pi/2 - arctan(1/a).
    const Floats numR = a * addDouble(a2, 0.431597974);
    const Floats denR = addDouble(a4 + mulDouble(a2, 0.76443945), 0.05831938);
    const Floats reflected = subtractFromDouble(1.5707963267948966, numR / denR);
    const Floats num = a * (one + mulDouble(a2, 0.43157974));
    const Floats den = (one + mulDouble(a2, 0.76443945)) + mulDouble(a4, 0.05831938);
    const Floats direct = num / den;
    const Ints inOneToTwo = (shiftRight(bits, 23) & broadcast(0xFFu)) == broadcast(127u);
    const Floats g = select(asFloats(inOneToTwo), reflected, direct);
    return asFloats(asInts(g) ^ (bits & broadcast(0x80000000u)));
}

// Mode 2's clip to [-1, 1] (clipValues); a NaN becomes 1, as there.
inline Floats clipLanes(Floats y) {
    const Floats one = broadcast(1.0f), minusOne = broadcast(-1.0f);
    y = select(y < one, y, one);
    return select(y > minusOne, y, minusOne);
}

// Saturation (or hard clip) of count values: (src x drive + bias) shaped,
// times gain, a whole vector at a time and the rest padded to one.
inline void shapeValuesInLanes(bool clip, float drive, float bias, float gain, const float* src, float* dst, int count) {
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
