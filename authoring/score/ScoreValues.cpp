/*
 * Turns the words for lengths, times and pitches into integers, with digits read by parseNumber,
 * whose 18 digits fit in 64 bits. A length that does not come to whole ticks is refused, while a
 * tempo is rounded to the nearest microsecond. The length and time readers leave their reason in
 * `why` for the caller to report; parsePitch only returns false. Results count only when a reader
 * returns true, since some are written before the word is refused.
 */
#include "authoring/score/ScoreValues.h"

#include "authoring/SourceError.h"
#include "authoring/score/ScoreLimits.h"

namespace orvel::score {

uint64_t microsOfBpm(uint64_t digits, int decimals) {
    uint64_t scale = 60000000;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    return divideRounded(scale, digits);
}

// A power of two has a single bit, which the mask clears: 8 & 7 is 0, but 6 & 5 is 4. Zero would
// pass that test, hence the lower bound.
bool friendlySignature(uint64_t numerator, uint64_t denominator) {
    return numerator >= 1 && numerator <= 255 && denominator >= 1 && denominator <= 128 &&
           (denominator & (denominator - 1)) == 0;
}

namespace {
const char* const kNoteNames[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
}  // namespace

// Octaves start at -1: key 60 gives 60 / 12 - 1 = 4, so "c4", and key 0 is "c-1".
std::string noteName(int key) {
    if (key < 0 || key > 127) return "key " + std::to_string(key);
    return kNoteNames[key % 12] + std::to_string(key / 12 - 1);
}

bool parseLength(std::string_view s, uint64_t division, uint64_t& ticks, std::string& why) {
    ticks = 0;
    if (s.empty()) {
        why = "a length is missing";
        return false;
    }
    size_t start = 0;
    // The `<=` lets a '+' at the end yield one more, empty term, which is then refused: "q+" is no
    // length.
    while (start <= s.size()) {
        size_t end = s.find('+', start);
        if (end == std::string_view::npos) end = s.size();
        const std::string_view term = s.substr(start, end - start);
        auto bad = [&] {
            why = "unknown length " + quoted(s) +
                  " (w h q e s t x, with dots, a 3 for triplets, a count, or ticks)";
            return false;
        };
        size_t i = 0;
        while (i < term.size() && term[i] >= '0' && term[i] <= '9') ++i;
        // A plain number of ticks may reach the last tick (a decompiled score
        // writes any note's length so); a count before a letter stays small,
        // so that the product below cannot overflow.
        const bool plainTicks = i == term.size();
        // A letter without digits counts once, so "q" equals "1q".
        uint64_t count = 1;
        if (i > 0 && (!parseNumber(term.substr(0, i), count) ||
                      count > (plainTicks ? kMaxTick : 1000000))) {
            why = "length " + quoted(s) + " is too long";
            return false;
        }
        if (i == term.size()) {
            if (i == 0) return bad();
            ticks += count;
        } else {
            uint64_t denominator = 0;
            for (const LengthBase& b : kLengthBases)
                if (term[i] == b.letter) denominator = b.denominator;
            if (denominator == 0) return bad();
            ++i;
            int dots = 0;
            while (i < term.size() && term[i] == '.') ++i, ++dots;
            bool triplet = false;
            if (i < term.size() && term[i] == '3') ++i, triplet = true;
            if (i != term.size() || dots > 4) return bad();
            // count x whole x (2 - 2^-dots) / denominator, x 2/3 for a triplet.
            const uint64_t numerator = count * 4 * division * ((uint64_t{2} << dots) - 1) *
                                       (triplet ? 2 : 1);
            // At division 480, "q." is 4 * 480 * 3 = 5760 over 4 * 2 = 8, so 720 ticks, and "e3"
            // is 3840 over 24, so 160. Keeping one fraction until the end makes the remainder test
            // exact.
            const uint64_t below = denominator * (uint64_t{1} << dots) * (triplet ? 3 : 1);
            if (numerator % below != 0) {
                why = "length " + quoted(term) + " is not a whole number of ticks at division " +
                      std::to_string(division);
                return false;
            }
            ticks += numerator / below;
        }
        // Tested after each term, so that a long sum cannot grow until it wraps.
        if (ticks > kMaxTick) {
            why = "length " + quoted(s) + " is too long";
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool lengthOf(std::string_view s, uint64_t division, uint64_t& ticks, std::string& why,
              bool allowZero) {
    // parseLength accepts a total of 0, as in "0" or "0q"; only here is it refused.
    if (!parseLength(s, division, ticks, why)) return false;
    if (ticks == 0 && !allowZero) {
        why = "length " + quoted(s) + " is 0 ticks; it must be at least 1";
        return false;
    }
    return true;
}

bool parsePosition(std::string_view word, Offset at, Position& p, std::string& why) {
    std::string_view s = word;
    if (!s.empty() && s[0] == '@') s.remove_prefix(1);
    p = Position{};
    p.at = at;
    // A view, not a copy: the text behind `word` must outlive `p`.
    p.word = word;
    std::string_view parts[3];
    size_t count = 0, start = 0;
    for (;;) {
        const size_t colon = s.find(':', start);
        // Reached only when a colon follows the third part, as in "1:2:3:4"; the 4 makes the word
        // fail below without writing past `parts`.
        if (count == 3) {
            count = 4;  // too many
            break;
        }
        parts[count++] = s.substr(start, colon == std::string_view::npos ? colon : colon - start);
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    uint64_t v[3] = {0, 0, 0};
    bool ok = count <= 3;
    for (size_t i = 0; ok && i < count; ++i) ok = parseNumber(parts[i], v[i]);
    if (!ok) {
        why = "unknown time " + quoted(word) + " (a tick, bar:beat or bar:beat:tick)";
        return false;
    }
    if (count == 1) {
        if (v[0] > kMaxTick) {
            why = "time " + std::string(word) + " is past the last tick " + std::to_string(kMaxTick);
            return false;
        }
        p.ticks = v[0];
        return true;
    }
    // Only the lower bounds are tested here. Whether the bar has such a beat, or the time lies
    // past the last tick, is left to the caller.
    if (v[0] < 1 || v[1] < 1) {
        why = "bars and beats count from 1 in " + quoted(word);
        return false;
    }
    p.bar = true;
    p.barNumber = v[0];
    p.beat = v[1];
    p.tick = v[2];
    return true;
}

bool parsePitch(std::string_view p, int& key) {
    if (p.size() >= 2 && p[0] == 'n') {
        uint64_t v;
        if (!parseNumber(p.substr(1), v) || v > 1000) return false;
        key = static_cast<int>(v);
        return true;
    }
    static const int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // a..g
    if (p.empty()) return false;
    // Setting this bit folds capitals to small letters, so "C4" reads as "c4".
    const char letter = static_cast<char>(p[0] | 0x20);
    if (letter < 'a' || letter > 'g') return false;
    int64_t k = kSemitones[letter - 'a'];
    size_t i = 1;
    // Accidentals add up, and a 'b' after the letter is a flat: "bb3" is 11 - 1 + (3 + 1) * 12 =
    // 58.
    for (; i < p.size() && (p[i] == '#' || p[i] == 'b'); ++i) k += p[i] == '#' ? 1 : -1;
    bool negative = false;
    if (i < p.size() && p[i] == '-') negative = true, ++i;
    uint64_t octave;
    if (!parseNumber(p.substr(i), octave) || octave > 50) return false;
    // The result may lie outside 0..127, as "cb-1" does at -1, so the caller must check the range
    // after transposing.
    const int64_t value = (static_cast<int64_t>(octave) * (negative ? -1 : 1) + 1) * 12 + k;
    // Far beyond every key (and every transposition): no pitch at all.
    if (value < -10000 || value > 10000) return false;
    key = static_cast<int>(value);
    return true;
}

}  // namespace orvel::score
