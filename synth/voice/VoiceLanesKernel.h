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
    alignas(32) static constexpr uint32_t kBit[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    const Ints bit = loadInts(kBit);
    return asFloats((broadcast(lanes) & bit) == bit);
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

// Blocks of kLanes samples from the one whose first sample's previous phase
// is start that meet no edge: the phases neither wrap nor rise past the
// threshold (span = kLanes steps). Over such blocks every phase lies on the
// same side of the threshold.
inline uint64_t blocksWithoutEdge(uint32_t start, uint32_t threshold, uint64_t span) {
    const uint64_t toWrap = 0xFFFFFFFFull - start;  // the last phase before the wrap, from start
    uint64_t blocks = toWrap / span;
    if (start < threshold) {
        const uint64_t toThreshold = (static_cast<uint64_t>(threshold - start) - 1) / span;
        if (toThreshold < blocks) blocks = toThreshold;
    }
    return blocks;
}

template <int Mode, bool Ring>
void shapeAlongTime(Oscillator& o, float* b, int n) {
    const ShapeWave<Mode> wave(o);
    const uint32_t inc = o.increment, threshold = o.colorThreshold;
    const Ints steps = phaseSteps(inc), back = broadcast(inc);
    const uint64_t span = static_cast<uint64_t>(inc) * kLanes;
    uint32_t at = o.phase;  // the phase of the next block's first sample
    int k = 0;
    while (k + kLanes <= n) {
        const uint32_t start = at - inc;
        uint64_t run = blocksWithoutEdge(start, threshold, span);
        if (run == 0) {
            // A block that may meet an edge: every case's value, the sample's one selected.
            const Ints phase = broadcast(at) + steps;
            combineAlong<Ring>(b + k, wave.value(phase, phase - back));
            at += inc * kLanes;
            k += kLanes;
            continue;
        }
        // Blocks between the edges: the plain value alone, with the slope or
        // the level of the side of the threshold that the phases are on.
        const uint64_t left = static_cast<uint64_t>((n - k) / kLanes);
        if (run > left) run = left;
        const bool below = at < threshold;
        if constexpr (Mode == 1) {
            const Floats slope = below ? wave.ap : wave.bp, two = broadcast(2.0f);
            for (uint64_t r = 0; r < run; ++r, k += kLanes, at += inc * kLanes) {
                const Floats d = phaseFractions(broadcast(at) + steps) - wave.c;
                combineAlong<Ring>(b + k, wave.v + slope * (two * d - wave.i));
            }
        } else {
            const Floats level = below ? wave.v : -wave.v;
            for (uint64_t r = 0; r < run; ++r, k += kLanes) combineAlong<Ring>(b + k, level);
            at += inc * static_cast<uint32_t>(run * kLanes);
        }
    }
    if (k < n) {
        const Ints phase = broadcast(at) + steps;
        combineFirst<Ring>(b + k, wave.value(phase, phase - back), n - k);
    }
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
                    if (noise.count == kLanes) noise.run(n, scratch.noise, scratch.voice);
                    break;
                case 5: o.render(b, n); break;
                default: break;  // 0, 6, 7: silent, phase untouched
            }
        }
        noise.run(n, scratch.noise, scratch.voice);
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

// The filters of a group's lanes, each lane with its own response: the
// states step as in filterStep, then each lane's response is selected. A
// bypassed lane passes its input on and keeps its states (they are not
// saved).
struct FilterState {
    Floats f, q, low, band;
};

// Which lanes take which response: has[r] the lanes with response r (0 for
// bypass), present bit r where any lane has it; lanes with one response
// select nothing.
struct FilterResponses {
    Floats has[6];
    uint32_t present;
    uint32_t bypassed;
    int single;  // the response of every lane, or 0
};

// flt[j] is lane j's filter; a lane outside active is bypassed.
inline FilterState loadFilters(Filter* const* flt, uint32_t active, FilterResponses& responses) {
    uint32_t lanes[6] = {};
    for (int j = 0; j < kLanes; ++j) {
        const int mode = flt[j]->mode & 7;
        lanes[((active >> j) & 1u) && mode >= 1 && mode <= 5 ? mode : 0] |= 1u << j;
    }
    responses.present = 0;
    for (int r = 0; r < 6; ++r) {
        responses.has[r] = laneMask(lanes[r]);
        if (lanes[r] != 0) responses.present |= 1u << r;
    }
    responses.bypassed = lanes[0];
    responses.single = 0;
    for (int r = 1; r < 6; ++r) {
        if (responses.present == 1u << r) responses.single = r;
    }
    return {gatherFloats([&](int j) { return flt[j]->frequency; }),
            gatherFloats([&](int j) { return flt[j]->damping; }),
            gatherFloats([&](int j) { return flt[j]->low; }),
            gatherFloats([&](int j) { return flt[j]->band; })};
}

