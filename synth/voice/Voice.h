// One playing note: three oscillators into a mono buffer, two filters (single,
// serial or parallel), a distortion, then a linear amplitude ramp and
// constant-power panning added into the channel's stereo buffer.
#pragma once

#include <cstdint>

#include "base/Modes.h"
#include "base/RateConstants.h"
#include "base/Timestamp.h"
#include "synth/dsp/Distortion.h"
#include "synth/voice/Envelope.h"
#include "synth/dsp/Filter.h"
#include "synth/voice/Lfo.h"
#include "synth/voice/Oscillator.h"

namespace orvel {

struct Voice {
    int32_t key;            // MIDI key of the last note on
    float velocity;         // velocity of the last note on, 1..127
    int32_t gate;           // 1 while the key is held
    float amplitude;        // current output gain, carried from frame to frame
    float amplitudeStep;    // added to amplitude after each sample of the frame
    float transpose;        // semitones added to the key
    int32_t filterRouting;  // filterRoutingOf: 0 filter 1 only, 2 parallel, anything else serial
    float gainLeft;         // panning gains
    float gainRight;
    float filterWeight1;    // weights of the filters in the parallel routing
    float filterWeight2;
    int32_t phaseReset;     // nonzero: note on zeroes the oscillator phases
    Oscillator osc[3];
    Filter filter[2];
    Envelope env[2];        // env[0] is the amplitude envelope
    Lfo lfo[2];
    Distortion distortion;

    // Reads the counter once per oscillator (1, 2, 3) and then once per LFO (1, 2), in that order.
    void reset(TimestampCounter& timestamps);
    // The 59 voice parameters on the 0..128 scale.
    void applyParams(const float* params, const RateConstants& rc);
    // key 0..127, velocity 1..127.
    void noteOn(int32_t key, int32_t velocity, const RateConstants& rc);
    void noteOff();
    // Per-frame control step: envelopes, LFOs and the amplitude ramp, which
    // reaches its target over one frame of rc.frameSize samples.
    void updateModulators(const RateConstants& rc);
    // Renders n samples (n <= kMaxFrame) and adds them into the interleaved stereo channelBuffer.
    void render(int n, float* voiceBuffer, float* parallelBuffer, float* channelBuffer);
    // The steps of render: the filters in their routing on the oscillators'
    // sum, in place (parallelBuffer holds filter 2's output in the parallel
    // routing); the amplitude ramp over the distortion's output, in place;
    // and the panned result added into the channel.
    void filterMono(float* voiceBuffer, float* parallelBuffer, int n);
    void applyAmplitude(float* voiceBuffer, int n);
    void addPanned(const float* scaled, int n, float* channelBuffer) const;
};

}  // namespace orvel
