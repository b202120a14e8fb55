// Resonant multimode state-variable filter, run twice per sample; works on a
// strided buffer so one unit can process one side of an interleaved signal.
#pragma once

#include <cstdint>

#include "base/EngineMath.h"
#include "base/Modes.h"

namespace orvel {

struct Filter {
    int32_t mode;     // response in the low 3 bits (filterModeOf): bypass, low, band, high, notch, low+band+high
    float frequency;  // frequency coefficient f
    float damping;    // damping q: 1 mild, 0 none (rings for ever)
    float low;        // low-pass state
    float band;       // band-pass state
    int32_t stride;   // distance between successive samples: 1 mono, 2 one side of stereo
    PowerMemo cutoffPower;  // set()'s power of the cutoff

    // Clears the states and sets stride 1.
    void init();
    // params: mode, cutoff, resonance on the 0..128 scale; rateScale = 44100 / sample rate.
    void set(const float* params, float rateScale);
    // Filters n samples from src into dst, both stepping by stride; src may equal dst.
    void process(const float* src, float* dst, int n);
};

// One sample of a filter: two state-variable iterations with the same input,
// which makes the filter behave like one running at twice the sample rate.
// The states advance and the high-pass value is returned; the responses are
// formed from it and the states (filterStep). T is float, or a vector of
// floats that runs several filters side by side with the same operations in
// each lane.
template <class T>
inline T filterUpdate(T x, T f, T q, T& low, T& band) {
    low += f * band;
    T h = x - q * band - low;
    band += f * h;
    low += f * band;
    h = x - q * band - low;
    band += f * h;
    return h;
}

// The notch and the sum of all three, from the high-pass value and the states.
template <class T>
inline T filterNotch(T h, T low) {
    return h + low;
}
template <class T>
inline T filterAll(T h, T low, T band) {
    return h + band + low;
}

// One sample of a filter with response 1 low, 2 band, 3 high, 4 notch, 5
// low+band+high.
template <int Response, class T>
inline T filterStep(T x, T f, T q, T& low, T& band) {
    const T h = filterUpdate(x, f, q, low, band);
    if constexpr (Response == 1) {
        return low;
    } else if constexpr (Response == 2) {
        return band;
    } else if constexpr (Response == 3) {
        return h;
    } else if constexpr (Response == 4) {
        return filterNotch(h, low);
    } else {
        return filterAll(h, low, band);
    }
}

// first then second, in place on a mono buffer of n samples; the same result
// as two process calls, in one pass.
void processSerial(Filter& first, Filter& second, float* buffer, int n);

}  // namespace orvel
