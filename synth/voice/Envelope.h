// Control-rate ADSR envelope with a sustain slope, ticked once per frame.
// Levels run from 0 to 128; output = level x gain.
#pragma once

#include <cstdint>

namespace orvel {

struct Envelope {
    float output;         // level x gain after the last tick
    int32_t state;        // 0 off, 1 attack, 2 decay, 3 sustain, 4 release
    float level;          // 0..128
    float attackStep;     // added to level per tick in attack
    float decayFactor;    // level multiplier per tick in decay
    float sustainLevel;   // level at which decay ends
    float sustainFactor;  // level multiplier per tick in sustain
    float releaseFactor;  // level multiplier per tick in release
    float gain;           // output scale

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
