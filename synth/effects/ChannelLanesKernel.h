// The channel-lane loops on the lane type of base/Lanes.h, for the files
// built per instruction set. A vector holds kChannelsPerVector channels,
// lane 2k the left side of its k-th channel and lane 2k + 1 the right side.
#pragma once

#include <type_traits>

#include "base/EngineMath.h"
#include "base/Lanes.h"
#include "synth/effects/Channel.h"
#include "base/RateConstants.h"
#include "synth/effects/BassBoost.h"
#include "synth/effects/Compressor.h"
#include "synth/effects/ModDelay.h"

namespace orvel::ORVEL_LANES {

constexpr int kChannelsPerVector = kLanes / 2;

// One stereo frame of each of the vector's channels, from frames[k] + offset.
inline Floats loadFrames(float* const* frames, int offset) {
    const auto half = [&](int k) {
        __m128 x = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(frames[k] + offset)));
        return _mm_loadh_pi(x, reinterpret_cast<const __m64*>(frames[k + 1] + offset));
    };
#if defined(__AVX2__)
    return {_mm256_insertf128_ps(_mm256_castps128_ps256(half(0)), half(2), 1)};
#else
    return {half(0)};
#endif
}

inline void storeFrames(float* const* frames, int offset, Floats x) {
    const auto half = [&](int k, __m128 h) {
        _mm_storel_pi(reinterpret_cast<__m64*>(frames[k] + offset), h);
        _mm_storeh_pi(reinterpret_cast<__m64*>(frames[k + 1] + offset), h);
    };
#if defined(__AVX2__)
    half(0, _mm256_castps256_ps128(x.v));
    half(2, _mm256_extractf128_ps(x.v, 1));
#else
    half(0, x.v);
#endif
}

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

// G vectors of channels through the bass boost at once: their recursions
// are independent, so they overlap. Lanes past count hold a silent channel
// (zero coefficients and history) on a scratch buffer.
template <int G>
void boostGroup(BassBoost* const* units, float* const* buffers, int count, int n) {
    BassBoost silent{};
    alignas(32) float scratch[2 * kMaxFrame];
    if (count < G * kChannelsPerVector) {
        for (int i = 0; i < 2 * n; ++i) scratch[i] = 0.0f;
    }
    BassBoost* u[G * kChannelsPerVector];
    float* b[G * kChannelsPerVector];
    for (int k = 0; k < G * kChannelsPerVector; ++k) {
        u[k] = k < count ? units[k] : &silent;
        b[k] = k < count ? buffers[k] : scratch;
    }
    Floats b0[G], b1[G], b2[G], a1[G], a2[G], x1[G], x2[G], y1[G], y2[G];
    for (int g = 0; g < G; ++g) {
        BassBoost* const* v = u + g * kChannelsPerVector;
        b0[g] = perLane([&](int k, int) { return v[k]->b0; });
        b1[g] = perLane([&](int k, int) { return v[k]->b1; });
        b2[g] = perLane([&](int k, int) { return v[k]->b2; });
        a1[g] = perLane([&](int k, int) { return v[k]->a1; });
        a2[g] = perLane([&](int k, int) { return v[k]->a2; });
        x1[g] = perLane([&](int k, int s) { return s ? v[k]->x1Right : v[k]->x1Left; });
        x2[g] = perLane([&](int k, int s) { return s ? v[k]->x2Right : v[k]->x2Left; });
        y1[g] = perLane([&](int k, int s) { return s ? v[k]->y1Right : v[k]->y1Left; });
        y2[g] = perLane([&](int k, int s) { return s ? v[k]->y2Right : v[k]->y2Left; });
    }
    for (int i = 0; i < n; ++i) {
        for (int g = 0; g < G; ++g) {
            float* const* frames = b + g * kChannelsPerVector;
            const Floats x = loadFrames(frames, 2 * i);
            const Floats y = b0[g] * x + b1[g] * x1[g] + b2[g] * x2[g] - a1[g] * y1[g] - a2[g] * y2[g];
            x2[g] = x1[g];
            x1[g] = x;
            y2[g] = y1[g];
            y1[g] = y;
            storeFrames(frames, 2 * i, y);
        }
    }
    for (int g = 0; g < G; ++g) {
        BassBoost* const* v = u + g * kChannelsPerVector;
        const int used = count - g * kChannelsPerVector;
        const auto keep = [&](float BassBoost::*left, float BassBoost::*right) {
            return [&, left, right](int k, int s, float value) {
                if (k < used) v[k]->*(s ? right : left) = value;
            };
        };
        fromLanes(x1[g], keep(&BassBoost::x1Left, &BassBoost::x1Right));
        fromLanes(x2[g], keep(&BassBoost::x2Left, &BassBoost::x2Right));
        fromLanes(y1[g], keep(&BassBoost::y1Left, &BassBoost::y1Right));
        fromLanes(y2[g], keep(&BassBoost::y2Left, &BassBoost::y2Right));
    }
}

