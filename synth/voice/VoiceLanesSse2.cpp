// The voice lanes built for SSE2 (baseline x86-64).
#include "synth/voice/VoiceLanesKernel.h"

#if defined(__AVX2__)
#error "VoiceLanesSse2.cpp is built with the wrong instruction set"
#endif
