// The vector code of renderVoiceLanes, written once on the lane type of
// base/Lanes.h and built once per instruction set (VoiceLanesSse2.cpp,
// VoiceLanesAvx2.cpp). Each function states the same operations, in the same
// order, as the scalar unit it stands for; the comments name that unit.
#pragma once

#include <cstring>
#include <type_traits>

#include "base/Lanes.h"
#include "base/Sine.h"
#include "synth/dsp/DistortionLanesKernel.h"
#include "synth/voice/VoiceLanes.h"

namespace orvel::ORVEL_LANES {

namespace {

// Lane j of a lane buffer holds its samples at j, j + kLanes, j + 2 kLanes...
inline void copyColumnOut(const float* lanes, int j, float* column, int n) {
    for (int k = 0; k < n; ++k) column[k] = lanes[k * kLanes + j];
}
inline void copyColumnIn(const float* column, float* lanes, int j, int n) {
    for (int k = 0; k < n; ++k) lanes[k * kLanes + j] = column[k];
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

template <bool Ring>
inline void combine(float* b, Floats y) {
    const Floats x = loadFloats(b);
    store(b, Ring ? x * y : x + y);
}

// ---------------------------------------------------------------- oscillators

// Oscillator modes 1 and 2 (renderShape, for steps of at least 2^9). The
// history bits of the scalar code become three masks per sample: the
// previous phase below the threshold (4), the step wrapped (2), the current
// phase below the threshold (1); every case's value is formed and the
// sample's case selected, so no lane branches.
template <int Mode, bool Ring>
void shapeLanes(Oscillator* const* o, float* b, int n) {
    const Floats v = gatherFloats([&](int j) { return o[j]->volume; });
    const Ints inc = gatherInts([&](int j) { return o[j]->increment; });
    const Ints threshold = gatherInts([&](int j) { return o[j]->colorThreshold; });
    Ints phase = gatherInts([&](int j) { return o[j]->phase; });
    const Floats one = broadcast(1.0f), two = broadcast(2.0f), zero = broadcast(0.0f);
    const Floats i = phaseFractions(inc);
    const Floats c = phaseFractions(threshold);
    const Floats rI = one / i;
    const Floats oneMinusI = one - i;
    const Floats ap = select(c > zero, v / c, zero);
    const Floats bp = -v / (one - c);
    const Floats acrossWrapPastC = two * c * v * rI - v;
    const Floats acrossCAndWrap = v + (two * c - two) * v * rI;

    Ints previous = phase - inc;
    for (int k = 0; k < n; ++k, b += kLanes) {
        const Ints below = lessUnsigned(phase, threshold);
        const Ints previousBelow = lessUnsigned(previous, threshold);
        const Ints wrapped = lessUnsigned(phase, previous);
        const Floats p = phaseFractions(phase);
        const Floats d = p - c;
        Floats plain, across, rising, falling;  // cases 0 1 5 6, 2 7, 3, 4
        if constexpr (Mode == 1) {
            const Floats slope = select(asFloats(below), ap, bp);
            plain = v + slope * (two * d - i);
            const Floats x = (two * d + one - i) * oneMinusI;
            across = v - (slope * x + v) * rI;
            const Floats e = one + d - i;
            rising = v + (ap * (d * d) - bp * (e * e) - v) * rI;
            const Floats di = d - i;
            falling = v + (bp * (d * d) - ap * (di * di)) * rI;
        } else {
            plain = select(asFloats(below), v, -v);
            across = select(asFloats(below), acrossCAndWrap, acrossWrapPastC);
            rising = two * p * v * rI - v;
            falling = v + two * (c - p) * v * rI;
        }
        const Ints isAcross = wrapped & (previousBelow == below);
        const Ints isRising = wrapped & below & ~previousBelow;
        const Ints isFalling = previousBelow & ~wrapped & ~below;
        Floats y = select(asFloats(isAcross), across, plain);
        y = select(asFloats(isRising), rising, y);
        y = select(asFloats(isFalling), falling, y);
        combine<Ring>(b, y);
        previous = phase;
        phase = phase + inc;
    }
    scatter(phase, [&](int j, uint32_t x) { o[j]->phase = x; });
}

// The sine polynomial of base/Sine.h.
inline Floats sinePolynomialLanes(Floats y) {
    const Floats y2 = y * y;
    Floats t = subtractFromDouble(0.0083143, mulDouble(y2, 0.00018542));
    t = addDouble(y2 * t, -0.16666);
    return y * (broadcast(1.0f) + y2 * t);
}

// Oscillator mode 3 (renderSine).
template <bool Ring>
void sineLanes(Oscillator* const* o, float* b, int n) {
    const Floats v = gatherFloats([&](int j) { return o[j]->volume; });
    const Ints inc = gatherInts([&](int j) { return o[j]->increment; });
    Ints phase = gatherInts([&](int j) { return o[j]->phase; });
    const Ints zero = broadcast(0u);
    for (int k = 0; k < n; ++k, b += kLanes) {
        Ints u = phase + (1u << 30);
        u = u ^ lessSigned(u, zero);  // from 2^31 up: ~u
        const Floats onePlusT = asFloats(shiftRight(u, 8) | broadcast(0x3F800000u));
        const Floats y0 = broadcast(kPi) * onePlusT - broadcast(kThreeHalfPi);
        combine<Ring>(b, sinePolynomialLanes(y0) * v);
        phase = phase + inc;
    }
    scatter(phase, [&](int j, uint32_t x) { o[j]->phase = x; });
}

// Oscillator slot s of every lane: the vector code when all lanes share a
// mode that has one, the scalar oscillator lane by lane otherwise.
void oscillatorLanes(Voice* const* voices, int count, int slot, float* buffer, int n, VoiceLaneScratch& scratch) {
    Oscillator* o[kLanes];
    for (int j = 0; j < kLanes; ++j) o[j] = &voices[j]->osc[slot];
    const int mode = o[0]->mode & 7;
    const bool ring = (o[0]->flags & 1) != 0;
    bool alike = true;
    bool shortStep = false;
    for (int j = 0; j < count; ++j) {
        alike = alike && (o[j]->mode & 7) == mode && ((o[j]->flags & 1) != 0) == ring;
        shortStep = shortStep || o[j]->increment < (1u << 9);
    }
    if (alike) {
        switch (mode) {
            case 0:
            case 6:
            case 7: return;  // silent, phase untouched
            case 1:
                if (shortStep) break;
                ring ? shapeLanes<1, true>(o, buffer, n) : shapeLanes<1, false>(o, buffer, n);
                return;
            case 2:
                if (shortStep) break;
                ring ? shapeLanes<2, true>(o, buffer, n) : shapeLanes<2, false>(o, buffer, n);
                return;
            case 3: ring ? sineLanes<true>(o, buffer, n) : sineLanes<false>(o, buffer, n); return;
            default: break;
        }
    }
    for (int j = 0; j < count; ++j) {
        copyColumnOut(buffer, j, scratch.column, n);
        o[j]->render(scratch.column, n);
        copyColumnIn(scratch.column, buffer, j, n);
    }
}

// ---------------------------------------------------------------- filters

struct FilterState {
    Floats f, q, low, band;
};

inline FilterState loadFilters(Filter* const* flt) {
    return {gatherFloats([&](int j) { return flt[j]->frequency; }),
            gatherFloats([&](int j) { return flt[j]->damping; }),
            gatherFloats([&](int j) { return flt[j]->low; }),
            gatherFloats([&](int j) { return flt[j]->band; })};
}
inline void saveFilters(const FilterState& s, Filter* const* flt) {
    scatter(s.low, [&](int j, float x) { flt[j]->low = x; });
    scatter(s.band, [&](int j, float x) { flt[j]->band = x; });
}

template <class F>
inline void withResponse(int mode, F&& f) {
    switch (mode) {
        case 1: f(std::integral_constant<int, 1>{}); break;
        case 2: f(std::integral_constant<int, 2>{}); break;
        case 3: f(std::integral_constant<int, 3>{}); break;
        case 4: f(std::integral_constant<int, 4>{}); break;
        default: f(std::integral_constant<int, 5>{}); break;
    }
}

inline bool isResponse(int mode) { return mode >= 1 && mode <= 5; }

// Filter::process with stride 1 (a bypass copies and leaves the states).
void filterLanes(Filter* const* flt, const float* src, float* dst, int n) {
    const int mode = flt[0]->mode & 7;
    if (!isResponse(mode)) {
        if (src != dst) std::memcpy(dst, src, static_cast<size_t>(n) * kLanes * sizeof(float));
        return;
    }
    withResponse(mode, [&](auto response) {
        FilterState s = loadFilters(flt);
        for (int k = 0; k < n; ++k) {
            store(dst + k * kLanes,
                  filterStep<decltype(response)::value>(loadFloats(src + k * kLanes), s.f, s.q, s.low, s.band));
        }
        saveFilters(s, flt);
    });
}

// processSerial: both filters in one pass, each with its own operations.
void serialLanes(Filter* const* first, Filter* const* second, float* buffer, int n) {
    const int a = first[0]->mode & 7, b = second[0]->mode & 7;
    if (!isResponse(a) || !isResponse(b)) {
        filterLanes(first, buffer, buffer, n);
        filterLanes(second, buffer, buffer, n);
        return;
    }
    withResponse(a, [&](auto ra) {
        withResponse(b, [&](auto rb) {
            FilterState s = loadFilters(first);
            FilterState t = loadFilters(second);
            for (int k = 0; k < n; ++k) {
                float* x = buffer + k * kLanes;
                const Floats y = filterStep<decltype(ra)::value>(loadFloats(x), s.f, s.q, s.low, s.band);
                store(x, filterStep<decltype(rb)::value>(y, t.f, t.q, t.low, t.band));
            }
            saveFilters(s, first);
            saveFilters(t, second);
        });
    });
}

// Voice::filterMono of every lane.
void voiceFilterLanes(Voice* const* voices, int count, float* buffer, float* parallel, int n,
                      VoiceLaneScratch& scratch) {
    Filter* f1[kLanes];
    Filter* f2[kLanes];
    for (int j = 0; j < kLanes; ++j) {
        f1[j] = &voices[j]->filter[0];
        f2[j] = &voices[j]->filter[1];
    }
    const auto routingOf = [](const Voice& v) { return v.filterRouting == 2 ? 2 : (v.filterRouting == 0 ? 0 : 1); };
    const int routing = routingOf(*voices[0]);
    bool alike = true;
    for (int j = 0; j < count; ++j) {
        alike = alike && routingOf(*voices[j]) == routing && (f1[j]->mode & 7) == (f1[0]->mode & 7) &&
                (f2[j]->mode & 7) == (f2[0]->mode & 7) && f1[j]->stride == 1 && f2[j]->stride == 1;
    }
    if (!alike) {
        for (int j = 0; j < count; ++j) {
            copyColumnOut(buffer, j, scratch.column, n);
            voices[j]->filterMono(scratch.column, scratch.columnParallel, n);
            copyColumnIn(scratch.column, buffer, j, n);
        }
        return;
    }
    if (routing == 2) {
        filterLanes(f2, buffer, parallel, n);
        filterLanes(f1, buffer, buffer, n);
        const Floats w1 = gatherFloats([&](int j) { return voices[j]->filterWeight1; });
        const Floats w2 = gatherFloats([&](int j) { return voices[j]->filterWeight2; });
        for (int k = 0; k < n; ++k) {
            float* x = buffer + k * kLanes;
            store(x, loadFloats(x) * w1 + loadFloats(parallel + k * kLanes) * w2);
        }
    } else if (routing == 0) {
        filterLanes(f1, buffer, buffer, n);
    } else {
        serialLanes(f1, f2, buffer, n);
    }
}

// ---------------------------------------------------------------- distortion

// Distortion::processMono of every lane, in place.
void distortionLanes(Voice* const* voices, int count, float* buffer, int n, VoiceLaneScratch& scratch) {
    Distortion* d[kLanes];
    for (int j = 0; j < kLanes; ++j) d[j] = &voices[j]->distortion;
    const int mode = d[0]->mode;
    bool alike = true;
    for (int j = 0; j < count; ++j) alike = alike && d[j]->mode == mode && d[j]->filterLeft.stride == 1;
    if (alike) {
        if (mode < 1 || mode > 9) return;  // off, and every undefined mode: in place, nothing to do
        if (mode == 1 || mode == 2) {
            const Floats drive = gatherFloats([&](int j) { return d[j]->drive; });
            const Floats bias = gatherFloats([&](int j) { return d[j]->bias; });
            const Floats gain = gatherFloats([&](int j) { return d[j]->outputGain; });
            for (int k = 0; k < n; ++k) {
                float* x = buffer + k * kLanes;
                Floats y = loadFloats(x) * drive + bias;
                y = mode == 1 ? saturateLanes(y) : clipLanes(y);
                store(x, y * gain);
            }
            return;
        }
        if (mode >= 5) {
            Filter* f[kLanes];
            for (int j = 0; j < kLanes; ++j) f[j] = &d[j]->filterLeft;
            filterLanes(f, buffer, buffer, n);
            return;
        }
    }
    for (int j = 0; j < count; ++j) {
        copyColumnOut(buffer, j, scratch.column, n);
        d[j]->processMono(scratch.column, scratch.column, n);
        copyColumnIn(scratch.column, buffer, j, n);
    }
}

}  // namespace

// ---------------------------------------------------------------- the voice

void renderVoiceLanes(Voice* const* voices, int count, int n, float* const* outputs, VoiceLaneScratch& scratch) {
    // Lanes beyond count run on a copy of the first voice; their results are dropped.
    Voice spare = *voices[0];
    Voice* lane[kLanes];
    for (int j = 0; j < kLanes; ++j) lane[j] = j < count ? voices[j] : &spare;

    float* buffer = scratch.voice;
    std::memset(buffer, 0, static_cast<size_t>(n) * kLanes * sizeof(float));
    for (int slot = 0; slot < 3; ++slot) oscillatorLanes(lane, count, slot, buffer, n, scratch);
    voiceFilterLanes(lane, count, buffer, scratch.parallel, n, scratch);
    distortionLanes(lane, count, buffer, n, scratch);

    // Voice::applyAmplitude, each lane's result into its own output.
    const Floats step = gatherFloats([&](int j) { return lane[j]->amplitudeStep; });
    Floats amp = gatherFloats([&](int j) { return lane[j]->amplitude; });
    for (int k = 0; k < n; ++k) {
        float* x = buffer + k * kLanes;
        store(x, loadFloats(x) * amp);
        amp += step;
    }
    scatter(amp, [&](int j, float a) { lane[j]->amplitude = a; });
    for (int j = 0; j < count; ++j) copyColumnOut(buffer, j, outputs[j], n);
}

}  // namespace orvel::ORVEL_LANES