// Every channel, in passes of up to two vectors.
inline void boostChannelsInLanes(BassBoost* const* units, float* const* buffers, int count, int n) {
    constexpr int kPass = 2 * kChannelsPerVector;
    for (int start = 0; start < count; start += kPass) {
        const int m = count - start < kPass ? count - start : kPass;
        if (m > kChannelsPerVector) boostGroup<2>(units + start, buffers + start, m, n);
        else boostGroup<1>(units + start, buffers + start, m, n);
    }
}

// G vectors of channels through their compressors, all in one detector
// mode: peak linked (mode 0, in both lanes of a channel alike), peak per
// side (2) or RMS per side (3).
// Detection, look-ahead and gain run in one pass: the detector reads only
// the input, so it gives what a pass over the whole frame first gives.
template <int G, int Mode>
void compressGroup(Compressor* const* units, float* const* buffers, int count, int n) {
    constexpr int kUnits = G * kChannelsPerVector;
    Compressor* u[kUnits];
    float* b[kUnits];
    alignas(32) float scratch[2 * kMaxFrame];
    // A lane without a channel reads and writes its look-ahead and history
    // slots here, one pair per sample of the frame.
    alignas(8) float scratchLine[2 * kMaxFrame];
    alignas(8) float scratchHistory[2 * kMaxFrame];
    if (count < kUnits) {
        for (int i = 0; i < 2 * n; ++i) scratch[i] = scratchLine[i] = scratchHistory[i] = 0.0f;
    }
    // Each channel's look-ahead slot pair of the current sample.
    float* line[kUnits];
    float* slot[kUnits];
    int32_t index[kUnits], length[kUnits];
    for (int k = 0; k < kUnits; ++k) {
        u[k] = k < count ? units[k] : nullptr;
        b[k] = k < count ? buffers[k] : scratch;
        line[k] = u[k] ? u[k]->lookAheadLine : scratchLine;
        index[k] = u[k] ? u[k]->lookAheadIndex : 0;
        length[k] = u[k] ? u[k]->lookAheadLength : 0;
        slot[k] = line[k] + 2 * index[k];
    }
    constexpr bool linked = Mode == 0;
    constexpr bool rms = Mode == 3;
    // The RMS history's pair of the current sample, as slot is the look-ahead's.
    float* history[kUnits];
    float* historySlot[kUnits];
    int32_t historyIndex[kUnits], historyMask[kUnits];
    for (int k = 0; k < kUnits; ++k) {
        history[k] = u[k] ? u[k]->rmsHistory : scratchHistory;
        historyIndex[k] = u[k] ? u[k]->rmsIndex : 0;
        historyMask[k] = u[k] ? kRmsLength - 1 : 0;
        historySlot[k] = history[k] + 2 * historyIndex[k];
    }
    // A lane without a channel: no gain change and a silent input.
    const auto field = [&](int k, float Compressor::*member, float absent) {
        return u[k] ? u[k]->*member : absent;
    };

    Floats peak[G], sum[G], scale[G], gain[G], ratio[G], gainOut[G], attack[G], release[G];
    for (int g = 0; g < G; ++g) {
        const int base = g * kChannelsPerVector;
        scale[g] = perLane([&](int k, int) { return field(base + k, &Compressor::inputScale, 0.0f); });
        peak[g] = perLane([&](int k, int s) {
            return field(base + k, s && !linked ? &Compressor::peakRight : &Compressor::peakLeft, 0.0f);
        });
        sum[g] = perLane([&](int k, int s) {
            return field(base + k, s ? &Compressor::rmsSumRight : &Compressor::rmsSumLeft, 0.0f);
        });
        gain[g] = perLane([&](int k, int s) {
            return field(base + k, s ? &Compressor::gainRight : &Compressor::gainLeft, 1.0f);
        });
        ratio[g] = perLane([&](int k, int) { return field(base + k, &Compressor::ratio, 0.0f); });
        gainOut[g] = perLane([&](int k, int) { return field(base + k, &Compressor::outputGain, 0.0f); });
        attack[g] = perLane([&](int k, int) { return field(base + k, &Compressor::attack, 0.0f); });
        release[g] = perLane([&](int k, int) { return field(base + k, &Compressor::release, 0.0f); });
    }
    const Floats decay = broadcast(0.9998f), half = broadcast(0.5f), magnitude = asFloats(broadcast(0x7FFFFFFFu));
    const Floats one = broadcast(1.0f), zero = broadcast(0.0f), rmsNormal = broadcast(0.011048543266952038f);
    // The frame in runs over which no channel's look-ahead (or history)
    // position wraps: within a run each channel's slots follow one another
    // as its samples do, so sample r of the run reads pair r from the
    // run's first slot.
    for (int i = 0; i < n;) {
        int run = n - i;
        for (int k = 0; k < count; ++k) {
            // A position past the end (the look-ahead was just shortened)
            // is used once more and then wraps.
            const int left = index[k] > length[k] ? 1 : length[k] + 1 - index[k];
            run = left < run ? left : run;
            if (rms) {
                const int historyLeft = kRmsLength - historyIndex[k];
                run = historyLeft < run ? historyLeft : run;
            }
        }
        for (int r = 0; r < run; ++r) {
            const int at = 2 * (i + r);
            for (int g = 0; g < G; ++g) {
                float* const* frames = b + g * kChannelsPerVector;
                float* const* slots = slot + g * kChannelsPerVector;
                const Floats x = loadFrames(frames, at);
                // The detector.
                Floats d;
                if constexpr (rms) {
                    float* const* pairs = historySlot + g * kChannelsPerVector;
                    const Floats square = x * x;
                    sum[g] = sum[g] - loadFrames(pairs, 2 * r) + square;
                    storeFrames(pairs, 2 * r, square);
                    // A sum rounded a little below zero has the root 0.
                    d = select(sum[g] > zero, sqrt(sum[g]), zero) * rmsNormal * scale[g];
                } else {
                    const Floats level = linked ? (x + swapPairs(x)) * half : x;
                    const Floats a = level & magnitude;
                    const Floats decayed = peak[g] * decay;
                    peak[g] = select(a > decayed, a, decayed);
                    d = peak[g] * scale[g];
                }
                // The look-ahead slot gives up its delayed sample and takes the scaled input.
                const Floats delayed = loadFrames(slots, 2 * r);
                storeFrames(slots, 2 * r, x * scale[g]);
                // Gain and output.
                const Floats target = select(d >= one, one / (one + (d - one) * ratio[g]), one);
                gain[g] += select(target < gain[g], attack[g], release[g]) * (target - gain[g]);
                storeFrames(frames, at, delayed * gainOut[g] * gain[g]);
            }
        }
        for (int k = 0; k < kUnits; ++k) {
            index[k] += run;
            if (index[k] > length[k]) index[k] = 0;
            slot[k] = u[k] ? line[k] + 2 * index[k] : scratchLine;
        }
        if constexpr (rms) {
            for (int k = 0; k < kUnits; ++k) {
                historyIndex[k] = (historyIndex[k] + run) & historyMask[k];
                historySlot[k] = u[k] ? history[k] + 2 * historyIndex[k] : scratchHistory;
            }
        }
        i += run;
    }
    for (int g = 0; g < G; ++g) {
        const int base = g * kChannelsPerVector;
        if (rms) {
            fromLanes(sum[g], [&](int k, int s, float value) {
                if (u[base + k]) (s ? u[base + k]->rmsSumRight : u[base + k]->rmsSumLeft) = value;
            });
        } else fromLanes(peak[g], [&](int k, int s, float value) {
            if (!u[base + k]) return;
            if (s == 0) u[base + k]->peakLeft = value;
            else if (!linked) u[base + k]->peakRight = value;
        });
        fromLanes(gain[g], [&](int k, int s, float value) {
            if (u[base + k]) (s ? u[base + k]->gainRight : u[base + k]->gainLeft) = value;
        });
    }
    for (int k = 0; k < count; ++k) {
        u[k]->lookAheadIndex = index[k];
        if (rms) u[k]->rmsIndex = historyIndex[k];
    }
}

