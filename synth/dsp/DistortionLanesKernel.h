// The distortion's stateless modes on the lane type of base/Lanes.h, for
// the files built per instruction set: the same operations as the scalar
// curves of Distortion.cpp, lane by lane.
#pragma once

#include "base/Lanes.h"

namespace orvel::ORVEL_LANES {

// saturate of Distortion.cpp on B vectors at once: both fits are formed and
// the one for the value's exponent taken, then the sign restored. The curve
// is a long chain of dependent steps (each step with a double constant
// widens, computes and rounds), so the steps go in stages, each stage over
// all B vectors: the processor then finds independent work in every stage
// instead of waiting on one vector's chain.
template <int B>
inline void saturateBlock(Floats* y) {
    const Floats one = broadcast(1.0f);
    Ints bits[B];
    Floats a[B], a2[B], a4[B], m[B], numR[B], denR[B], num[B], den[B];
    for (int j = 0; j < B; ++j) {
        bits[j] = asInts(y[j]);
        a[j] = asFloats(bits[j] & broadcast(0x7FFFFFFFu));
        a2[j] = a[j] * a[j];
        a4[j] = a2[j] * a2[j];
    }
    for (int j = 0; j < B; ++j) {
        m[j] = mulDouble(a2[j], 0.76443945);
        // [1, 2): the reflected fit, pi/2 - arctan(1/a).
        numR[j] = a[j] * addDouble(a2[j], 0.431597974);
        num[j] = a[j] * (one + mulDouble(a2[j], 0.43157974));
    }
    for (int j = 0; j < B; ++j) den[j] = (one + m[j]) + mulDouble(a4[j], 0.05831938);
    for (int j = 0; j < B; ++j) denR[j] = addDouble(a4[j] + m[j], 0.05831938);
    for (int j = 0; j < B; ++j) {
        numR[j] = numR[j] / denR[j];
        num[j] = num[j] / den[j];
    }
    for (int j = 0; j < B; ++j) {
        const Floats reflected = subtractFromDouble(1.5707963267948966, numR[j]);
        const Ints inOneToTwo = (shiftRight(bits[j], 23) & broadcast(0xFFu)) == broadcast(127u);
        const Floats g = select(asFloats(inOneToTwo), reflected, num[j]);
        y[j] = asFloats(asInts(g) ^ (bits[j] & broadcast(0x80000000u)));
    }
}

inline Floats saturateLanes(Floats y) {
    saturateBlock<1>(&y);
    return y;
}

// Vectors that saturateBlock takes at once where the values allow.
constexpr int kSaturationBlock = 4;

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
    if (!clip) {
        for (; k + kSaturationBlock * kLanes <= count; k += kSaturationBlock * kLanes) {
            Floats y[kSaturationBlock];
            for (int j = 0; j < kSaturationBlock; ++j) y[j] = loadUnaligned(src + k + j * kLanes) * d + b;
            saturateBlock<kSaturationBlock>(y);
            for (int j = 0; j < kSaturationBlock; ++j) storeUnaligned(dst + k + j * kLanes, y[j] * g);
        }
    }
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