// The states of the lanes of lanes that are not bypassed.
inline void saveFilters(const FilterState& s, const FilterResponses& responses, Filter* const* flt,
                        uint32_t lanes) {
    const uint32_t kept = lanes & ~responses.bypassed;
    scatter(s.low, [&](int j, float x) {
        if ((kept >> j) & 1u) flt[j]->low = x;
    });
    scatter(s.band, [&](int j, float x) {
        if ((kept >> j) & 1u) flt[j]->band = x;
    });
}

// Inlined always: called per sample in the filters' loop, whose states must stay in registers.
[[gnu::always_inline]] inline Floats filterLanesStep(FilterState& s, const FilterResponses& responses, Floats x) {
    const Floats h = filterUpdate(x, s.f, s.q, s.low, s.band);
    switch (responses.single) {
        case 1: return s.low;
        case 2: return s.band;
        case 3: return h;
        case 4: return filterNotch(h, s.low);
        case 5: return filterAll(h, s.low, s.band);
        default: break;
    }
    // Bypassed lanes keep their input.
    const uint32_t present = responses.present;
    Floats y = x;
    if (present & 2u) y = select(responses.has[1], s.low, y);
    if (present & 4u) y = select(responses.has[2], s.band, y);
    if (present & 8u) y = select(responses.has[3], h, y);
    if (present & 16u) y = select(responses.has[4], filterNotch(h, s.low), y);
    if (present & 32u) y = select(responses.has[5], filterAll(h, s.low, s.band), y);
    return y;
}

// A result into its place, only the lanes of take changing.
inline void storeLanes(float* at, Floats y, Floats take) { store(at, select(take, y, loadFloats(at))); }

inline int routingOf(const Voice& v) { return v.filterRouting == 2 ? 2 : (v.filterRouting == 0 ? 0 : 1); }

// Distortion modes 5 to 9: the distortion is a filter of its own.
inline bool distortsWithFilter(const Voice& v) { return v.distortion.mode >= 5 && v.distortion.mode <= 9; }

// Voice::filterMono of G groups' lanes that share one routing (group g on
// buffers[g], its lanes those of lanes[g]; the other lanes keep their
// samples and states), and where WithDistortion the distortion's filter of
// the lanes of distorting[g] after it. A filter step waits on the previous
// sample's states, so one group alone keeps the processor waiting; the steps
// of the other groups, and of the next filter in line, fill that wait.
template <int G, int Routing, bool WithDistortion>
void filterGroups(Voice* const* const* groups, float* const* buffers, int n, const uint32_t* lanes,
                  const uint32_t* distorting) {
    FilterState first[G], second[G], distortion[G];
    FilterResponses firstResponses[G], secondResponses[G], distortionResponses[G];
    Filter* f1[G][kLanes];
    Filter* f2[G][kLanes];
    Filter* fd[G][kLanes];
    Floats take[G], w1[G], w2[G];
    for (int g = 0; g < G; ++g) {
        for (int j = 0; j < kLanes; ++j) {
            f1[g][j] = &groups[g][j]->filter[0];
            f2[g][j] = &groups[g][j]->filter[1];
            fd[g][j] = &groups[g][j]->distortion.filterLeft;
        }
        take[g] = laneMask(lanes[g]);
        first[g] = loadFilters(f1[g], kAllLanes, firstResponses[g]);
        if constexpr (Routing != 0) second[g] = loadFilters(f2[g], kAllLanes, secondResponses[g]);
        if constexpr (Routing == 2) {
            w1[g] = gatherFloats([&](int j) { return groups[g][j]->filterWeight1; });
            w2[g] = gatherFloats([&](int j) { return groups[g][j]->filterWeight2; });
        }
        if constexpr (WithDistortion) distortion[g] = loadFilters(fd[g], distorting[g], distortionResponses[g]);
    }
    for (int k = 0; k < n; ++k) {
        // Unrolled, so that every group's states stay in registers across the samples.
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            float* at = buffers[g] + k * kLanes;
            const Floats x = loadFloats(at);
            Floats y;
            if constexpr (Routing == 0) {
                y = filterLanesStep(first[g], firstResponses[g], x);
            } else if constexpr (Routing == 1) {
                y = filterLanesStep(second[g], secondResponses[g], filterLanesStep(first[g], firstResponses[g], x));
            } else {
                const Floats parallel = filterLanesStep(second[g], secondResponses[g], x);
                y = filterLanesStep(first[g], firstResponses[g], x) * w1[g] + parallel * w2[g];
            }
            if constexpr (WithDistortion) y = filterLanesStep(distortion[g], distortionResponses[g], y);
            storeLanes(at, y, take[g]);
        }
    }
    for (int g = 0; g < G; ++g) {
        saveFilters(first[g], firstResponses[g], f1[g], lanes[g]);
        if constexpr (Routing != 0) saveFilters(second[g], secondResponses[g], f2[g], lanes[g]);
        if constexpr (WithDistortion) saveFilters(distortion[g], distortionResponses[g], fd[g], lanes[g] & distorting[g]);
    }
}