// Every channel, in passes of up to two vectors; the units share their
// detector mode within a pass.
inline void compressChannelsInLanes(Compressor* const* units, float* const* buffers, int count, int n) {
    constexpr int kPass = 2 * kChannelsPerVector;
    Compressor* sorted[3][kPass];
    float* sortedBuffers[3][kPass];
    for (int start = 0; start < count; start += kPass) {
        const int m = count - start < kPass ? count - start : kPass;
        int counts[3] = {0, 0, 0};
        for (int k = start; k < start + m; ++k) {
            // Modes 0, 2 and 3.
            const int kind = (units[k]->mode & 3) == 0 ? 0 : (units[k]->mode & 3) - 1;
            sorted[kind][counts[kind]] = units[k];
            sortedBuffers[kind][counts[kind]++] = buffers[k];
        }
        const auto run = [&](auto mode, int kind) {
            constexpr int kMode = decltype(mode)::value;
            if (counts[kind] > kChannelsPerVector) {
                compressGroup<2, kMode>(sorted[kind], sortedBuffers[kind], counts[kind], n);
            } else if (counts[kind] > 0) {
                compressGroup<1, kMode>(sorted[kind], sortedBuffers[kind], counts[kind], n);
            }
        };
        run(std::integral_constant<int, 0>{}, 0);
        run(std::integral_constant<int, 2>{}, 1);
        run(std::integral_constant<int, 3>{}, 2);
    }
}

