/*
 * Runs a gated envelope as a state machine: set() turns parameters into per-tick steps and
 * factors, and tick() applies the one belonging to the current state, then scales the level into
 * output. Attack adds a constant, while decay, sustain and release multiply, so those move
 * exponentially. The level carries over between these stages, each starting where the last one
 * stopped.
 */
#include "synth/voice/Envelope.h"

#include <cmath>

#include "base/EngineMath.h"
#include "base/ParamScale.h"

namespace orvel {

namespace {

constexpr float kPeak = 128.0f;
constexpr float kSilence = 0.0001220703125f;  // 2^-13: the level at which the envelope ends

// 1 - 2^(-11 x/128), formed as 1 - 2^(11 ((1 - x/128) - 1)).
inline float fallFactor(PowerMemo& memo, float x) {
    // x = 0 gives factor 0, a drop within one tick; x = 128 gives 1 - 2^-11, a very slow fall.
    return 1.0f - exp2Remembered(memo, 11.0f * ((1.0f - x * kOne128th) - 1.0f));
}

}  // namespace

void Envelope::init() { state = EnvelopeState::off; }

void Envelope::set(const float* params) {
    // Parameter 0 gives a step of 2^7 = 128, the full range in one tick; 128 gives 2^-5, or 4096
    // ticks from zero.
    attackStep = exp2Remembered(powers[0], 7.0f - 0.09375f * params[0]);
    decayFactor = fallFactor(powers[1], params[1]);
    sustainLevel = params[2];
    // 64 gives factor 1, a level that holds; lower values make it fade, higher ones make it grow.
    sustainFactor = exp2Remembered(powers[2], (params[3] - 64.0f) * 0.0019375f);
    releaseFactor = fallFactor(powers[3], params[4]);
    gain = params[5] * kOne128th;
}

// The level is not reset, so retriggering a sounding envelope rises from where it is.
void Envelope::trigger() { state = EnvelopeState::attack; }

void Envelope::tick(int32_t gate) {
    // A state may hand over to another within the same tick; the loop runs
    // the new state's step at once. Every path ends after at most three steps.
    for (;;) {
        switch (state) {
            case EnvelopeState::off:
                if (gate) {
                    state = EnvelopeState::attack;
                    continue;
                }
                // init() leaves the old level standing; it is cleared here.
                level = 0.0f;
                break;
            case EnvelopeState::attack:
                if (!gate) {
                    state = EnvelopeState::release;
                    continue;
                }
                level += attackStep;
                if (level >= kPeak) {
                    level = kPeak;
                    state = EnvelopeState::decay;
                }
                break;
            case EnvelopeState::decay:
                if (!gate) {
                    state = EnvelopeState::release;
                    continue;
                }
                level *= decayFactor;
                // With a sustain level of 128 this already holds on the first decay tick.
                if (level <= sustainLevel) {
                    level = sustainLevel;
                    state = EnvelopeState::sustain;
                }
                break;
            case EnvelopeState::sustain:
                if (!gate) {
                    state = EnvelopeState::release;
                    continue;
                }
                level *= sustainFactor;
                if (level <= kSilence) {
                    level = 0.0f;
                    state = EnvelopeState::off;
                } else if (level >= kPeak) {
                    level = kPeak;
                }
                break;
            case EnvelopeState::release:
                if (gate) {
                    state = EnvelopeState::attack;
                    continue;
                }
                // Multiplying only approaches zero, so the kSilence threshold is what ends the
                // release.
                level *= releaseFactor;
                if (level <= kSilence) {
                    level = 0.0f;
                    state = EnvelopeState::off;
                }
                break;
            default:
                // Not a state the envelope enters by itself; treat it as off.
                state = EnvelopeState::off;
                continue;
        }
        break;
    }
    output = level * gain;
}

}  // namespace orvel
