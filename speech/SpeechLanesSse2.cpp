// The speech renderer's lane loop built for SSE2 (baseline x86-64).
#include "speech/SpeechLanes.h"
#include "speech/SpeechLanesKernel.h"

static_assert(orvel::ORVEL_LANES::kLanes == 4, "SpeechLanesSse2.cpp is built with the wrong instruction set");

namespace orvel::ORVEL_LANES {

void renderSpeech(SpeechSynth& speech, const SpeechParams& inc, float* buffer, uint32_t count) {
    renderSpeechInLanes(speech, inc, buffer, count);
}

}  // namespace orvel::ORVEL_LANES
