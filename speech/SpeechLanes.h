// The speech renderer's seven resonators side by side in lanes (one AVX2
// vector or two SSE2 vectors of eight lanes, the last one idle): the same
// bits as SpeechSynth::render's resonators one after the other, for the
// files built per instruction set.
#pragma once

#include <cstdint>

#include "speech/SpeechSynth.h"

namespace orvel {

// Each is a SpeechLanes (SpeechSynth.h).
namespace sse2 {
void renderSpeech(SpeechSynth& speech, const SpeechParams& inc, float* buffer, uint32_t count);
}
namespace avx2 {
void renderSpeech(SpeechSynth& speech, const SpeechParams& inc, float* buffer, uint32_t count);
}

}  // namespace orvel