template <int G, bool WithDistortion>
void filterGroupsRouted(int routing, Voice* const* const* groups, float* const* buffers, int n,
                        const uint32_t* lanes, const uint32_t* distorting) {
    if (routing == 0) filterGroups<G, 0, WithDistortion>(groups, buffers, n, lanes, distorting);
    else if (routing == 1) filterGroups<G, 1, WithDistortion>(groups, buffers, n, lanes, distorting);
    else filterGroups<G, 2, WithDistortion>(groups, buffers, n, lanes, distorting);
}

// Sets of lanes that run their filters in one pass at most: four keep the
// wait between a filter's steps filled.
constexpr int kFilterBatch = 4;

// The filters of every group, and the distortion's filter where a voice's
// distortion is one: each group's lanes go in sets that share a routing (a
// whole group often is one set), and sets with the same routing, from any
// groups, run in batches of up to kFilterBatch. Lanes whose filters run on a
// stride take the scalar code (their distortion runs later, with the other
// modes). filtered[g] receives the lanes of group g whose distortion's filter
// has run.
void voiceFilterLanes(Voice* const* const* groups, const int* counts, int groupCount, float* const* buffers, int n,
                      VoiceLaneScratch& scratch, uint32_t* filtered) {
    struct Job {
        int group;
        int routing;
        uint32_t lanes;
        uint32_t distorting;
    };
    Job jobs[kMaxLaneVoices];
    int jobCount = 0;
    for (int g = 0; g < groupCount; ++g) {
        Voice* const* group = groups[g];
        filtered[g] = 0;
        const uint32_t all = (1u << counts[g]) - 1;
        uint32_t remaining = all;
        while (remaining != 0) {
            const int first = __builtin_ctz(remaining);
            const auto setupOf = [&](int j) {
                const Voice& v = *group[j];
                const bool strided = v.filter[0].stride != 1 || v.filter[1].stride != 1;
                return strided ? -1 : routingOf(v);
            };
            const int routing = setupOf(first);
            uint32_t lanes = 0, distorting = 0;
            for (int j = first; j < counts[g]; ++j) {
                if (((remaining >> j) & 1u) && setupOf(j) == routing) {
                    lanes |= 1u << j;
                    const Voice& v = *group[j];
                    if (distortsWithFilter(v) && v.distortion.filterLeft.stride == 1) distorting |= 1u << j;
                }
            }
            remaining &= ~lanes;
            if (routing >= 0) {
                // A whole group also runs its lanes past count (copies whose results are dropped).
                jobs[jobCount++] = {g, routing, lanes == all ? kAllLanes : lanes, distorting};
                filtered[g] |= distorting;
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
    // Batches of jobs with one routing, in the order the jobs were found.
    bool done[kMaxLaneVoices] = {};
    for (int i = 0; i < jobCount; ++i) {
        if (done[i]) continue;
        Voice* const* batchGroups[kFilterBatch] = {};
        float* batchBuffers[kFilterBatch] = {};
        uint32_t batchLanes[kFilterBatch] = {}, batchDistorting[kFilterBatch] = {};
        int size = 0;
        bool distorts = false;
        for (int k = i; k < jobCount && size < kFilterBatch; ++k) {
            if (done[k] || jobs[k].routing != jobs[i].routing) continue;
            done[k] = true;
            batchGroups[size] = groups[jobs[k].group];
            batchBuffers[size] = buffers[jobs[k].group];
            batchDistorting[size] = jobs[k].distorting;
            distorts = distorts || jobs[k].distorting != 0;
            batchLanes[size++] = jobs[k].lanes;
        }
        const auto run = [&](auto withDistortion) {
            constexpr bool kWith = decltype(withDistortion)::value;
            const int routing = jobs[i].routing;
            switch (size) {
                case 4: filterGroupsRouted<4, kWith>(routing, batchGroups, batchBuffers, n, batchLanes, batchDistorting); break;
                case 3: filterGroupsRouted<3, kWith>(routing, batchGroups, batchBuffers, n, batchLanes, batchDistorting); break;
                case 2: filterGroupsRouted<2, kWith>(routing, batchGroups, batchBuffers, n, batchLanes, batchDistorting); break;
                default: filterGroupsRouted<1, kWith>(routing, batchGroups, batchBuffers, n, batchLanes, batchDistorting); break;
            }
        };
        distorts ? run(std::true_type{}) : run(std::false_type{});
    }
}

// ---------------------------------------------------------------- distortion

// Distortion::processMono of every lane, in place, but for the lanes of
// filtered (whose distortion's filter has run with the voice's filters):
// the lanes in sets that share a mode; saturation and clipping run their
// vector code over the whole vector and keep their own lanes' results, the
// crusher, the rate reducer and filters on a stride run the scalar code lane
// by lane, and off (or an undefined mode) leaves the samples as they are.
void distortionLanes(Voice* const* voices, int count, float* buffer, int n, VoiceLaneScratch& scratch,
                     uint32_t filtered) {
    Distortion* d[kLanes];
    for (int j = 0; j < kLanes; ++j) d[j] = &voices[j]->distortion;
    const auto kind = [&](int j) {
        const int mode = d[j]->mode;
        if (mode < 1 || mode > 9 || ((filtered >> j) & 1u)) return 0;
        if (mode >= 3) return -1;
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
        const Floats drive = gatherFloats([&](int j) { return d[j]->drive; });
        const Floats bias = gatherFloats([&](int j) { return d[j]->bias; });
        const Floats gain = gatherFloats([&](int j) { return d[j]->outputGain; });
        const Floats take = laneMask(lanes);
        const bool whole = lanes == kAllLanes;
        const auto put = [&](float* at, Floats y) { whole ? store(at, y) : storeLanes(at, y, take); };
        int k = 0;
        if (mode == 1) {
            for (; k + kSaturationBlock <= n; k += kSaturationBlock) {
                float* x = buffer + k * kLanes;
                Floats y[kSaturationBlock];
                for (int t = 0; t < kSaturationBlock; ++t) y[t] = loadFloats(x + t * kLanes) * drive + bias;
                saturateBlock<kSaturationBlock>(y);
                for (int t = 0; t < kSaturationBlock; ++t) put(x + t * kLanes, y[t] * gain);
            }
        }
        for (; k < n; ++k) {
            float* x = buffer + k * kLanes;
            Floats y = loadFloats(x) * drive + bias;
            y = mode == 1 ? saturateLanes(y) : clipLanes(y);
            put(x, y * gain);
        }
    }
}

// ---------------------------------------------------------------- amplitude

// Voice::applyAmplitude of every group's lanes, each lane's result into its
// own output (group g's lane j into outputs[g * kLanes + j]), a block of
// kLanes samples at a time turned over in registers. Each lane's amplitude
// steps once per sample, a chain of additions; the groups go side by side,
// one filling another's wait.
void applyAmplitudes(Voice* const* const* groups, const int* counts, int groupCount, float* const* buffers,
                     float* const* outputs, int n) {
    Floats amp[kMaxLaneVoices], step[kMaxLaneVoices];
    for (int g = 0; g < groupCount; ++g) {
        step[g] = gatherFloats([&](int j) { return groups[g][j]->amplitudeStep; });
        amp[g] = gatherFloats([&](int j) { return groups[g][j]->amplitude; });
    }
    int k = 0;
    for (; k + kLanes <= n; k += kLanes) {
        for (int g = 0; g < groupCount; ++g) {
            Floats rows[kLanes];
            for (int i = 0; i < kLanes; ++i) {
                rows[i] = loadFloats(buffers[g] + (k + i) * kLanes) * amp[g];
                amp[g] += step[g];
            }
            transpose(rows);
            for (int j = 0; j < counts[g]; ++j) storeUnaligned(outputs[g * kLanes + j] + k, rows[j]);
        }
    }
    for (; k < n; ++k) {
        for (int g = 0; g < groupCount; ++g) {
            alignas(32) float t[kLanes];
            store(t, loadFloats(buffers[g] + k * kLanes) * amp[g]);
            amp[g] += step[g];
            for (int j = 0; j < counts[g]; ++j) outputs[g * kLanes + j][k] = t[j];
        }
    }
    for (int g = 0; g < groupCount; ++g) {
        scatter(amp[g], [&](int j, float a) { groups[g][j]->amplitude = a; });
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
    for (int g = 0; g < groupCount; ++g) {
        groups[g] = lane + g * kLanes;
        counts[g] = count - g * kLanes < kLanes ? count - g * kLanes : kLanes;
        buffers[g] = scratch.voice + g * kMaxFrame * kLanes;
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
    uint32_t filtered[kMaxLaneVoices];
    voiceFilterLanes(groups, counts, groupCount, buffers, n, scratch, filtered);
    for (int g = 0; g < groupCount; ++g) distortionLanes(groups[g], counts[g], buffers[g], n, scratch, filtered[g]);
    applyAmplitudes(groups, counts, groupCount, buffers, outputs, n);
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
