// Multi-mode waveshaper used by every voice (mono) and every channel
// (interleaved stereo): 0 off, 1 saturation, 2 hard clip, 3 bit crusher,
// 4 sample-rate reducer, 5..9 filter responses (low, band, high, notch, all).
#pragma once

#include <cstdint>

#include "base/Modes.h"
#include "synth/dsp/Filter.h"

namespace orvel {

// dst[k] = curve(src[k] * drive + bias) * gain for k < count, the curve being
// mode 1's saturation (clip false) or mode 2's clip, on some instruction
// set's lanes (DistortionLanes.h); src may equal dst.
using ShapeValues = void (*)(bool clip, float drive, float bias, float gain, const float* src, float* dst,
                             int count);

struct Distortion {
    int32_t mode;            // DistortionMode 0..9 (distortionModeOf); anything else processes as off
    float drive;             // input gain
    float outputGain;        // output scale of modes 1 and 2
    float bias;              // added to the driven input in modes 1 and 2
    float crushScale;        // input scale of mode 3
    int32_t crushStep;       // quantisation step of mode 3
    int32_t crushMask;       // pattern XORed into the quantised value in mode 3
    uint32_t holdPhase;      // phase accumulator of mode 4
    uint32_t holdIncrement;  // phase step per sample (or stereo frame) of mode 4
    float heldLeft;          // held sample of mode 4 (mono uses this one)
    float heldRight;
    Filter filterLeft;       // filter of modes 5..9 (mono uses this one)
    Filter filterRight;
    PowerMemo drivePower;    // set()'s power of the drive
    PowerMemo driveArctangent;  // atan(drive) of mode 1, keyed by the drive's bits

    // Clears the hold state and both filters.
    void init();
    // params: mode, drive, amount, bias on the 0..128 scale; rateScale = 44100 / sample rate.
    void set(const float* params, float rateScale);
    // n mono samples; src may equal dst.
    void processMono(const float* src, float* dst, int n);
    // frames interleaved stereo frames (2 x frames floats); src may equal dst.
    // Modes 1 and 2 run on lanes where given (the same bits), otherwise on
    // the scalar loops.
    void processStereo(const float* src, float* dst, int frames, ShapeValues lanes = nullptr);
};

// The saturation curve of mode 1: an arctangent fit below 1, its reflected
// fit on [1, 2), and from 2 on the first fit again, which folds back.
float saturate(float y);

}  // namespace orvel
