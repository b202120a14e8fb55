/*
 * Holds the reference of sound parameters as two constant arrays and renders them either as
 * wrapped terminal text or as Markdown tables. Both renderers walk the same list of headed tables
 * and read the same entries, so a changed entry shows up in both outputs, and only the layout
 * differs between them. The terminal form breaks long strings at spaces, while the Markdown form
 * puts each entry on one row and the names in code marks. Nothing here changes after it is built,
 * so the functions can be called in any order and as often as needed.
 */
#include "authoring/ParamReference.h"

#include <algorithm>
#include <string_view>

namespace orvel {

namespace {

// Times assume the engine's 44100 samples a second; the envelopes and LFOs
// step once a frame of 128 samples (2.9 ms), the other units every sample.
constexpr ParamReference kProgram[] = {
    {"pan", "0..128",
     "Where the voice sits: 0 left, 64 centre, 128 right, at constant power (left gain sqrt(1 - v/128), "
     "right gain sqrt(v/128))."},
    {"transpose", "0..128", "v - 64 semitones added to the key for all three oscillators; 64 plays the key."},
    {"oscMode1 oscMode2 oscMode3", "off triangle pulse sine noise pm (0..5)",
     "The oscillator's wave: a triangle whose peak oscColor moves (a saw at either end), a pulse of width "
     "oscColor, a sine, white noise through a resonant filter, or pm: a sine whose phase the oscillators "
     "before it move, which replaces their sound. The oscillators sound one after another into the voice."},
    {"oscRing1 oscRing2 oscRing3", "false true (0, 1)",
     "true multiplies the sound of the oscillators before it by this one (ring modulation) instead of "
     "adding to it; oscillator 1 with ring on is silent."},
    {"oscCoarse1 oscCoarse2 oscCoarse3", "0..128",
     "v - 64 semitones: 64 in tune, 76 an octave up, 52 an octave down. Key 60 with every pitch setting at "
     "64 sounds at 130.81 Hz (the C below middle C)."},
    {"oscFine1 oscFine2 oscFine3", "0..128",
     "(v - 64)/128 semitone: 64 in tune, 72 is 1/16 semitone (6.25 cents) sharp, 0 half a semitone flat, "
     "128 half a semitone sharp; a little fine tune on one of two oscillators makes them beat."},
    {"oscColor1 oscColor2 oscColor3", "0..128",
     "c = v/128, by wave: the triangle's peak at c of the cycle (0 a falling saw, 64 symmetric, 127 a "
     "rising saw); the pulse's share of the cycle up (64 a square; 0 gives no sound); the noise's "
     "resonance (0 white noise, towards 127 a ringing tone at the pitch of oscCoarse and oscFine, not of the key)."},
    {"oscVolume1 oscVolume2 oscVolume3", "0..128", "Gain v/128: 128 full, 64 half (-6 dB), 0 silent."},
    {"filterMode1 filterMode2", "bypass lowpass bandpass highpass notch all (0..5)",
     "The filter's response; all is low + band + high, the sound with a peak at the cutoff that grows "
     "with the resonance."},
    {"filterCutoff1 filterCutoff2", "0..128",
     "Cutoff frequency, an octave every 12.8 steps: 0 about 14 Hz, 32 78 Hz, 40 120 Hz, 64 440 Hz, 70 "
     "610 Hz, 96 2.5 kHz, 110 5.3 kHz, 128 14.7 kHz."},
    {"filterResonance1 filterResonance2", "0..128",
     "Damping 1 - v/128: 0 no peak, higher values a sharper peak at the cutoff; at 128 the filter rings "
     "without end once excited."},
    {"filterRouting", "single serial parallel (0..2)",
     "single: filter 1 only; serial: filter 1 then filter 2; parallel: both on the oscillators' sound, "
     "mixed by filterBalance."},
    {"filterBalance", "0..128",
     "Parallel routing only: 64 both filters at full weight; below 64 filter 2 at v/64 of it (0: filter "
     "1 alone); above 64 filter 1 at (128 - v)/64 (127: 1/64)."},
    {"distMode", "off saturate clip crush reduce lowpass bandpass highpass notch all (0..9)",
     "The voice's distortion after its filters: a soft saturation (strong drive folds loud parts back "
     "down), a hard clip at full scale, a bit crusher, a sample-rate reducer, or a third filter of the "
     "named response."},
    {"distDrive", "0..128",
     "Input gain 2^((v - 32)/16), 6 dB every 16 steps: 32 unity, 0 a quarter, 64 four times, 128 64 "
     "times."},
    {"distAmount", "0..128",
     "By mode: saturate and clip, the output level v/128; crush, the step (256 v + 1)/32768 of full scale "
     "(0: 16 bits); reduce, the rate at which a new sample is held, 2^(10 (v/128 - 1)) of the sample rate "
     "(128 holds one sample for good); the filter modes, their cutoff as filterCutoff."},
    {"distBias", "0..128",
     "By mode: saturate and clip, an offset (v - 64)/64 times the drive added to the input (64 none); "
     "crush, the bits v x 512 flipped in each quantised 16-bit value; the filter modes, their resonance "
     "as filterResonance."},
    {"envAttack1 envAttack2", "0..128",
     "Rise from silence to the peak: 0 at once, 16 9 ms, 32 23 ms, 40 41 ms, 60 0.15 s, 64 0.19 s, 80 "
     "0.53 s, 96 1.5 s, 127 11 s (each 10.7 steps about doubles it). A new note on a sounding voice rises "
     "from where it is."},
    {"envDecay1 envDecay2", "0..128",
     "Fall from the peak towards envSustain, by the time it takes to halve (-6 dB): 0 at once, 16 4 ms, "
     "32 13 ms, 40 21 ms, 64 90 ms, 80 0.24 s, 96 0.61 s, 127 3.9 s."},
    {"envSustain1 envSustain2", "0..128",
     "The level held while the key is down, v/128 of the peak: 128 the peak, 64 half (-6 dB), 0 silence "
     "(the voice ends if envDecay is 0 too)."},
    {"envSustainSlope1 envSustainSlope2", "0..128",
     "Change of the level while held: 64 holds it; below 64 it fades, halving every 1/(0.0019375 (64 - v)) "
     "frames (63 1.5 s, 60 0.38 s, 48 94 ms, 0 23 ms); above 64 it swells up to the peak."},
    {"envRelease1 envRelease2", "0..128",
     "Fall after the key is let go, by the time to halve (-6 dB): 16 4 ms, 32 13 ms, 40 21 ms, 64 90 "
     "ms, 96 0.61 s, 127 3.9 s; the voice ends about 20 halvings (120 dB) down, at 40 after 0.42 s."},
    {"envLevel1 envLevel2", "0..128",
     "Output scale v/128. Envelope 1's output is the voice's loudness; envelope 2 (0..128 times v/128) "
     "acts only as a modulation source (envelope2)."},
    {"lfoWave1 lfoWave2", "saw triangle square sine hold (0..4)",
     "The LFO's wave; hold draws a new random value once a cycle and holds it (sample and hold)."},
    {"lfoKeySync1 lfoKeySync2", "false true (0, 1)",
     "true: each note restarts the LFO at lfoPhase; false: it runs freely across notes."},
    {"lfoOneShot1 lfoOneShot2", "false true (0, 1)",
     "true: the LFO stops at the end of its cycle (with key sync, until the next note)."},
    {"lfoRate1 lfoRate2", "0..128",
     "Speed 86.1 x 2^(10 (v/128 - 1)) Hz, doubling every 12.8 steps: 0 0.084 Hz (12 s a cycle), 32 0.48 "
     "Hz, 64 2.7 Hz, 96 15 Hz, 128 86 Hz."},
    {"lfoPhase1 lfoPhase2", "0..128", "Where a key-synchronised LFO starts, v/128 of a cycle."},
    {"lfoPolarity1 lfoPolarity2", "positive negative centred (0..2)",
     "The output's span: 0 up to lfoAmount, 0 down to -lfoAmount, or -lfoAmount/2 to lfoAmount/2."},
    {"lfoAmount1 lfoAmount2", "0..128",
     "The output's size in parameter steps: a modulation entry with amount 64 (a depth of 1) moves its "
     "destination by up to v steps."},
    {"phaseReset", "false true (0, 1)",
     "true: each note starts the three oscillators at the start of their cycle, so that every attack "
     "sounds the same; false: they run on from the voice's last note."},
    {"channelVolume", "0..128",
     "The channel's gain, 0.6 x v/128: 128 is 0.6 (-4.4 dB), 64 half of that. Controller 7 (volume) "
     "reaches it only through a modulation entry (cc7 to channelVolume)."},
    {"reverbSendLevel", "0..128",
     "Share of the channel sent to the global reverb, 0.6 x v/128 times the channel's gain, taken after "
     "the channel's effects from the sum of both sides."},
    {"delaySendLevel", "0..128", "Share sent to the global delay, as reverbSendLevel."},
    {"effectOrder", "distortionFirst delayFirst (0, 1)",
     "The order of the channel's distortion and modulated delay, which follow its compressor and bass "
     "boost."},
    {"bassBoost", "0..128",
     "A low shelf at 150 Hz: 0 off, otherwise a gain of 2^(2 v/128) below it, 0.094 dB a step: 64 +6 dB, "
     "128 +12 dB."},
    {"chDistMode", "off saturate clip crush reduce lowpass bandpass highpass notch all (0..9)",
     "The channel's distortion, on its stereo sound: as distMode."},
    {"chDistDrive", "0..128", "As distDrive, for the channel's distortion."},
    {"chDistAmount", "0..128", "As distAmount, for the channel's distortion."},
    {"chDistBias", "0..128", "As distBias, for the channel's distortion."},
    {"delayMix", "0..128",
     "The channel delay's wet share (v - 64)/64 and dry share 1 - abs(wet): 64 dry only (the delay is out), "
     "96 half each, 128 delayed only, below 64 the delayed sound inverted."},
    {"delayFeedback", "0..128",
     "(v - 64)/64 of the delayed sound fed back into the delay: 64 a single echo, 96 each echo half as "
     "loud, 128 echoes without end, below 64 inverted."},
    {"delayTimeLeft delayTimeRight", "0..128",
     "Delay of each side, 8 samples (0.18 ms) a step: 64 12 ms, 128 23 ms (a chorus or flanger, not an "
     "echo; the left side is one sample shorter)."},
    {"delayLfoRate", "0..128",
     "Speed of the triangle that sweeps both delay times: 20.3 x 2^(10 (v/128 - 1)) Hz, 0 0.02 Hz, 64 "
     "0.63 Hz, 127 19 Hz."},
    {"delayLfoDepth", "0..128",
     "The sweep's size: up to v/128 x 1023 samples (23 ms at 128) added to the times."},
    {"delayLfoPhase", "0..128",
     "How far the right side's sweep runs ahead of the left, (v - 64)/128 of a cycle: 64 together, 0 and "
     "128 half a cycle."},
    {"compMode", "off peak rms (0..2)",
     "The channel compressor's detector: off, the peak level (falling 0.02% a sample), or the RMS level "
     "of the last 8192 samples (0.19 s)."},
    {"compStereo", "linked split (0, 1)",
     "linked: one detector on the mean of both sides sets one gain; split: each side its own."},
    {"compAutoGain", "false true (0, 1)",
     "true: makeup gain, so that a sound at the threshold comes out at full scale (before "
     "compOutputGain); false: unity gain below the threshold."},
    {"compLookahead", "0..128",
     "The sound is delayed by v milliseconds behind the detector, so that the gain falls before a peak "
     "arrives."},
    {"compThreshold", "0..128",
     "Level at which compression starts, 2^(10 v/128 - 7) of full scale, 0.47 dB a step: 0 -42 dB, 32 "
     "-27 dB, 64 -12 dB, 90 0 dB, 128 +18 dB."},
    {"compRatio", "0..128",
     "How much is taken off above the threshold: a level d times the threshold comes out at d/(1 + (d - "
     "1) v/128), never above 128/v times the threshold; 0 no compression, 64 at most twice the threshold, "
     "128 holds the level at the threshold (a limiter)."},
    {"compAttack", "0..128",
     "How fast the gain falls: the gap to its target shrinks by 2^(-12 v/128) a sample, 0 at once, 64 "
     "1.5 ms, 96 12 ms, 128 93 ms (time constants)."},
    {"compRelease", "0..128",
     "How fast the gain recovers: by 2^(-16 v/128) of the gap a sample, 0 at once, 32 0.36 ms, 64 5.8 "
     "ms, 96 93 ms, 128 1.5 s (time constants)."},
    {"compOutputGain", "0..128",
     "Gain after the compressor, 2^((v - 64)/16): 64 unity, 6 dB every 16 steps, 0 -24 dB, 128 +24 dB."},
    {"polyphony", "0..255",
     "Most voices the channel holds at once: a note beyond them takes the channel's oldest released "
     "voice, or else its oldest. The engine has 32 voices in all."},
};

// Many names here also occur in kProgram, so a name identifies a parameter only together with its
// table. Where an entry says "As a program's ...", its meaning is the one in kProgram, and an edit
// there changes what this entry says too. The scales can differ under one name: delayTimeLeft at
// 32 is 32 x 248 = 7936 samples (0.18 s) here, but 32 x 8 = 256 samples (5.8 ms) in a program. The
// two delay times share an entry, so the array has one element fewer than it has names.
constexpr ParamReference kGlobals[] = {
    {"reverbDecay", "0..128",
     "Length of the reverb's tail: 0 none, 38 short (the piece's), 63 medium, 127 the longest (the "
     "combs' gains raised to the power (64/(v + 1))^2)."},
    {"reverbDamping", "0..128",
     "Brightness of the tail: a low-pass of coefficient v/128 in each comb, 128 bright, lower darker; 0 "
     "silences the reverb."},
    {"reverbLowCut", "0..128",
     "High-pass on the reverb's output, coefficient (v/128)^4: 0 none, 32 about 27 Hz, 64 450 Hz, 96 2.7 "
     "kHz, 128 everything."},
    {"reverbInputGain", "0..128",
     "Share v/128 of the channels' reverb sends that goes into the reverb; 0 silences it."},
    {"delayMix", "0..128",
     "The global delay's level in the mix, (v - 64)/64 of the delayed sends (there is no dry share here): "
     "64 silent, 128 full, below 64 inverted."},
    {"delayFeedback", "0..128", "As a program's delayFeedback, for the global delay."},
    {"delayTimeLeft delayTimeRight", "0..128",
     "Delay of each side, 248 samples (5.6 ms) a step: 32 0.18 s, 64 0.36 s, 128 0.72 s (an echo)."},
    {"delayLfoRate", "0..128", "As a program's delayLfoRate, for the global delay."},
    {"delayLfoDepth", "0..128", "As a program's delayLfoDepth (up to 1023 samples, 23 ms)."},
    {"delayLfoPhase", "0..128", "As a program's delayLfoPhase."},
    {"masterLowCut", "0..128",
     "High-pass on the whole mix, coefficient ((v + 1)/128)^2: 0 about 0.4 Hz, 12 73 Hz, 32 480 Hz, 64 "
     "2.1 kHz; 127 leaves only the change from sample to sample."},
    {"masterHighCut", "0..128",
     "Low-pass on the whole mix, the same coefficient: 75 about 3 kHz, 100 6.8 kHz, 120 16 kHz; 127 "
     "takes it out of the chain."},
    {"compMode", "off peak rms (0..2)",
     "The master compressor's detector, as a program's compMode; it works on the whole mix last."},
    {"compStereo", "linked split (0, 1)", "As a program's compStereo."},
    {"compAutoGain", "false true (0, 1)", "As a program's compAutoGain."},
    {"compLookahead", "0..128", "As a program's compLookahead."},
    {"compThreshold", "0..128", "As a program's compThreshold."},
    {"compRatio", "0..128", "As a program's compRatio."},
    {"compAttack", "0..128", "As a program's compAttack."},
    {"compRelease", "0..128", "As a program's compRelease."},
    {"compOutputGain", "0..128", "As a program's compOutputGain."},
};

// Joins a heading to its entries so that both renderers can run one loop over all tables instead
// of repeating it for each array.
struct Table {
    // Printed as it stands in the terminal text; the Markdown form puts its heading marks in
    // front, so none belong in this string.
    const char* heading;
    // A view that takes its length from the array it is made from: an entry added to the array is
    // printed without a count to update. It owns nothing and relies on the arrays lasting as long
    // as the program.
    std::span<const ParamReference> entries;
};

// The order here is the order of output in both forms. The program table comes first because
// entries of the global table refer back to it. A further table needs only a row here to be
// printed by both renderers.
const Table kTables[] = {
    {"Program parameters ([[program]])", kProgram},
    {"Global parameters ([globals])", kGlobals},
};

// `text` broken at spaces into lines of at most `width` bytes after
// `indent` (a longer word stands alone).
std::string wrapped(std::string_view text, std::string_view indent, size_t width) {
    // `line` collects words until the next one would not fit, then moves to `out` with the indent
    // and a line break. Every line that comes out ends in a line break, which the callers count on
    // when they append more text. Empty text gives an empty string, without even a blank line.
    std::string out, line;
    size_t at = 0;
    while (at < text.size()) {
        // The last word has no space after it, so find returns npos; taking the smaller of that
        // and the size makes the word end with the text.
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        // The 1 is the space that would join the word to the line. With width 7, "one two three"
        // gives "one two" (3 + 1 + 3 = 7 still fits) and then "three" (7 + 1 + 5 = 13 does not).
        // The test for an empty line lets a word longer than the width through whole; without it
        // such a word would first push out a line holding only the indent. The indent is not part
        // of the count, so callers subtract it from the width they want.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out.append(indent).append(line).append("\n");
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line.append(word);
        // Steps over the space. After the last word this lands one past the size, which ends the
        // loop, so `at` has to stay compared with < and not with !=.
        at = end + 1;
    }
    // The loop writes a line out only when another word follows that does not fit, so the last
    // line is still waiting here.
    if (!line.empty()) out.append(indent).append(line).append("\n");
    return out;
}

// "`a`, `b`" for the names "a b".
std::string codeNames(std::string_view names) {
    // Relies on single spaces between the names: two in a row would give an empty pair of code
    // marks. "oscFine1 oscFine2" becomes two marked names with a comma between them.
    std::string out;
    size_t at = 0;
    while (at < names.size()) {
        const size_t end = std::min(names.find(' ', at), names.size());
        // Each name adds at least its two marks, so `out` is empty only before the first name and
        // the comma falls between names alone.
        if (!out.empty()) out += ", ";
        out.append("`").append(names.substr(at, end - at)).append("`");
        at = end + 1;
    }
    return out;
}

}  // namespace

// Returns a view of the static array, not a copy: the caller frees nothing and may keep the span
// for as long as the program runs.
std::span<const ParamReference> programParamReference() { return kProgram; }
std::span<const ParamReference> globalParamReference() { return kGlobals; }

std::string paramReferenceText() {
    // Comes before the tables because it introduces v, which their formulas use. It has no indent
    // and so takes the full 80 columns, where the indented parts below pass 74 to leave room for
    // their 6 spaces.
    std::string out = wrapped(
        "Sound parameters: a sound file sets each by name to an integer or to one of its value names; v "
        "is the value. Times and frequencies hold at 44100 samples a second.",
        "", 80);
    for (const Table& table : kTables) {
        // The text before this always ends in a line break, so the first one added here makes a
        // blank line above the heading.
        out.append("\n").append(table.heading).append("\n\n");
        for (const ParamReference& p : table.entries) {
            // Built without its line break, so that its size is exactly the columns it would fill.
            std::string head = std::string("  ") + p.names + "  " + p.values;
            // A head of exactly 80 columns stays on one line. For distMode it would take 2 + 8 + 2
            // + 73 = 85, so the values move to a line of their own, where 73 fits within 74.
            // wrapped ends its lines itself, which is why only the other branch adds a line break.
            if (head.size() > 80)
                head = std::string("  ") + p.names + "\n" + wrapped(p.values, "      ", 74);
            else
                head += "\n";
            // Either branch has left `head` ending in a line break, so the meaning starts on a
            // fresh line at the same indent as any values that were moved down.
            out.append(head).append(wrapped(p.meaning, "      ", 74));
        }
    }
    return out;
}

std::string paramReferenceMarkdown() {
    std::string out;
    for (const Table& table : kTables) {
        // Puts a blank line between tables, which closes the rows of the one before; the first
        // table starts the text directly.
        if (!out.empty()) out += "\n";
        out.append("#### ").append(table.heading).append("\n\n");
        // Markdown takes these lines as a table only if the header and the dashes have the same
        // number of columns. A new column therefore has to be added to both and to the row built
        // below.
        out += "| parameter | values | meaning |\n|---|---|---|\n";
        // The values and the meaning go into the row without escaping, so the ban on '|' and line
        // breaks holds for both fields: a bar would start another cell and a line break would end
        // the row. An absolute value is therefore written as abs(wet), as in the program's
        // delayMix.
        for (const ParamReference& p : table.entries)
            out.append("| ")
                .append(codeNames(p.names))
                .append(" | ")
                .append(p.values)
                .append(" | ")
                .append(p.meaning)
                .append(" |\n");
    }
    return out;
}

}  // namespace orvel
