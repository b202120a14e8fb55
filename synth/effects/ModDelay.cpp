#include "synth/effects/ModDelay.h"

#include <cmath>
#include <cstring>

#include "base/EngineMath.h"

namespace orvel {

namespace {

// Phase step per sample of the fastest LFO (rate 128): one cycle in about
// 2176 samples, 20.3 Hz at 44100 Hz; rate 0 is 2^-10 of it, about 0.02 Hz.
constexpr float kFastestLfoStep = 1973915.5f;

// Triangle of a 32-bit phase: rises from 0 to 2^32 - 2 over the first half
// cycle and falls from 2^32 - 1 to 1 over the second.
inline uint32_t triangle(uint32_t p) {
    const uint32_t doubled = p << 1;
    return (p & 0x80000000u) ? ~doubled : doubled;
}

// One side's read: the line's content d + f samples ago (d whole samples from
// the base delay plus the LFO's upper product bits, f from its lower bits).
// `extra` is 1 for the right side, 0 for the left, which reads one sample later.
inline float readSide(const float* line, int32_t mask, int32_t w, int32_t baseDelay, uint32_t lfo,
                      uint32_t depth, uint32_t extra) {
    const uint64_t product = static_cast<uint64_t>(lfo) * depth;
    const uint32_t hi = static_cast<uint32_t>(product >> 32);
    const uint32_t lo = static_cast<uint32_t>(product);
    const uint32_t d = static_cast<uint32_t>(baseDelay) + hi;
    const uint32_t m = static_cast<uint32_t>(mask);
    const uint32_t i = (static_cast<uint32_t>(w) - d - extra) & m;
    const float a = line[i];
    const float b = line[(i + 1) & m];
    const float f = phaseFraction(lo);
    return a + (1.0f - f) * (b - a);
}

}  // namespace

void ModDelay::init() {
    writeIndex = 0;
    phase = 0;
    std::memset(lineLeft, 0, (static_cast<size_t>(mask) + 1) * sizeof(float));
    std::memset(lineRight, 0, (static_cast<size_t>(mask) + 1) * sizeof(float));
}

void ModDelay::set(const float* params, float rateScale) {
    wet = (params[0] - 64.0f) / 64.0f;
    dry = 1.0f - std::fabs(wet);
    feedback = (params[1] - 64.0f) / 64.0f;
    // Samples per time step: 8 for a 2048-sample line, 248 for 32768, which
    // leaves exactly the room of the largest LFO depth.
    const float samplesPerStep = static_cast<float>(mask - 1023) / 128.0f;
    delayLeft = roundToInt32(params[2] * samplesPerStep);
    delayRight = roundToInt32(params[3] * samplesPerStep);
    phaseIncrement = static_cast<uint32_t>(
        roundToInt32(octaveScaleRemembered(ratePower, params[4]) * kFastestLfoStep * rateScale));
    depth = static_cast<uint32_t>(roundToInt32(params[5] / 128.0f * 1023.0f));
    // (v - 64) / 128 of a cycle; the doubling wraps, so 0 and 128 both give half a cycle.
    phaseShift = static_cast<uint32_t>(roundToInt32((params[6] - 64.0f) / 128.0f * 2147483648.0f)) * 2u;
}

void ModDelay::processChannel(float* buffer, int n) {
    if (wet == 0.0f) return;  // paused: lines, phase and write index stay
    const float dryGain = dry, wetGain = wet, fb = feedback;
    uint32_t p = phase;
    int32_t w = writeIndex;
    for (int s = 0; s < n; ++s) {
        const float inL = buffer[2 * s], inR = buffer[2 * s + 1];
        const float yR = readSide(lineRight, mask, w, delayRight, triangle(p + phaseShift), depth, 1);
        buffer[2 * s + 1] = inR * dryGain + yR * wetGain;
        lineRight[w] = inR + yR * fb;
        const float yL = readSide(lineLeft, mask, w, delayLeft, triangle(p), depth, 0);
        buffer[2 * s] = inL * dryGain + yL * wetGain;
        lineLeft[w] = inL + yL * fb;
        p += phaseIncrement;
        w = (w + 1) & mask;
    }
    phase = p;
    writeIndex = w;
}

void ModDelay::processGlobal(const float* send, float* mix, int n) {
    if (wet == 0.0f) return;
    const float wetGain = wet, fb = feedback;
    uint32_t p = phase;
    int32_t w = writeIndex;
    for (int s = 0; s < n; ++s) {
        const float in = send[s];
        const float yR = readSide(lineRight, mask, w, delayRight, triangle(p + phaseShift), depth, 1);
        mix[2 * s + 1] += yR * wetGain;
        lineRight[w] = in + yR * fb;
        const float yL = readSide(lineLeft, mask, w, delayLeft, triangle(p), depth, 0);
        mix[2 * s] += yL * wetGain;
        lineLeft[w] = in + yL * fb;
        p += phaseIncrement;
        w = (w + 1) & mask;
    }
    phase = p;
    writeIndex = w;
}

}  // namespace orvel
