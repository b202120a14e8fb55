// The engine's vector code for one instruction set, as one table of kernel
// functions: the engine picks the table of its path once, when it is
// initialised, and every unit that has lane code is handed its kernel from
// it (no unit looks up a path of its own). Every table gives the bits of the
// scalar code; the scalar table runs the scalar units one by one.
#pragma once

#include "base/SimdPath.h"
#include "speech/SpeechSynth.h"
#include "synth/dsp/Distortion.h"
#include "synth/effects/BassBoost.h"
#include "synth/effects/Channel.h"
#include "synth/effects/Compressor.h"
#include "synth/effects/ModDelay.h"
#include "synth/effects/Reverb.h"
#include "synth/voice/Voice.h"
#include "synth/voice/VoiceLanes.h"

namespace orvel {

struct LaneKernels {
    SimdPath path;
    int voiceLanes;  // voices side by side: 8 with AVX2, 4 with SSE2, 1 scalar

    // renderVoiceLanes and Voice::addPanned (see VoiceLanes.h).
    void (*renderVoices)(Voice* const* voices, int count, int n, float* const* outputs, VoiceLaneScratch& scratch);
    void (*addPanned)(const Voice& voice, const float* scaled, int n, float* channelBuffer);

    // The channel units over several channels (see ChannelLanes.h).
    void (*compressChannels)(Compressor* const* units, float* const* buffers, int count, int n);
    void (*boostChannels)(BassBoost* const* units, float* const* buffers, int count, int n);
    void (*delayChannels)(ModDelay* const* units, float* const* buffers, int count, int n);
    void (*delayGlobal)(ModDelay& unit, const float* send, float* mix, int n);
    void (*addOutputs)(const Channel& channel, const float* channelBuffer, float* reverbSend, float* delaySend,
                       float* mixBuffer, int n);

    // The lane code that a unit takes as an argument: null in the scalar
    // table, where the unit runs its own scalar code.
    ShapeValues shapeValues;     // Distortion::processStereo
    ReverbSides reverbSides;     // Reverb::process
    SpeechLanes renderSpeech;    // SpeechSynth::render
};

// The table of path, which the build and the processor must support (see
// useSimdPath); a path the build leaves out gives the scalar table.
const LaneKernels& laneKernels(SimdPath path);

}  // namespace orvel
