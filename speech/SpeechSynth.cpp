#include "speech/SpeechSynth.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/EngineMath.h"

namespace orvel {

namespace {

// Stands in for every missing text: speaks pauses over and over.
constexpr char kEmptyText[1] = {0};

constexpr int32_t kDefaultStepFrames = 3;
// Weights that differ by more than this make the new element apply at once.
constexpr float kJumpWeightDifference = 8.0f;

const char* textOrEmpty(const char* text) { return text ? text : kEmptyText; }

// Adds inc to every one of the 25 parameters of p.
inline void addParams(SpeechParams& p, const SpeechParams& inc) {
    for (int k = 0; k < kSpeechResonators; ++k) {
        p.resonators[k].a += inc.resonators[k].a;
        p.resonators[k].b += inc.resonators[k].b;
        p.resonators[k].c += inc.resonators[k].c;
    }
    p.voiceGain += inc.voiceGain;
    p.aspirationGain += inc.aspirationGain;
    p.fricationGain += inc.fricationGain;
    p.bypassGain += inc.bypassGain;
}

// (to - from) * step for every parameter.
inline SpeechParams paramIncrements(const SpeechParams& from, const SpeechParams& to, float step) {
    SpeechParams inc;
    for (int k = 0; k < kSpeechResonators; ++k) {
        inc.resonators[k].a = (to.resonators[k].a - from.resonators[k].a) * step;
        inc.resonators[k].b = (to.resonators[k].b - from.resonators[k].b) * step;
        inc.resonators[k].c = (to.resonators[k].c - from.resonators[k].c) * step;
    }
    inc.voiceGain = (to.voiceGain - from.voiceGain) * step;
    inc.aspirationGain = (to.aspirationGain - from.aspirationGain) * step;
    inc.fricationGain = (to.fricationGain - from.fricationGain) * step;
    inc.bypassGain = (to.bypassGain - from.bypassGain) * step;
    return inc;
}

// a + (b - a) * t.
inline float glide(float a, float b, float t) { return a + (b - a) * t; }

// Case-insensitive match of a phoneme name at the start of text; a text that
// ends inside the name does not match.
bool nameMatches(const char* name, const char* text) {
    for (int i = 0; name[i] != 0; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0) return false;
        if ((c | 0x20u) != (static_cast<unsigned char>(name[i]) | 0x20u)) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- set-up

void SpeechSynth::setSampleRate(uint32_t sampleRate) {
    rates.sampleRate = sampleRate;
    rates.radiansPerHz = static_cast<float>(6.283185307179586 / static_cast<double>(sampleRate));
    rates.negPiPerHz = rates.radiansPerHz * -0.5f;
}

void SpeechSynth::init() {
    buildElementTable(elementTable);
    reset();
    formantScale = 1.0f;
    stepFrames = kDefaultStepFrames;
    textStart = cursor = textOrEmpty(texts[0]);
    setResonator(outputCoeffs, 12000.0f, 4000.0f, 2.0f, rates);
}

// reset clears the record with memset, which is only sound for a trivially
// copyable type.
static_assert(std::is_trivially_copyable_v<SpeechState>);

void SpeechSynth::reset() {
    std::memset(static_cast<SpeechState*>(this), 0, sizeof(SpeechState));
    for (int k = 0; k < kSpeechResonators; ++k) resonators[k].coeffs = &current.resonators[k];
    outputResonator.coeffs = &outputCoeffs;
    loadTarget(kRestElement, kRestElement, 0.0f, current);
    target = current;
    prevElement = curElement = kRestElement;
    // Past the last slot: the next tick reads the text.
    elementSlot = 4;
}

void SpeechSynth::setTexts(const char* const* songTexts) {
    for (int i = 0; i < kSpeechTexts; ++i) texts[i] = songTexts ? songTexts[i] : nullptr;
    textStart = cursor = textOrEmpty(texts[0]);
}

void SpeechSynth::selectText(int32_t index) {
    reset();
    textStart = cursor = textOrEmpty(texts[index]);
}

// ---------------------------------------------------------------- MIDI hooks

void SpeechSynth::noteOn() { waitNoteOn = 0; }

void SpeechSynth::noteOff() { waitNoteOff = 0; }

void SpeechSynth::controlChange(int32_t controller, int32_t value) {
    if (value < 0 || value > 127) return;  // not a 7-bit value
    if (controller == 4) {
        if (value >= 63) {
            // 64..127 give 1..64 frames per step; 63 would give 0, for which
            // a step has no length, so it is taken as 1.
            stepFrames = value > 63 ? value - 63 : 1;
        } else {
            selectText(value);
        }
    } else if (controller == 5) {
        const float exponent = static_cast<float>(value - 64) * 0.0078125f;
        formantScale = static_cast<float>(std::exp2(static_cast<double>(exponent)));
    }
}

// ---------------------------------------------------------------- reader

void SpeechSynth::tick() {
    if (waitNoteOff || waitNoteOn) return;

    if (stepFramesLeft <= 0) {
        stepFramesLeft = stepFrames;
        if (elementStepsLeft > 0) {
            --elementStepsLeft;
        } else {
            if (!chooseNextElement()) return;
            --elementStepsLeft;
        }
    }
    --stepFramesLeft;

    // How much of the element is still ahead, 1 at its start and 0 on its
    // last frame. After a raise of stepFrames in the middle of an element the
    // count can exceed the element's length; the position is held at 1 so that
    // the glide never extrapolates beyond the previous element.
    const int64_t remaining = static_cast<int64_t>(elementStepsLeft) * stepFrames + stepFramesLeft;
    float x = static_cast<float>(remaining) * invElementFrames;
    if (x > 1.0f) x = 1.0f;

    const SpeechElement& to = elementTable.elements[curElement];
    const SpeechElement& from = elementTable.elements[prevElement];
    const float exponent = from.weight / to.weight;
    const float t = x == 0.0f ? 0.0f : powRounded(x, exponent);

    const int32_t glidedFrom =
        std::fabs(to.weight - from.weight) > kJumpWeightDifference ? curElement : prevElement;
    loadTarget(curElement, glidedFrom, t, target);
}

bool SpeechSynth::chooseNextElement() {
    ++elementSlot;
    if (elementSlot < 4 && kPhonemeTable.rows[phonemeRow].elements[elementSlot] != -1) {
        loadElement();  // the next element of the same phoneme
        return true;
    }

    char c = *cursor;
    if (c == 0) {
        // End of the text: start again, with a one-frame step. A text that
        // begins with a marker (or is empty) first speaks a pause.
        cursor = textStart;
        phonemeRow = kPauseRow;
        elementSlot = 0;
        durationFactor = 1;
        stepFramesLeft = 1;
        c = *cursor;
        if (c == 0 || c == '!' || c == '_') {
            loadElement();
            return true;
        }
    } else if (c == '!' || c == '_') {
        if (c == '!') waitNoteOn = 1;
        else waitNoteOff = 1;
        ++cursor;
        stepFramesLeft = 0;
        elementStepsLeft = 0;
        return false;
    }

    // Digit prefix, saturating instead of overflowing on absurd runs.
    int32_t factor = 0;
    while (*cursor >= '0' && *cursor <= '9') {
        const int32_t digit = *cursor - '0';
        factor = factor > (INT32_MAX - digit) / 10 ? INT32_MAX : factor * 10 + digit;
        ++cursor;
    }
    durationFactor = factor == 0 ? 1 : factor;

    // The first matching row wins; the pause row is never matched.
    phonemeRow = kPauseRow;
    for (int row = 0; row < kPauseRow; ++row) {
        const char* name = kPhonemeTable.rows[row].name;
        if (nameMatches(name, cursor)) {
            cursor += std::strlen(name);
            phonemeRow = row;
            break;
        }
    }
    if (phonemeRow == kPauseRow && *cursor != 0) ++cursor;  // skipped, spoken as a pause

    elementSlot = 0;
    loadElement();
    return true;
}

void SpeechSynth::loadElement() {
    prevElement = curElement;
    curElement = kPhonemeTable.rows[phonemeRow].elements[elementSlot];
    const float steps =
        static_cast<float>(durationFactor) * elementTable.elements[curElement].duration;
    // Lengths beyond 32 bits saturate (the conversion gives INT32_MIN there).
    int32_t n = steps >= 2147483648.0f ? INT32_MAX : roundToInt32(steps);
    if (n <= 0) n = 1;
    elementStepsLeft = n;
    invElementFrames = 1.0f / static_cast<float>(static_cast<int64_t>(n) * stepFrames);
}

// ---------------------------------------------------------------- targets

void SpeechSynth::loadTarget(int32_t elementA, int32_t elementB, float t,
                             SpeechParams& out) const {
    const SpeechElement& a = elementTable.elements[elementA];
    const SpeechElement& b = elementTable.elements[elementB];

    // Per resonator: frequency (fixed ones alike for both elements),
    // bandwidth, and the two levels its gain glides between.
    struct Bank {
        float freqA, freqB, bandA, bandB, levelA, levelB;
    };
    const Bank bank[kSpeechResonators] = {
        {a.nasalFreq, b.nasalFreq, 100.0f, 100.0f, a.nasalLevel, b.nasalLevel},
        {a.f1Freq, b.f1Freq, a.f1Bandwidth, b.f1Bandwidth, a.f1Level, b.f1Level},
        {a.f2Freq, b.f2Freq, a.f2Bandwidth, b.f2Bandwidth, a.f2Level, b.f2Level},
        {a.f3Freq, b.f3Freq, a.f3Bandwidth, b.f3Bandwidth, a.f3Level, b.f3Level},
        {3200.0f, 3200.0f, 200.0f, 200.0f, a.f4Level, b.f4Level},
        {4000.0f, 4000.0f, 500.0f, 500.0f, a.highLevel, b.highLevel},
        {6000.0f, 6000.0f, 800.0f, 800.0f, a.highLevel, b.highLevel},
    };
    for (int k = 0; k < kSpeechResonators; ++k) {
        const Bank& r = bank[k];
        const float frequency = formantScale * glide(r.freqA, r.freqB, t);
        const float bandwidth = glide(r.bandA, r.bandB, t);
        const float gain = levelToGain(r.levelA, r.levelB, t);
        setResonator(out.resonators[k], frequency, bandwidth, gain, rates);
    }
    out.voiceGain = levelToGain(a.voiceLevel, b.voiceLevel, t);
    out.aspirationGain = levelToGain(a.aspirationLevel, b.aspirationLevel, t);
    out.fricationGain = levelToGain(a.fricationLevel, b.fricationLevel, t);
    out.bypassGain = levelToGain(a.bypassLevel, b.bypassLevel, t);
}

// ---------------------------------------------------------------- renderer

void SpeechSynth::render(float* buffer, uint32_t count, SpeechLanes lanes) {
    if (count == 0) return;
    const float step = 1.0f / static_cast<float>(count);
    const SpeechParams inc = paramIncrements(current, target, step);
    if (lanes) return lanes(*this, inc, buffer, count);

    for (uint32_t i = 0; i < count; ++i) {
        addParams(current, inc);
        const float x = buffer[2 * i];  // the right input is never read

        const float source = nextNoise() * current.aspirationGain + x * current.voiceGain;
        float sum = resonators[0].process(source);
        sum = sum + resonators[1].process(source);

        // The upper resonators are driven by the first difference of the
        // excitation plus their own noise.
        const float drive = nextNoise() * current.fricationGain + source - prevSource;
        prevSource = source;
        for (int k = 2; k < kSpeechResonators; ++k) sum = resonators[k].process(drive) - sum;

        const float y = drive * current.bypassGain - sum - dcState1;
        dcState1 = dcState1 + kSpeechDcFactor * y;
        const float y2 = y - dcState2;
        dcState2 = dcState2 + kSpeechDcFactor * y2;

        const float out = outputResonator.process(y2) - y2;
        buffer[2 * i] = out;
        buffer[2 * i + 1] = out;
    }
}

}  // namespace orvel
