/*
 * Keeps a 32-bit phase whose natural overflow ends the cycle, maps it through the chosen waveform
 * to 0..1, then scales and offsets that into output. set() leaves phase and seed alone, so
 * parameters can change mid-cycle.
 */
#include "synth/voice/Lfo.h"

#include <cmath>

#include "base/EngineMath.h"
#include "base/Sine.h"

namespace orvel {

namespace {
constexpr uint32_t kTopBit = 0x80000000u;
}  // namespace

void Lfo::init(uint32_t seed) {
    phase = 0;
    lastPhase = 0;
    randomSeed = seed;
}

void Lfo::set(const float* params) {
    wave = roundToInt32(params[0]);
    keySync = roundToInt32(params[1]);
    oneShot = roundToInt32(params[2]);
    // 2^30 per tick at the top (4 ticks a cycle), 2^20 at the bottom.
    rate = static_cast<uint32_t>(
        roundToInt32(octaveScaleRemembered(ratePower, params[3]) * 2147483648.0f * 0.5f));
    // Scaled to 2^31 to suit the signed conversion, then doubled: 64 gives 2^30, then 2^31, half a
    // cycle.
    startPhase = static_cast<uint32_t>(roundToInt32(params[4] * (1.0f / 128.0f) * 2147483648.0f)) * 2u;
    const LfoPolarity polarity = lfoPolarityOf(roundToInt32(params[5]));
    amplitude = polarity == LfoPolarity::negative ? -params[6] : params[6];
    // Centred shifts 0..1 to straddle zero: an amount of 100 spans -50..50.
    baseline = polarity == LfoPolarity::centred ? -params[6] * 0.5f : 0.0f;
}

void Lfo::noteOn() {
    if (keySync) {
        phase = startPhase;
        lastPhase = 0xFFFFFFFFu;  // makes sample and hold draw at the next tick
    }
}

void Lfo::tick() {
    float u;
    switch (lfoWaveOf(wave)) {
        case LfoWave::saw: u = phaseFraction(phase); break;
        // The complement mirrors the second half, so the peak falls at mid-cycle.
        case LfoWave::triangle: u = phaseFraction((phase & kTopBit) ? ~(phase * 2u) : phase * 2u); break;
        case LfoWave::square: u = (phase & kTopBit) ? phaseFraction(0xFFFFFFFFu) : 0.0f; break;
        case LfoWave::sine: u = sine(phaseFraction(phase) * kTwoPi) * 0.5f + 0.5f; break;
        case LfoWave::sampleAndHold:
            // A phase below the last one means a wrap; a finished one-shot stays put and holds its
            // value.
            if (phase < lastPhase) randomSeed = nextRandom(randomSeed);
            lastPhase = phase;
            u = phaseFraction(randomSeed);
            break;
        case LfoWave::flat: u = 0.0f; break;  // the output rests at the baseline
    }
    output = u * amplitude + baseline;
    const uint32_t next = phase + rate;
    // Once pinned at the maximum, any nonzero rate overflows again, so the phase stays there.
    phase = (next < phase && oneShot) ? 0xFFFFFFFFu : next;
}

}  // namespace orvel
