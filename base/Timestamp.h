// The source of the random seeds of oscillators and LFOs.
//
// In the player every read returns the processor's free-running time-stamp
// counter, so the noise differs from run to run. In reproducible mode (the
// offline renderer and the tests) each read returns a 32-bit counter and then
// adds 1 to it; Synth::init sets the counter to the seed before anything else,
// so a render with the same seed gives the same bits.
#pragma once

#include <cstdint>

namespace orvel {

struct TimestampCounter {
    int32_t reproducible;  // nonzero: use the counter instead of the hardware
    uint32_t seed;         // value the counter starts from at Synth::init
    uint32_t counter;      // next value returned in reproducible mode

    // Restarts the counter at the seed (called at the start of Synth::init).
    void restart() { counter = seed; }
    // Returns the next seed value.
    uint32_t read();
};

}  // namespace orvel
