// The values a score's words spell: numbers, lengths, times, tempos and
// pitches, read without reference to anything else in the score but the
// time division. Each reader states its reason when it refuses a word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "authoring/score/ScoreSourceMap.h"

namespace orvel::score {

// A decimal number of at most 18 digits.
inline bool parseNumber(std::string_view s, uint64_t& value) {
    if (s.empty() || s.size() > 18) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// a / b rounded to nearest, halves up.
inline uint64_t divideRounded(uint64_t a, uint64_t b) { return (2 * a + b) / (2 * b); }

// Microseconds per quarter note of a tempo of `digits` x 10^-decimals
// quarter notes a minute.
uint64_t microsOfBpm(uint64_t digits, int decimals);

// The friendly form's time signatures: numerators 1..255 over the powers
// of two that a byte holds.
bool friendlySignature(uint64_t numerator, uint64_t denominator);

// "c4", "f#-1", or "key 200" for a key outside 0..127.
std::string noteName(int key);

// The letters of lengths, whole note down to 64th.
struct LengthBase {
    char letter;
    uint64_t denominator;  // of a whole note
};
inline constexpr LengthBase kLengthBases[] = {{'w', 1},  {'h', 2},  {'q', 4}, {'e', 8},
                                              {'s', 16}, {'t', 32}, {'x', 64}};

// Ticks of a length (letters with dots, triplets and counts, or ticks,
// terms joined by '+'); false with the reason otherwise.
bool parseLength(std::string_view s, uint64_t division, uint64_t& ticks, std::string& why);

// A length of at least one tick (or of none, where `allowZero`).
bool lengthOf(std::string_view s, uint64_t division, uint64_t& ticks, std::string& why,
              bool allowZero = false);

// A time: ticks, bar:beat or bar:beat:tick, with or without '@'.
struct Position {
    bool bar = false;
    uint64_t ticks = 0;                          // an absolute (or pattern-relative) tick
    uint64_t barNumber = 0, beat = 0, tick = 0;  // bar:beat:tick, 1-based bar and beat
    Offset at = 0;
    std::string_view word;  // as written
};

bool parsePosition(std::string_view word, Offset at, Position& p, std::string& why);

// A pitch: a letter a..g with accidentals and an octave, or n and a key
// (up to 1000: transposition may bring it back into range).
bool parsePitch(std::string_view p, int& key);

}  // namespace orvel::score
