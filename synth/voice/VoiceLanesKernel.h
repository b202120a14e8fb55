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
    return asFloats(gatherInts([&](int j) { return (lanes >> j) & 1u ? 0xFFFFFFFFu : 0u; }));
}
constexpr uint32_t kAllLanes = (1u << kLanes) - 1;

// ---------------------------------------------------------------- oscillators

// Every oscillator runs on its own along time, kLanes consecutive samples of
// it in one vector, into its voice's own row of samples: each fills every
// lane whatever the modes of the others, and its samples have the bits of
// the scalar unit's. The voices' rows are turned into lanes for the filters
// afterwards. Only the noise, whose filter makes each sample wait on the one
// before, runs in lanes across voices.

// The offsets of kLanes consecutive phases from the first: 0, inc, 2 inc...
inline Ints phaseSteps(uint32_t inc) {
    alignas(32) uint32_t t[kLanes];
    for (int j = 0; j < kLanes; ++j) t[j] = inc * static_cast<uint32_t>(j);
    return loadInts(t);
}

// kLanes samples of an oscillator into b: added, or multiplied for ring
// modulation; the last block of a frame may take only count of them.
template <bool Ring>
inline void combineAlong(float* b, Floats y) {
    const Floats x = loadUnaligned(b);
    storeUnaligned(b, Ring ? x * y : x + y);
}
template <bool Ring>
inline void combineFirst(float* b, Floats y, int count) {
    alignas(32) float t[kLanes];
    store(t, y);
    for (int j = 0; j < count; ++j) b[j] = Ring ? b[j] * t[j] : b[j] + t[j];
}

// Oscillator modes 1 and 2 (renderShape, for steps of at least 2^9) on a
// vector of phases. The history bits of the scalar code become three masks
// per sample: the previous phase below the threshold (4), the step wrapped
// (2), the current phase below the threshold (1); every case's value is
// formed and the sample's case selected, so no lane branches.
template <int Mode>
struct ShapeWave {
    Floats v, i, c, rI, oneMinusI, ap, bp, acrossWrapPastC, acrossCAndWrap;
    Ints threshold;

    explicit ShapeWave(const Oscillator& o) {
        const Floats one = broadcast(1.0f), two = broadcast(2.0f), zero = broadcast(0.0f);
        v = broadcast(o.volume);
        threshold = broadcast(o.colorThreshold);
        i = phaseFractions(broadcast(o.increment));
        c = phaseFractions(threshold);
        rI = one / i;
        oneMinusI = one - i;
        ap = select(c > zero, v / c, zero);
        bp = -v / (one - c);
        acrossWrapPastC = two * c * v * rI - v;
        acrossCAndWrap = v + (two * c - two) * v * rI;
    }
    // The value between the edges (cases 0 1 5 6), where most samples fall.
    Floats plain(Ints phase) const {
        const Ints below = lessUnsigned(phase, threshold);
        if constexpr (Mode == 1) {
            const Floats d = phaseFractions(phase) - c;
            return v + select(asFloats(below), ap, bp) * (broadcast(2.0f) * d - i);
        } else {
            return select(asFloats(below), v, -v);
        }
    }
    // Lanes where a sample may meet an edge: the phase wrapped or fell past the threshold.
    Ints edges(Ints phase, Ints previous) const {
        return lessUnsigned(phase, previous) | (lessUnsigned(previous, threshold) & ~lessUnsigned(phase, threshold));
    }
    // One sample's value from its phase and the one before.
    Floats value(Ints phase, Ints previous) const {
        const Floats one = broadcast(1.0f), two = broadcast(2.0f);
        const Ints below = lessUnsigned(phase, threshold);
        const Ints previousBelow = lessUnsigned(previous, threshold);
        const Ints wrapped = lessUnsigned(phase, previous);
        const Floats p = phaseFractions(phase);
        const Floats d = p - c;
        Floats plainY, across, rising, falling;  // cases 0 1 5 6, 2 7, 3, 4
        if constexpr (Mode == 1) {
            const Floats slope = select(asFloats(below), ap, bp);
            plainY = v + slope * (two * d - i);
            const Floats x = (two * d + one - i) * oneMinusI;
            across = v - (slope * x + v) * rI;
            const Floats e = one + d - i;
            rising = v + (ap * (d * d) - bp * (e * e) - v) * rI;
            const Floats di = d - i;
            falling = v + (bp * (d * d) - ap * (di * di)) * rI;
        } else {
            plainY = select(asFloats(below), v, -v);
            across = select(asFloats(below), acrossCAndWrap, acrossWrapPastC);
            rising = two * p * v * rI - v;
            falling = v + two * (c - p) * v * rI;
        }
        const Ints isAcross = wrapped & (previousBelow == below);
        const Ints isRising = wrapped & below & ~previousBelow;
        const Ints isFalling = previousBelow & ~wrapped & ~below;
        Floats y = select(asFloats(isAcross), across, plainY);
        y = select(asFloats(isRising), rising, y);
        return select(asFloats(isFalling), falling, y);
    }
};

