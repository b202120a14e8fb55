// The compressors of several channels side by side in the channel lanes:
// the same operations as Compressor::process on each lane, for the files
// built per instruction set.
#pragma once

#include "base/Modes.h"
#include "base/RateConstants.h"
#include "synth/effects/ChannelFrameLanes.h"
#include "synth/effects/Compressor.h"

namespace orvel::ORVEL_LANES {

// G vectors of channels through their compressors, all with one detector:
// peak linked (in both lanes of a channel alike), peak per side or RMS per
// side.
// Detection, look-ahead and gain run in one pass: the detector reads only
// the input, so it gives what a pass over the whole frame first gives.
template <int G, CompressorDetector Detector>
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
    constexpr bool linked = Detector == CompressorDetector::peakLinked;
    constexpr bool rms = Detector == CompressorDetector::rmsPerSide;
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
    const Floats decay = broadcast(kPeakDecay), half = broadcast(0.5f), magnitude = asFloats(broadcast(0x7FFFFFFFu));
    const Floats one = broadcast(1.0f), zero = broadcast(0.0f), rmsNormal = broadcast(kRmsNormal);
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

}  // namespace orvel::ORVEL_LANES
