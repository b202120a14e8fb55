#include "authoring/ScoreText.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "song/SongValidator.h"

namespace orvel {

namespace {

constexpr uint64_t kMaxTick = 0xFFFFFFFFu;  // the last tick a 32-bit time reaches
constexpr uint64_t kMaxDelta = 0xFFFFFFu;   // stored deltas are 24-bit
constexpr int32_t kDefaultDivision = 96;
constexpr int kDefaultVelocity = 100;
// Patterns playing patterns multiply their work: a few lines can ask for
// more notes than memory holds. A score makes at most kMaxEvents events
// (ten minutes of eight notes a second on each of the 16 channels make
// 153600), and its performance takes at most kMaxSteps steps: a step for each
// statement, each key of a note or chord and each repeat of a pattern, every
// time it plays. A decompiled score, an `@TICK` and a statement for each
// event or note, takes at most two steps an event. After a mistake, whose
// message costs more than a step, the performance goes on for at most
// kMaxStepsAfterAMistake steps to find more, then stops.
constexpr uint64_t kMaxEvents = uint64_t{1} << 19;
constexpr uint64_t kMaxSteps = 4 * kMaxEvents;
constexpr uint64_t kMaxStepsAfterAMistake = uint64_t{1} << 17;
constexpr size_t kMaxPatternDepth = 64;

// ---------------------------------------------------------------- reporting

struct Loc {
    int line = 0, column = 0;
};

// Collects the errors of one reading; the same message at the same place
// (a pattern played several times) is reported once.
struct Reporter {
    Reporter(const std::string& file, SourceErrors& list) : path(file), errors(list) {}

    const std::string& path;
    SourceErrors& errors;
    std::set<std::tuple<int, int, std::string>> seen;
    bool failed = false;

    void error(Loc at, std::string message) {
        failed = true;
        // A full list takes no more, so that nothing more need be remembered.
        if (full()) return;
        if (!seen.emplace(at.line, at.column, message).second) return;
        errors.add(path, at.line, at.column, std::move(message));
    }

    bool full() const { return errors.list.size() >= SourceErrors::kMaxErrors; }
};


// ---------------------------------------------------------------- words

enum class Tok { Word, String, Open, Close, Bar, End };

struct Token {
    Tok kind = Tok::End;
    std::string text;
    Loc loc;
};

// Splits the text into words, strings and the single-character tokens,
// dropping comments. Reads on demand, so that the header scan stops early.
class Lexer {
public:
    Lexer(const std::string& text, Reporter& report) : text_(text), report_(report) {}