template <int Mode, bool Ring>
void shapeAlongTime(Oscillator& o, float* b, int n) {
    const ShapeWave<Mode> wave(o);
    const uint32_t inc = o.increment;
    const Ints steps = phaseSteps(inc), back = broadcast(inc);
    uint32_t at = o.phase;
    // Most blocks meet no edge in any lane, and then only the plain value counts.
    const auto block = [&]() {
        const Ints phase = broadcast(at) + steps;
        const Ints previous = phase - back;
        at += inc * kLanes;
        return anyLane(wave.edges(phase, previous)) ? wave.value(phase, previous) : wave.plain(phase);
    };
    int k = 0;
    for (; k + kLanes <= n; k += kLanes) combineAlong<Ring>(b + k, block());
    if (k < n) combineFirst<Ring>(b + k, block(), n - k);
    o.phase += inc * static_cast<uint32_t>(n);
}

// The sine polynomial of base/Sine.h on B vectors, in stages over all of
// them (as saturateBlock, its steps with double constants make a long chain).
template <int B>
inline void sinePolynomialBlock(Floats* y) {
    Floats y2[B], t[B];
    for (int j = 0; j < B; ++j) {
        y2[j] = y[j] * y[j];
        t[j] = mulDouble(y2[j], 0.00018542);
    }
    for (int j = 0; j < B; ++j) t[j] = subtractFromDouble(0.0083143, t[j]);
    for (int j = 0; j < B; ++j) t[j] = addDouble(y2[j] * t[j], -0.16666);
    for (int j = 0; j < B; ++j) y[j] = y[j] * (broadcast(1.0f) + y2[j] * t[j]);
}

// Oscillator mode 3 (renderSine), blocks of vectors at a time.
template <bool Ring>
void sineAlongTime(Oscillator& o, float* b, int n) {
    constexpr int kBlock = 4;
    const Floats v = broadcast(o.volume);
    const uint32_t inc = o.increment;
    const Ints steps = phaseSteps(inc), zero = broadcast(0u);
    uint32_t at = o.phase;
    const auto start = [&]() {
        Ints u = broadcast(at) + steps + (1u << 30);
        u = u ^ lessSigned(u, zero);  // from 2^31 up: ~u
        const Floats onePlusT = asFloats(shiftRight(u, 8) | broadcast(0x3F800000u));
        at += inc * kLanes;
        return broadcast(kPi) * onePlusT - broadcast(kThreeHalfPi);
    };
    int k = 0;
    for (; k + kBlock * kLanes <= n; k += kBlock * kLanes) {
        Floats y[kBlock];
        for (int t = 0; t < kBlock; ++t) y[t] = start();
        sinePolynomialBlock<kBlock>(y);
        for (int t = 0; t < kBlock; ++t) combineAlong<Ring>(b + k + t * kLanes, y[t] * v);
    }
    for (; k < n; k += kLanes) {
        Floats y = start();
        sinePolynomialBlock<1>(&y);
        if (k + kLanes <= n) combineAlong<Ring>(b + k, y * v);
        else combineFirst<Ring>(b + k, y * v, n - k);
    }
    o.phase += inc * static_cast<uint32_t>(n);
}

