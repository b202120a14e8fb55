// The voices' distortion in the voice lanes: Distortion::processMono of
// each lane, the lanes in sets that share a mode. For the files built per
// instruction set.
#pragma once

#include "base/Lanes.h"
#include "base/Modes.h"
#include "synth/dsp/DistortionLanesKernel.h"
#include "synth/voice/Voice.h"
#include "synth/voice/VoiceBufferLanes.h"
#include "synth/voice/VoiceLanes.h"

namespace orvel::ORVEL_LANES {

namespace {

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
    // How each lane runs: not at all (off, an undefined mode, or its filter
    // has run), in the vector code (saturation, clip), or scalar.
    enum class Run { none, saturate, clip, scalar };
    const auto kind = [&](int j) {
        const DistortionMode mode = distortionModeOf(d[j]->mode);
        if (mode == DistortionMode::off || ((filtered >> j) & 1u)) return Run::none;
        if (mode == DistortionMode::saturate) return Run::saturate;
        if (mode == DistortionMode::clip) return Run::clip;
        return Run::scalar;
    };
    uint32_t remaining = count == kLanes ? kAllLanes : (1u << count) - 1;
    while (remaining != 0) {
        const int first = __builtin_ctz(remaining);
        const Run mode = kind(first);
        uint32_t lanes = 0;
        for (int j = first; j < count; ++j) {
            if (((remaining >> j) & 1u) && kind(j) == mode) lanes |= 1u << j;
        }
        remaining &= ~lanes;
        if (mode == Run::none) continue;
        if (mode == Run::scalar) {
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
        if (mode == Run::saturate) {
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
            y = mode == Run::saturate ? saturateLanes(y) : clipLanes(y);
            put(x, y * gain);
        }
    }
}

}  // namespace

}  // namespace orvel::ORVEL_LANES
