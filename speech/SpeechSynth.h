// The formant speech synthesizer of channel 16. The reader (tick) follows a
// phonetic text element by element, waiting at "!" for a note on and at "_"
// for a note off, and computes once per engine frame the filter settings to
// reach; render replaces the channel's voice signal with that signal filtered
// through seven resonators gliding sample by sample to those settings.
#pragma once

#include <cstdint>

#include "base/EngineMath.h"
#include "speech/ElementTable.h"
#include "speech/Resonator.h"
#include "speech/SpeechParams.h"

namespace orvel {

constexpr int kSpeechTexts = 64;

// Everything a reset clears, in one record.
struct SpeechState {
    SpeechParams current;  // parameters at the present sample
    SpeechParams target;   // parameters to reach by the end of the next render
    Resonator resonators[kSpeechResonators];  // resonator k reads current.resonators[k]
    float prevSource;      // excitation of the previous sample
    uint32_t noiseSeed;
    float noiseState;      // one-pole smoothing of the noise
    int32_t stepFramesLeft;    // engine frames left in the current step
    int32_t elementSlot;       // position 0..3 in the phoneme's element list
    int32_t elementStepsLeft;  // whole steps left in the element after this one
    int32_t phonemeRow;
    int32_t durationFactor;    // digit prefix of the phoneme, at least 1
    float invElementFrames;    // 1 / (element steps * stepFrames)
    const char* textStart;
    const char* cursor;        // next character to read
    int32_t prevElement;       // element glided from
    int32_t curElement;        // element glided to
    int32_t waitNoteOn;        // stopped at "!"
    int32_t waitNoteOff;       // stopped at "_"
    float dcState1, dcState2;  // the two DC-removal stages
    Resonator outputResonator; // reads outputCoeffs
};

struct SpeechSynth;

// SpeechSynth::render's loop over count samples with inc the per-sample
// increments of its parameters, the resonators side by side on some
// instruction set's lanes (SpeechLanes.h).
using SpeechLanes = void (*)(SpeechSynth& speech, const SpeechParams& inc, float* buffer, uint32_t count);

// Trivially copyable, but the resonators point into the record itself: a copy
// must be reset (or re-connected) before it renders.
struct SpeechSynth : SpeechState {
    int32_t stepFrames;    // engine frames per step, 1..64
    float formantScale;    // factor on every resonator frequency
    const char* texts[kSpeechTexts];  // null entries stand for the empty text
    ResonatorCoeffs outputCoeffs;     // fixed high-frequency emphasis
    SpeechRates rates;
    ElementTable elementTable;

    void setSampleRate(uint32_t sampleRate);  // Hz, positive; called before init
    void init();   // tables, reset, default settings, text 0
    void reset();  // reader and renderer to rest; settings and texts kept
    void setTexts(const char* const* songTexts);  // keeps the first 64, selects text 0
    void tick();   // once per engine frame: advance the reader, set target
    void noteOn();
    void noteOff();
    void controlChange(int32_t controller, int32_t value);  // 7-bit controller and value
    // Replaces count interleaved stereo samples with speech excited by their
    // left samples; on lanes where given (the same bits), otherwise on the
    // scalar resonators one after the other.
    void render(float* buffer, uint32_t count, SpeechLanes lanes = nullptr);

    // Fills out with element a glided towards element b by t (0: a, 1: b).
    void loadTarget(int32_t elementA, int32_t elementB, float t, SpeechParams& out) const;
    // Next value of the smoothed noise generator.
    float nextNoise() {
        noiseSeed = nextRandom(noiseSeed);
        // The top 23 bits of the seed as the mantissa of a value in [2, 4).
        const float w = bitsToFloat((noiseSeed >> 9) | 0x40000000u) - 3.0f;
        noiseState = w + 0.75f * noiseState;
        return noiseState * 0.25f;
    }

private:
    bool chooseNextElement();  // false when a marker stopped the reading
    void loadElement();
    void selectText(int32_t index);
};

}  // namespace orvel
