// The speech renderer's lane loop built for AVX2 (compiled with -mavx2, run only
// where the processor has AVX2).
#include "speech/SpeechLanes.h"
#include "speech/SpeechLanesKernel.h"

static_assert(orvel::ORVEL_LANES::kLanes == 8, "SpeechLanesAvx2.cpp is built with the wrong instruction set");

namespace orvel::ORVEL_LANES {

void renderSpeech(SpeechSynth& speech, const SpeechParams& inc, float* buffer, uint32_t count) {
    renderSpeechInLanes(speech, inc, buffer, count);
}

}  // namespace orvel::ORVEL_LANES
