// The speech synthesizer's fixed knowledge: 69 speech elements (formant
// targets, source levels, length and transition weight) and the 52 named
// phonemes that speak them.
#pragma once

#include <cstdint>

namespace orvel {

// One stretch of sound. Frequencies and bandwidths in Hz; levels in units
// where 70 is a gain of 1 and 6 more double it; duration in reader steps.
struct SpeechElement {
    float f1Freq, f1Bandwidth;  // resonator 1
    float f2Freq, f2Bandwidth;  // resonator 2
    float f3Freq, f3Bandwidth;  // resonator 3
    float nasalFreq;            // resonator 0
    float voiceLevel, aspirationLevel, fricationLevel, bypassLevel;
    float f1Level, f2Level, f3Level, f4Level, nasalLevel;
    float highLevel;  // resonators 5 and 6
    float duration;   // steps (0 is lengthened to one step by the reader)
    float weight;     // transition weight
};

constexpr int kElementCount = 69;
constexpr int kElementColumns = 19;
constexpr int kRestElement = 18;  // silence: rest after a reset, and every pause

// The fields of an element in column order 0..18.
inline constexpr float SpeechElement::*kElementColumnFields[kElementColumns] = {
    &SpeechElement::f1Freq,         &SpeechElement::f1Bandwidth, &SpeechElement::f2Freq,
    &SpeechElement::f2Bandwidth,    &SpeechElement::f3Freq,      &SpeechElement::f3Bandwidth,
    &SpeechElement::nasalFreq,      &SpeechElement::voiceLevel,  &SpeechElement::aspirationLevel,
    &SpeechElement::fricationLevel, &SpeechElement::bypassLevel, &SpeechElement::f1Level,
    &SpeechElement::f2Level,        &SpeechElement::f3Level,     &SpeechElement::f4Level,
    &SpeechElement::nasalLevel,     &SpeechElement::highLevel,   &SpeechElement::duration,
    &SpeechElement::weight,
};

struct ElementTable {
    SpeechElement elements[kElementCount];
};

// Fills the table from its compact form: per-column scales and one stream of
// byte deltas, column by column, summed without restarting at a column.
void buildElementTable(ElementTable& table);

// A phoneme: a lower-case name of up to three characters (zero-padded) and up
// to four element numbers, ended by the first -1.
struct PhonemeEntry {
    char name[4];
    int8_t elements[4];
};

constexpr int kPhonemeRows = 52;
constexpr int kPauseRow = 51;  // " ", never matched by text; speaks the rest element

// Rows in matching order: every name comes before any shorter name that is a
// prefix of it, because the reader takes the first row that matches.
struct PhonemeTable {
    PhonemeEntry rows[kPhonemeRows];
};

extern const PhonemeTable kPhonemeTable;

}  // namespace orvel
