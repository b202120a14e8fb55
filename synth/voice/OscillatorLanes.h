// The oscillators of the voice lanes: each oscillator along time, kLanes
// consecutive samples of it in one vector, with the operations of
// Oscillator::render; the noise across voices. For the files built per
// instruction set.
#pragma once

#include <cstring>

#include "base/Lanes.h"
#include "base/Modes.h"
#include "base/Sine.h"
#include "synth/voice/Voice.h"
#include "synth/voice/VoiceBufferLanes.h"
#include "synth/voice/VoiceLanes.h"

namespace orvel::ORVEL_LANES {

namespace {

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

// The triangle and pulse modes (renderShape, for steps of at least 2^9) on a
// vector of phases. The history bits of the scalar code become three masks
// per sample: the previous phase below the threshold (4), the step wrapped
// (2), the current phase below the threshold (1); every case's value is
// formed and the sample's case selected, so no lane branches.
template <OscillatorMode Mode>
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
        if constexpr (Mode == OscillatorMode::triangle) {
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
        if constexpr (Mode == OscillatorMode::triangle) {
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

template <OscillatorMode Mode, bool Ring>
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
        if constexpr (Mode == OscillatorMode::triangle) {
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

// The sine mode (renderSine), blocks of vectors at a time.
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

// The noise mode (renderNoise) of count oscillators side by side (up to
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
            using M = OscillatorMode;
            // The low 3 bits as oscillatorModeOf reads them, 6 and 7 falling to
            // the default with off: one jump on the bits (the conversion's own
            // test costs about 0.4% of the AVX2 path's instructions).
            switch (static_cast<M>(o.mode & 7)) {
                case M::triangle:
                    if (!longStep) o.render(b, n);
                    else ring ? shapeAlongTime<M::triangle, true>(o, b, n)
                              : shapeAlongTime<M::triangle, false>(o, b, n);
                    break;
                case M::pulse:
                    if (!longStep) o.render(b, n);
                    else ring ? shapeAlongTime<M::pulse, true>(o, b, n)
                              : shapeAlongTime<M::pulse, false>(o, b, n);
                    break;
                case M::sine: ring ? sineAlongTime<true>(o, b, n) : sineAlongTime<false>(o, b, n); break;
                case M::noise:
                    noise.oscillators[noise.count] = &o;
                    noise.rows[noise.count++] = b;
                    if (noise.count == kLanes) noise.run(n, scratch.noise, scratch.voice);
                    break;
                case M::phaseModulated: o.render(b, n); break;
                default: break;  // off, 6 and 7: silent, phase untouched
            }
        }
        noise.run(n, scratch.noise, scratch.voice);
    }
}

}  // namespace

}  // namespace orvel::ORVEL_LANES