// The 64-bit products of a and b lane by lane (unsigned): their upper and
// lower 32 bits.
inline void wideProducts(Ints a, Ints b, Ints& hi, Ints& lo) {
#if defined(__AVX2__)
    const __m256i even = _mm256_mul_epu32(a.v, b.v);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a.v, 32), _mm256_srli_epi64(b.v, 32));
    lo.v = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
    hi.v = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
#else
    const __m128i even = _mm_mul_epu32(a.v, b.v);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    lo.v = _mm_or_si128(_mm_and_si128(even, low), _mm_slli_epi64(odd, 32));
    hi.v = _mm_or_si128(_mm_srli_epi64(even, 32), _mm_andnot_si128(low, odd));
#endif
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

// One vector of channels through their modulated delays: lane 2k reads and
// writes its channel's left line, lane 2k + 1 the right one. The reads and
// writes of the lines go value by value; the rest runs in the lanes.
inline void delayVector(ModDelay* const* units, float* const* buffers, int count, int n) {
    ModDelay* u[kChannelsPerVector];
    float* b[kChannelsPerVector];
    // A lane without a channel runs on a silent delay of its own.
    alignas(32) float scratch[2 * kMaxFrame];
    alignas(32) float silentLines[2][2];
    ModDelay silent{};
    if (count < kChannelsPerVector) {
        for (int i = 0; i < 2 * n; ++i) scratch[i] = 0.0f;
        silentLines[0][0] = silentLines[0][1] = silentLines[1][0] = silentLines[1][1] = 0.0f;
        silent.lineLeft = silentLines[0];
        silent.lineRight = silentLines[1];
        silent.mask = 1;
    }
    for (int k = 0; k < kChannelsPerVector; ++k) {
        u[k] = k < count ? units[k] : &silent;
        b[k] = k < count ? buffers[k] : scratch;
    }
    float* lines[kLanes];
    for (int k = 0; k < kChannelsPerVector; ++k) {
        lines[2 * k] = u[k]->lineLeft;
        lines[2 * k + 1] = u[k]->lineRight;
    }
    const Floats dry = perLane([&](int k, int) { return u[k]->dry; });
    const Floats wet = perLane([&](int k, int) { return u[k]->wet; });
    const Floats fb = perLane([&](int k, int) { return u[k]->feedback; });
    const Ints mask = perLaneInts([&](int k, int) { return static_cast<uint32_t>(u[k]->mask); });
    const Ints baseDelay = perLaneInts([&](int k, int s) {
        return static_cast<uint32_t>(s ? u[k]->delayRight : u[k]->delayLeft);
    });
    const Ints extra = perLaneInts([&](int, int s) { return static_cast<uint32_t>(s); });
    const Ints shift = perLaneInts([&](int k, int s) { return s ? u[k]->phaseShift : 0u; });
    const Ints depth = perLaneInts([&](int k, int) { return u[k]->depth; });
    const Ints increment = perLaneInts([&](int k, int) { return u[k]->phaseIncrement; });
    Ints phase = perLaneInts([&](int k, int) { return u[k]->phase; });
    Ints w = perLaneInts([&](int k, int) { return static_cast<uint32_t>(u[k]->writeIndex); });
    const Ints zero = broadcast(0u), oneInt = broadcast(1u);
    const Floats one = broadcast(1.0f);
    alignas(32) uint32_t first[kLanes], second[kLanes], written[kLanes];
    alignas(32) float a[kLanes], next[kLanes], fed[kLanes];
    for (int s = 0; s < n; ++s) {
        // The triangle of each lane's phase, and the read positions.
        const Ints q = phase + shift;
        const Ints lfo = (q + q) ^ lessSigned(q, zero);
        Ints hi, lo;
        wideProducts(lfo, depth, hi, lo);
        const Ints i = (w - (baseDelay + hi) - extra) & mask;
        store(first, i);
        store(second, (i + oneInt) & mask);
        store(written, w);
        for (int j = 0; j < kLanes; ++j) {
            a[j] = lines[j][first[j]];
            next[j] = lines[j][second[j]];
        }
        const Floats f = phaseFractions(lo);
        const Floats x0 = loadFloats(a), x1 = loadFloats(next);
        const Floats y = x0 + (one - f) * (x1 - x0);
        float* const* frames = b;
        const Floats in = loadFrames(frames, 2 * s);
        storeFrames(frames, 2 * s, in * dry + y * wet);
        store(fed, in + y * fb);
        for (int j = 0; j < kLanes; ++j) lines[j][written[j]] = fed[j];
        phase += increment;
        w = (w + oneInt) & mask;
    }
    alignas(32) uint32_t phases[kLanes], indices[kLanes];
    store(phases, phase);
    store(indices, w);
    for (int k = 0; k < count; ++k) {
        u[k]->phase = phases[2 * k];
        u[k]->writeIndex = static_cast<int32_t>(indices[2 * k]);
    }
}

