// Low shelf at 150 Hz (biquad, shelf slope 1) that lifts the bass of a
// channel by up to a factor of 4 at 0 Hz.
#pragma once

#include <cstdint>

#include "base/EngineMath.h"
#include "base/RateConstants.h"

namespace orvel {

struct BassBoost {
    int32_t enabled;                // amount rounded; 0 switches the unit off
    float a1, a2, b0, b1, b2;       // coefficients, already divided by a0
    float x1Left, x1Right, x2Left, x2Right;
    float y1Left, y1Right, y2Left, y2Right;
    // The amount and rate constants the coefficients were formed from: set()
    // forms them again only when one of them changes.
    uint32_t formedAmount, formedSin, formedCos, formed;

    // amount on the 0..128 scale: 0 is off, 128 gives a gain of 4 at 0 Hz.
    // When off, coefficients and history are left as they are.
    void set(float amount, const RateConstants& rc);
    // In place on n interleaved stereo samples.
    void process(float* buffer, int n);
};

}  // namespace orvel
