// The voices' amplitude ramp in the voice lanes: Voice::applyAmplitude of
// each lane, into each voice's own output. For the files built per
// instruction set.
#pragma once

#include "base/Lanes.h"
#include "synth/voice/Voice.h"
#include "synth/voice/VoiceBufferLanes.h"
#include "synth/voice/VoiceLanes.h"

namespace orvel::ORVEL_LANES {

namespace {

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

}  // namespace orvel::ORVEL_LANES