// Oscillator mode 4 (renderNoise) of count oscillators side by side (up to
// kLanes, any voices): lane j's samples, ready to be combined, into out at
// j, j + kLanes... The lanes past count run on a copy of the first and are
// dropped.
void noiseLanes(Oscillator* const* oscillators, int count, float* out, int n) {
    Oscillator* o[kLanes];
    for (int j = 0; j < kLanes; ++j) o[j] = oscillators[j < count ? j : 0];
    const Floats v = gatherFloats([&](int j) { return o[j]->volume; });
    const Floats f = gatherFloats([&](int j) { return o[j]->noiseFrequency; });
    const Floats q = gatherFloats([&](int j) { return o[j]->noiseDamping; });
    Floats low = gatherFloats([&](int j) { return o[j]->noiseLow; });
    Floats band = gatherFloats([&](int j) { return o[j]->noiseBand; });
    Ints seed = gatherInts([&](int j) { return o[j]->noiseSeed; });
    const Ints multiplier = broadcast(196314165u), increment = broadcast(907633515u);  // nextRandom
    for (int k = 0; k < n; ++k, out += kLanes) {
        seed = seed * multiplier + increment;
        const Floats w = asFloats(shiftRight(seed, 9) | broadcast(0x40000000u)) - broadcast(3.0f);
        low += f * band;
        const Floats h = w - q * band - low;
        band += f * h;
        store(out, ((h + low) * q + band) * v);
    }
    scatter(low, [&](int j, float x) {
        if (j < count) o[j]->noiseLow = x;
    });
    scatter(band, [&](int j, float x) {
        if (j < count) o[j]->noiseBand = x;
    });
    scatter(seed, [&](int j, uint32_t x) {
        if (j < count) o[j]->noiseSeed = x;
    });
}

// A row of samples into b, added or multiplied.
inline void combineRow(float* b, const float* y, int n, bool ring) {
    int k = 0;
    if (ring) {
        for (; k + kLanes <= n; k += kLanes) storeUnaligned(b + k, loadUnaligned(b + k) * loadUnaligned(y + k));
        for (; k < n; ++k) b[k] *= y[k];
    } else {
        for (; k + kLanes <= n; k += kLanes) storeUnaligned(b + k, loadUnaligned(b + k) + loadUnaligned(y + k));
        for (; k < n; ++k) b[k] += y[k];
    }
}

// The noise oscillators of one slot, collected across voices, in passes of
// up to kLanes; each one's samples then go into its voice's row.
struct NoiseBatch {
    Oscillator* oscillators[kLanes];
    float* rows[kLanes];
    int count = 0;

    // lanes and columns are work space of kMaxFrame * kLanes floats each.
    void run(int n, float* lanes, float* columns) {
        if (count == 0) return;
        noiseLanes(oscillators, count, lanes, n);
        float* out[kLanes];
        for (int j = 0; j < count; ++j) out[j] = columns + j * kMaxFrame;
        copyColumnsOut(lanes, out, count, n);
        for (int j = 0; j < count; ++j) combineRow(rows[j], out[j], n, (oscillators[j]->flags & 1) != 0);
        count = 0;
    }
};

