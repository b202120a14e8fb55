// The lane buffers of the voice lanes, shared by the units' lane code: a
// group's lane buffer holds sample k of lane j at k * kLanes + j. Moving
// samples between a lane and a row of its own, and values between the lanes
// and the voices. For the files built per instruction set (in an unnamed
// namespace: each of those files has its own copy).
#pragma once

#include <cstdint>

#include "base/Lanes.h"

namespace orvel::ORVEL_LANES {

namespace {

// Lane j of a lane buffer holds its samples at j, j + kLanes, j + 2 kLanes...
inline void copyColumnOut(const float* lanes, int j, float* column, int n) {
    for (int k = 0; k < n; ++k) column[k] = lanes[k * kLanes + j];
}
inline void copyColumnIn(const float* column, float* lanes, int j, int n) {
    for (int k = 0; k < n; ++k) lanes[k * kLanes + j] = column[k];
}

// Lanes 0 to count - 1 of a lane buffer out into one buffer each, a block
// of kLanes samples at a time turned over in registers.
inline void copyColumnsOut(const float* lanes, float* const* columns, int count, int n) {
    int k = 0;
    for (; k + kLanes <= n; k += kLanes) {
        Floats rows[kLanes];
        for (int i = 0; i < kLanes; ++i) rows[i] = loadFloats(lanes + (k + i) * kLanes);
        transpose(rows);
        for (int j = 0; j < count; ++j) storeUnaligned(columns[j] + k, rows[j]);
    }
    for (int j = 0; j < count; ++j) {
        for (int i = k; i < n; ++i) columns[j][i] = lanes[i * kLanes + j];
    }
}

template <class Get>
inline Floats gatherFloats(Get get) {
    alignas(32) float t[kLanes];
    for (int j = 0; j < kLanes; ++j) t[j] = get(j);
    return loadFloats(t);
}
template <class Get>
inline Ints gatherInts(Get get) {
    alignas(32) uint32_t t[kLanes];
    for (int j = 0; j < kLanes; ++j) t[j] = get(j);
    return loadInts(t);
}
template <class Put>
inline void scatter(Floats x, Put put) {
    alignas(32) float t[kLanes];
    store(t, x);
    for (int j = 0; j < kLanes; ++j) put(j, t[j]);
}
template <class Put>
inline void scatter(Ints x, Put put) {
    alignas(32) uint32_t t[kLanes];
    store(t, x);
    for (int j = 0; j < kLanes; ++j) put(j, t[j]);
}

// A subset of a group's lanes, bit j for lane j, and its mask.
inline Floats laneMask(uint32_t lanes) {
    alignas(32) static constexpr uint32_t kBit[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    const Ints bit = loadInts(kBit);
    return asFloats((broadcast(lanes) & bit) == bit);
}
constexpr uint32_t kAllLanes = (1u << kLanes) - 1;

// Rows of samples into a lane buffer, a block of kLanes samples at a time
// turned over in registers: lane j takes rows[j].
inline void copyColumnsIn(const float* const* rows, float* lanes, int n) {
    int k = 0;
    for (; k + kLanes <= n; k += kLanes) {
        Floats r[kLanes];
        for (int j = 0; j < kLanes; ++j) r[j] = loadUnaligned(rows[j] + k);
        transpose(r);
        for (int i = 0; i < kLanes; ++i) store(lanes + (k + i) * kLanes, r[i]);
    }
    for (; k < n; ++k) {
        for (int j = 0; j < kLanes; ++j) lanes[k * kLanes + j] = rows[j][k];
    }
}

}  // namespace

}  // namespace orvel::ORVEL_LANES
