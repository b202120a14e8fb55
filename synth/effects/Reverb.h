// The global reverberator: per side four parallel damped feedback combs, two
// allpasses in series and a one-pole high-pass; the sides differ only in their
// line lengths. A whole-frame guard clears the unit once its tail turns subnormal.
#pragma once

#include <cstdint>

#include "base/EngineMath.h"

namespace orvel {

// Line lengths in samples: combs 1..4 and allpasses 1..2, left then right.
constexpr int32_t kReverbLineLength[12] = {1309, 1635, 1811, 1926, 220, 74,
                                           1327, 1631, 1833, 1901, 205, 77};

struct Reverb;

// Both sides of a reverb over n samples of send, adding into mix, as
// Reverb::process does before its guard, on some instruction set's lanes
// (ReverbLanes.h); returns true when any value written was subnormal.
using ReverbSides = bool (*)(Reverb& r, const float* send, float* mix, int n);

struct Reverb {
    float gains[6];          // comb feedback gains 1..4, allpass coefficients 1..2
    float inputGain;
    float damping;           // low-pass coefficient inside the comb loops
    float lowCut;            // high-pass coefficient of the output
    PowerMemo gainPowers[6]; // set()'s powers behind gains
    int32_t positions[12];   // left combs, left allpasses, right combs, right allpasses
    float combState[8];      // left combs 1..4, right combs 1..4
    float highPassState[2];  // left, right
    float leftComb1[1309], leftComb2[1635], leftComb3[1811], leftComb4[1926];
    float leftAllpass1[220], leftAllpass2[74];
    float rightComb1[1327], rightComb2[1631], rightComb3[1833], rightComb4[1901];
    float rightAllpass1[205], rightAllpass2[77];

    // Zeroes the whole record.
    void init();
    // 4 parameters on the 0..128 scale: decay, damping, low cut, input gain.
    // rateScale = 44100 / sample rate.
    void set(const float* params, float rateScale);
    // Reads n mono send samples and adds n stereo samples into mix
    // (interleaved); the combs run on lanes where given (the same bits),
    // otherwise one side after the other on the scalar code.
    void process(const float* send, float* mix, int n, ReverbSides lanes = nullptr);
};

}  // namespace orvel
