/*
 * Runs a two-state filter over blocks of samples, alone or as two filters in series. The response
 * is resolved once per block into a template argument, so the sample loops contain no mode switch.
 * Coefficients come from set, while the low and band states live in the Filter and carry over
 * between blocks, so consecutive calls continue one signal.
 */
#include "synth/dsp/Filter.h"

#include <cmath>
#include <cstring>

#include "base/EngineMath.h"

namespace orvel {

namespace {

template <int Response>
inline float step(float x, float f, float q, float& low, float& band) {
    return filterStep<Response>(x, f, q, low, band);
}

// The states are held in locals during the loop, since writes to dst could otherwise alias the
// filter's own floats, and are stored back at the end. Each input is read before its output is
// written, so src may equal dst.
template <int Response>
void runFilter(Filter& flt, const float* src, float* dst, int n) {
    const float f = flt.frequency;
    const float q = flt.damping;
    const int stride = flt.stride;
    float low = flt.low;
    float band = flt.band;
    for (int k = 0; k < n; ++k) dst[k * stride] = step<Response>(src[k * stride], f, q, low, band);
    flt.low = low;
    flt.band = band;
}

// Both filters in one loop: the second filter's work on a sample overlaps
// the first filter's work on the next one, instead of waiting for the whole
// first pass. Each filter's arithmetic is the same as in its own pass.
template <int First, int Second>
void runSerial(Filter& a, Filter& b, float* buffer, int n) {
    // The two filters must be distinct objects: each keeps its own states, and a shared one would
    // have the first filter's results overwritten by the second's below.
    const float fa = a.frequency, qa = a.damping, fb = b.frequency, qb = b.damping;
    float lowA = a.low, bandA = a.band, lowB = b.low, bandB = b.band;
    for (int k = 0; k < n; ++k) {
        buffer[k] = step<Second>(step<First>(buffer[k], fa, qa, lowA, bandA), fb, qb, lowB, bandB);
    }
    a.low = lowA;
    a.band = bandA;
    b.low = lowB;
    b.band = bandB;
}

template <int First>
void runSerialWith(Filter& a, Filter& b, float* buffer, int n) {
    switch (filterModeOf(b.mode)) {
        case FilterMode::lowPass: runSerial<First, 1>(a, b, buffer, n); break;
        case FilterMode::bandPass: runSerial<First, 2>(a, b, buffer, n); break;
        case FilterMode::highPass: runSerial<First, 3>(a, b, buffer, n); break;
        case FilterMode::notch: runSerial<First, 4>(a, b, buffer, n); break;
        default: runSerial<First, 5>(a, b, buffer, n); break;
    }
}

}  // namespace

void Filter::init() {
    low = 0.0f;
    band = 0.0f;
    stride = 1;
}

void Filter::set(const float* params, float rateScale) {
    mode = roundToInt32(params[0]);
    // Only the power is remembered; the rate factor is applied afterwards, so a new sample rate
    // needs no new power. At 88200 Hz the factor is 0.5. The states are not touched, so settings
    // can change between blocks without restarting the filter.
    frequency = octaveScaleRemembered(cutoffPower, params[1]) * rateScale;
    // Maps 0 to a damping of 1, 64 to 0.5 and 128 to 0.
    damping = 1.0f - params[2] * (1.0f / 128.0f);
}

void Filter::process(const float* src, float* dst, int n) {
    switch (filterModeOf(mode)) {
        case FilterMode::lowPass: runFilter<1>(*this, src, dst, n); break;
        case FilterMode::bandPass: runFilter<2>(*this, src, dst, n); break;
        case FilterMode::highPass: runFilter<3>(*this, src, dst, n); break;
        case FilterMode::notch: runFilter<4>(*this, src, dst, n); break;
        case FilterMode::all: runFilter<5>(*this, src, dst, n); break;
        case FilterMode::bypass:
            // A contiguous copy (only reached with stride 1); states frozen.
            if (src != dst) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(float));
            break;
    }
}

void processSerial(Filter& first, Filter& second, float* buffer, int n) {
    const FilterMode a = filterModeOf(first.mode), b = filterModeOf(second.mode);
    // The joint loop indexes samples contiguously and has no bypass variant; a bypassed filter
    // would fall into the default case and run as response 5. Such pairs, and strided ones, take
    // two separate passes.
    if (a == FilterMode::bypass || b == FilterMode::bypass || first.stride != 1 || second.stride != 1) {
        first.process(buffer, buffer, n);
        second.process(buffer, buffer, n);
        return;
    }
    switch (a) {
        case FilterMode::lowPass: runSerialWith<1>(first, second, buffer, n); break;
        case FilterMode::bandPass: runSerialWith<2>(first, second, buffer, n); break;
        case FilterMode::highPass: runSerialWith<3>(first, second, buffer, n); break;
        case FilterMode::notch: runSerialWith<4>(first, second, buffer, n); break;
        default: runSerialWith<5>(first, second, buffer, n); break;
    }
}

}  // namespace orvel
