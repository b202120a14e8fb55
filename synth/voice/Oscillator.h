// One of a voice's three tone generators: an alias-reduced triangle with a
// movable peak, an alias-reduced pulse, a sine, resonantly filtered noise, or
// a sine phase-modulated by what the earlier oscillators wrote.
#pragma once

#include <cstdint>

#include "base/EngineMath.h"
#include "base/Modes.h"
#include "base/RateConstants.h"

namespace orvel {

struct Oscillator {
    int32_t mode;             // waveform in the low 3 bits (oscillatorModeOf): off, triangle, pulse, sine, noise, PM sine
    int32_t flags;            // bit 0: ring modulation (multiply into the buffer)
    uint32_t phase;           // position in the cycle; 2^32 is one cycle
    uint32_t increment;       // phase step per sample
    uint32_t colorThreshold;  // peak position / pulse width as a phase value
    float noiseFrequency;     // frequency coefficient of the noise filter
    float noiseDamping;       // damping of the noise filter
    uint32_t noiseSeed;       // state of the noise generator
    float volume;             // output level, 0..1
    float noiseLow;           // noise filter low-pass state
    float noiseBand;          // noise filter band-pass state
    float basePitch;          // key + transpose in semitones, written by the voice
    float pitchOffset;        // coarse + fine offset in semitones
    PowerMemo noisePower;     // updatePitch's powers
    PowerMemo pitchPower;

    // Clears the phase and the noise filter; seed starts the noise generator.
    void init(uint32_t seed);
    // params: mode, ring, coarse, fine, color, volume on the 0..128 scale.
    void set(const float* params, const RateConstants& rc);
    // Recomputes increment and noiseFrequency from basePitch and pitchOffset.
    void updatePitch(const RateConstants& rc);
    // Adds (or multiplies, or in phase-modulated mode replaces) n samples into buffer.
    void render(float* buffer, int n);
};

}  // namespace orvel
