/*
 * Reads a whole score: header() takes the leading header statements, then score() goes through
 * tempos, channels and patterns to the end of the text. Blocks are given to a BlockParser, which
 * appends to the same Score, and each block keeps its range of the shared statement list. The
 * header comes first because division_, set there, is what later blocks measure lengths with. A
 * mistake is reported and passed over, so that one reading finds as many as it can.
 */
#include "authoring/score/ScoreParser.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "authoring/score/BlockParser.h"
#include "song/Song.h"
#include "song/SongValidator.h"

namespace orvel::score {

namespace {

// Used only for the hint on an unknown word; the words are recognised in score() and
// isHeaderWord().
const std::vector<std::string_view> kTopWords = {"sounds", "division", "length", "tempo",
                                                 "channel", "pattern"};

bool isHeaderWord(std::string_view w) { return w == "sounds" || w == "division" || w == "length"; }

}  // namespace

void ScoreParser::header(Score& score) {
    while (tokens_.token().kind == Tok::Word && isHeaderWord(tokens_.token().word))
        headerStatement(score);
    // The offset of the first token that is not part of the header, or of the end of the text.
    headerEnd_ = tokens_.token().at;
}

void ScoreParser::score(Score& score) {
    header(score);
    while (tokens_.token().kind != Tok::End) {
        const Token& token = tokens_.token();
        if (token.kind == Tok::Broken) {
            tokens_.next();
            continue;
        }
        if (token.kind != Tok::Word) {
            report_.error(token.at, "unexpected " + quoted(token.text()));
            tokens_.next();
            continue;
        }
        const std::string_view w = token.word;
        if (isHeaderWord(w)) {
            report_.error(token.at, quoted(w) + " belongs in the header, before the tempo, "
                                                "patterns and channels");
            // Reading the statement in full keeps its argument from being reported as an unknown
            // word. The fresh Score has no flags set, so no "given twice" is added to the message
            // above.
            Score ignored;
            headerStatement(ignored);
        } else if (w == "tempo") {
            tempoStatement(score);
        } else if (w == "channel" || w == "pattern") {
            block(score, w == "channel");
        } else {
            // Skips the line and a block that it opens, which most likely
            // belongs to the mistaken word.
            report_.error(token.at, [&] { return "unknown word " + quoted(w) + suggestion(w, kTopWords); });
            tokens_.skipLine();
            if (tokens_.token().kind == Tok::Open) tokens_.skipBlock();
        }
    }
    // Done after the loop, since it compares the names of all the patterns.
    reportPatternsDefinedTwice(score);
}

void ScoreParser::headerStatement(Score& score) {
    const Token keyword = tokens_.token();
    tokens_.next();
    Token arg;
    // The flag is set before the argument is read, so it says that the word was written, not that
    // its value was good. After the message a repeated statement is still read, and a good value
    // replaces the earlier one.
    auto twice = [&](bool& seen) {
        if (seen) report_.error(keyword.at, quoted(keyword.word) + " is given twice");
        seen = true;
    };
    if (keyword.word == "sounds") {
        twice(score.hasSounds);
        if (!tokens_.required(keyword, "the sound file's name in quotes", arg)) {
            tokens_.skipLine(keyword.line);
            return;
        }
        // A name without quotes is reported but kept all the same.
        if (arg.kind != Tok::String)
            report_.error(arg.at, "the sound file's name goes in quotes: \"" + printable(arg.text()) + "\"");
        score.sounds = arg.text();
        score.soundsAt = arg.at;
    } else if (keyword.word == "division") {
        twice(score.hasDivision);
        uint64_t v;
        if (!tokens_.required(keyword, "the ticks per quarter note", arg)) {
            tokens_.skipLine(keyword.line);
            return;
        }
        // A refused number leaves both values as they were. The Score's copy belongs to the
        // result; division_ is the one handed to each BlockParser.
        if (tokens_.number(arg, "division", 1, static_cast<uint64_t>(kMaxTimeDivision), v))
            score.division = division_ = static_cast<int32_t>(v);
    } else {
        twice(score.hasLength);
        if (!tokens_.required(keyword, "a time", arg)) {
            tokens_.skipLine(keyword.line);
            return;
        }
        // The time is only checked here; what is kept is its offset, not its value.
        Position p;
        if (tokens_.position(arg, p)) score.length = arg.at;
    }
}

// The friendly form `tempo [@TIME] VALUE [N/D] [third T]`, or the exact one
// `tempo [@TIME] exact MICROS N D T`.
void ScoreParser::tempoStatement(Score& score) {
    const Token keyword = tokens_.token();
    const int line = keyword.line;
    tokens_.next();
    // Filled in step by step and pushed only when the whole statement is good, so score.tempo
    // never holds half a tempo.
    TempoStatement t;
    t.at = keyword.at;
    Token arg;
    if (!tokens_.required(keyword, "a tempo", arg)) return refuseTempo(score, line);
    if (arg.text().size() > 0 && arg.text()[0] == '@') {
        Position p;
        if (!tokens_.position(arg, p)) return refuseTempo(score, line);
        t.position = arg.at;
        if (!tokens_.required(keyword, "a tempo", arg)) return refuseTempo(score, line);
    }
    // A quoted "exact" is a String token and goes on to tempoValue() instead.
    if (arg.kind == Tok::Word && arg.word == "exact") {
        if (!exactTempo(arg, t)) return refuseTempo(score, line);
        score.tempo.push_back(t);
        return;
    }
    if (!tempoValue(arg, t.micros)) return refuseTempo(score, line);
    // Options: a signature N/D and `third N` that follow on the line.
    while (tokens_.hasArgument(line) && (tokens_.token().text() == "third" ||
                                         tokens_.token().text().find('/') != std::string_view::npos)) {
        // The options may come in either order, and a repeated one replaces the earlier. The first
        // word that is neither ends the loop and is left for the next statement.
        tokens_.argument(line, arg);
        const std::string_view text = arg.text();
        // This is npos for `third`, but the other branch is reached only by a text with a slash in
        // it.
        const size_t slash = text.find('/');
        if (text == "third") {
            Token value;
            uint64_t v;
            if (!tokens_.required(arg, "a byte", value) || !tokens_.number(value, "third", 0, 255, v))
                return refuseTempo(score, line);
            // The flag is needed because 0 is a valid third byte and could not stand for one left
            // out.
            t.flags |= TempoStatement::kHasThird;
            t.third = static_cast<uint8_t>(v);
        } else {
            uint64_t n, d;
            if (arg.kind != Tok::Word || !parseNumber(text.substr(0, slash), n) ||
                !parseNumber(text.substr(slash + 1), d)) {
                report_.error(arg.at, "unknown time signature " + quoted(text));
                return refuseTempo(score, line);
            }
            if (!friendlySignature(n, d)) {
                // This only chooses the message: 3/5 is blamed on its denominator, and 0/5, wrong
                // in both, on its numerator.
                const bool numeratorBad = n < 1 || n > 255;
                report_.error(arg.at, "time signature " + std::string(text) +
                                          (numeratorBad ? " has a numerator outside 1..255"
                                                        : " has a denominator other than 1, 2, "
                                                          "4, 8, 16, 32, 64 or 128"));
                return refuseTempo(score, line);
            }
            t.flags |= TempoStatement::kHasSignature;
            t.numerator = static_cast<uint8_t>(n);
            t.denominator = static_cast<uint8_t>(d);
        }
    }
    score.tempo.push_back(t);
}

// Takes the keyword's line, so that what is left of a refused statement is not read as new ones.
// tempoRefused records that score.tempo lacks a tempo the text asked for.
void ScoreParser::refuseTempo(Score& score, int line) {
    tokens_.skipLine(line);
    score.tempoRefused = true;
}

// MICROS N D T after `exact`: every field of the stored event.
bool ScoreParser::exactTempo(const Token& exact, TempoStatement& t) {
    Token micros, n, d, third;
    uint64_t m, nv, dv, tv;
    // The chain stops at the first failure, and each message for a missing number names what is
    // still to come. The tempo is changed only after all four have passed, and zeros are accepted
    // here, unlike in the friendly form's value and signature.
    if (!tokens_.required(exact, "the microseconds, numerator, denominator and third byte", micros) ||
        !tokens_.number(micros, "microseconds", 0, 0xFFFFFFFFu, m) ||
        !tokens_.required(exact, "the numerator, denominator and third byte", n) ||
        !tokens_.number(n, "numerator", 0, 255, nv) ||
        !tokens_.required(exact, "the denominator and third byte", d) ||
        !tokens_.number(d, "denominator", 0, 255, dv) ||
        !tokens_.required(exact, "the third byte", third) || !tokens_.number(third, "third", 0, 255, tv))
        return false;
    t.micros = static_cast<uint32_t>(m);
    t.numerator = static_cast<uint8_t>(nv);
    t.denominator = static_cast<uint8_t>(dv);
    t.third = static_cast<uint8_t>(tv);
    t.flags = TempoStatement::kExact;
    return true;
}

// 120 or 92.5 quarter notes a minute, or 500000us.
bool ScoreParser::tempoValue(const Token& t, uint32_t& micros) {
    const std::string_view s = t.text();
    uint64_t v;
    // The size test asks for something before the unit, so a lone "us" falls through and is
    // refused as an unknown tempo below.
    if (s.size() > 2 && s.substr(s.size() - 2) == "us") {
        if (t.kind != Tok::Word || !parseNumber(s.substr(0, s.size() - 2), v)) {
            report_.error(t.at, "unknown tempo " + quoted(s));
            return false;
        }
        if (v < 1 || v > 0xFFFFFFFFu) {
            report_.error(t.at, "tempo " + std::string(s) + " is outside 1..4294967295us");
            return false;
        }
        micros = static_cast<uint32_t>(v);
        return true;
    }
    const size_t point = s.find('.');
    // The point is taken out and its place remembered: 92.5 becomes 925 with 1 decimal, which
    // stands for 60000000 / 92.5, about 648649 microseconds a quarter note.
    std::string digits(s);
    int decimals = 0;
    if (point != std::string_view::npos) {
        digits = std::string(s.substr(0, point)).append(s.substr(point + 1));
        decimals = static_cast<int>(s.size() - point - 1);
    }
    // Joining the parts would hide a missing one, turning "92." into 92 and ".5" into 5, so this
    // is noted separately.
    const bool emptyPart = point != std::string_view::npos && (point == 0 || decimals == 0);
    if (t.kind != Tok::Word || decimals > 6 || emptyPart || !parseNumber(digits, v)) {
        report_.error(t.at, "unknown tempo " + quoted(s) +
                                " (quarter notes a minute, or microseconds as 500000us)");
        return false;
    }
    // Caught before the conversion, since a quarter note has no length at zero a minute. It also
    // covers forms such as 0.00.
    if (v == 0) {
        report_.error(t.at, "tempo " + std::string(s) + " is not above 0 quarter notes a minute");
        return false;
    }
    const uint64_t m = microsOfBpm(v, decimals);
    if (m < 1 || m > 0xFFFFFFFFu) {
        report_.error(t.at, "tempo " + std::string(s) + " is outside the microseconds a 32-bit field holds");
        return false;
    }
    micros = static_cast<uint32_t>(m);
    return true;
}

void ScoreParser::block(Score& score, bool isChannel) {
    const Token keyword = tokens_.token();
    tokens_.next();
    Block b;
    b.at = keyword.at;
    Token arg;
    // Looked at before required() is called. The lexer has already reported an unterminated
    // string, so the message about a missing block is held back for it.
    const bool broken = tokens_.token().kind == Tok::Broken && tokens_.token().line == keyword.line;
    bool ok = tokens_.required(keyword, isChannel ? "a number 1..16" : "a name", arg);
    if (ok && isChannel) {
        uint64_t n;
        ok = tokens_.number(arg, "channel", 1, kChannelCount, n);
        // Channels are written from 1 and kept from 0: `channel 10` is stored as 9. The 0 for a
        // refused number goes nowhere, as that block is not kept.
        b.channel = ok ? static_cast<int>(n) - 1 : 0;
    } else if (ok) {
        b.nameAt = arg.at;
        // Pattern names share one string with the names in plays, so the start is taken before
        // appending: with 2 characters there, "fill" has start 2 and size 4.
        b.nameStart = static_cast<uint32_t>(score.names.size());
        b.nameSize = static_cast<uint32_t>(arg.text().size());
        if (!score.overLimit) score.names.append(arg.text());
    }
    if (tokens_.token().kind != Tok::Open) {
        if (!broken)
            report_.error(ok ? tokens_.token().at : keyword.at,
                          quoted(keyword.word) + " needs a block in braces: { ... }");
        tokens_.skipLine(keyword.line);
        // A '{' found after stray words still opens the block, so its body is read as a body and
        // not reported piece by piece.
        if (tokens_.token().kind != Tok::Open) return;
    }
    const Offset open = tokens_.token().at;
    tokens_.next();
    b.first = static_cast<uint32_t>(score.statements.size());
    // The body of a refused block is read too, for its own mistakes, but a channel with a bad
    // number does not count towards the steps. A new parser for each block also starts with no
    // last line.
    BlockParser(tokens_, score, division_, isChannel && ok).body();
    // The range is first up to but not including end, so an empty block has the two equal.
    b.end = static_cast<uint32_t>(score.statements.size());
    // The token that ended the body is not passed over here, so score() goes on with it, for
    // example with the `channel` that follows an unclosed pattern.
    if (tokens_.token().kind != Tok::Close) {
        report_.error(open, "the block opened here is not closed with '}'");
    } else {
        tokens_.next();
    }
    // Statements of a refused block stay in the shared list, but no block refers to them.
    if (!ok || score.overLimit) return;
    (isChannel ? score.channels : score.patterns).push_back(b);
}

// Each pattern whose name an earlier pattern has, reported where its name
// is written.
void ScoreParser::reportPatternsDefinedTwice(const Score& score) {
    std::vector<uint32_t> order(score.patterns.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    auto nameOf = [&](uint32_t i) {
        return score.name(score.patterns[i].nameStart, score.patterns[i].nameSize);
    };
    // The sort has to be stable: equal names then stay in the order they were written, which makes
    // the head of each group the first definition.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return nameOf(a) < nameOf(b); });
    std::vector<std::pair<uint32_t, uint32_t>> twice;  // a later definition, the first
    // With no pattern or just one the loop does not run. A new name moves `first` to the head of
    // its group.
    for (size_t i = 1, first = 0; i < order.size(); ++i) {
        if (nameOf(order[i]) != nameOf(order[first])) first = i;
        else twice.push_back({order[i], order[first]});
    }
    // Puts the pairs back in the order of the later definitions, so the messages follow the text
    // and not the alphabet.
    std::sort(twice.begin(), twice.end());
    for (const std::pair<uint32_t, uint32_t>& pair : twice) {
        const uint32_t later = pair.first, first = pair.second;
        report_.error(score.patterns[later].nameAt, [&] {
            return "pattern " + quoted(nameOf(later)) + " is defined twice (first at " +
                   report_.place(score.patterns[first].at) + ")";
        });
    }
}

}  // namespace orvel::score
