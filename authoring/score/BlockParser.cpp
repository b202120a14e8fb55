/*
 * Turns the body of a channel or pattern block into entries of a Score. body() looks at the
 * current token and hands each word to statement(), which reads its arguments and keeps the result
 * through store(); notes go on to note() and value ranges to ramp(). Notes, ramps and plays keep
 * their details in lists of the Score, and their statements hold an index taken from the list's
 * size just before the record is pushed. Once score_.overLimit is set, the text is still read for
 * mistakes but these lists stop growing.
 */
#include "authoring/score/BlockParser.h"

#include <string>
#include <string_view>

namespace orvel::score {

namespace {

// The candidates for the hint on an unknown word, each with a branch in statement(). A new
// statement word needs an entry here too, or a misspelling of it is never matched with it.
const std::vector<std::string_view> kBlockWords = {"program", "vel", "cc",  "mod",  "volume",
                                                   "bend",    "on",  "off", "play", "r"};

// Whether the word starts as a note does (a pitch before any ':' or '+'), so
// that its mistakes are reported as a note's.
bool looksLikeNote(std::string_view w) {
    // For "c4~+e4:v90" this leaves "c4". Without any of the three characters find_first_of gives
    // npos and the whole word is tried.
    const std::string_view first = w.substr(0, w.find_first_of(":+~"));
    int key;
    return parsePitch(first, key);
}

}  // namespace

// Each pass returns or moves past at least one token, so the loop ends. The token it stops on is
// left for ScoreParser::block(), which tells by it whether the block was closed.
void BlockParser::body() {
    for (;;) {
        const Token& token = tokens_.token();
        if (token.kind == Tok::End || token.kind == Tok::Close) return;
        if (token.kind == Tok::Bar) {
            store(Statement(token.at, stmt::BarCheck{}), token.line);
            tokens_.next();
            continue;
        }
        if (token.kind == Tok::Broken) {
            tokens_.next();
            continue;
        }
        if (token.kind != Tok::Word) {
            report_.error(token.at, "unexpected " + quoted(token.text()));
            // Zero matches no line, as the lexer counts from 1, so the next statement is not
            // marked as following on one before the brace.
            if (token.kind == Tok::Open) lastLine_ = 0;
            tokens_.next();
            continue;
        }
        // Most likely a block left open: end this one here.
        if (token.word == "channel" || token.word == "pattern" || token.word == "tempo") return;
        statement();
    }
}

// Keeps a statement that begins on `line` (with the keys in keys_ for a
// note). The statements of channel blocks are counted as they come: each
// takes at least its steps, once, when performed, so that past kMaxSteps
// the score is refused here and nothing more is kept.
void BlockParser::store(Statement s, int line, size_t keys) {
    // Returning here also keeps the message below to a single one for the whole score.
    if (score_.overLimit) return;
    if (inChannel_) {
        score_.channelSteps += 1 + keys;
        // A chord of three keys adds 4 steps. The total may reach kMaxSteps exactly, 2097152; the
        // statement that passes it is the first one dropped.
        if (score_.channelSteps > kMaxSteps) {
            score_.overLimit = true;
            report_.error(s.at(), "performing the score takes more than " + std::to_string(kMaxSteps) +
                                      " steps: its channel blocks alone hold more statements "
                                      "and keys of notes (a step each) by here");
            return;
        }
    }
    if (line == lastLine_) s.markFollowsOnLine();
    lastLine_ = line;
    score_.statements.push_back(s);
}

void BlockParser::statement() {
    // A copy, because the calls below move the current token on while the keyword's offset and
    // line are still needed.
    const Token word = tokens_.token();
    const int line = word.line;
    const std::string_view w = word.word;
    tokens_.next();
    Token arg;
    uint64_t v = 0;
    // A refused statement stands in the block for what it leaves unknown:
    // the rest of the line it skips may have held notes and moved the time.
    auto refuse = [&](uint8_t flags, uint32_t length = 0) {
        // The flags are replaced here, not added to: a refused `vel` by itself loses neither time
        // nor notes, but words skipped after it could have been either.
        if (tokens_.skipLine(line)) flags = stmt::Refused::kLostTime | stmt::Refused::kLostNotes;
        store(Statement(word.at, stmt::Refused{flags, length}), line);
    };
    auto keep = [&](const auto& alternative) { store(Statement(word.at, alternative), line); };
    auto number = [&](const Token& t, const char* what, uint64_t low, uint64_t high, uint64_t& value) {
        return tokens_.number(t, what, low, high, value);
    };
    // A Word token has at least one character, since the lexer cuts it at one that is neither
    // space nor separator, so w[0] exists.
    if (w[0] == '@') {
        // The position is only checked and then dropped. The statement keeps the word's offset,
        // from which the time can be read again.
        Position p;
        if (!tokens_.position(word, p)) return refuse(stmt::Refused::kLostTime);
        keep(stmt::At{});
    } else if (w == "vel") {
        if (!tokens_.required(word, "a velocity", arg) || !number(arg, "velocity", 1, 127, v))
            return refuse(0);
        keep(stmt::Velocity{static_cast<uint8_t>(v)});
    } else if (w == "program") {
        // A number is checked against the programs there are, and a name
        // looked up, when the score is performed.
        if (!tokens_.required(word, "a program name or number", arg)) return refuse(0);
        // Only a bare word can be a number: `program "12"` is a String token and is kept as a
        // name.
        if (arg.kind == Tok::Word && parseNumber(arg.text(), v)) {
            if (v > 255) {
                report_.error(arg.at, "program " + std::string(arg.text()) + " is outside 0..255");
                return refuse(0);
            }
            keep(stmt::Program{static_cast<uint8_t>(v), arg.at});
        } else {
            keep(stmt::ProgramName{arg.at});
        }
    } else if (w == "cc" || w == "mod" || w == "volume") {
        // `mod` and `volume` are short forms with a fixed controller; `cc` overwrites this with
        // the number it reads.
        uint8_t controller = w == "mod" ? 1 : 7;
        if (w == "cc") {
            if (!tokens_.required(word, "a controller number 1..7 and a value", arg) ||
                !number(arg, "controller", 1, 7, v))
                return refuse(0);
            controller = static_cast<uint8_t>(v);
        }
        if (!tokens_.required(word, "a value", arg)) return refuse(0);
        Statement s;
        if (arg.text().find("..") != std::string_view::npos) {
            if (!ramp(word, arg, 127, controller, s)) return refuse(0);
        } else {
            // `cc` takes a full byte, while `mod` and `volume` stop at 127. A ramp stops at 127
            // for all three.
            if (!number(arg, "value", 0, w == "cc" ? 255 : 127, v)) return refuse(0);
            s = Statement(word.at, stmt::Controller{controller, static_cast<uint8_t>(v)});
        }
        store(s, line);
    } else if (w == "bend") {
        if (!tokens_.required(word, "a bend 0..16383, or low and high bytes", arg)) return refuse(0);
        uint64_t high;
        Statement s;
        if (arg.text().find("..") != std::string_view::npos) {
            // Controller 0 marks the ramp as one of the bend, which cannot clash with `cc` as that
            // accepts only 1..7.
            if (!ramp(word, arg, 16383, 0, s)) return refuse(0);
        } else if (tokens_.hasArgument(line) && parseNumber(tokens_.token().text(), high)) {
            // A second number on the same line selects the two-byte form. It is only peeked at in
            // the condition, so after a plain `bend 8192` a following word such as a note stays
            // unread.
            Token second;
            tokens_.argument(line, second);
            if (!number(arg, "bend low byte", 0, 255, v) || !number(second, "bend high byte", 0, 255, high))
                return refuse(0);
            s = Statement(word.at, stmt::Bend{static_cast<uint8_t>(v), static_cast<uint8_t>(high)});
        } else {
            if (!number(arg, "bend", 0, 16383, v)) return refuse(0);
            // The low seven bits go in the first byte and the rest in the second: 10000 becomes 16
            // and 78, since 78 * 128 + 16 = 10000.
            s = Statement(word.at, stmt::Bend{static_cast<uint8_t>(v & 127), static_cast<uint8_t>(v >> 7)});
        }
        store(s, line);
    } else if (w == "on" || w == "off") {
        if (!tokens_.required(word, "a key byte", arg) || !number(arg, "key", 0, 255, v))
            return refuse(stmt::Refused::kLostNotes);
        const uint8_t key = static_cast<uint8_t>(v);
        if (w == "off") return keep(stmt::RawOff{key});
        if (!tokens_.required(word, "a key and a velocity byte", arg) || !number(arg, "velocity", 0, 255, v))
            return refuse(stmt::Refused::kLostNotes);
        keep(stmt::RawOn{key, static_cast<uint8_t>(v)});
    } else if (w == "play") {
        // A play that is refused could have lasted any time and held any notes, so both are given
        // as lost.
        const uint8_t lost = stmt::Refused::kLostTime | stmt::Refused::kLostNotes;
        if (!tokens_.required(word, "a pattern name", arg)) return refuse(lost);
        PlayRecord play{arg.at, 0, static_cast<uint32_t>(arg.text().size()), 1, 0};
        // Options: words of the form xN, +N or -N that follow on the line.
        Token option;
        // No statement word or '@' time begins with x, + or -, so in `play fill x3 c4` the loop
        // ends before c4. Options come in either order, and a repeated one replaces the earlier.
        while (tokens_.hasArgument(line) && tokens_.token().kind == Tok::Word &&
               (tokens_.token().word[0] == 'x' || tokens_.token().word[0] == '+' ||
                tokens_.token().word[0] == '-')) {
            tokens_.argument(line, option);
            const std::string_view o = option.word;
            if (o[0] == 'x') {
                if (!checkedNumber(report_, o.substr(1), option.at, true, "repeat count", 1, 1000000, v))
                    return refuse(lost);
                play.count = static_cast<uint32_t>(v);
            } else {
                if (!checkedNumber(report_, o.substr(1), option.at, true, "transposition", 0, 127, v))
                    return refuse(lost);
                // `play fill x3 -5` gives a count of 3 and a transposition of -5; the sign is cut
                // off before the number is checked.
                play.transpose = o[0] == '-' ? -static_cast<int>(v) : static_cast<int>(v);
            }
        }
        if (score_.overLimit) return;
        // The statement goes first because store() may refuse it at the limit. The name and record
        // are added only if it was kept, so that the index in it matches the record's place in
        // plays.
        keep(stmt::Play{static_cast<uint32_t>(score_.plays.size())});
        if (score_.overLimit) return;
        play.nameStart = static_cast<uint32_t>(score_.names.size());
        score_.names.append(arg.text());
        score_.plays.push_back(play);
    } else if (w == "r" || w.substr(0, 2) == "r:") {
        stmt::Rest rest;
        if (w.size() > 2) {
            uint64_t ticks;
            // The offset moves by 2 with the text, past "r:", so that a message points at the
            // length itself.
            if (!checkedLength(report_, w.substr(2), word.at + 2, division_, ticks))
                return refuse(stmt::Refused::kLostTime);
            rest = {true, static_cast<uint32_t>(ticks)};
        }
        keep(rest);
    } else if (looksLikeNote(w)) {
        // note() does not skip the line on a mistake: the whole note is one word, so what follows
        // can still be read.
        note(word);
    } else {
        report_.error(word.at, [&] { return "unknown word " + quoted(w) + suggestion(w, kBlockWords); });
        refuse(stmt::Refused::kLostTime | stmt::Refused::kLostNotes);
    }
}

// FROM..TO LENGTH [every STEP] after a controller or bend word.
bool BlockParser::ramp(const Token& word, const Token& range, uint64_t high, uint8_t controller,
                       Statement& s) {
    // For "10..90" the dots are at 2, so the start is "10" and the end is "90", four characters
    // into the word. The caller has already found the dots.
    const std::string_view text = range.text();
    const size_t dots = text.find("..");
    const bool isWord = range.kind == Tok::Word;
    // Without `every` the ramp's step stays 1 tick.
    uint64_t from, to, length, every = 1;
    if (!checkedNumber(report_, text.substr(0, dots), range.at, isWord, "ramp start", 0, high, from) ||
        !checkedNumber(report_, text.substr(dots + 2), range.at + static_cast<Offset>(dots + 2), isWord,
                       "ramp end", 0, high, to))
        return false;
    Token len;
    if (!tokens_.required(word, "a ramp length after the values", len) ||
        !checkedLength(report_, len.text(), len.at, division_, length))
        return false;
    const Token& token = tokens_.token();
    if (token.line == word.line && token.kind == Tok::Word && token.word == "every") {
        // Copied before next() so that required() can still name `every` and its place when the
        // step is missing.
        const Token everyWord = token;
        tokens_.next();
        Token step;
        if (!tokens_.required(everyWord, "a step length", step) ||
            !checkedLength(report_, step.text(), step.at, division_, every))
            return false;
    }
    // Only the index is set here; the caller stores the statement. With three ramps held the index
    // is 3, which is where the push below puts the record.
    s = Statement(word.at, stmt::Ramp{static_cast<uint32_t>(score_.ramps.size()), controller});
    if (!score_.overLimit)
        score_.ramps.push_back({static_cast<uint32_t>(length), static_cast<uint32_t>(every),
                                static_cast<uint16_t>(from), static_cast<uint16_t>(to)});
    return true;
}

// A note or chord. After its first mistake, reported, the rest of the word
// is read quietly for its length, so that the refused note still moves the
// cursor as far as it meant to.
void BlockParser::note(const Token& word) {
    // In "c4~+e4:v90" the word does not end in '~', so only c4 is tied. A '~' at the very end,
    // after any fields, ties every key of the chord.
    std::string_view text = word.word;
    bool tieAll = false;
    if (!text.empty() && text.back() == '~') {
        tieAll = true;
        text.remove_suffix(1);
    }
    size_t colon = text.find(':');
    const std::string_view pitches = text.substr(0, colon);
    bool ok = true;
    keys_.clear();
    for (size_t start = 0;;) {
        // Each round takes one pitch up to the next '+'. In "c4~+e4" the first is "c4~" and the
        // second starts at 4. After a final '+' start equals the size, for which substr gives an
        // empty pitch.
        const size_t plus = pitches.find('+', start);
        std::string_view p = pitches.substr(start, plus == std::string_view::npos ? plus : plus - start);
        const bool tie = tieAll || (!p.empty() && p.back() == '~');
        if (!p.empty() && p.back() == '~') p.remove_suffix(1);
        int key;
        const Offset at = word.at + static_cast<Offset>(start);
        if (!parsePitch(p, key)) {
            report_.error(at, "unknown note " + quoted(p) + " (c4, f#3, bb2 or n60)");
            ok = false;
            break;
        }
        // `last` stays false until the whole note is accepted, as only then is the final key
        // known.
        keys_.push_back({at, static_cast<int16_t>(key), tie, false});
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    uint64_t velocity = 0, ticks = 0;
    bool hasLength = false, lengthKnown = true;
    // Each round reads one field between colons and finds the next colon, until there is none. The
    // loop also runs after a bad pitch, to learn the length.
    while (colon != std::string_view::npos) {
        const size_t fieldStart = colon + 1;
        colon = text.find(':', fieldStart);
        const std::string_view field =
            text.substr(fieldStart, colon == std::string_view::npos ? colon : colon - fieldStart);
        const Offset at = word.at + static_cast<Offset>(fieldStart);
        if (!field.empty() && field[0] == 'v') {
            // With an earlier mistake the velocity is not checked at all, since it has no effect
            // on the time.
            if (ok && !checkedNumber(report_, field.substr(1), at, true, "velocity", 1, 127, velocity))
                ok = false;
        } else if (hasLength) {
            if (ok) report_.error(at, "the note has a second length " + quoted(field));
            ok = false;
            // Two lengths leave no way to tell which was meant, so the time counts as lost.
            lengthKnown = false;
        } else {
            std::string why;
            if (lengthOf(field, division_, ticks, why)) {
                hasLength = true;
            } else {
                if (ok) report_.error(at, std::move(why));
                ok = false;
                lengthKnown = false;
            }
        }
    }
    if (!ok) {
        // What the refused note leaves: no notes, and the time it takes
        // where its length is known.
        uint8_t flags = stmt::Refused::kLostNotes;
        // A refused note without a length field still gets kMoves but not kHasLength, which tells
        // it apart from one whose ticks were read.
        if (!lengthKnown) flags |= stmt::Refused::kLostTime;
        else flags |= stmt::Refused::kMoves | (hasLength ? stmt::Refused::kHasLength : 0);
        store(Statement(word.at, stmt::Refused{flags, static_cast<uint32_t>(ticks)}), word.line);
        return;
    }
    // A velocity of 0 here means that none was written, as a written one is 1..127.
    const stmt::Note n{static_cast<uint32_t>(score_.notes.size()), static_cast<uint8_t>(velocity), hasLength};
    store(Statement(word.at, n), word.line, keys_.size());
    if (score_.overLimit) return;
    // The record holds only where its keys begin in score_.keys, so the flag on the final key is
    // what marks the end of the run. keys_ is not empty here: the loop above pushed a key or
    // cleared ok.
    score_.notes.push_back({static_cast<uint32_t>(ticks), static_cast<uint32_t>(score_.keys.size())});
    keys_.back().last = true;
    score_.keys.insert(score_.keys.end(), keys_.begin(), keys_.end());
}

}  // namespace orvel::score