// Voice::render's three oscillators of every voice into rows[j], voice j's
// row of n samples, slot by slot so that each voice combines them in order.
// Steps of the shape modes below 2^9 and the phase modulation (which reads
// the row) take the scalar oscillator; silent modes leave the row and the
// phase as they are. The scratch's lane buffers serve as work space.
void oscillatorsAlongTime(Voice* const* voices, int count, float* const* rows, int n, VoiceLaneScratch& scratch) {
    for (int j = 0; j < count; ++j) std::memset(rows[j], 0, static_cast<size_t>(n) * sizeof(float));
    for (int slot = 0; slot < 3; ++slot) {
        NoiseBatch noise;
        for (int j = 0; j < count; ++j) {
            Oscillator& o = voices[j]->osc[slot];
            float* b = rows[j];
            const bool ring = (o.flags & 1) != 0;
            const bool longStep = o.increment >= (1u << 9);
            switch (o.mode & 7) {
                case 1:
                    if (!longStep) o.render(b, n);
                    else ring ? shapeAlongTime<1, true>(o, b, n) : shapeAlongTime<1, false>(o, b, n);
                    break;
                case 2:
                    if (!longStep) o.render(b, n);
                    else ring ? shapeAlongTime<2, true>(o, b, n) : shapeAlongTime<2, false>(o, b, n);
                    break;
                case 3: ring ? sineAlongTime<true>(o, b, n) : sineAlongTime<false>(o, b, n); break;
                case 4:
                    noise.oscillators[noise.count] = &o;
                    noise.rows[noise.count++] = b;
                    if (noise.count == kLanes) noise.run(n, scratch.parallel, scratch.voice);
                    break;
                case 5: o.render(b, n); break;
                default: break;  // 0, 6, 7: silent, phase untouched
            }
        }
        noise.run(n, scratch.parallel, scratch.voice);
    }
}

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
inline void saveFilters(const FilterState& s, Filter* const* flt, uint32_t lanes) {
    scatter(s.low, [&](int j, float x) {
        if ((lanes >> j) & 1u) flt[j]->low = x;
    });
    scatter(s.band, [&](int j, float x) {
        if ((lanes >> j) & 1u) flt[j]->band = x;
    });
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

// A result into its place: where Masked, only the lanes of take change.
template <bool Masked>
inline void storeLanes(float* at, Floats y, Floats take) {
    store(at, Masked ? select(take, y, loadFloats(at)) : y);
}

// Filter::process with stride 1 (a bypass copies and leaves the states),
// for G groups of lanes in one pass. A filter step waits on the previous
// sample's state, so one group alone keeps the processor waiting; the steps
// of independent groups fill that wait. flt[g] are group g's filters; where
// Masked (G is 1) only the lanes of the set run, the others keep their
// samples and states.
template <int G, bool Masked>
void filterGroups(Filter* const* const* flt, const float* const* src, float* const* dst, int n,
                  const uint32_t* lanes) {
    const int mode = flt[0][__builtin_ctz(lanes[0])]->mode & 7;
    Floats take[G];
    for (int g = 0; g < G; ++g) take[g] = laneMask(lanes[g]);
    if (!isResponse(mode)) {
        for (int g = 0; g < G; ++g) {
            if (src[g] == dst[g]) continue;
            for (int k = 0; k < n; ++k) {
                storeLanes<Masked>(dst[g] + k * kLanes, loadFloats(src[g] + k * kLanes), take[g]);
            }
        }
        return;
    }
    withResponse(mode, [&](auto response) {
        FilterState s[G];
        for (int g = 0; g < G; ++g) s[g] = loadFilters(flt[g]);
        for (int k = 0; k < n; ++k) {
            for (int g = 0; g < G; ++g) {
                storeLanes<Masked>(dst[g] + k * kLanes,
                                   filterStep<decltype(response)::value>(loadFloats(src[g] + k * kLanes), s[g].f,
                                                                         s[g].q, s[g].low, s[g].band),
                                   take[g]);
            }
        }
        for (int g = 0; g < G; ++g) saveFilters(s[g], flt[g], lanes[g]);
    });
}

// processSerial for G groups: both filters in one pass, each with its own operations.
template <int G, bool Masked>
void serialGroups(Filter* const* const* first, Filter* const* const* second, float* const* buffers, int n,
                  const uint32_t* lanes) {
    const int lead = __builtin_ctz(lanes[0]);
    const int a = first[0][lead]->mode & 7, b = second[0][lead]->mode & 7;
    if (!isResponse(a) || !isResponse(b)) {
        filterGroups<G, Masked>(first, buffers, buffers, n, lanes);
        filterGroups<G, Masked>(second, buffers, buffers, n, lanes);
        return;
    }
    Floats take[G];
    for (int g = 0; g < G; ++g) take[g] = laneMask(lanes[g]);
    withResponse(a, [&](auto ra) {
        withResponse(b, [&](auto rb) {
            FilterState s[G], t[G];
            for (int g = 0; g < G; ++g) {
                s[g] = loadFilters(first[g]);
                t[g] = loadFilters(second[g]);
            }
            for (int k = 0; k < n; ++k) {
                for (int g = 0; g < G; ++g) {
                    float* x = buffers[g] + k * kLanes;
                    const Floats y =
                        filterStep<decltype(ra)::value>(loadFloats(x), s[g].f, s[g].q, s[g].low, s[g].band);
                    storeLanes<Masked>(x, filterStep<decltype(rb)::value>(y, t[g].f, t[g].q, t[g].low, t[g].band),
                                       take[g]);
                }
            }
            for (int g = 0; g < G; ++g) {
                saveFilters(s[g], first[g], lanes[g]);
                saveFilters(t[g], second[g], lanes[g]);
            }
        });
    });
}

inline int routingOf(const Voice& v) { return v.filterRouting == 2 ? 2 : (v.filterRouting == 0 ? 0 : 1); }

// A voice's filter set-up in one number (-1 where a filter runs on a stride,
// which only the scalar code does).
inline int filterSetupOf(const Voice& v) {
    if (v.filter[0].stride != 1 || v.filter[1].stride != 1) return -1;
    return routingOf(v) * 64 + (v.filter[0].mode & 7) * 8 + (v.filter[1].mode & 7);
}

// Voice::filterMono of the lanes of G groups that share one set-up: group g
// is groups[g] on buffers[g], its lanes those of lanes[g] (where Masked; the
// other lanes keep their samples and states).
template <int G, bool Masked>
void voiceFilterGroups(Voice* const* const* groups, float* const* buffers, float* const* parallels, int n,
                       const uint32_t* lanes) {
    Filter* f1[G][kLanes];
    Filter* f2[G][kLanes];
    Filter* const* first[G];
    Filter* const* second[G];
    for (int g = 0; g < G; ++g) {
        for (int j = 0; j < kLanes; ++j) {
            f1[g][j] = &groups[g][j]->filter[0];
            f2[g][j] = &groups[g][j]->filter[1];
        }
        first[g] = f1[g];
        second[g] = f2[g];
    }
    const int routing = routingOf(*groups[0][__builtin_ctz(lanes[0])]);
    if (routing == 2) {
        filterGroups<G, false>(second, buffers, parallels, n, lanes);  // into scratch: every lane may change
        filterGroups<G, Masked>(first, buffers, buffers, n, lanes);
        for (int g = 0; g < G; ++g) {
            const Floats take = laneMask(lanes[g]);
            const Floats w1 = gatherFloats([&](int j) { return groups[g][j]->filterWeight1; });
            const Floats w2 = gatherFloats([&](int j) { return groups[g][j]->filterWeight2; });
            for (int k = 0; k < n; ++k) {
                float* x = buffers[g] + k * kLanes;
                storeLanes<Masked>(x, loadFloats(x) * w1 + loadFloats(parallels[g] + k * kLanes) * w2, take);
            }
        }
    } else if (routing == 0) {
        filterGroups<G, Masked>(first, buffers, buffers, n, lanes);
    } else {
        serialGroups<G, Masked>(first, second, buffers, n, lanes);
    }
}

// Sets of lanes that run their filters in one pass at most: four keep the
// wait between a filter's steps filled.
constexpr int kFilterBatch = 4;

// The filters of every group. Each group's lanes go in sets that share a
// set-up (a whole group often is one set); sets with the same set-up, from
// different groups, run in batches of up to kFilterBatch, each set keeping
// its own lanes' results. Lanes whose filters run on a stride take the
// scalar code.
void voiceFilterLanes(Voice* const* const* groups, const int* counts, int groupCount, float* const* buffers,
                      float* const* parallels, int n, VoiceLaneScratch& scratch) {
    struct Job {
        int group;
        int setup;
        uint32_t lanes;
    };
    Job jobs[kMaxLaneVoices];
    int jobCount = 0;
    for (int g = 0; g < groupCount; ++g) {
        Voice* const* group = groups[g];
        uint32_t remaining = (1u << counts[g]) - 1;
        while (remaining != 0) {
            const int first = __builtin_ctz(remaining);
            const int setup = filterSetupOf(*group[first]);
            uint32_t lanes = 0;
            for (int j = first; j < counts[g]; ++j) {
                if (((remaining >> j) & 1u) && filterSetupOf(*group[j]) == setup) lanes |= 1u << j;
            }
            remaining &= ~lanes;
            if (setup >= 0) {
                // A whole group also runs its lanes past count (copies whose results are dropped).
                jobs[jobCount++] = {g, setup, lanes == (1u << counts[g]) - 1 ? kAllLanes : lanes};
                continue;
            }
            for (int j = first; j < counts[g]; ++j) {
                if (!((lanes >> j) & 1u)) continue;
                copyColumnOut(buffers[g], j, scratch.column, n);
                group[j]->filterMono(scratch.column, scratch.columnParallel, n);
                copyColumnIn(scratch.column, buffers[g], j, n);
            }
        }
    }
    // Batches of jobs with one set-up, in the order the jobs were found.
    bool done[kMaxLaneVoices] = {};
    for (int i = 0; i < jobCount; ++i) {
        if (done[i]) continue;
        Voice* const* batchGroups[kFilterBatch];
        float* batchBuffers[kFilterBatch];
        float* batchParallels[kFilterBatch];
        uint32_t batchLanes[kFilterBatch];
        int size = 0;
        bool whole = true;
        for (int k = i; k < jobCount && size < kFilterBatch; ++k) {
            if (done[k] || jobs[k].setup != jobs[i].setup) continue;
            done[k] = true;
            batchGroups[size] = groups[jobs[k].group];
            batchBuffers[size] = buffers[jobs[k].group];
            batchParallels[size] = parallels[jobs[k].group];
            batchLanes[size++] = jobs[k].lanes;
            whole = whole && jobs[k].lanes == kAllLanes;
        }
        const auto run = [&](auto masked) {
            constexpr bool kMasked = decltype(masked)::value;
            for (int at = 0; at < size;) {
                const int left = size - at;
                if (left == 4) {
                    voiceFilterGroups<4, kMasked>(batchGroups + at, batchBuffers + at, batchParallels + at, n,
                                                  batchLanes + at);
                    at += 4;
                } else if (left >= 2) {
                    voiceFilterGroups<2, kMasked>(batchGroups + at, batchBuffers + at, batchParallels + at, n,
                                                  batchLanes + at);
                    at += 2;
                } else {
                    voiceFilterGroups<1, kMasked>(batchGroups + at, batchBuffers + at, batchParallels + at, n,
                                                  batchLanes + at);
                    at += 1;
                }
            }
        };
        whole ? run(std::false_type{}) : run(std::true_type{});
    }
}

// ---------------------------------------------------------------- distortion

// A set of one group's lanes whose distortion runs one filter response.
struct DistortionFilterJob {
    int group;
    int mode;
    uint32_t lanes;
};

// Distortion::processMono of every lane, in place: the lanes in sets that
// share a mode; a set whose mode has vector code runs it and keeps its own
// lanes' results, the crusher, the rate reducer and filters on a stride run
// the scalar code lane by lane, and off (or an undefined mode) leaves the
// samples as they are. The filter modes' sets are added to filterJobs for
// distortionFilters.

void distortionLanes(Voice* const* voices, int count, float* buffer, int n, VoiceLaneScratch& scratch, int group,
                     DistortionFilterJob* filterJobs, int& filterJobCount) {
    Distortion* d[kLanes];
    for (int j = 0; j < kLanes; ++j) d[j] = &voices[j]->distortion;
    const auto kind = [&](int j) {
        const int mode = d[j]->mode;
        if (mode < 1 || mode > 9) return 0;
        if (mode == 3 || mode == 4 || (mode >= 5 && d[j]->filterLeft.stride != 1)) return -1;
        return mode;
    };
    uint32_t remaining = count == kLanes ? kAllLanes : (1u << count) - 1;
    while (remaining != 0) {
        const int first = __builtin_ctz(remaining);
        const int mode = kind(first);
        uint32_t lanes = 0;
        for (int j = first; j < count; ++j) {
            if (((remaining >> j) & 1u) && kind(j) == mode) lanes |= 1u << j;
        }
        remaining &= ~lanes;
        if (mode == 0) continue;
        if (mode < 0) {
            for (int j = first; j < count; ++j) {
                if (!((lanes >> j) & 1u)) continue;
                copyColumnOut(buffer, j, scratch.column, n);
                d[j]->processMono(scratch.column, scratch.column, n);
                copyColumnIn(scratch.column, buffer, j, n);
            }
            continue;
        }
        const bool whole = lanes == kAllLanes;
        if (mode >= 5) {
            // Filters wait on their previous sample: they run later, batched across groups.
            filterJobs[filterJobCount++] = {group, mode, lanes};
            continue;
        }
        const Floats drive = gatherFloats([&](int j) { return d[j]->drive; });
        const Floats bias = gatherFloats([&](int j) { return d[j]->bias; });
        const Floats gain = gatherFloats([&](int j) { return d[j]->outputGain; });
        const Floats take = laneMask(lanes);
        const auto shape = [&](auto masked) {
            constexpr bool kMasked = decltype(masked)::value;
            int k = 0;
            if (mode == 1) {
                for (; k + kSaturationBlock <= n; k += kSaturationBlock) {
                    float* x = buffer + k * kLanes;
                    Floats y[kSaturationBlock];
                    for (int t = 0; t < kSaturationBlock; ++t) y[t] = loadFloats(x + t * kLanes) * drive + bias;
                    saturateBlock<kSaturationBlock>(y);
                    for (int t = 0; t < kSaturationBlock; ++t) storeLanes<kMasked>(x + t * kLanes, y[t] * gain, take);
                }
            }
            for (; k < n; ++k) {
                float* x = buffer + k * kLanes;
                Floats y = loadFloats(x) * drive + bias;
                y = mode == 1 ? saturateLanes(y) : clipLanes(y);
                storeLanes<kMasked>(x, y * gain, take);
            }
        };
        whole ? shape(std::false_type{}) : shape(std::true_type{});
    }
}

// The distortion's filter sets of every group, in batches of up to
// kFilterBatch sets with one response (the lanes of each set only).
void distortionFilters(Voice* const* const* groups, float* const* buffers, const DistortionFilterJob* jobs,
                       int jobCount, int n) {
    bool done[kMaxLaneVoices] = {};
    for (int i = 0; i < jobCount; ++i) {
        if (done[i]) continue;
        Filter* filters[kFilterBatch][kLanes];
        Filter* const* flt[kFilterBatch];
        const float* src[kFilterBatch];
        float* dst[kFilterBatch];
        uint32_t lanes[kFilterBatch];
        int size = 0;
        bool whole = true;
        for (int k = i; k < jobCount && size < kFilterBatch; ++k) {
            if (done[k] || jobs[k].mode != jobs[i].mode) continue;
            done[k] = true;
            for (int j = 0; j < kLanes; ++j) filters[size][j] = &groups[jobs[k].group][j]->distortion.filterLeft;
            flt[size] = filters[size];
            src[size] = dst[size] = buffers[jobs[k].group];
            lanes[size++] = jobs[k].lanes;
            whole = whole && jobs[k].lanes == kAllLanes;
        }
        const auto run = [&](auto masked) {
            constexpr bool kMasked = decltype(masked)::value;
            for (int at = 0; at < size;) {
                const int left = size - at;
                if (left == 4) {
                    filterGroups<4, kMasked>(flt + at, src + at, dst + at, n, lanes + at);
                    at += 4;
                } else if (left >= 2) {
                    filterGroups<2, kMasked>(flt + at, src + at, dst + at, n, lanes + at);
                    at += 2;
                } else {
                    filterGroups<1, kMasked>(flt + at, src + at, dst + at, n, lanes + at);
                    at += 1;
                }
            }
        };
        whole ? run(std::false_type{}) : run(std::true_type{});
    }
}

}  // namespace

