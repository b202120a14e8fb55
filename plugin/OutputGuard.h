// The player's clamp on the plug-in's output: the player turns the engine's
// floats into 16-bit samples scaled by 32768 and clamped to +-32600, so a
// sound never leaves the speakers louder than that. A sequencer passes
// floats on as they are, and accepted sounds can peak far above full scale
// (a pulse through a delay with much feedback, extreme globals), so the
// plug-in clamps to the same +-32600/32768 of full scale. NaN, which the
// player writes as 0, becomes 0 here too.
#pragma once

#include <cstdint>

namespace orvel {

// 32600 / 32768, exact in float.
constexpr float kOutputGuardLimit = 32600.0f / 32768.0f;

// Clamps `count` samples in place; returns how many it changed.
uint32_t guardOutput(float* samples, uint32_t count);

}  // namespace orvel
