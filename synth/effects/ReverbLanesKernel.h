// The reverberator's lane loop on the lane type of base/Lanes.h. Lane k of
// the eight (in one AVX2 vector or two SSE2 vectors) is comb k % 4 + 1 of the
// left side for k < 4 and of the right side from 4 on.
#pragma once

#include <cmath>

#include "base/Lanes.h"
#include "synth/effects/ReverbLanes.h"

namespace orvel::ORVEL_LANES {

inline bool reverbSidesInLanes(Reverb& r, const float* send, float* mix, int n) {
    constexpr int kCombs = 8;
    constexpr int kVectors = kCombs / kLanes;
    constexpr float kSmallestNormal = 1.17549435e-38f;  // 2^-126
    float* const combs[kCombs] = {r.leftComb1,  r.leftComb2,  r.leftComb3,  r.leftComb4,
                                  r.rightComb1, r.rightComb2, r.rightComb3, r.rightComb4};
    int32_t length[kCombs], position[kCombs];
    alignas(32) float gain[kCombs], sign[kCombs], state[kCombs], read[kCombs], written[kCombs];
    for (int k = 0; k < kCombs; ++k) {
        const int side = k / 4, comb = k % 4;
        length[k] = kReverbLineLength[6 * side + comb];
        position[k] = r.positions[6 * side + comb];
        gain[k] = r.gains[comb];
        // Combs 2 and 4 take the input with its sign flipped: g c - x is g c + (-x).
        sign[k] = comb % 2 ? -0.0f : 0.0f;
        state[k] = r.combState[k];
    }
    Floats g[kVectors], flip[kVectors], s[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        g[v] = loadFloats(gain + v * kLanes);
        flip[v] = loadFloats(sign + v * kLanes);
        s[v] = loadFloats(state + v * kLanes);
    }
    const Floats damp = broadcast(r.damping), smallest = broadcast(kSmallestNormal), zero = broadcast(0.0f);
    const Floats magnitude = asFloats(broadcast(0x7FFFFFFFu));
    Floats subnormalCombs = zero;

    // The allpasses and the high-pass of each side, as Reverb.cpp runs them.
    // The high-pass states are plain locals beside the allpass lines, so
    // that their chains stay in registers.
    struct Tail {
        float* a1;
        float* a2;
        int32_t n5, n6, p5, p6;
    };
    Tail tails[2] = {{r.leftAllpass1, r.leftAllpass2, kReverbLineLength[4], kReverbLineLength[5], r.positions[4],
                      r.positions[5]},
                     {r.rightAllpass1, r.rightAllpass2, kReverbLineLength[10], kReverbLineLength[11],
                      r.positions[10], r.positions[11]}};
    float highPassLeft = r.highPassState[0], highPassRight = r.highPassState[1];
    const float ap1 = r.gains[4], ap2 = r.gains[5], inGain = r.inputGain, cut = r.lowCut;
    // 1 or 0, an integer: the checks of a sample combine with a branch-free `|`.
    const auto isSubnormal = [](float x) -> int { return std::fabs(x) < kSmallestNormal && x != 0.0f; };
    bool subnormal = false;

    // One sample through the combs: values holds what each comb reads and
    // is given back what each writes.
    const auto combsStep = [&](int i, Floats* values) {
        const Floats x = broadcast(send[i] * inGain);
        for (int v = 0; v < kVectors; ++v) {
            s[v] = s[v] + damp * ((g[v] * values[v] + (x ^ flip[v])) - s[v]);
            values[v] = s[v];
            const Floats a = s[v] & magnitude;
            subnormalCombs = subnormalCombs | ((a < smallest) & (a > zero));
        }
    };
    // One sample through each side's allpasses and high-pass, from what its combs wrote.
    const auto tailsStep = [&](int i, const float* written) {
        for (int side = 0; side < 2; ++side) {
            Tail& t = tails[side];
            const float* w = written + 4 * side;
            float c = w[0] + w[1] + w[2] + w[3];
            float z = t.a1[t.p5];
            const float w1 = c + ap1 * z;
            t.a1[t.p5] = w1;
            c = z - ap1 * w1;
            if (++t.p5 == t.n5) t.p5 = 0;
            z = t.a2[t.p6];
            const float w2 = c + ap2 * z;
            t.a2[t.p6] = w2;
            c = z - ap2 * w2;
            if (++t.p6 == t.n6) t.p6 = 0;
            float& h = side == 0 ? highPassLeft : highPassRight;
            h = h + cut * (c - h);
            const float mixed = mix[2 * i + side] + (c - h);
            mix[2 * i + side] = mixed;
            subnormal |= isSubnormal(w1) | isSubnormal(w2) | isSubnormal(h) | isSubnormal(mixed);
        }
    };

    // The same tails along time: lane t of a vector is sample t of a block of
    // kLanes consecutive samples. Only the high-pass is a chain from sample to
    // sample; the allpasses feed forward, and their lines are longer than a
    // block, so a block never reads a slot it writes.
    const Floats allpass1 = broadcast(ap1), allpass2 = broadcast(ap2);
    const auto subnormalLanes = [&](Floats x) {
        const Floats a = x & magnitude;
        return (a < smallest) & (a > zero);
    };
    Floats subnormalTails = zero;
    // One allpass over a block: its kLanes slots from position p on, read
    // straight from the line, or one by one where they wrap past its end.
    const auto allpassLanes = [&](float* line, int32_t length, int32_t& p, Floats gain, Floats c) {
        Floats z, w;
        if (p + kLanes <= length) {
            z = loadUnaligned(line + p);
            w = c + gain * z;
            storeUnaligned(line + p, w);
            p += kLanes;
            if (p == length) p = 0;
        } else {
            alignas(32) float slots[kLanes];
            for (int j = 0; j < kLanes; ++j) slots[j] = line[p + j < length ? p + j : p + j - length];
            z = loadFloats(slots);
            w = c + gain * z;
            store(slots, w);
            for (int j = 0; j < kLanes; ++j) line[p + j < length ? p + j : p + j - length] = slots[j];
            p += kLanes - length;
        }
        subnormalTails = subnormalTails | subnormalLanes(w);
        return z - gain * w;
    };
    // The tails of a block run in two parts. The first takes the block of
    // samples i to i + kLanes - 1 from rows[v][j], what comb v * kLanes + j
    // wrote over those samples, through the allpasses; the block is then
    // pending until the second part, which runs its high-pass chains one
    // sample at a time, has finished it. The loop below runs those chains
    // step by step beside the comb chains of the next block, so that the two
    // chains of dependent operations overlap.
    bool pending = false;
    int pendingAt = 0;
    Floats pendingSums[2];
    Floats highPassed[2] = {zero, zero};
    const auto tailsForward = [&](int i, const Floats (*rows)[kLanes]) {
        for (int side = 0; side < 2; ++side) {
            const auto comb = [&](int q) { return rows[(4 * side + q) / kLanes][(4 * side + q) % kLanes]; };
            Tail& t = tails[side];
            Floats c = ((comb(0) + comb(1)) + comb(2)) + comb(3);
            c = allpassLanes(t.a1, t.n5, t.p5, allpass1, c);
            c = allpassLanes(t.a2, t.n6, t.p6, allpass2, c);
            pendingSums[side] = c;
        }
        pending = true;
        pendingAt = i;
    };
    // Sample j of the pending block through both sides' high-passes.
    const auto highPassStep = [&](int j) {
        highPassLeft = highPassLeft + cut * (laneAt(pendingSums[0], j) - highPassLeft);
        highPassRight = highPassRight + cut * (laneAt(pendingSums[1], j) - highPassRight);
        setLaneAt(highPassed[0], j, highPassLeft);
        setLaneAt(highPassed[1], j, highPassRight);
    };
    // The pending block into the mix, once all its high-pass steps have run.
    const auto tailsFinish = [&] {
        Floats m[2];
        splitSides(mix + 2 * pendingAt, m[0], m[1]);
        for (int side = 0; side < 2; ++side) {
            const Floats h = highPassed[side];
            m[side] = m[side] + (pendingSums[side] - h);
            subnormalTails = subnormalTails | subnormalLanes(h) | subnormalLanes(m[side]);
        }
        joinSides(mix + 2 * pendingAt, m[0], m[1]);
        pending = false;
    };
    const auto flushPending = [&] {
        if (!pending) return;
        for (int j = 0; j < kLanes; ++j) highPassStep(j);
        tailsFinish();
    };

    // The frame in runs over which no comb's position wraps. Within a run
    // each sample reads and then writes its own slot of every comb, so a
    // block of kLanes samples can read all its slots first (a row of
    // consecutive slots per comb, turned over into a vector per sample) and
    // write them back the same way.
    for (int i = 0; i < n;) {
        int run = n - i;
        for (int k = 0; k < kCombs; ++k) run = length[k] - position[k] < run ? length[k] - position[k] : run;
        int r = 0;
        for (; r + kLanes <= run; r += kLanes) {
            Floats rows[kVectors][kLanes];
            for (int v = 0; v < kVectors; ++v) {
                for (int j = 0; j < kLanes; ++j) {
                    const int k = v * kLanes + j;
                    rows[v][j] = loadUnaligned(combs[k] + position[k] + r);
                }
                transpose(rows[v]);
            }
            // The combs of this block, and the high-pass steps of the one before.
            const bool overlap = pending;
            for (int t = 0; t < kLanes; ++t) {
                Floats values[kVectors];
                for (int v = 0; v < kVectors; ++v) values[v] = rows[v][t];
                combsStep(i + r + t, values);
                for (int v = 0; v < kVectors; ++v) rows[v][t] = values[v];
                if (overlap) highPassStep(t);
            }
            if (overlap) tailsFinish();
            for (int v = 0; v < kVectors; ++v) {
                transpose(rows[v]);
                for (int j = 0; j < kLanes; ++j) {
                    const int k = v * kLanes + j;
                    storeUnaligned(combs[k] + position[k] + r, rows[v][j]);
                }
            }
            tailsForward(i + r, rows);
        }
        // A sample on its own takes its high-pass step after the pending block's.
        if (r < run) flushPending();
        for (; r < run; ++r) {
            for (int k = 0; k < kCombs; ++k) read[k] = combs[k][position[k] + r];
            Floats values[kVectors];
            for (int v = 0; v < kVectors; ++v) values[v] = loadFloats(read + v * kLanes);
            combsStep(i + r, values);
            for (int v = 0; v < kVectors; ++v) store(written + v * kLanes, values[v]);
            for (int k = 0; k < kCombs; ++k) combs[k][position[k] + r] = written[k];
            tailsStep(i + r, written);
        }
        for (int k = 0; k < kCombs; ++k) {
            position[k] += run;
            if (position[k] == length[k]) position[k] = 0;
        }
        i += run;
    }

    flushPending();
    for (int v = 0; v < kVectors; ++v) store(state + v * kLanes, s[v]);
    for (int k = 0; k < kCombs; ++k) {
        r.positions[6 * (k / 4) + k % 4] = position[k];
        r.combState[k] = state[k];
    }
    for (int side = 0; side < 2; ++side) {
        r.positions[6 * side + 4] = tails[side].p5;
        r.positions[6 * side + 5] = tails[side].p6;
    }
    r.highPassState[0] = highPassLeft;
    r.highPassState[1] = highPassRight;
    return subnormal || anyLane(asInts(subnormalCombs | subnormalTails));
}

}  // namespace orvel::ORVEL_LANES
