#include "synth/voice/Oscillator.h"

#include <cmath>

#include "base/EngineMath.h"
#include "base/Sine.h"

namespace orvel {

namespace {

constexpr float kOneTwelfth = 0.0833333358f;
constexpr float kOne128th = 1.0f / 128.0f;

template <bool Ring>
inline void combine(float& b, float y) {
    if constexpr (Ring) {
        b *= y;
    } else {
        b += y;
    }
}

// Modes 1 and 2: each sample is the mean of the ideal waveform over the phase
// interval swept by the step that ends at the current phase. h holds three
// bits of history: previous phase below the threshold (4), the step wrapped
// (2), current phase below the threshold (1).
template <int Mode, bool Ring>
void renderShape(Oscillator& o, float* b, int n) {
    const float v = o.volume;
    const uint32_t inc = o.increment;
    const uint32_t threshold = o.colorThreshold;
    const float i = phaseFraction(inc);
    const float c = phaseFraction(threshold);
    uint32_t phase = o.phase;

    if (inc < (1u << 9)) {
        // The step is shorter than the fraction's resolution (i = 0): the
        // closed forms would divide by zero, so take the ideal waveform w(p).
        const float rising = c > 0.0f ? 2.0f * v / c : 0.0f;
        const float falling = -2.0f * v / (1.0f - c);
        for (int k = 0; k < n; ++k) {
            float y;
            if constexpr (Mode == 1) {
                const float d = phaseFraction(phase) - c;
                y = v + (phase < threshold ? rising : falling) * d;
            } else {
                y = phase < threshold ? v : -v;
            }
            combine<Ring>(b[k], y);
            phase += inc;
        }
        o.phase = phase;
        return;
    }

    const float rI = 1.0f / i;
    const float oneMinusI = 1.0f - i;
    // Half the rising and half the falling slope; the rising one is never
    // used when c is 0 (the phase is then never below the threshold).
    const float ap = c > 0.0f ? v / c : 0.0f;
    const float bp = -v / (1.0f - c);
    // Mode 2's terms that do not depend on the phase.
    const float acrossWrapPastC = 2.0f * c * v * rI - v;
    const float acrossCAndWrap = v + (2.0f * c - 2.0f) * v * rI;

    uint32_t h = ((phase - inc) < threshold ? 4u : 0u) | (phase < inc ? 2u : 0u);
    for (int k = 0; k < n; ++k) {
        h |= phase < threshold ? 1u : 0u;
        const float p = phaseFraction(phase);
        const float d = p - c;
        float y;
        if constexpr (Mode == 1) {
            switch (h) {
                case 0:
                case 6: y = v + bp * (2.0f * d - i); break;
                case 1:
                case 5: y = v + ap * (2.0f * d - i); break;
                case 2: {
                    const float x = (2.0f * d + 1.0f - i) * oneMinusI;
                    y = v - (bp * x + v) * rI;
                    break;
                }
                case 3: {
                    const float e = 1.0f + d - i;
                    y = v + (ap * (d * d) - bp * (e * e) - v) * rI;
                    break;
                }
                case 4: {
                    const float di = d - i;
                    y = v + (bp * (d * d) - ap * (di * di)) * rI;
                    break;
                }
                default: {
                    const float x = (2.0f * d + 1.0f - i) * oneMinusI;
                    y = v - (ap * x + v) * rI;
                    break;
                }
            }
        } else {
            switch (h) {
                case 0:
                case 6: y = -v; break;
                case 1:
                case 5: y = v; break;
                case 2: y = acrossWrapPastC; break;
                case 3: y = 2.0f * p * v * rI - v; break;
                case 4: y = v + 2.0f * (c - p) * v * rI; break;
                default: y = acrossCAndWrap; break;
            }
        }
        combine<Ring>(b[k], y);
        const uint32_t next = phase + inc;
        h = ((h & 1u) << 2) | (next < phase ? 2u : 0u);
        phase = next;
    }
    o.phase = phase;
}

template <bool Ring>
void renderSine(Oscillator& o, float* b, int n) {
    const float v = o.volume;
    const uint32_t inc = o.increment;
    uint32_t phase = o.phase;
    for (int k = 0; k < n; ++k) {
        // A triangle of the phase a quarter cycle ahead, peaking at a
        // quarter: the sine's argument folded into [-pi/2, pi/2].
        uint32_t u = phase + (1u << 30);
        if (u >= 0x80000000u) u = ~u;
        const float onePlusT = bitsToFloat((u >> 8) | 0x3F800000u);
        const float y0 = kPi * onePlusT - kThreeHalfPi;
        combine<Ring>(b[k], sinePolynomial(y0) * v);
        phase += inc;
    }
    o.phase = phase;
}

template <bool Ring>
void renderNoise(Oscillator& o, float* b, int n) {
    const float v = o.volume;
    const float f = o.noiseFrequency;
    const float q = o.noiseDamping;
    float low = o.noiseLow;
    float band = o.noiseBand;
    uint32_t seed = o.noiseSeed;
    for (int k = 0; k < n; ++k) {
        seed = nextRandom(seed);
        const float w = bitsToFloat((seed >> 9) | 0x40000000u) - 3.0f;
        low += f * band;
        const float h = w - q * band - low;
        band += f * h;
        combine<Ring>(b[k], ((h + low) * q + band) * v);
    }
    o.noiseLow = low;
    o.noiseBand = band;
    o.noiseSeed = seed;
}

template <bool Ring>
void renderPhaseModulated(Oscillator& o, float* b, int n) {
    const float v = o.volume;
    const uint32_t inc = o.increment;
    uint32_t phase = o.phase;
    for (int k = 0; k < n; ++k) {
        const float m = b[k];
        const float p = phaseFraction(phase);
        const float y = sine(kTwoPi * (1.0f + p + 2.0f * m)) * v;
        b[k] = Ring ? y * m : y;
        phase += inc;
    }
    o.phase = phase;
}

}  // namespace

void Oscillator::init(uint32_t seed) {
    phase = 0;
    noiseLow = 0.0f;
    noiseBand = 0.0f;
    noiseSeed = seed;
}

void Oscillator::set(const float* params, const RateConstants& rc) {
    mode = roundToInt32(params[0]);
    flags = roundToInt32(params[1]);
    pitchOffset = (params[2] - 64.0f) + (params[3] - 64.0f) * kOne128th;
    updatePitch(rc);
    volume = params[5] * kOne128th;
    const float x = params[4] * kOne128th;
    // At x = 1 the product is out of range and converts to 0x80000000, so the
    // doubled threshold wraps to 0, the same as x = 0.
    colorThreshold = static_cast<uint32_t>(roundToInt32(x * 2147483648.0f)) * 2u;
    noiseDamping = 1.0f - std::sqrt(x);
}

void Oscillator::updatePitch(const RateConstants& rc) {
    noiseFrequency = octaveScaleRemembered(noisePower, pitchOffset + 64.0f) * rc.rateScale;
    // Steps of 2^31 or more convert to 0x80000000: half a cycle, the Nyquist frequency.
    const float semitones = basePitch + pitchOffset - 60.0f;
    increment = static_cast<uint32_t>(roundToInt32(exp2Remembered(pitchPower, semitones * kOneTwelfth) * rc.pitchIncrement));
}

void Oscillator::render(float* buffer, int n) {
    const bool ring = (flags & 1) != 0;
    switch (oscillatorModeOf(mode)) {
        case OscillatorMode::triangle:
            ring ? renderShape<1, true>(*this, buffer, n) : renderShape<1, false>(*this, buffer, n);
            break;
        case OscillatorMode::pulse:
            ring ? renderShape<2, true>(*this, buffer, n) : renderShape<2, false>(*this, buffer, n);
            break;
        case OscillatorMode::sine:
            ring ? renderSine<true>(*this, buffer, n) : renderSine<false>(*this, buffer, n);
            break;
        case OscillatorMode::noise:
            ring ? renderNoise<true>(*this, buffer, n) : renderNoise<false>(*this, buffer, n);
            break;
        case OscillatorMode::phaseModulated:
            ring ? renderPhaseModulated<true>(*this, buffer, n) : renderPhaseModulated<false>(*this, buffer, n);
            break;
        case OscillatorMode::off: break;  // also 6 and 7: silent, phase untouched
    }
}

}  // namespace orvel
