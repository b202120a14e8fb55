// The speech renderer's lane loop on the lane type of base/Lanes.h. Lane k
// of the eight is resonator k (k < 7); lane 7 runs with zero coefficients
// and is never read.
#pragma once

#include "base/Lanes.h"
#include "speech/SpeechLanes.h"

namespace orvel::ORVEL_LANES {

// Copies the resonator coefficients, their per-sample increments and the filter memories from the
// synthesizer into lane arrays, runs the sample loop on vectors, then writes the state back. The
// source and bypass gains, the noise generator, the DC stages and the output resonator stay scalar
// and are updated in place in sp. The arithmetic keeps the order and grouping of the scalar loop
// in SpeechSynth::render, because regrouping floats would change the rounding and so the output
// bits.
inline void renderSpeechInLanes(SpeechSynth& sp, const SpeechParams& inc, float* buffer, uint32_t count) {
    constexpr int kSlots = 8;
    constexpr int kVectors = kSlots / kLanes;
    static_assert(kSpeechResonators < kSlots);
    alignas(32) float a[kSlots] = {}, b[kSlots] = {}, c[kSlots] = {};
    alignas(32) float da[kSlots] = {}, db[kSlots] = {}, dc[kSlots] = {};
    alignas(32) float y1[kSlots] = {}, y2[kSlots] = {};
    alignas(32) uint32_t driven[kSlots] = {};
    alignas(32) float y[kSlots];
    for (int k = 0; k < kSpeechResonators; ++k) {
        a[k] = sp.current.resonators[k].a;
        b[k] = sp.current.resonators[k].b;
        c[k] = sp.current.resonators[k].c;
        da[k] = inc.resonators[k].a;
        db[k] = inc.resonators[k].b;
        dc[k] = inc.resonators[k].c;
        y1[k] = sp.resonators[k].y1;
        y2[k] = sp.resonators[k].y2;
        // An all-ones mask picks the drive and zero picks the source, so lanes 0 and 1 get the
        // source.
        driven[k] = k >= 2 ? 0xFFFFFFFFu : 0u;  // the resonators driven by the difference
    }
    Floats A[kVectors], B[kVectors], C[kVectors], dA[kVectors], dB[kVectors], dC[kVectors];
    Floats Y1[kVectors], Y2[kVectors], byDrive[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        A[v] = loadFloats(a + v * kLanes), B[v] = loadFloats(b + v * kLanes), C[v] = loadFloats(c + v * kLanes);
        dA[v] = loadFloats(da + v * kLanes), dB[v] = loadFloats(db + v * kLanes), dC[v] = loadFloats(dc + v * kLanes);
        Y1[v] = loadFloats(y1 + v * kLanes), Y2[v] = loadFloats(y2 + v * kLanes);
        byDrive[v] = asFloats(loadInts(driven + v * kLanes));
    }
    SpeechParams& p = sp.current;
    for (uint32_t i = 0; i < count; ++i) {
        // addParams, member by member.
        for (int v = 0; v < kVectors; ++v) {
            // The increment is added before the sample is computed, so the last of count samples
            // lands on the target, up to rounding.
            A[v] += dA[v];
            B[v] += dB[v];
            C[v] += dC[v];
        }
        p.voiceGain += inc.voiceGain;
        p.aspirationGain += inc.aspirationGain;
        p.fricationGain += inc.fricationGain;
        p.bypassGain += inc.bypassGain;
        const float x = buffer[2 * i];

        // Aspiration draws its noise before frication does; swapping the two draws would give each
        // the other's values.
        const float source = sp.nextNoise() * p.aspirationGain + x * p.voiceGain;
        const float drive = sp.nextNoise() * p.fricationGain + source - sp.prevSource;
        sp.prevSource = source;
        // Resonator::process in every lane, the first two on the source, the others on the drive.
        const Floats s = broadcast(source), d = broadcast(drive);
        for (int v = 0; v < kVectors; ++v) {
            const Floats in = select(byDrive[v], d, s);
            const Floats out = (C[v] * Y2[v] + B[v] * Y1[v]) + A[v] * in;
            // Y2 must take the old Y1 before Y1 is overwritten.
            Y2[v] = Y1[v];
            Y1[v] = out;
            store(y + v * kLanes, out);
        }
        float sum = y[0];
        sum = sum + y[1];
        // The sign flips at each step, giving y6 - y5 + y4 - y3 + y2 - (y0 + y1), so this cannot
        // become a plain horizontal add.
        for (int k = 2; k < kSpeechResonators; ++k) sum = y[k] - sum;

        const float yy = drive * p.bypassGain - sum - sp.dcState1;
        sp.dcState1 = sp.dcState1 + kSpeechDcFactor * yy;
        const float yy2 = yy - sp.dcState2;
        sp.dcState2 = sp.dcState2 + kSpeechDcFactor * yy2;

        const float out = sp.outputResonator.process(yy2) - yy2;
        buffer[2 * i] = out;
        buffer[2 * i + 1] = out;
    }
    for (int v = 0; v < kVectors; ++v) {
        store(a + v * kLanes, A[v]), store(b + v * kLanes, B[v]), store(c + v * kLanes, C[v]);
        store(y1 + v * kLanes, Y1[v]), store(y2 + v * kLanes, Y2[v]);
    }
    for (int k = 0; k < kSpeechResonators; ++k) {
        // Only the coefficients and memories go back; the coeffs pointers in sp.resonators stay
        // connected to sp.current, and the next block glides on from here.
        sp.current.resonators[k] = {a[k], b[k], c[k]};
        sp.resonators[k].y1 = y1[k];
        sp.resonators[k].y2 = y2[k];
    }
}

}  // namespace orvel::ORVEL_LANES
