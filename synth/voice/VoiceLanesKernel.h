// The vector code of renderVoiceLanes, built once per instruction set
// (VoiceLanesSse2.cpp, VoiceLanesAvx2.cpp): each unit's lane code lives
// beside its unit (OscillatorLanes.h, FilterLanes.h, VoiceDistortionLanes.h,
// AmplitudeLanes.h, on the lane buffers of VoiceBufferLanes.h), and this
// file arranges the voices into groups of kLanes and runs the units over
// them in Voice::render's order. Each function states the same operations,
// in the same order, as the scalar unit it stands for.
#pragma once

#include "base/Lanes.h"
#include "synth/voice/AmplitudeLanes.h"
#include "synth/voice/FilterLanes.h"
#include "synth/voice/OscillatorLanes.h"
#include "synth/voice/VoiceBufferLanes.h"
#include "synth/voice/VoiceDistortionLanes.h"
#include "synth/voice/VoiceLanes.h"

namespace orvel::ORVEL_LANES {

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
