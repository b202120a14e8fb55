// Master low-cut (signal minus a one-pole low-pass) followed by a one-pole
// high-cut low-pass, on the stereo mix.
#pragma once

namespace orvel {

struct MasterFilter {
    float lowCutCoeff;
    float lowCutLeft;    // low-pass states tracked by the low cut
    float lowCutRight;
    float highCutCoeff;  // exactly 1.0 takes the high cut out of the chain
    float highCutLeft;
    float highCutRight;

    // Global block bytes 11 and 12 (0..127) as floats; each coefficient is ((v + 1) / 128)^2.
    void set(float lowCutValue, float highCutValue);
    // In place on n interleaved stereo samples.
    void process(float* mix, int n);
};

}  // namespace orvel
