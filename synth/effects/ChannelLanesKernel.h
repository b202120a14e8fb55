// The channel units' lane code arranged over the channels, for the files
// built per instruction set: each unit's groups of vectors (BassBoostLanes.h,
// CompressorLanes.h, ModDelayLanes.h) in passes over every channel given,
// and the sends and the mix.
#pragma once

#include <type_traits>

#include "base/Modes.h"
#include "synth/effects/BassBoostLanes.h"
#include "synth/effects/Channel.h"
#include "synth/effects/ChannelFrameLanes.h"
#include "synth/effects/CompressorLanes.h"
#include "synth/effects/ModDelayLanes.h"

namespace orvel::ORVEL_LANES {

// Every channel, in passes of up to two vectors.
inline void boostChannelsInLanes(BassBoost* const* units, float* const* buffers, int count, int n) {
    constexpr int kPass = 2 * kChannelsPerVector;
    for (int start = 0; start < count; start += kPass) {
        const int m = count - start < kPass ? count - start : kPass;
        if (m > kChannelsPerVector) boostGroup<2>(units + start, buffers + start, m, n);
        else boostGroup<1>(units + start, buffers + start, m, n);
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
            // Peak linked, peak per side and RMS per side (compressesInLanes
            // leaves linked RMS out).
            const CompressorDetector detector = compressorDetectorOf(units[k]->mode);
            const int kind = detector == CompressorDetector::peakLinked ? 0 : static_cast<int>(detector) - 1;
            sorted[kind][counts[kind]] = units[k];
            sortedBuffers[kind][counts[kind]++] = buffers[k];
        }
        const auto run = [&](auto detector, int kind) {
            constexpr CompressorDetector kDetector = decltype(detector)::value;
            if (counts[kind] > kChannelsPerVector) {
                compressGroup<2, kDetector>(sorted[kind], sortedBuffers[kind], counts[kind], n);
            } else if (counts[kind] > 0) {
                compressGroup<1, kDetector>(sorted[kind], sortedBuffers[kind], counts[kind], n);
            }
        };
        using D = CompressorDetector;
        run(std::integral_constant<D, D::peakLinked>{}, 0);
        run(std::integral_constant<D, D::peakPerSide>{}, 1);
        run(std::integral_constant<D, D::rmsPerSide>{}, 2);
    }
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