// Whether the channel's delay can run kLanes samples side by side: the
// lanes of a vector read before any of them writes, which gives the scalar
// order's values when no read reaches a slot that an earlier sample of the
// same vector writes, that is when every read is at least kLanes + 1
// samples old (the right side reads one sample further back); and no read
// reaches past the line's oldest slot (which the delay's settings ensure).
inline bool runsAlongTime(const ModDelay& u) {
    const int64_t shortest = u.delayLeft < u.delayRight + 1 ? u.delayLeft : u.delayRight + 1;
    const int64_t longest = (u.delayLeft > u.delayRight ? u.delayLeft : u.delayRight) + int64_t{u.depth} + 1;
    return u.delayLeft >= 0 && u.delayRight >= 0 && shortest >= kLanes + 1 && longest <= int64_t{u.mask} + 1;
}

// One channel's delay with kLanes samples side by side, for a delay that
// runsAlongTime accepts; the samples left over go one by one. Where Global,
// the global delay (processGlobal): the input is the mono send, and the
// delayed sides are added into buffer, the mix.
template <bool Global>
inline void delayAlongTime(ModDelay& u, const float* send, float* buffer, int n) {
    const uint32_t mask = static_cast<uint32_t>(u.mask);
    float* const lineLeft = u.lineLeft;
    float* const lineRight = u.lineRight;
    const float dryGain = u.dry, wetGain = u.wet, fb = u.feedback;
    uint32_t p = u.phase;
    uint32_t w = static_cast<uint32_t>(u.writeIndex);
    const auto triangle = [](uint32_t q) { return (q & 0x80000000u) ? ~(q << 1) : q << 1; };
    const auto readSide = [mask](const float* line, uint32_t at, int32_t baseDelay, uint32_t lfo, uint32_t depth,
                                 uint32_t extra) {
        const uint64_t product = static_cast<uint64_t>(lfo) * depth;
        const uint32_t d = static_cast<uint32_t>(baseDelay) + static_cast<uint32_t>(product >> 32);
        const uint32_t i = (at - d - extra) & mask;
        const float a = line[i];
        const float b = line[(i + 1) & mask];
        const float f = phaseFraction(static_cast<uint32_t>(product));
        return a + (1.0f - f) * (b - a);
    };

    int s = 0;
    if (n >= kLanes) {
        alignas(32) uint32_t start[kLanes];
        for (int j = 0; j < kLanes; ++j) start[j] = p + static_cast<uint32_t>(j) * u.phaseIncrement;
        Ints phase = loadInts(start);
        for (int j = 0; j < kLanes; ++j) start[j] = static_cast<uint32_t>(j);
        const Ints step = loadInts(start);
        const Ints advance = broadcast(static_cast<uint32_t>(kLanes) * u.phaseIncrement);
        const Ints shift = broadcast(u.phaseShift), depth = broadcast(u.depth), lineMask = broadcast(mask);
        const Ints baseLeft = broadcast(static_cast<uint32_t>(u.delayLeft));
        const Ints baseRight = broadcast(static_cast<uint32_t>(u.delayRight) + 1u);
        const Ints zero = broadcast(0u), oneInt = broadcast(1u);
        const Floats one = broadcast(1.0f), dry = broadcast(dryGain), wet = broadcast(wetGain), feed = broadcast(fb);
        // The line read with kLanes positions of each side; the interpolation.
        const auto readLanes = [&](const float* line, Ints position, Ints lo) {
            // Mostly the lanes read consecutive slots (the modulation moves
            // slowly), and two plain loads give what the gathers would.
            const uint32_t first = firstLane(position);
            Floats x0, x1;
            if (first + static_cast<uint32_t>(kLanes) <= mask && allLanes(position == broadcast(first) + step)) {
                x0 = loadUnaligned(line + first);
                x1 = loadUnaligned(line + first + 1);
            } else {
                x0 = gather(line, position);
                x1 = gather(line, (position + oneInt) & lineMask);
            }
            return x0 + (one - phaseFractions(lo)) * (x1 - x0);
        };
        const auto triangles = [zero](Ints q) { return (q + q) ^ lessSigned(q, zero); };
        for (; s + kLanes <= n; s += kLanes) {
            const Ints at = (broadcast(w) + step) & lineMask;
            Ints hi, lo;
            wideProducts(triangles(phase + shift), depth, hi, lo);
            const Floats yR = readLanes(lineRight, (at - (baseRight + hi)) & lineMask, lo);
            wideProducts(triangles(phase), depth, hi, lo);
            const Floats yL = readLanes(lineLeft, (at - (baseLeft + hi)) & lineMask, lo);
            Floats inL, inR;
            if constexpr (Global) {
                Floats mixL, mixR;
                splitSides(buffer + 2 * s, mixL, mixR);
                joinSides(buffer + 2 * s, mixL + yL * wet, mixR + yR * wet);
                inL = inR = loadUnaligned(send + s);
            } else {
                splitSides(buffer + 2 * s, inL, inR);
                joinSides(buffer + 2 * s, inL * dry + yL * wet, inR * dry + yR * wet);
            }
            const Floats fedLeft = inL + yL * feed, fedRight = inR + yR * feed;
            if (w + static_cast<uint32_t>(kLanes) - 1u <= mask) {
                storeUnaligned(lineLeft + w, fedLeft);
                storeUnaligned(lineRight + w, fedRight);
            } else {
                alignas(32) float left[kLanes], right[kLanes];
                store(left, fedLeft);
                store(right, fedRight);
                for (int j = 0; j < kLanes; ++j) {
                    const uint32_t slot = (w + static_cast<uint32_t>(j)) & mask;
                    lineLeft[slot] = left[j];
                    lineRight[slot] = right[j];
                }
            }
            phase += advance;
            p += static_cast<uint32_t>(kLanes) * u.phaseIncrement;
            w = (w + static_cast<uint32_t>(kLanes)) & mask;
        }
    }
    for (; s < n; ++s) {
        const float inL = Global ? send[s] : buffer[2 * s], inR = Global ? send[s] : buffer[2 * s + 1];
        const float yR = readSide(lineRight, w, u.delayRight, triangle(p + u.phaseShift), u.depth, 1);
        if constexpr (Global) buffer[2 * s + 1] += yR * wetGain;
        else buffer[2 * s + 1] = inR * dryGain + yR * wetGain;
        lineRight[w] = inR + yR * fb;
        const float yL = readSide(lineLeft, w, u.delayLeft, triangle(p), u.depth, 0);
        if constexpr (Global) buffer[2 * s] += yL * wetGain;
        else buffer[2 * s] = inL * dryGain + yL * wetGain;
        lineLeft[w] = inL + yL * fb;
        p += u.phaseIncrement;
        w = (w + 1) & mask;
    }
    u.phase = p;
    u.writeIndex = static_cast<int32_t>(w);
}

