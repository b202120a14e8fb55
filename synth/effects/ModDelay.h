// Stereo delay with two read positions swept by one triangle LFO, linear
// interpolation, feedback and a signed wet mix. Used as a chorus/flanger in
// every channel (2048-sample lines) and as the global echo (32768-sample lines).
#pragma once

#include <cstdint>

#include "base/EngineMath.h"

namespace orvel {

struct ModDelay {
    float* lineLeft;          // mask + 1 floats, owned by the caller
    float* lineRight;
    int32_t mask;             // line length - 1 (a power of two minus one)
    int32_t writeIndex;       // slot written by the current sample
    int32_t delayLeft;        // base delays in samples
    int32_t delayRight;
    uint32_t phase;           // LFO phase, 2^32 per cycle
    uint32_t phaseIncrement;  // added to phase once per sample
    PowerMemo ratePower;      // set()'s power behind phaseIncrement
    uint32_t phaseShift;      // phase offset of the right side's LFO
    uint32_t depth;           // LFO sweep in samples
    float feedback;
    float dry;
    float wet;

    // Clears both lines and the phase; lineLeft, lineRight and mask are set before.
    void init();
    // 7 parameters on the 0..128 scale: mix, feedback, left time, right time,
    // LFO rate, LFO depth, LFO phase. rateScale = 44100 / sample rate.
    void set(const float* params, float rateScale);
    // In place on n interleaved stereo samples: dry and wet mixed.
    void processChannel(float* buffer, int n);
    // Feeds n mono send samples to both lines and adds only the wet signal
    // into n interleaved stereo samples of mix.
    void processGlobal(const float* send, float* mix, int n);
};

}  // namespace orvel
