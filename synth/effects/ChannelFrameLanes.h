// The layout of the channel lanes, shared by the units' lane code: a vector
// holds kChannelsPerVector channels, lane 2k the left side of its k-th
// channel and lane 2k + 1 the right side. For the files built per
// instruction set.
#pragma once

#include <cstdint>

#include "base/Lanes.h"

namespace orvel::ORVEL_LANES {

constexpr int kChannelsPerVector = kLanes / 2;

// One stereo frame of each of the vector's channels, from frames[k] + offset.
inline Floats loadFrames(float* const* frames, int offset) { return loadPairs(frames, offset); }
inline void storeFrames(float* const* frames, int offset, Floats x) { storePairs(frames, offset, x); }

// Per lane values of the vector's channels: get(k, side) for lane 2k + side.
template <class Get>
inline Floats perLane(Get get) {
    alignas(32) float values[kLanes];
    for (int k = 0; k < kChannelsPerVector; ++k) {
        values[2 * k] = get(k, 0);
        values[2 * k + 1] = get(k, 1);
    }
    return loadFloats(values);
}

template <class Put>
inline void fromLanes(Floats x, Put put) {
    alignas(32) float values[kLanes];
    store(values, x);
    for (int k = 0; k < kChannelsPerVector; ++k) {
        put(k, 0, values[2 * k]);
        put(k, 1, values[2 * k + 1]);
    }
}

template <class Get>
inline Ints perLaneInts(Get get) {
    alignas(32) uint32_t values[kLanes];
    for (int k = 0; k < kChannelsPerVector; ++k) {
        values[2 * k] = get(k, 0);
        values[2 * k + 1] = get(k, 1);
    }
    return loadInts(values);
}

}  // namespace orvel::ORVEL_LANES
