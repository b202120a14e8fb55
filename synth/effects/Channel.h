// One channel's effect chain: compressor, bass boost, then distortion and
// modulated delay in either order (the order is stated in ChannelChain.h);
// mono sends to the global reverb and delay, and the result times the
// channel gain into the mix.
#pragma once

#include <cstdint>

#include "base/RateConstants.h"
#include "synth/effects/BassBoost.h"
#include "synth/effects/Compressor.h"
#include "synth/effects/ModDelay.h"
#include "synth/dsp/Distortion.h"

namespace orvel {

struct Channel {
    float gain;             // 0.6 * volume / 128
    float reverbSendLevel;  // already multiplied by gain
    float delaySendLevel;   // already multiplied by gain
    int32_t effectOrder;    // 0: distortion before the delay, otherwise delay first
    BassBoost bassBoost;
    Distortion distortion;
    ModDelay modDelay;
    Compressor compressor;

    // Initialises the units; modDelay's lines and mask are attached before.
    void init();
    // The 25 evaluated channel parameters (0..128 scale): volume, reverb send,
    // delay send, effect order, bass boost, distortion 4, delay 7, compressor 9.
    void set(const float* params, const RateConstants& rc);
    // The chain on channelBuffer (interleaved stereo, n samples) in place; adds
    // its sends into reverbSend and delaySend (mono) and its output times gain
    // into mixBuffer (interleaved stereo).
    void process(float* channelBuffer, float* reverbSend, float* delaySend, float* mixBuffer, int n);
    // The first part of process, the units of the chain in place, for a
    // channel whose outputs are left out of the mix.
    void runChain(float* channelBuffer, int n);
    // The last part of process, the sends and the mix, for running the
    // chains of several channels unit by unit.
    void addOutputs(const float* channelBuffer, float* reverbSend, float* delaySend, float* mixBuffer, int n) const;
};

}  // namespace orvel