// ---------------------------------------------------------------- the voice

void renderVoiceLanes(Voice* const* voices, int count, int n, float* const* outputs, VoiceLaneScratch& scratch) {
    // Groups of kLanes voices; lanes beyond count in the last group run on a
    // copy of that group's first voice, and their results are dropped.
    const int groupCount = (count + kLanes - 1) / kLanes;
    Voice spare = *voices[(groupCount - 1) * kLanes];
    Voice* lane[kMaxLaneVoices];
    for (int j = 0; j < groupCount * kLanes; ++j) lane[j] = j < count ? voices[j] : &spare;
    Voice* const* groups[kMaxLaneVoices] = {};
    int counts[kMaxLaneVoices] = {};
    float* buffers[kMaxLaneVoices] = {};
    float* parallels[kMaxLaneVoices] = {};
    for (int g = 0; g < groupCount; ++g) {
        groups[g] = lane + g * kLanes;
        counts[g] = count - g * kLanes < kLanes ? count - g * kLanes : kLanes;
        buffers[g] = scratch.voice + g * kMaxFrame * kLanes;
        parallels[g] = scratch.parallel + g * kMaxFrame * kLanes;
    }

    // The oscillators into each voice's output (work space until the end),
    // then into the groups' lanes; lanes past count take the group's first
    // voice's samples, as their voice is a copy of it.
    oscillatorsAlongTime(voices, count, outputs, n, scratch);
    for (int g = 0; g < groupCount; ++g) {
        const float* rows[kLanes];
        for (int j = 0; j < kLanes; ++j) rows[j] = outputs[g * kLanes + (j < counts[g] ? j : 0)];
        copyColumnsIn(rows, buffers[g], n);
    }
    voiceFilterLanes(groups, counts, groupCount, buffers, parallels, n, scratch);
    DistortionFilterJob filterJobs[kMaxLaneVoices];
    int filterJobCount = 0;
    for (int g = 0; g < groupCount; ++g) {
        distortionLanes(groups[g], counts[g], buffers[g], n, scratch, g, filterJobs, filterJobCount);
    }
    distortionFilters(groups, buffers, filterJobs, filterJobCount, n);
    for (int g = 0; g < groupCount; ++g) {
        Voice* const* group = groups[g];
        float* buffer = buffers[g];

        // Voice::applyAmplitude, each lane's result into its own output.
        const Floats step = gatherFloats([&](int j) { return group[j]->amplitudeStep; });
        Floats amp = gatherFloats([&](int j) { return group[j]->amplitude; });
        for (int k = 0; k < n; ++k) {
            float* x = buffer + k * kLanes;
            store(x, loadFloats(x) * amp);
            amp += step;
        }
        scatter(amp, [&](int j, float a) { group[j]->amplitude = a; });
        copyColumnsOut(buffer, outputs + g * kLanes, counts[g], n);
    }
}

void addPanned(const Voice& voice, const float* scaled, int n, float* channelBuffer) {
    const Floats left = broadcast(voice.gainLeft), right = broadcast(voice.gainRight);
    int k = 0;
    for (; k + kLanes <= n; k += kLanes) {
        const Floats x = loadUnaligned(scaled + k);
        Floats l, r;
        splitSides(channelBuffer + 2 * k, l, r);
        joinSides(channelBuffer + 2 * k, l + x * left, r + x * right);
    }
    for (; k < n; ++k) {
        channelBuffer[2 * k] += scaled[k] * voice.gainLeft;
        channelBuffer[2 * k + 1] += scaled[k] * voice.gainRight;
    }
}

}  // namespace orvel::ORVEL_LANES
