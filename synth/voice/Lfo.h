// Control-rate low-frequency oscillator, ticked once per frame: saw,
// triangle, square, sine or sample-and-hold, scaled to up to +-128.
#pragma once

#include <cstdint>

#include "base/EngineMath.h"
#include "base/Modes.h"

namespace orvel {

struct Lfo {
    float output;         // value computed at the last tick
    int32_t wave;         // low 3 bits (lfoWaveOf): saw, triangle, square, sine, sample and hold
    int32_t keySync;      // nonzero: note on restarts the phase at startPhase
    int32_t oneShot;      // nonzero: the phase stops at the end of the cycle
    uint32_t rate;        // phase step per tick; 2^32 is one cycle
    uint32_t phase;       // current position in the cycle
    uint32_t startPhase;  // phase set by a key-synchronised note on
    float amplitude;      // output scale (negative for the negative polarity)
    float baseline;       // added to the scaled wave
    uint32_t randomSeed;  // state of the sample-and-hold generator
    uint32_t lastPhase;   // phase at the previous sample-and-hold tick
    PowerMemo ratePower;  // set()'s power of the rate

    // Clears the phases; seed starts the sample-and-hold generator.
    void init(uint32_t seed);
    // params: wave, key sync, one shot, rate, start phase, polarity, amount on the 0..128 scale.
    void set(const float* params);
    // Restarts the phase when key-synchronised.
    void noteOn();
    // Computes output from the current phase, then advances the phase.
    void tick();
};

}  // namespace orvel
