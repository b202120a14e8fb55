// The voice lanes built for SSE2 (baseline x86-64).
#include "synth/voice/VoiceLanesKernel.h"

static_assert(orvel::ORVEL_LANES::kLanes == 4, "VoiceLanesSse2.cpp is built with the wrong instruction set");
