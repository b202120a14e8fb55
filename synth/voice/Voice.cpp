#include "synth/voice/Voice.h"

#include <cmath>
#include <cstring>

#include "base/EngineMath.h"
#include "base/PatchParams.h"

namespace orvel {

namespace {
constexpr float kOne128th = 1.0f / 128.0f;
}  // namespace

void Voice::reset(TimestampCounter& timestamps) {
    for (Oscillator& o : osc) o.init(timestamps.read());
    for (Lfo& l : lfo) l.init(timestamps.read());
    for (Envelope& e : env) e.init();
    for (Filter& f : filter) f.init();
    distortion.init();
}

void Voice::applyParams(const float* p, const RateConstants& rc) {
    transpose = p[PatchParam::transpose] - 64.0f;
    const float pitch = static_cast<float>(key) + transpose;
    for (Oscillator& o : osc) o.basePitch = pitch;
    filterRouting = roundToInt32(p[PatchParam::filterRouting]);
    phaseReset = roundToInt32(p[PatchParam::phaseReset]);

    // Constant-power panning.
    const float pan = p[PatchParam::pan] * kOne128th;
    gainLeft = std::sqrt(1.0f - pan);
    gainRight = std::sqrt(pan);

    // Balance of the parallel routing: below the centre filter 2 is turned
    // down, above it filter 1. The side is decided on the rounded offset.
    const float d = p[PatchParam::filterBalance] - 64.0f;
    const float x = d * (1.0f / 64.0f);
    if (roundToInt32(d) < 0) {
        filterWeight1 = 1.0f;
        filterWeight2 = 1.0f + x;
    } else {
        filterWeight1 = 1.0f - x;
        filterWeight2 = 1.0f;
    }

    // Each unit reads its run of consecutive parameters from its first one.
    osc[0].set(p + PatchParam::oscMode1, rc);
    osc[1].set(p + PatchParam::oscMode2, rc);
    osc[2].set(p + PatchParam::oscMode3, rc);
    env[0].set(p + PatchParam::envAttack1);
    env[1].set(p + PatchParam::envAttack2);
    filter[0].set(p + PatchParam::filterMode1, rc.rateScale);
    filter[1].set(p + PatchParam::filterMode2, rc.rateScale);
    lfo[0].set(p + PatchParam::lfoWave1);
    lfo[1].set(p + PatchParam::lfoWave2);
    distortion.set(p + PatchParam::distMode, rc.rateScale);
}

void Voice::noteOn(int32_t newKey, int32_t newVelocity, const RateConstants& rc) {
    key = newKey;
    const float pitch = static_cast<float>(newKey) + transpose;
    for (Oscillator& o : osc) o.basePitch = pitch;
    velocity = static_cast<float>(newVelocity);
    gate = 1;
    // The levels are kept: a voice still sounding attacks from where it is.
    env[0].trigger();
    env[1].trigger();
    if (phaseReset) {
        for (Oscillator& o : osc) o.phase = 0;
    }
    for (Oscillator& o : osc) o.updatePitch(rc);
    lfo[0].noteOn();
    lfo[1].noteOn();
}

void Voice::noteOff() { gate = 0; }

void Voice::updateModulators(const RateConstants& rc) {
    env[0].tick(gate);
    env[1].tick(gate);
    lfo[0].tick();
    lfo[1].tick();
    // A straight line to the new target over the frame's samples (128 at
    // 44100 Hz, where the division is exact). A ramp over a fixed 128 samples
    // would overshoot in longer frames and, beyond 256 samples, grow from
    // frame to frame without bound.
    amplitudeStep = (env[0].output * kOne128th - amplitude) / static_cast<float>(rc.frameSize);
}

void Voice::render(int n, float* voiceBuffer, float* parallelBuffer, float* channelBuffer) {
    std::memset(voiceBuffer, 0, static_cast<size_t>(n) * sizeof(float));
    osc[0].render(voiceBuffer, n);
    osc[1].render(voiceBuffer, n);
    osc[2].render(voiceBuffer, n);
    filterMono(voiceBuffer, parallelBuffer, n);
    distortion.processMono(voiceBuffer, voiceBuffer, n);
    applyAmplitude(voiceBuffer, n);
    addPanned(voiceBuffer, n, channelBuffer);
}

void Voice::filterMono(float* voiceBuffer, float* parallelBuffer, int n) {
    switch (filterRoutingOf(filterRouting)) {
        case FilterRouting::parallel: {
            filter[1].process(voiceBuffer, parallelBuffer, n);
            filter[0].process(voiceBuffer, voiceBuffer, n);
            const float w1 = filterWeight1;
            const float w2 = filterWeight2;
            for (int k = 0; k < n; ++k) voiceBuffer[k] = voiceBuffer[k] * w1 + parallelBuffer[k] * w2;
            break;
        }
        case FilterRouting::single: filter[0].process(voiceBuffer, voiceBuffer, n); break;
        case FilterRouting::serial: processSerial(filter[0], filter[1], voiceBuffer, n); break;
    }
}

void Voice::applyAmplitude(float* voiceBuffer, int n) {
    const float step = amplitudeStep;
    float amp = amplitude;
    for (int k = 0; k < n; ++k) {
        voiceBuffer[k] = voiceBuffer[k] * amp;
        amp += step;
    }
    amplitude = amp;
}

void Voice::addPanned(const float* scaled, int n, float* channelBuffer) const {
    const float left = gainLeft;
    const float right = gainRight;
    for (int k = 0; k < n; ++k) {
        channelBuffer[2 * k] += scaled[k] * left;
        channelBuffer[2 * k + 1] += scaled[k] * right;
    }
}

}  // namespace orvel
