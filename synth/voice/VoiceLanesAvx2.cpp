// The voice lanes built for AVX2 (this file alone is compiled with -mavx2; the engine
// calls it only where the processor has AVX2).
#include "synth/voice/VoiceLanesKernel.h"

static_assert(orvel::ORVEL_LANES::kLanes == 8, "VoiceLanesAvx2.cpp is built with the wrong instruction set");