// ModDelay::processGlobal, along time where runsAlongTime accepts the delay.
inline void delayGlobalInLanes(ModDelay& u, const float* send, float* mix, int n) {
    if (u.wet == 0.0f) return;  // paused: lines, phase and write index stay
    if (runsAlongTime(u)) delayAlongTime<true>(u, send, mix, n);
    else u.processGlobal(send, mix, n);
}

// Channels whose delay is long enough run alone along time; the others side
// by side, two lanes each.
inline void delayChannelsInLanes(ModDelay* const* units, float* const* buffers, int count, int n) {
    ModDelay* rest[kChannelsPerVector];
    float* restBuffers[kChannelsPerVector];
    int restCount = 0;
    for (int k = 0; k < count; ++k) {
        if (runsAlongTime(*units[k])) {
            delayAlongTime<false>(*units[k], nullptr, buffers[k], n);
            continue;
        }
        rest[restCount] = units[k];
        restBuffers[restCount++] = buffers[k];
        if (restCount == kChannelsPerVector) {
            delayVector(rest, restBuffers, restCount, n);
            restCount = 0;
        }
    }
    if (restCount > 0) delayVector(rest, restBuffers, restCount, n);
}

// Channel::addOutputs: the sends take the sum of the two sides, the mix
// each side, kLanes samples at a time and the rest one by one.
inline void addOutputsInLanes(const Channel& c, const float* frames, float* reverbSend, float* delaySend,
                              float* mix, int n) {
    const float levels[2] = {c.reverbSendLevel, c.delaySendLevel};
    float* sends[2] = {reverbSend, delaySend};
    for (int k = 0; k < 2; ++k) {
        if (levels[k] == 0.0f) continue;
        const Floats level = broadcast(levels[k]);
        float* send = sends[k];
        int i = 0;
        for (; i + kLanes <= n; i += kLanes) {
            Floats left, right;
            splitSides(frames + 2 * i, left, right);
            storeUnaligned(send + i, loadUnaligned(send + i) + (left + right) * level);
        }
        for (; i < n; ++i) send[i] += (frames[2 * i] + frames[2 * i + 1]) * levels[k];
    }
    const Floats gain = broadcast(c.gain);
    int i = 0;
    for (; i + kLanes <= 2 * n; i += kLanes) {
        storeUnaligned(mix + i, loadUnaligned(mix + i) + loadUnaligned(frames + i) * gain);
    }
    for (; i < 2 * n; ++i) mix[i] += frames[i] * c.gain;
}

}  // namespace orvel::ORVEL_LANES