    Token next() {
        for (;;) {
            while (pos_ < text_.size() && isSpace(text_[pos_])) advance();
            if (pos_ >= text_.size()) return {Tok::End, "", here()};
            if (text_[pos_] != '#') break;
            while (pos_ < text_.size() && text_[pos_] != '\n') advance();
        }
        Token t;
        t.loc = here();
        const char c = text_[pos_];
        if (c == '{' || c == '}' || c == '|') {
            t.kind = c == '{' ? Tok::Open : c == '}' ? Tok::Close : Tok::Bar;
            t.text = std::string(1, c);
            advance();
            return t;
        }
        if (c == '"') {
            t.kind = Tok::String;
            advance();
            for (;;) {
                if (pos_ >= text_.size() || text_[pos_] == '\n') {
                    report_.error(t.loc, "unterminated string");
                    return t;
                }
                const char d = text_[pos_];
                advance();
                if (d == '"') return t;
                if (d == '\\' && pos_ < text_.size()) {
                    const char e = text_[pos_];
                    if (e == '"' || e == '\\') {
                        t.text += e;
                        advance();
                        continue;
                    }
                    if (e == 'n') {
                        t.text += '\n';
                        advance();
                        continue;
                    }
                }
                t.text += d;
            }
        }
        t.kind = Tok::Word;
        while (pos_ < text_.size() && !isSpace(text_[pos_]) && !isSeparator(text_[pos_])) {
            t.text += text_[pos_];
            advance();
        }
        return t;
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isSeparator(char c) { return c == '{' || c == '}' || c == '|' || c == '"'; }
    Loc here() const { return {line_, column_}; }
    void advance() {
        if (text_[pos_] == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        ++pos_;
    }

    const std::string& text_;
    Reporter& report_;
    size_t pos_ = 0;
    int line_ = 1, column_ = 1;
};

// ---------------------------------------------------------------- numbers

// A decimal number of at most 18 digits.
bool parseNumber(std::string_view s, uint64_t& value) {
    if (s.empty() || s.size() > 18) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// a / b rounded to nearest, halves up.
uint64_t divideRounded(uint64_t a, uint64_t b) { return (2 * a + b) / (2 * b); }

// Microseconds per quarter note of a tempo of `digits` x 10^-decimals
// quarter notes a minute.
uint64_t microsOfBpm(uint64_t digits, int decimals) {
    uint64_t scale = 60000000;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    return divideRounded(scale, digits);
}

const char* const kNoteNames[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

std::string noteName(int key) {
    if (key < 0 || key > 127) return "key " + std::to_string(key);
    return kNoteNames[key % 12] + std::to_string(key / 12 - 1);
}

struct LengthBase {
    char letter;
    uint64_t denominator;  // of a whole note
};
constexpr LengthBase kLengthBases[] = {{'w', 1},  {'h', 2},  {'q', 4}, {'e', 8},
                                       {'s', 16}, {'t', 32}, {'x', 64}};

// Ticks of a length (see the header); false with the reason otherwise.
bool parseLength(std::string_view s, uint64_t division, uint64_t& ticks, std::string& why) {
    ticks = 0;
    if (s.empty()) {
        why = "a length is missing";
        return false;
    }
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find('+', start);
        if (end == std::string_view::npos) end = s.size();
        const std::string_view term = s.substr(start, end - start);
        const std::string bad = "unknown length " + quoted(s) +
                                " (w h q e s t x, with dots, a 3 for triplets, a count, "
                                "or ticks)";
        size_t i = 0;
        while (i < term.size() && term[i] >= '0' && term[i] <= '9') ++i;
        // A plain number of ticks may reach the last tick (a decompiled score
        // writes any note's length so); a count before a letter stays small,
        // so that the product below cannot overflow.
        const bool plainTicks = i == term.size();
        uint64_t count = 1;
        if (i > 0 && (!parseNumber(term.substr(0, i), count) ||
                      count > (plainTicks ? kMaxTick : 1000000))) {
            why = "length " + quoted(s) + " is too long";
            return false;
        }
        if (i == term.size()) {
            if (i == 0) {
                why = bad;
                return false;
            }
            ticks += count;
        } else {
            uint64_t denominator = 0;
            for (const LengthBase& b : kLengthBases)
                if (term[i] == b.letter) denominator = b.denominator;
            if (denominator == 0) {
                why = bad;
                return false;
            }
            ++i;
            int dots = 0;
            while (i < term.size() && term[i] == '.') ++i, ++dots;
            bool triplet = false;
            if (i < term.size() && term[i] == '3') ++i, triplet = true;
            if (i != term.size() || dots > 4) {
                why = bad;
                return false;
            }
            // count x whole x (2 - 2^-dots) / denominator, x 2/3 for a triplet.
            const uint64_t numerator = count * 4 * division * ((uint64_t{2} << dots) - 1) *
                                       (triplet ? 2 : 1);
            const uint64_t below = denominator * (uint64_t{1} << dots) * (triplet ? 3 : 1);
            if (numerator % below != 0) {
                why = "length " + quoted(term) + " is not a whole number of ticks at division " +
                      std::to_string(division);
                return false;
            }
            ticks += numerator / below;
        }
        if (ticks > kMaxTick) {
            why = "length " + quoted(s) + " is too long";
            return false;
        }
        start = end + 1;
    }
    return true;
}

// ---------------------------------------------------------------- the parsed score

struct Position {
    bool bar = false;
    uint64_t ticks = 0;                      // an absolute (or pattern-relative) tick
    uint64_t barNumber = 0, beat = 0, tick = 0;  // bar:beat:tick, 1-based bar and beat
    Loc loc;
    std::string text;
};

struct Statement {
    enum Kind { At, Note, Rest, Velocity, Program, Controller, Ramp, Bend, RawOn, RawOff, Play, BarCheck };
    Statement(Kind k, Loc at) : kind(k), loc(at) {}

    Kind kind;
    Loc loc;
    std::string text;            // the written word (notes), the pattern's name (play)
    Position position;           // At
    struct Key {
        int key;           // before transposition
        bool tie;          // goes on through the next note
        Loc loc;
        std::string text;  // as written
    };
    std::vector<Key> keys;       // Note
    bool hasLength = false;
    uint64_t length = 0;         // Note, Rest, Ramp
    int velocity = 0;            // Note (0: the block's), Velocity
    int number = 0;              // Controller and Ramp: 1..7, 0 for a bend ramp
    int a = 0, b = 0;            // values: controller, bend low/high, raw key/velocity, ramp ends
    uint64_t every = 1;          // Ramp
    uint64_t count = 1;          // Play
    int transpose = 0;           // Play
};

struct Block {
    Loc loc;
    int channel = 0;  // index 0..15 for a channel block
    std::string name;  // for a pattern
    std::vector<Statement> body;
};

struct TempoStatement {
    Loc loc;
    bool hasPosition = false;
    Position position;
    uint32_t micros = 0;
    bool hasSignature = false, hasThird = false;
    uint8_t numerator = 4, denominator = 4, third = 8;
};

struct Score {
    bool hasSounds = false, hasDivision = false, hasLength = false;
    std::string sounds;
    Loc soundsLoc;  // where the sound file's name is written
    int32_t division = kDefaultDivision;
    Position length;
    std::vector<TempoStatement> tempo;
    std::vector<Block> channels;
    std::vector<Block> patterns;
};

const std::vector<std::string_view> kTopWords = {"sounds", "division", "length", "tempo",
                                                 "channel", "pattern"};
const std::vector<std::string_view> kBlockWords = {"program", "vel",  "cc",  "mod", "volume",
                                                   "bend",    "on",   "off", "play", "r"};

// Programs that exist: those of the bank's offset table, read the way the
// validator reads it, when the bank is raw; otherwise the patches.
size_t programCount(const SongWriter& song) {
    if (!song.rawBank) return song.patches.size();
    const std::vector<uint8_t>& bank = *song.rawBank;
    uint64_t tableEnd = 0, firstRecord = bank.size();
    while (tableEnd < firstRecord && tableEnd + 4 <= bank.size()) {
        firstRecord = std::min<uint64_t>(firstRecord, readU32(bank.data() + tableEnd));
        tableEnd += 4;
    }
    return static_cast<size_t>(tableEnd / 4);
}

// ---------------------------------------------------------------- parser

class Parser {
public:
    Parser(const std::string& text, const SongWriter& song, Reporter& report)
        : lexer_(text, report), song_(song), report_(report) {
        token_ = lexer_.next();
        ahead_ = lexer_.next();
    }

    // The header only, up to its first other statement.
    void header(Score& score) {
        while (token_.kind == Tok::Word && isHeaderWord(token_.text)) headerStatement(score);
        headerEnd_ = token_.loc;
    }

    void score(Score& score) {
        header(score);
        while (token_.kind != Tok::End) {
            if (token_.kind != Tok::Word) {
                report_.error(token_.loc, "unexpected " + quoted(token_.text));
                next();
                continue;
            }
            const std::string& w = token_.text;
            if (isHeaderWord(w)) {
                report_.error(token_.loc, quoted(w) + " belongs in the header, before the tempo, "
                                          "patterns and channels");
                Score ignored;
                headerStatement(ignored);
            } else if (w == "tempo") {
                tempoStatement(score);
            } else if (w == "channel" || w == "pattern") {
                block(score, w == "channel");
            } else {
                // Skips the line and a block that it opens, which most
                // likely belongs to the mistaken word.
                report_.error(token_.loc, "unknown word " + quoted(w) + suggestion(w, kTopWords));
                skipLine();
                if (token_.kind == Tok::Open) skipBlock();
            }
        }
    }

    // Where the header ends: where a missing sounds line is reported.
    Loc headerEnd() const { return headerEnd_; }

private:
    static bool isHeaderWord(const std::string& w) {
        return w == "sounds" || w == "division" || w == "length";
    }

    void next() {
        token_ = std::move(ahead_);
        ahead_ = token_.kind == Tok::End ? token_ : lexer_.next();
    }

    // Skips the rest of the line of the token just handled, stopping at braces.
    void skipLine(int line = 0) {
        if (line == 0) line = token_.loc.line;
        while (token_.kind != Tok::End && token_.loc.line == line && token_.kind != Tok::Open &&
               token_.kind != Tok::Close)
            next();
    }

    // Skips a block in braces from its '{', with the blocks inside it.
    void skipBlock() {
        int depth = 0;
        do {
            if (token_.kind == Tok::Open) ++depth;
            if (token_.kind == Tok::Close) --depth;
            next();
        } while (depth > 0 && token_.kind != Tok::End);
    }

    // The next argument of the statement that began on `line`: a word or a
    // string on the same line.
    bool argument(int line, Token& out) {
        if (token_.loc.line != line || (token_.kind != Tok::Word && token_.kind != Tok::String))
            return false;
        out = token_;
        next();
        return true;
    }
    bool hasArgument(int line) const {
        return token_.loc.line == line && (token_.kind == Tok::Word || token_.kind == Tok::String);
    }

    // An argument that must be present; reports `what` is missing otherwise.
    bool required(const Token& keyword, const char* what, Token& out) {
        if (argument(keyword.loc.line, out)) return true;
        report_.error(keyword.loc, quoted(keyword.text) + " needs " + what);
        return false;
    }

    bool number(const Token& t, const char* what, uint64_t low, uint64_t high, uint64_t& value) {
        if (t.kind != Tok::Word || !parseNumber(t.text, value)) {
            report_.error(t.loc, std::string(what) + " " + quoted(t.text) + " is not a number");
            return false;
        }
        if (value < low || value > high) {
            report_.error(t.loc, std::string(what) + " " + t.text + " is outside " +
                                     std::to_string(low) + ".." + std::to_string(high));
            return false;
        }
        return true;
    }

    bool length(const Token& t, uint64_t& ticks, bool allowZero = false) {
        std::string why;
        if (!parseLength(t.text, static_cast<uint64_t>(division_), ticks, why)) {
            report_.error(t.loc, why);
            return false;
        }
        if (ticks == 0 && !allowZero) {
            report_.error(t.loc, "length " + quoted(t.text) + " is 0 ticks; it must be at least 1");
            return false;
        }
        return true;
    }

    // A time: ticks, bar:beat or bar:beat:tick, with or without '@'.
    bool position(const Token& t, Position& p) {
        std::string_view s = t.text;
        if (!s.empty() && s[0] == '@') s.remove_prefix(1);
        p = Position{};
        p.loc = t.loc;
        p.text = t.text;
        std::vector<std::string_view> parts;
        size_t start = 0;
        for (;;) {
            const size_t colon = s.find(':', start);
            parts.push_back(s.substr(start, colon == std::string_view::npos ? colon : colon - start));
            if (colon == std::string_view::npos) break;
            start = colon + 1;
        }
        uint64_t v[3] = {0, 0, 0};
        bool ok = parts.size() <= 3;
        for (size_t i = 0; ok && i < parts.size(); ++i) ok = parseNumber(parts[i], v[i]);
        if (!ok) {
            report_.error(t.loc, "unknown time " + quoted(t.text) +
                                     " (a tick, bar:beat or bar:beat:tick)");
            return false;
        }
        if (parts.size() == 1) {
            if (v[0] > kMaxTick) {
                report_.error(t.loc, "time " + t.text + " is past the last tick " +
                                         std::to_string(kMaxTick));
                return false;
            }
            p.ticks = v[0];
            return true;
        }
        if (parts.size() == 2 && s.back() == ':') {
            report_.error(t.loc, "unknown time " + quoted(t.text));
            return false;
        }
        if (v[0] < 1 || v[1] < 1) {
            report_.error(t.loc, "bars and beats count from 1 in " + quoted(t.text));
            return false;
        }
        p.bar = true;
        p.barNumber = v[0];
        p.beat = v[1];
        p.tick = v[2];
        return true;
    }

    void headerStatement(Score& score) {
        const Token keyword = token_;
        next();
        Token arg;
        auto twice = [&](bool& seen) {
            if (seen) report_.error(keyword.loc, quoted(keyword.text) + " is given twice");
            seen = true;
        };
        if (keyword.text == "sounds") {
            twice(score.hasSounds);
            if (!required(keyword, "the sound file's name in quotes", arg)) return skipLine(keyword.loc.line);
            if (arg.kind != Tok::String)
                report_.error(arg.loc, "the sound file's name goes in quotes: \"" + arg.text + "\"");
            score.sounds = arg.text;
            score.soundsLoc = arg.loc;
        } else if (keyword.text == "division") {
            twice(score.hasDivision);
            uint64_t v;
            if (!required(keyword, "the ticks per quarter note", arg)) return skipLine(keyword.loc.line);
            if (number(arg, "division", 1, static_cast<uint64_t>(kMaxTimeDivision), v))
                score.division = division_ = static_cast<int32_t>(v);
        } else {
            twice(score.hasLength);
            if (!required(keyword, "a time", arg)) return skipLine(keyword.loc.line);
            position(arg, score.length);
        }
    }

    void tempoStatement(Score& score) {
        const Token keyword = token_;
        const int line = keyword.loc.line;
        next();
        TempoStatement t;
        t.loc = keyword.loc;
        Token arg;
        if (!required(keyword, "a tempo", arg)) return skipLine(line);
        if (arg.text.size() > 0 && arg.text[0] == '@') {
            t.hasPosition = true;
            if (!position(arg, t.position)) return skipLine(line);
            if (!required(keyword, "a tempo", arg)) return skipLine(line);
        }
        if (!tempoValue(arg, t.micros)) return skipLine(line);
        // Options: a signature N/D and `third N` that follow on the line.
        while (hasArgument(line) && (token_.text == "third" || token_.text.find('/') != std::string::npos)) {
            argument(line, arg);
            const size_t slash = arg.text.find('/');
            if (arg.text == "third") {
                Token value;
                uint64_t v;
                if (!required(arg, "a byte", value) || !number(value, "third", 0, 255, v))
                    return skipLine(line);
                t.hasThird = true;
                t.third = static_cast<uint8_t>(v);
            } else if (slash != std::string::npos) {
                uint64_t n, d;
                if (!parseNumber(std::string_view(arg.text).substr(0, slash), n) ||
                    !parseNumber(std::string_view(arg.text).substr(slash + 1), d)) {
                    report_.error(arg.loc, "unknown time signature " + quoted(arg.text));
                    return skipLine(line);
                }
                if (n > 255 || d > 255) {
                    report_.error(arg.loc, "time signature " + arg.text +
                                               " has a number outside 0..255");
                    return skipLine(line);
                }
                t.hasSignature = true;
                t.numerator = static_cast<uint8_t>(n);
                t.denominator = static_cast<uint8_t>(d);
            }
        }
        score.tempo.push_back(t);
    }

    // 120 or 92.5 quarter notes a minute, or 500000us.
    bool tempoValue(const Token& t, uint32_t& micros) {
        const std::string& s = t.text;
        uint64_t v;
        if (s.size() > 2 && s.compare(s.size() - 2, 2, "us") == 0) {
            if (!parseNumber(std::string_view(s).substr(0, s.size() - 2), v)) {
                report_.error(t.loc, "unknown tempo " + quoted(s));
                return false;
            }
            if (v > 0xFFFFFFFFu) {
                report_.error(t.loc, "tempo " + s + " is outside 0..4294967295us");
                return false;
            }
            micros = static_cast<uint32_t>(v);
            return true;
        }
        const size_t point = s.find('.');
        std::string digits = s;
        int decimals = 0;
        if (point != std::string::npos) {
            digits = s.substr(0, point) + s.substr(point + 1);
            decimals = static_cast<int>(s.size() - point - 1);
        }
        const bool emptyPart = point != std::string::npos && (point == 0 || decimals == 0);
        if (decimals > 6 || emptyPart || !parseNumber(digits, v)) {
            report_.error(t.loc, "unknown tempo " + quoted(s) +
                                     " (quarter notes a minute, or microseconds as 500000us)");
            return false;
        }
        if (v == 0) {
            report_.error(t.loc, "tempo " + s + " is not above 0 quarter notes a minute");
            return false;
        }
        const uint64_t m = microsOfBpm(v, decimals);
        if (m < 1 || m > 0xFFFFFFFFu) {
            report_.error(t.loc, "tempo " + s + " is outside the microseconds a 32-bit field holds");
            return false;
        }
        micros = static_cast<uint32_t>(m);
        return true;
    }

    void block(Score& score, bool isChannel) {
        const Token keyword = token_;
        next();
        Block b;
        b.loc = keyword.loc;
        Token arg;
        bool ok = required(keyword, isChannel ? "a number 1..16" : "a name", arg);
        if (ok && isChannel) {
            uint64_t n;
            ok = number(arg, "channel", 1, kChannelCount, n);
            b.channel = ok ? static_cast<int>(n) - 1 : 0;
        } else if (ok) {
            b.name = arg.text;
            const auto first = patternLocs_.find(b.name);
            if (first != patternLocs_.end())
                report_.error(arg.loc, "pattern " + quoted(b.name) + " is defined twice (first at " +
                                           std::to_string(first->second.line) + ":" +
                                           std::to_string(first->second.column) + ")");
        }
        if (token_.kind != Tok::Open) {
            report_.error(ok ? token_.loc : keyword.loc,
                          quoted(keyword.text) + " needs a block in braces: { ... }");
            skipLine(keyword.loc.line);
            if (token_.kind != Tok::Open) return;
        }
        const Loc open = token_.loc;
        next();
        body(b);
        if (token_.kind != Tok::Close) {
            report_.error(open, "the block opened here is not closed with '}'");
        } else {
            next();
        }
        if (!ok) return;
        if (!isChannel) patternLocs_.emplace(b.name, b.loc);
        (isChannel ? score.channels : score.patterns).push_back(std::move(b));
    }

    void body(Block& b) {
        while (token_.kind != Tok::End && token_.kind != Tok::Close) {
            if (token_.kind == Tok::Bar) {
                Statement s{Statement::BarCheck, token_.loc};
                b.body.push_back(s);
                next();
                continue;
            }
            if (token_.kind != Tok::Word) {
                report_.error(token_.loc, "unexpected " + quoted(token_.text));
                next();
                continue;
            }
            if (token_.text == "channel" || token_.text == "pattern" || token_.text == "tempo") {
                // Most likely a block left open: end this one here.
                return;
            }
            statement(b);
        }
    }

    void statement(Block& b) {
        const Token word = token_;
        const int line = word.loc.line;
        const std::string& w = word.text;
        next();
        Statement s{Statement::At, word.loc};
        s.text = w;
        Token arg;
        uint64_t v = 0;
        auto fail = [&] { skipLine(line); };
        if (w[0] == '@') {
            if (!position(word, s.position)) return;
            b.body.push_back(s);
        } else if (w == "vel") {
            if (!required(word, "a velocity", arg) || !number(arg, "velocity", 1, 127, v)) return fail();
            s.kind = Statement::Velocity;
            s.velocity = static_cast<int>(v);
            b.body.push_back(s);
        } else if (w == "program") {
            if (!required(word, "a program name or number", arg) || !program(arg, s.a)) return fail();
            s.kind = Statement::Program;
            b.body.push_back(s);
        } else if (w == "cc" || w == "mod" || w == "volume") {
            if (w == "cc") {
                if (!required(word, "a controller number 1..7 and a value", arg) ||
                    !number(arg, "controller", 1, 7, v))
                    return fail();
                s.number = static_cast<int>(v);
            } else {
                s.number = w == "mod" ? 1 : 7;
            }
            if (!required(word, "a value", arg)) return fail();
            if (arg.text.find("..") != std::string::npos) {
                if (!ramp(word, arg, 127, s)) return fail();
            } else {
                if (!number(arg, "value", 0, w == "cc" ? 255 : 127, v)) return fail();
                s.kind = Statement::Controller;
                s.a = static_cast<int>(v);
            }
            b.body.push_back(s);
        } else if (w == "bend") {
            if (!required(word, "a bend 0..16383, or low and high bytes", arg)) return fail();
            uint64_t high;
            if (arg.text.find("..") != std::string::npos) {
                s.number = 0;
                if (!ramp(word, arg, 16383, s)) return fail();
            } else if (hasArgument(line) && parseNumber(token_.text, high)) {
                Token second;
                argument(line, second);
                if (!number(arg, "bend low byte", 0, 255, v) ||
                    !number(second, "bend high byte", 0, 255, high))
                    return fail();
                s.kind = Statement::Bend;
                s.a = static_cast<int>(v);
                s.b = static_cast<int>(high);
            } else {
                if (!number(arg, "bend", 0, 16383, v)) return fail();
                s.kind = Statement::Bend;
                s.a = static_cast<int>(v & 127);
                s.b = static_cast<int>(v >> 7);
            }
            b.body.push_back(s);
        } else if (w == "on" || w == "off") {
            if (!required(word, "a key byte", arg) || !number(arg, "key", 0, 255, v)) return fail();
            s.kind = w == "on" ? Statement::RawOn : Statement::RawOff;
            s.a = static_cast<int>(v);
            if (w == "on") {
                if (!required(word, "a key and a velocity byte", arg) ||
                    !number(arg, "velocity", 0, 255, v))
                    return fail();
                s.b = static_cast<int>(v);
            }
            b.body.push_back(s);
        } else if (w == "play") {
            if (!required(word, "a pattern name", arg)) return fail();
            s.kind = Statement::Play;
            s.text = arg.text;
            s.position.loc = arg.loc;
            // Options: words of the form xN, +N or -N that follow on the line.
            while (hasArgument(line) && token_.kind == Tok::Word &&
                   (token_.text[0] == 'x' || token_.text[0] == '+' || token_.text[0] == '-')) {
                argument(line, arg);
                if (arg.text[0] == 'x') {
                    Token count = arg;
                    count.text.erase(0, 1);
                    if (!number(count, "repeat count", 1, 1000000, s.count)) return fail();
                } else if (arg.text[0] == '+' || arg.text[0] == '-') {
                    Token shift = arg;
                    shift.text.erase(0, 1);
                    if (!number(shift, "transposition", 0, 127, v)) return fail();
                    s.transpose = arg.text[0] == '-' ? -static_cast<int>(v) : static_cast<int>(v);
                }
            }
            b.body.push_back(s);
        } else if (w == "r" || w.compare(0, 2, "r:") == 0) {
            s.kind = Statement::Rest;
            if (w.size() > 2) {
                Token len = word;
                len.text.erase(0, 2);
                len.loc.column += 2;
                if (!length(len, s.length)) return;
                s.hasLength = true;
            }
            b.body.push_back(s);
        } else if (looksLikeNote(w)) {
            if (note(word, s)) b.body.push_back(s);
        } else {
            report_.error(word.loc, "unknown word " + quoted(w) + suggestion(w, kBlockWords));
            fail();
        }
    }

    // A program by name or number; `value` is the byte to store.
    bool program(const Token& t, int& value) {
        uint64_t n;
        const size_t count = programCount(song_);
        if (t.kind == Tok::Word && parseNumber(t.text, n)) {
            if (n > 255) {
                report_.error(t.loc, "program " + t.text + " is outside 0..255");
                return false;
            }
            const uint64_t selected = n & 127;  // the player selects by the low 7 bits
            if (selected >= count) {
                std::string message = "program " + t.text;
                if (selected != n) message += " (program " + std::to_string(selected) + ")";
                message += " is not defined: the sound file defines " +
                           (count == 0 ? std::string("no programs")
                                       : std::to_string(count) + (count == 1 ? " program (0)" : " programs (0.." + std::to_string(count - 1) + ")"));
                report_.error(t.loc, message);
                return false;
            }
            value = static_cast<int>(n);
            return true;
        }
        for (size_t k = 0; k < song_.patches.size() && k < 128; ++k)
            if (!song_.patches[k].name.empty() && song_.patches[k].name == t.text) {
                if (k >= count) break;
                value = static_cast<int>(k);
                return true;
            }
        std::vector<std::string_view> names;
        for (const SongWriter::PatchRecord& p : song_.patches)
            if (!p.name.empty()) names.push_back(p.name);
        report_.error(t.loc, "unknown program " + quoted(t.text) + suggestion(t.text, names));
        return false;
    }

    // FROM..TO LENGTH [every STEP] after a controller or bend word.
    bool ramp(const Token& word, const Token& range, uint64_t high, Statement& s) {
        const size_t dots = range.text.find("..");
        uint64_t from, to;
        Token a = range, b = range;
        a.text = range.text.substr(0, dots);
        b.text = range.text.substr(dots + 2);
        b.loc.column += static_cast<int>(dots + 2);
        if (!number(a, "ramp start", 0, high, from) || !number(b, "ramp end", 0, high, to))
            return false;
        Token len;
        if (!required(word, "a ramp length after the values", len) || !length(len, s.length))
            return false;
        if (token_.loc.line == word.loc.line && token_.kind == Tok::Word && token_.text == "every") {
            const Token every = token_;
            next();
            Token step;
            if (!required(every, "a step length", step) || !length(step, s.every)) return false;
        }
        s.kind = Statement::Ramp;
        s.a = static_cast<int>(from);
        s.b = static_cast<int>(to);
        return true;
    }

    // A pitch: a letter a..g with accidentals and an octave, or n and a key.
    static bool pitch(std::string_view p, int& key) {
        if (p.size() >= 2 && p[0] == 'n') {
            uint64_t v;
            if (!parseNumber(p.substr(1), v) || v > 1000) return false;
            key = static_cast<int>(v);
            return true;
        }
        static const int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // a..g
        if (p.empty()) return false;
        const char letter = static_cast<char>(p[0] | 0x20);
        if (letter < 'a' || letter > 'g') return false;
        int k = kSemitones[letter - 'a'];
        size_t i = 1;
        for (; i < p.size() && (p[i] == '#' || p[i] == 'b'); ++i) k += p[i] == '#' ? 1 : -1;
        bool negative = false;
        if (i < p.size() && p[i] == '-') negative = true, ++i;
        uint64_t octave;
        if (!parseNumber(p.substr(i), octave) || octave > 50) return false;
        key = (static_cast<int>(octave) * (negative ? -1 : 1) + 1) * 12 + k;
        return true;
    }

    // Whether the word starts as a note does (a pitch before any ':' or '+'),
    // so that its mistakes are reported as a note's.
    static bool looksLikeNote(const std::string& w) {
        std::string_view first = w;
        first = first.substr(0, first.find_first_of(":+~"));
        int key;
        return pitch(first, key);
    }

    bool note(const Token& word, Statement& s) {
        s.kind = Statement::Note;
        std::string_view text = word.text;
        bool tieAll = false;
        if (!text.empty() && text.back() == '~') {
            tieAll = true;
            text.remove_suffix(1);
        }
        size_t colon = text.find(':');
        const std::string_view pitches = text.substr(0, colon);
        size_t start = 0;
        for (;;) {
            const size_t plus = pitches.find('+', start);
            std::string_view p = pitches.substr(start, plus == std::string_view::npos ? plus : plus - start);
            const bool tie = tieAll || (!p.empty() && p.back() == '~');
            if (!p.empty() && p.back() == '~') p.remove_suffix(1);
            int key;
            const Loc at{word.loc.line, word.loc.column + static_cast<int>(start)};
            if (!pitch(p, key)) {
                report_.error(at, "unknown note " + quoted(p) + " (c4, f#3, bb2 or n60)");
                return false;
            }
            s.keys.push_back({key, tie, at, std::string(p)});
            if (plus == std::string_view::npos) break;
            start = plus + 1;
        }
        while (colon != std::string_view::npos) {
            const size_t fieldStart = colon + 1;
            colon = text.find(':', fieldStart);
            Token field = word;
            field.text = std::string(text.substr(fieldStart, colon == std::string_view::npos ? colon : colon - fieldStart));
            field.loc.column += static_cast<int>(fieldStart);
            if (!field.text.empty() && field.text[0] == 'v') {
                Token value = field;
                value.text.erase(0, 1);
                uint64_t v;
                if (!number(value, "velocity", 1, 127, v)) return false;
                s.velocity = static_cast<int>(v);
            } else {
                if (s.hasLength) {
                    report_.error(field.loc, "the note has a second length " + quoted(field.text));
                    return false;
                }
                if (!length(field, s.length)) return false;
                s.hasLength = true;
            }
        }
        return true;
    }

    Lexer lexer_;
    const SongWriter& song_;
    Reporter& report_;
    Token token_, ahead_;
    int32_t division_ = kDefaultDivision;
    Loc headerEnd_;
    std::map<std::string, Loc> patternLocs_;  // where each pattern read is first defined
};

// ---------------------------------------------------------------- the bar grid

// Bars and beats along the song: a segment per time signature, numbered
// from the segment's first bar.
class Grid {
public:
    struct Segment {
        uint64_t start;      // tick
        uint64_t startBar;   // number of the bar that starts there
        uint8_t numerator, denominator;
        uint64_t beat;       // ticks per beat; 0 when the signature gives no whole ticks
    };

    Grid(uint64_t division, uint64_t start, uint8_t numerator, uint8_t denominator)
        : division_(division) {
        segments_.push_back(make(start, 1, numerator, denominator));
    }

    // A signature from `tick` on (ticks in order). A change within a bar
    // starts a new bar there.
    void change(uint64_t tick, uint8_t numerator, uint8_t denominator) {
        Segment& last = segments_.back();
        if (last.numerator == numerator && last.denominator == denominator) return;
        if (tick == last.start) {
            last = make(tick, last.startBar, numerator, denominator);
            return;
        }
        uint64_t bar = 0;  // 0: numbering lost behind a signature without whole beats
        if (last.startBar != 0 && last.beat != 0 && last.numerator != 0) {
            const uint64_t barTicks = last.beat * last.numerator;
            bar = last.startBar + (tick - last.start + barTicks - 1) / barTicks;
        }
        segments_.push_back(make(tick, bar, numerator, denominator));
    }

    // Makes the grid again, as the constructor does, in its own storage: a
    // pattern's grid, for each repeat of each play, without a new one each time.
    void restart(uint64_t start, uint8_t numerator, uint8_t denominator) {
        segments_.assign(1, make(start, 1, numerator, denominator));
    }

    // The segment in force at `tick` (the first segment for a tick before
    // it). Segments start at increasing ticks; a search, since every note of
    // every repeat of a pattern may ask.
    const Segment& at(uint64_t tick) const {
        auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                      [](uint64_t t, const Segment& s) { return t < s.start; });
        return after == segments_.begin() ? segments_.front() : *std::prev(after);
    }

    // The tick of a bar:beat:tick position; false with the reason otherwise.
    bool resolve(const Position& p, uint64_t& tick, std::string& why) const {
        // The last numbered segment that starts at or before the bar; the
        // first segment starts with bar 1. Numbered segments come first (a
        // segment after one without numbering has none) with increasing bars.
        const auto numbered = std::partition_point(segments_.begin(), segments_.end(),
                                                   [](const Segment& s) { return s.startBar != 0; });
        const auto after = std::upper_bound(segments_.begin(), numbered, p.barNumber,
                                            [](uint64_t bar, const Segment& s) { return bar < s.startBar; });
        const size_t k = std::max<size_t>(1, static_cast<size_t>(after - segments_.begin()));
        const Segment& s = segments_[k - 1];
        if (s.beat == 0 || s.numerator == 0) {
            why = "bar positions need a time signature whose beats are whole ticks (" +
                  std::to_string(s.numerator) + "/" + std::to_string(s.denominator) +
                  " at division " + std::to_string(division_) + "); give the time in ticks";
            return false;
        }
        if (p.beat > s.numerator) {
            why = "beat " + std::to_string(p.beat) + " is outside 1.." + std::to_string(s.numerator) +
                  " in " + std::to_string(s.numerator) + "/" + std::to_string(s.denominator);
            return false;
        }
        if (p.tick >= s.beat) {
            why = "tick " + std::to_string(p.tick) + " is outside 0.." + std::to_string(s.beat - 1) +
                  " of a beat";
            return false;
        }
        const uint64_t bars = p.barNumber - s.startBar;
        if (bars > kMaxTick) {
            why = "time " + quoted(p.text) + " is past the last tick " + std::to_string(kMaxTick);
            return false;
        }
        tick = s.start + bars * s.beat * s.numerator + (p.beat - 1) * s.beat + p.tick;
        if (k < segments_.size() && tick >= segments_[k].start) {
            why = "time " + quoted(p.text) + " lies past the time signature change at tick " +
                  std::to_string(segments_[k].start);
            return false;
        }
        if (tick > kMaxTick) {
            why = "time " + quoted(p.text) + " is past the last tick " + std::to_string(kMaxTick);
            return false;
        }
        return true;
    }

    // "5:3 (tick 1152)", or "tick 1152" where bars are not counted.
    std::string describe(uint64_t tick) const {
        const Segment& s = at(tick);
        if (s.startBar == 0 || s.beat == 0 || s.numerator == 0) return "tick " + std::to_string(tick);
        const uint64_t into = tick - s.start, barTicks = s.beat * s.numerator;
        std::string out = std::to_string(s.startBar + into / barTicks) + ":" +
                          std::to_string(into % barTicks / s.beat + 1);
        if (into % s.beat) out += ":" + std::to_string(into % s.beat);
        return out + " (tick " + std::to_string(tick) + ")";
    }

    bool onBarLine(uint64_t tick) const {
        const Segment& s = at(tick);
        return s.beat != 0 && s.numerator != 0 && (tick - s.start) % (s.beat * s.numerator) == 0;
    }

private:
    Segment make(uint64_t start, uint64_t bar, uint8_t numerator, uint8_t denominator) const {
        const uint64_t whole = 4 * division_;
        const uint64_t beat = denominator != 0 && whole % denominator == 0 ? whole / denominator : 0;
        return {start, bar, numerator, denominator, beat};
    }

    uint64_t division_;
    std::vector<Segment> segments_;
};

// ---------------------------------------------------------------- performing

struct Event {
    uint64_t tick;
    uint8_t a, b;
    Loc loc;
};

struct Tracks {
    std::vector<Event> notes, programs, bends, controllers[7];
};

// Turns the parsed score into events at absolute ticks, checking what only
// the times show: overlaps, ties, bar checks, the 32-bit and 24-bit limits.
class Performer {
public:
    Performer(const Score& score, Reporter& report)
        : score_(score), report_(report), grid_(static_cast<uint64_t>(score.division), 0, 4, 4) {
        // A name defined twice (a mistake already reported) plays its last block.
        for (const Block& p : score_.patterns) patterns_[p.name] = &p;
    }

    void run() {
        tempo();
        if (score_.hasLength) {
            uint64_t tick;
            if (resolve(score_.length, grid_, 0, tick)) songLength_ = tick;
        }
        for (const Block& b : score_.channels) {
            Context ctx(b.channel, &grid_, 0);
            perform(b, ctx);
            endOfBody(ctx);
        }
        // Tracks cut short at a limit would only bring more, misleading mistakes.
        if (!stopped_) checkTracks();
    }

    void fill(SongWriter& song) const {
        song.timeDivision = score_.division;
        song.songLength.reset();
        if (songLength_) song.songLength = static_cast<int32_t>(static_cast<uint32_t>(*songLength_));
        song.tempo.clear();
        for (const TempoOut& t : tempo_)
            song.tempo.push_back({static_cast<uint32_t>(t.tick), t.micros, t.numerator, t.denominator, t.third});
        for (int c = 0; c < kChannelCount; ++c) {
            SongWriter::ChannelEvents& out = song.channels[c];
            out = SongWriter::ChannelEvents{};
            auto copy = [](const std::vector<Event>& from, std::vector<SongWriter::ChannelEvent>& to) {
                for (const Event& e : from) to.push_back({static_cast<uint32_t>(e.tick), e.a, e.b});
            };
            copy(tracks_[c].notes, out.notes);
            copy(tracks_[c].programs, out.programs);
            copy(tracks_[c].bends, out.bends);
            for (int k = 0; k < 7; ++k) copy(tracks_[c].controllers[k], out.controllers[k]);
        }
    }

private:
    struct Tie {
        uint64_t start, end;
        int velocity;
        Loc loc;
    };
    struct Context {
        Context(int c, const Grid* g, uint64_t start)
            : channel(c), grid(g), origin(start), cursor(start), furthest(start) {}

        int channel;
        const Grid* grid;
        uint64_t origin;  // where relative times count from (a pattern's start)
        uint64_t cursor, furthest;
        int velocity = kDefaultVelocity;
        uint64_t length = 0;  // the length of notes written without one; 0: a quarter
        int transpose = 0;
        std::map<int, Tie> ties;  // key -> the tied note waiting for its continuation
    };
    struct Sounding {
        uint64_t end;
        Loc loc;
    };
    struct TempoOut {
        uint64_t tick;
        uint32_t micros;
        uint8_t numerator, denominator, third;
        Loc loc;
    };

    void tempo() {
        uint8_t numerator = 4, denominator = 4, third = 8;
        uint64_t previous = 0;
        Loc previousLoc;
        for (const TempoStatement& t : score_.tempo) {
            uint64_t tick = 0;
            if (t.hasPosition && !resolve(t.position, grid_, 0, tick)) continue;
            if (!tempo_.empty() && tick < previous) {
                report_.error(t.position.loc, "tempo at " + grid_.describe(tick) +
                                                  " comes before the tempo of line " +
                                                  std::to_string(previousLoc.line) + ", at " +
                                                  grid_.describe(previous) +
                                                  "; tempo events go in time order");
                continue;
            }
            if (t.hasSignature) {
                numerator = t.numerator;
                denominator = t.denominator;
                third = 8;
            }
            if (t.hasThird) third = t.third;
            grid_.change(tick, numerator, denominator);
            tempo_.push_back({tick, t.micros, numerator, denominator, third, t.loc});
            previous = tick;
            previousLoc = t.loc;
        }
        // The tempo track has no channel; its deltas are checked with the others.
        std::vector<Event> events;
        for (const TempoOut& t : tempo_) events.push_back({t.tick, 0, 0, t.loc});
        checkDeltas(events, "the tempo track");
    }

    bool resolve(const Position& p, const Grid& grid, uint64_t origin, uint64_t& tick) {
        if (!p.bar) {
            tick = origin + p.ticks;
        } else {
            std::string why;
            if (!grid.resolve(p, tick, why)) {
                report_.error(p.loc, why);
                return false;
            }
        }
        if (tick > kMaxTick) {
            report_.error(p.loc, "time " + quoted(p.text) + " is past the last tick " +
                                     std::to_string(kMaxTick));
            return false;
        }
        return true;
    }

    void add(std::vector<Event>& track, uint64_t tick, int a, int b, Loc loc) {
        if (stopped_) return;
        if (tick > kMaxTick) {
            report_.error(loc, "the event at tick " + std::to_string(tick) +
                                   " is past the last tick " + std::to_string(kMaxTick));
            return;
        }
        if (++events_ > kMaxEvents) {
            stop("the score makes more than " + std::to_string(kMaxEvents) + " events");
            return;
        }
        track.push_back({tick, static_cast<uint8_t>(a), static_cast<uint8_t>(b), loc});
    }

    // Counts `steps` of work (see kMaxSteps); false when the performance
    // stops: at the limit, or once the reading has failed, when the list of
    // errors is full or kMaxStepsAfterAMistake steps have gone by, without
    // a word more (the score's mistakes are reported already).
    bool spend(uint64_t steps) {
        if (stopped_) return false;
        if (report_.failed) {
            if (!failedAt_) failedAt_ = steps_;
            if (report_.full() || steps_ - *failedAt_ > kMaxStepsAfterAMistake) {
                stopped_ = true;
                return false;
            }
        }
        steps_ += steps;
        if (steps_ > kMaxSteps) {
            stop("performing the score takes more than " + std::to_string(kMaxSteps) +
                 " steps (a step for each statement, key of a note and repeat of a pattern, "
                 "every time it plays)");
            return false;
        }
        return true;
    }

    // Ends the performance at a limit, reported at the channel block's
    // statement that reached it: the play that multiplies the work, if any.
    void stop(std::string message) {
        stopped_ = true;
        if (top_ && top_->kind == Statement::Play)
            message += "; the limit is reached in this play of " + quoted(top_->text);
        report_.error(top_ ? top_->loc : Loc{}, std::move(message));
    }

    void moveCursor(Context& ctx, uint64_t to) {
        ctx.cursor = to;
        ctx.furthest = std::max(ctx.furthest, to);
    }

    // A tie that is still waiting when time moves on other than by a note.
    void breakTies(Context& ctx, const std::string& what) {
        if (stopped_) {
            ctx.ties.clear();  // cut short, not a mistake of the score
            return;
        }
        for (const auto& [key, tie] : ctx.ties) {
            report_.error(tie.loc, "the tie of " + noteName(key) + " is not continued: " + what);
            endNote(ctx, key, tie.end, tie.loc);
        }
        ctx.ties.clear();
    }

    void endOfBody(Context& ctx) { breakTies(ctx, "the block ends"); }

    void endNote(Context& ctx, int key, uint64_t tick, Loc loc) {
        add(tracks_[ctx.channel].notes, tick, key, 0, loc);
    }

    // Records the sounding of `key` over [start, end) on the channel; reports
    // an overlap with another friendly note of the same key.
    bool sound(Context& ctx, int key, uint64_t start, uint64_t end, Loc loc) {
        std::map<uint64_t, Sounding>& notes = sounding_[ctx.channel][key];
        auto after = notes.upper_bound(start);
        const Sounding* other = nullptr;
        uint64_t otherStart = 0;
        if (after != notes.begin()) {
            auto before = std::prev(after);
            if (before->second.end > start) other = &before->second, otherStart = before->first;
        }
        if (!other && after != notes.end() && after->first < end)
            other = &after->second, otherStart = after->first;
        if (other) {
            report_.error(loc, noteName(key) + " on channel " + std::to_string(ctx.channel + 1) +
                                   " at " + grid_.describe(start) + " overlaps the " +
                                   noteName(key) + " of line " + std::to_string(other->loc.line) +
                                   ", which sounds from " + grid_.describe(otherStart) +
                                   " until " + grid_.describe(other->end));
            return false;
        }
        notes[start] = {end, loc};
        return true;
    }

    void perform(const Block& b, Context& ctx) {
        Tracks& t = tracks_[ctx.channel];
        for (const Statement& s : b.body) {
            if (playing_.empty()) top_ = &s;
            if (!spend(1 + (s.kind == Statement::Note ? s.keys.size() : 0))) return;
            switch (s.kind) {
                case Statement::At: {
                    uint64_t tick;
                    if (!resolve(s.position, *ctx.grid, ctx.origin, tick)) break;
                    if (!ctx.ties.empty()) breakTies(ctx, "the time moves to " + s.text);
                    moveCursor(ctx, tick);
                    break;
                }
                case Statement::Note: performNote(s, ctx); break;
                case Statement::Rest:
                    if (!ctx.ties.empty()) breakTies(ctx, "a rest follows");
                    if (s.hasLength) ctx.length = s.length;
                    moveCursor(ctx, ctx.cursor + currentLength(ctx));
                    break;
                case Statement::Velocity: ctx.velocity = s.velocity; break;
                case Statement::Program: add(t.programs, ctx.cursor, s.a, 0, s.loc); break;
                case Statement::Controller:
                    add(t.controllers[s.number - 1], ctx.cursor, s.a, 0, s.loc);
                    break;
                case Statement::Bend: add(t.bends, ctx.cursor, s.a, s.b, s.loc); break;
                case Statement::Ramp: performRamp(s, ctx); break;
                case Statement::RawOn:
                case Statement::RawOff: {
                    const int key = s.a + ctx.transpose;
                    if (key < 0 || key > 255) {
                        report_.error(s.loc, "key " + std::to_string(s.a) + " transposed by " +
                                                 std::to_string(ctx.transpose) + " is outside 0..255");
                        break;
                    }
                    add(t.notes, ctx.cursor, key, s.kind == Statement::RawOn ? s.b : 0, s.loc);
                    break;
                }
                case Statement::Play: performPlay(s, ctx); break;
                case Statement::BarCheck:
                    if (!ctx.grid->onBarLine(ctx.cursor))
                        report_.error(s.loc, "bar check: the time is " +
                                                 (ctx.grid == &grid_ ? grid_.describe(ctx.cursor)
                                                                     : describeInPattern(ctx)) +
                                                 ", not on a bar line");
                    break;
            }
        }
    }

    std::string describeInPattern(const Context& ctx) const {
        std::string inside = ctx.grid->describe(ctx.cursor);
        const size_t paren = inside.find(" (");
        if (paren != std::string::npos) inside.resize(paren);
        return inside + " of the pattern, " + grid_.describe(ctx.cursor);
    }

    uint64_t currentLength(const Context& ctx) const {
        return ctx.length != 0 ? ctx.length : static_cast<uint64_t>(score_.division);
    }

    void performNote(const Statement& s, Context& ctx) {
        if (s.hasLength) ctx.length = s.length;
        const uint64_t start = ctx.cursor, end = start + currentLength(ctx);
        const int velocity = s.velocity != 0 ? s.velocity : ctx.velocity;
        std::map<int, Tie> waiting;
        waiting.swap(ctx.ties);
        std::vector<std::pair<int, const Statement::Key*>> fresh;
        for (const Statement::Key& k : s.keys) {
            const int key = k.key + ctx.transpose;
            const Loc loc = k.loc;
            if (key < 0 || key > 127) {
                std::string message = "note " + k.text;
                if (ctx.transpose != 0) message += " transposed by " + std::to_string(ctx.transpose);
                report_.error(loc, message + " is key " + std::to_string(key) + ", outside 0..127");
                continue;
            }
            auto tied = waiting.find(key);
            if (tied != waiting.end()) {
                // The tied note goes on: no new start, a later end.
                Tie tie = tied->second;
                waiting.erase(tied);
                sounding_[ctx.channel][key][tie.start].end = end;
                extendCheck(ctx, key, tie.start, end, loc);
                tie.end = end;
                if (k.tie) ctx.ties[key] = tie;
                else endNote(ctx, key, end, loc);
                continue;
            }
            fresh.push_back({key, &k});
        }
        for (const auto& [key, tie] : waiting) {
            report_.error(tie.loc, "the tie of " + noteName(key) +
                                       " is not continued: the next note does not hold it");
            endNote(ctx, key, tie.end, tie.loc);
        }
        std::vector<std::pair<int, const Statement::Key*>> started;
        for (const auto& [key, k] : fresh) {
            if (!sound(ctx, key, start, end, k->loc)) continue;
            add(tracks_[ctx.channel].notes, start, key, velocity, k->loc);
            started.push_back({key, k});
        }
        for (const auto& [key, k] : started) {
            if (k->tie) ctx.ties[key] = {start, end, velocity, k->loc};
            else endNote(ctx, key, end, k->loc);
        }
        moveCursor(ctx, end);
    }

    // A tied note's longer sounding must not run into a later note.
    void extendCheck(Context& ctx, int key, uint64_t start, uint64_t end, Loc loc) {
        std::map<uint64_t, Sounding>& notes = sounding_[ctx.channel][key];
        auto next = notes.upper_bound(start);
        if (next != notes.end() && next->first < end)
            report_.error(loc, "the tied " + noteName(key) + " on channel " +
                                   std::to_string(ctx.channel + 1) + " sounds until " +
                                   grid_.describe(end) + ", into the " + noteName(key) + " of line " +
                                   std::to_string(next->second.loc.line) + " that starts at " +
                                   grid_.describe(next->first));
    }

    // Steps every s.every ticks from the cursor, the last one on the end;
    // a step stores the value from + (to - from) x offset / length, rounded
    // to nearest, where it differs from the one before. The rounded
    // magnitude grows with the offset, so the loop goes from one change
    // straight to the first step of the next: its work follows its events,
    // not its length in ticks.
    void performRamp(const Statement& s, Context& ctx) {
        Tracks& t = tracks_[ctx.channel];
        const int64_t from = s.a, to = s.b, span = to - from;
        const uint64_t size = static_cast<uint64_t>(span < 0 ? -span : span);
        int64_t last = -1;
        for (uint64_t offset = 0;;) {
            const uint64_t magnitude = divideRounded(size * offset, s.length);
            const int64_t value = from + (span < 0 ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
            if (value != last) {
                const uint64_t tick = ctx.cursor + offset;
                if (s.number == 0) add(t.bends, tick, static_cast<int>(value & 127), static_cast<int>(value >> 7), s.loc);
                else add(t.controllers[s.number - 1], tick, static_cast<int>(value), 0, s.loc);
                last = value;
            }
            if (offset == s.length || stopped_) break;
            uint64_t next = s.length;
            if (magnitude < size) {
                // The least offset whose rounded magnitude passes this one:
                // size x offset / length >= magnitude + 1/2, rounded up to a step.
                const uint64_t reach = (s.length * (2 * magnitude + 1) + 2 * size - 1) / (2 * size);
                next = std::min(next, (reach + s.every - 1) / s.every * s.every);
            }
            offset = next;
        }
    }

    void performPlay(const Statement& s, Context& ctx) {
        const auto found = patterns_.find(s.text);
        if (found == patterns_.end()) {
            // Once for each statement, however often its pattern plays.
            if (!unknown_.insert(&s).second) return;
            std::vector<std::string_view> names;
            for (const Block& p : score_.patterns) names.push_back(p.name);
            report_.error(s.position.loc, "unknown pattern " + quoted(s.text) + suggestion(s.text, names));
            return;
        }
        const Block* pattern = found->second;
        if (std::find(playing_.begin(), playing_.end(), pattern) != playing_.end()) {
            report_.error(s.loc, "pattern " + quoted(s.text) + " plays itself");
            return;
        }
        if (playing_.size() >= kMaxPatternDepth) {
            report_.error(s.loc, "patterns play each other more than " +
                                     std::to_string(kMaxPatternDepth) + " deep");
            return;
        }
        if (!ctx.ties.empty()) breakTies(ctx, "a pattern plays");
        playing_.push_back(pattern);
        const Grid::Segment& here = grid_.at(ctx.cursor);
        uint64_t start = ctx.cursor, length = 0;
        // The grids of the plays at this depth; deeper plays use the next one.
        if (grids_.size() < playing_.size())
            grids_.push_back(std::make_unique<Grid>(static_cast<uint64_t>(score_.division), start,
                                                    here.numerator, here.denominator));
        Grid& local = *grids_[playing_.size() - 1];
        for (uint64_t k = 0; k < s.count; ++k) {
            if (k > 0 && !spend(1)) break;
            local.restart(start, here.numerator, here.denominator);
            Context inner(ctx.channel, &local, start);
            inner.velocity = ctx.velocity;
            inner.transpose = ctx.transpose + s.transpose;
            perform(*pattern, inner);
            if (!inner.ties.empty()) breakTies(inner, "the pattern ends");
            if (k == 0) length = inner.furthest - start;
            start += length;
            if (start > kMaxTick || stopped_) break;
        }
        playing_.pop_back();
        moveCursor(ctx, start);
    }

    // Channels without notes store no other track; deltas fit 24 bits.
    void checkTracks() {
        for (int c = 0; c < kChannelCount; ++c) {
            const Tracks& t = tracks_[c];
            const std::string channel = "channel " + std::to_string(c + 1);
            if (t.notes.empty()) {
                const Event* first = nullptr;
                auto consider = [&](const std::vector<Event>& track) {
                    if (!track.empty() && (!first || std::tie(track[0].loc.line, track[0].loc.column) <
                                                         std::tie(first->loc.line, first->loc.column)))
                        first = &track[0];
                };
                consider(t.programs);
                consider(t.bends);
                for (const auto& track : t.controllers) consider(track);
                if (first)
                    report_.error(first->loc, channel + " has events but no notes; a channel "
                                              "without notes stores no other events");
                continue;
            }
            checkDeltas(t.notes, channel + "'s note track");
            checkDeltas(t.programs, channel + "'s program track");
            checkDeltas(t.bends, channel + "'s bend track");
            for (int k = 0; k < 7; ++k)
                checkDeltas(t.controllers[k], channel + "'s controller " + std::to_string(k + 1) + " track");
        }
    }

    void checkDeltas(const std::vector<Event>& events, const std::string& track) {
        std::vector<Event> sorted = events;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Event& x, const Event& y) { return x.tick < y.tick; });
        uint64_t previous = 0;
        for (const Event& e : sorted) {
            if (e.tick - previous > kMaxDelta)
                report_.error(e.loc, "in " + track + ", the event at tick " + std::to_string(e.tick) +
                                         " comes " + std::to_string(e.tick - previous) +
                                         " ticks after the one before (at tick " +
                                         std::to_string(previous) + "); the image stores at most " +
                                         std::to_string(kMaxDelta));
            previous = e.tick;
        }
    }

    const Score& score_;
    Reporter& report_;
    Grid grid_;
    std::vector<TempoOut> tempo_;
    std::optional<uint64_t> songLength_;
    Tracks tracks_[kChannelCount];
    std::map<uint64_t, Sounding> sounding_[kChannelCount][128];
    std::map<std::string_view, const Block*> patterns_;  // by name
    std::set<const Statement*> unknown_;  // plays of unknown patterns, reported
    std::vector<const Block*> playing_;
    std::vector<std::unique_ptr<Grid>> grids_;  // the grid of the play at each depth
    const Statement* top_ = nullptr;  // the channel block's statement being performed
    uint64_t events_ = 0, steps_ = 0;
    std::optional<uint64_t> failedAt_;  // the steps when the reading was first seen failed
    bool stopped_ = false;  // at a limit, or after a mistake (see spend)
};

}  // namespace

bool scanScoreHeader(const std::string& path, const std::string& text, ScoreSource& header,
                     SourceErrors& errors) {
    Reporter report{path, errors};
    SongWriter none;
    Parser parser(text, none, report);
    Score score;
    parser.header(score);
    if (!score.hasSounds && !report.failed)
        report.error(parser.headerEnd(), "the score names no sound file: its header needs sounds \"FILE\"");
    if (report.failed) return false;
    header.soundsPath = score.sounds;
    header.soundsLine = score.soundsLoc.line;
    header.soundsColumn = score.soundsLoc.column;
    return true;
}

bool readScore(const std::string& path, const std::string& text, SongWriter& song,
               SourceErrors& errors) {
    Reporter report{path, errors};
    Score score;
    Parser parser(text, song, report);
    parser.score(score);
    if (!score.hasSounds)
        report.error(parser.headerEnd(), "the score names no sound file: its header needs sounds \"FILE\"");
    auto performer = std::make_unique<Performer>(score, report);
    performer->run();
    if (report.failed) return false;
    performer->fill(song);
    return true;
}

// ---------------------------------------------------------------- writing

namespace {

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// The shortest named length of exactly `ticks` (one term: a base, dotted
// or a triplet, or a few whole, half, quarter or eighth notes), or the
// ticks when every name is longer.
std::string lengthName(uint64_t ticks, uint64_t division) {
    std::string best = std::to_string(ticks);
    bool named = false;
    auto consider = [&](const std::string& candidate) {
        uint64_t t;
        std::string why;
        const bool shorter = named ? candidate.size() < best.size() : candidate.size() <= best.size();
        if (shorter && parseLength(candidate, division, t, why) && t == ticks) {
            best = candidate;
            named = true;
        }
    };
    for (const LengthBase& b : kLengthBases) {
        const std::string base(1, b.letter);
        for (const char* suffix : {"", ".", "3"}) consider(base + suffix);
    }
    // Counts only of the longer values, where they read easily (3q, 2w).
    for (const LengthBase& b : kLengthBases) {
        const uint64_t one = 4 * division / b.denominator;
        if (b.denominator > 8 || 4 * division % b.denominator != 0 || ticks % one != 0) continue;
        const uint64_t count = ticks / one;
        if (count >= 2 && count <= 8) consider(std::to_string(count) + b.letter);
    }
    return best;
}

bool isPlainName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-'))
            return false;
    uint64_t n;
    return !parseNumber(name, n);
}

// The word for program byte `value`: the patch's name when that name reads
// back as this program, else the number.
std::string programWord(const SongWriter& song, uint8_t value) {
    if (value < 128 && value < song.patches.size()) {
        const std::string& name = song.patches[value].name;
        bool first = !name.empty();
        for (size_t k = 0; first && k < value; ++k) first = song.patches[k].name != name;
        bool printable = true;
        for (char c : name) printable = printable && c != '"' && c != '\\' && c >= ' ';
        if (first && printable) return isPlainName(name) ? name : quote(name);
    }
    return std::to_string(value);
}

std::string tempoWord(uint32_t micros) {
    if (micros != 0) {
        for (int decimals = 0; decimals <= 2; ++decimals) {
            uint64_t scale = 60000000;
            for (int i = 0; i < decimals; ++i) scale *= 10;
            const uint64_t digits = divideRounded(scale, micros);
            if (digits == 0 || microsOfBpm(digits, decimals) != micros) continue;
            // Whole part, then the decimals with their leading zeros.
            const uint64_t unit = decimals == 0 ? 1 : decimals == 1 ? 10 : 100;
            std::string text = std::to_string(digits / unit);
            if (decimals > 0) {
                const uint64_t fraction = digits % unit;
                text.push_back('.');
                if (decimals == 2 && fraction < 10) text.push_back('0');
                text.append(std::to_string(fraction));
            }
            return text;
        }
    }
    return std::to_string(micros) + "us";
}

// Which note events read back as friendly notes. A note on is paired with
// the first later event of its key of velocity 0 when the note lasts at
// least a tick and that end is the first event at its tick not already
// taken by an earlier pair: the reader adds a note's end when it reads the
// note, so at any tick the ends of notes come first, in the order of their
// starts. Friendly notes of one key so never overlap: a start inside a
// paired note has the same first end, which is already taken.
std::vector<int64_t> pairNotes(const std::vector<SongWriter::ChannelEvent>& notes) {
    const size_t n = notes.size();
    std::vector<int64_t> length(n, -1);  // >0: a friendly note; -2: an end taken by a pair
    std::map<uint32_t, size_t> firstAt;  // tick -> index of its first event
    std::map<uint32_t, size_t> taken;    // tick -> ends already taken there
    for (size_t i = 0; i < n; ++i) firstAt.emplace(notes[i].tick, i);
    std::vector<size_t> nextOff(n, n);   // the next event of the same key of velocity 0
    {
        std::vector<size_t> off(256, n);
        for (size_t i = n; i-- > 0;) {
            nextOff[i] = off[notes[i].a];
            if (notes[i].b == 0) off[notes[i].a] = i;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const SongWriter::ChannelEvent& e = notes[i];
        if (e.b == 0 || e.b > 127 || e.a > 127) continue;
        const size_t j = nextOff[i];
        if (j == n || notes[j].tick == e.tick) continue;
        if (firstAt[notes[j].tick] + taken[notes[j].tick] != j) continue;
        ++taken[notes[j].tick];
        length[i] = notes[j].tick - e.tick;
        length[j] = -2;
    }
    return length;
}

void writeChannel(std::string& out, const SongWriter& song, int c) {
    const SongWriter::ChannelEvents& ch = song.channels[c];
    const uint64_t division = static_cast<uint64_t>(song.timeDivision > 0 ? song.timeDivision : 1);
    // The tracks in the order the player visits them at one tick.
    std::vector<std::vector<SongWriter::ChannelEvent>> tracks;
    tracks.push_back(sortedByTick(ch.programs));
    for (const auto& t : ch.controllers) tracks.push_back(sortedByTick(t));
    tracks.push_back(sortedByTick(ch.bends));
    tracks.push_back(sortedByTick(ch.notes));
    const size_t kPrograms = 0, kBends = 8, kNotes = 9;
    const std::vector<int64_t> lengths = pairNotes(tracks[kNotes]);

    out += "\nchannel " + std::to_string(c + 1) + " {\n";
    std::vector<size_t> next(tracks.size(), 0);
    for (;;) {
        uint64_t tick = kMaxTick + 1;
        for (size_t t = 0; t < tracks.size(); ++t)
            if (next[t] < tracks[t].size()) tick = std::min<uint64_t>(tick, tracks[t][next[t]].tick);
        if (tick > kMaxTick) break;
        const std::string at = "  @" + std::to_string(tick) + " ";
        for (size_t t = 0; t < tracks.size(); ++t) {
            for (; next[t] < tracks[t].size() && tracks[t][next[t]].tick == tick; ++next[t]) {
                const SongWriter::ChannelEvent& e = tracks[t][next[t]];
                if (t == kPrograms) {
                    out += at + "program " + programWord(song, e.a) + "\n";
                } else if (t == kBends) {
                    if (e.a <= 127 && e.b <= 127)
                        out += at + "bend " + std::to_string(e.a | (e.b << 7)) + "\n";
                    else
                        out += at + "bend " + std::to_string(e.a) + " " + std::to_string(e.b) + "\n";
                } else if (t == kNotes) {
                    const int64_t length = lengths[next[t]];
                    if (length == -2) continue;
                    if (length > 0) {
                        out += at + noteName(e.a) + ":" + lengthName(static_cast<uint64_t>(length), division);
                        if (e.b != kDefaultVelocity) out += ":v" + std::to_string(e.b);
                        out += "\n";
                    } else if (e.b == 0) {
                        out += at + "off " + std::to_string(e.a) + "\n";
                    } else {
                        out += at + "on " + std::to_string(e.a) + " " + std::to_string(e.b) + "\n";
                    }
                } else {
                    const int number = static_cast<int>(t);  // tracks 1..7: controllers 1..7
                    if (e.a <= 127 && (number == 1 || number == 7))
                        out += at + (number == 1 ? "mod " : "volume ") + std::to_string(e.a) + "\n";
                    else
                        out += at + "cc " + std::to_string(number) + " " + std::to_string(e.a) + "\n";
                }
            }
        }
    }
    out += "}\n";
}

}  // namespace

std::string writeScore(const SongWriter& song, const std::string& soundsPath) {
    std::string out = "sounds " + quote(soundsPath) + "\n";
    out += "division " + std::to_string(song.timeDivision) + "\n";

    uint32_t last = 0;
    for (const SongWriter::TempoEvent& e : song.tempo) last = std::max(last, e.tick);
    for (const SongWriter::ChannelEvents& ch : song.channels) {
        for (const auto* track : {&ch.notes, &ch.programs, &ch.bends})
            for (const SongWriter::ChannelEvent& e : *track) last = std::max(last, e.tick);
        for (const auto& track : ch.controllers)
            for (const SongWriter::ChannelEvent& e : track) last = std::max(last, e.tick);
    }
    if (song.songLength && static_cast<uint32_t>(*song.songLength) != last)
        out += "length " + std::to_string(static_cast<uint32_t>(*song.songLength)) + "\n";

    const std::vector<SongWriter::TempoEvent> tempo = sortedByTick(song.tempo);
    if (!tempo.empty()) out += "\n";
    for (const SongWriter::TempoEvent& e : tempo) {
        out += "tempo @" + std::to_string(e.tick) + " " + tempoWord(e.microsPerQuarter) + " " +
               std::to_string(e.numerator) + "/" + std::to_string(e.denominator);
        if (e.third != 8) out += " third " + std::to_string(e.third);
        out += "\n";
    }

    for (int c = 0; c < kChannelCount; ++c) {
        const SongWriter::ChannelEvents& ch = song.channels[c];
        bool any = !ch.notes.empty() || !ch.programs.empty() || !ch.bends.empty();
        for (const auto& t : ch.controllers) any = any || !t.empty();
        if (any) writeChannel(out, song, c);
    }
    return out;
}

}  // namespace orvel
