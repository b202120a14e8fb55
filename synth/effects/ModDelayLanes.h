// The modulated delays of the channels side by side in the channel lanes,
// and one delay with several samples side by side along time: the same
// operations as ModDelay::processChannel and processGlobal, for the files
// built per instruction set.
#pragma once

#include <cstdint>

#include "base/EngineMath.h"
#include "base/RateConstants.h"
#include "synth/effects/ChannelFrameLanes.h"
#include "synth/effects/ModDelay.h"

namespace orvel::ORVEL_LANES {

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

}  // namespace orvel::ORVEL_LANES
