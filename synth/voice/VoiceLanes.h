// Several voices rendered side by side: each voice gets exactly the
// operations of Voice::render, so its output has the bits that the voice
// alone would give. The oscillators run one at a time along time (a vector
// holds consecutive samples); the filters, the distortion and the amplitude
// run one voice per vector lane, with a response per lane for the filters and
// sets of lanes that share a mode for the distortion; a unit that has no
// vector code for a mode runs lane by lane with the scalar unit.
#pragma once

#include <cstdint>

#include "base/RateConstants.h"
#include "synth/voice/Voice.h"

namespace orvel {

constexpr int kMaxLanes = 8;
// Voices that one call of renderVoiceLanes takes at most: every voice of the engine.
constexpr int kMaxLaneVoices = 32;

// Work space of renderVoiceLanes, kept off the audio thread's stack.
struct VoiceLaneScratch {
    // Group g of lanes at g * kMaxFrame * lanes; in it sample k of lane j at k * lanes + j.
    // Before the groups are filled, it holds the noise oscillators' rows.
    alignas(32) float voice[kMaxFrame * kMaxLaneVoices];
    // The noise oscillators of one pass side by side, sample k of lane j at k * lanes + j.
    alignas(32) float noise[kMaxFrame * kMaxLanes];
    float column[kMaxFrame];  // one lane's samples, for a unit that runs lane by lane
    float columnParallel[kMaxFrame];
};

// renderVoiceLanes renders count voices (1 to kMaxLaneVoices) over n
// samples (n <= kMaxFrame), the instruction set's number of lanes side by
// side at a time (8 with AVX2, 4 with SSE2, 1 scalar): outputs[j] receives
// voice j's samples after the amplitude ramp, the values that Voice::render
// pans into the channel (see Voice::addPanned), and each voice's state
// advances as render advances it. Voices of equal laneGroupKey next to each
// other share the most vector code. addPanned is Voice::addPanned, several
// samples at a time. One set per instruction set, the scalar one running
// the scalar units voice by voice.
namespace scalar {
void renderVoiceLanes(Voice* const* voices, int count, int n, float* const* outputs, VoiceLaneScratch& scratch);
void addPanned(const Voice& voice, const float* scaled, int n, float* channelBuffer);
}
namespace sse2 {
void renderVoiceLanes(Voice* const* voices, int count, int n, float* const* outputs, VoiceLaneScratch& scratch);
void addPanned(const Voice& voice, const float* scaled, int n, float* channelBuffer);
}
namespace avx2 {
void renderVoiceLanes(Voice* const* voices, int count, int n, float* const* outputs, VoiceLaneScratch& scratch);
void addPanned(const Voice& voice, const float* scaled, int n, float* channelBuffer);
}

// The routing of a voice's filters and its distortion mode in one number:
// voices with equal keys run the vector code of those units together.
uint32_t laneGroupKey(const Voice& voice);

}  // namespace orvel
