// Control-rate ADSR envelope with a sustain slope, ticked once per frame.
// Levels run from 0 to 128; output = level x gain.
#pragma once

#include <cstdint>

#include "base/EngineMath.h"

namespace orvel {

// The stage of an envelope; a zeroed record is off.
enum class EnvelopeState : int32_t { off = 0, attack = 1, decay = 2, sustain = 3, release = 4 };

struct Envelope {
    float output;         // level x gain after the last tick
    EnvelopeState state;
    float level;          // 0..128
    float attackStep;     // added to level per tick in attack
    float decayFactor;    // level multiplier per tick in decay
    float sustainLevel;   // level at which decay ends
    float sustainFactor;  // level multiplier per tick in sustain
    float releaseFactor;  // level multiplier per tick in release
    float gain;           // output scale
    PowerMemo powers[4];  // set()'s attack, decay, sustain slope and release powers

    // State off; level and output keep their values.
    void init();
    // params: attack, decay, sustain, sustain slope, release, level on the 0..128 scale.
    void set(const float* params);
    // Enters attack from the current level.
    void trigger();
    // Advances one frame; gate nonzero while the key is held.
    void tick(int32_t gate);
};

}  // namespace orvel
