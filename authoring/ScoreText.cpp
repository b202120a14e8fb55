#include "authoring/ScoreText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <type_traits>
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

// The UTF-8 byte order mark, skipped at the start of a score.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// ---------------------------------------------------------------- places

// A place in the score: the byte offset of a word in the text. The records
// of the parsed score keep offsets, not lines, columns or copies of words;
// lines and columns are counted only for the messages that show them.
using Offset = uint32_t;
constexpr Offset kNowhere = UINT32_MAX;  // a mistake of the whole score
// The longest text the reader takes, so that every offset fits.
constexpr size_t kMaxTextBytes = kNowhere - 1;

struct Loc {
    int line = 0, column = 0;
};

// Where a score's text starts: after a byte order mark.
Offset textStart(std::string_view text) {
    return text.substr(0, kByteOrderMark.size()) == kByteOrderMark
               ? static_cast<Offset>(kByteOrderMark.size())
               : 0;
}

// Lines and columns (bytes, from 1) of offsets. The line and the line's
// start at the beginning of every span of kSpan bytes are counted on the
// first question, in one pass; each answer then counts within one span.
class SourceMap {
public:
    SourceMap(std::string_view text, Offset start) : text_(text), start_(start) {}

    Loc locate(Offset at) const {
        if (at == kNowhere) return {};
        if (marks_.empty()) mark();
        at = std::min<Offset>(at, static_cast<Offset>(text_.size()));
        const Mark& m = marks_[at / kSpan];
        int line = m.line;
        size_t lineStart = m.lineStart;
        for (size_t i = at / kSpan * kSpan; i < at; ++i)
            if (text_[i] == '\n') ++line, lineStart = i + 1;
        return {line, static_cast<int>(at - lineStart + 1)};
    }

private:
    static constexpr size_t kSpan = 4096;
    struct Mark {
        int line;
        Offset lineStart;
    };

    void mark() const {
        marks_.reserve(text_.size() / kSpan + 1);
        int line = 1;
        size_t lineStart = start_;
        for (size_t span = 0; span <= text_.size(); span += kSpan) {
            marks_.push_back({line, static_cast<Offset>(lineStart)});
            const size_t end = std::min(span + kSpan, text_.size());
            for (const char* p = text_.data() + span;
                 (p = static_cast<const char*>(std::memchr(p, '\n', text_.data() + end - p)));) {
                ++line;
                lineStart = static_cast<size_t>(++p - text_.data());
            }
        }
    }

    std::string_view text_;
    Offset start_;
    mutable std::vector<Mark> marks_;
};

// ---------------------------------------------------------------- reporting

// Collects the errors of one reading; the same message at the same place
// (a pattern played several times) is reported once.
struct Reporter {
    Reporter(const std::string& file, std::string_view text, SourceErrors& list)
        : path(file), errors(list), map(text, textStart(text)) {}

    const std::string& path;
    SourceErrors& errors;
    SourceMap map;
    std::set<std::pair<Offset, std::string>> seen;
    bool failed = false;

    // A mistake at `at`. `message` is the text, or a function that makes it:
    // one whose message searches names or counts lines is called only when
    // the message is kept, so that mistakes past a full list cost nothing.
    template <class Message>
    void error(Offset at, Message&& message) {
        failed = true;
        // A full list takes no more, so that nothing more need be remembered.
        if (full()) return;
        std::string text;
        if constexpr (std::is_invocable_v<Message>)
            text = message();
        else
            text = std::forward<Message>(message);
        if (!seen.emplace(at, text).second) return;
        const Loc loc = map.locate(at);
        errors.add(path, loc.line, loc.column, std::move(text));
    }

    bool full() const { return errors.full(); }
    int line(Offset at) const { return map.locate(at).line; }
    // "LINE:COLUMN" of `at`.
    std::string place(Offset at) const {
        const Loc loc = map.locate(at);
        return std::to_string(loc.line) + ":" + std::to_string(loc.column);
    }
};

// ---------------------------------------------------------------- words

enum class Tok { Word, String, Broken, Open, Close, Bar, End };

struct Token {
    Tok kind = Tok::End;
    std::string_view word;  // as written: a word, a brace or a bar
    std::string value;      // a string's text, its escapes resolved (String, Broken)
    Offset at = 0;
    int line = 0;

    std::string_view text() const {
        return kind == Tok::String || kind == Tok::Broken ? std::string_view(value) : word;
    }
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isSeparator(char c) { return c == '{' || c == '}' || c == '|' || c == '"'; }

// The word that starts at `at`, as the lexer cuts it.
std::string_view wordAt(std::string_view text, Offset at) {
    size_t end = at;
    while (end < text.size() && !isSpace(text[end]) && !isSeparator(text[end])) ++end;
    return text.substr(at, end - at);
}

// Splits the text into words, strings and the single-character tokens,
// dropping comments and a byte order mark at the start. Reads on demand, so
// that the header scan stops early. A string that the line ends before its
// closing quote is reported here and comes as a Broken token, which the
// parser passes over without a word more.
class Lexer {
public:
    Lexer(std::string_view text, Reporter& report)
        : text_(text), report_(report), pos_(textStart(text)) {}

    Token next() {
        for (;;) {
            while (pos_ < text_.size() && isSpace(text_[pos_])) advance();
            if (pos_ >= text_.size()) return end();
            if (text_[pos_] != '#') break;
            while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        }
        Token t;
        t.at = static_cast<Offset>(pos_);
        t.line = line_;
        const char c = text_[pos_];
        if (c == '{' || c == '}' || c == '|') {
            t.kind = c == '{' ? Tok::Open : c == '}' ? Tok::Close : Tok::Bar;
            t.word = text_.substr(pos_, 1);
            ++pos_;
            return t;
        }
        if (c == '"') {
            t.kind = Tok::String;
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size() || text_[pos_] == '\n') {
                    report_.error(t.at, "unterminated string");
                    t.kind = Tok::Broken;
                    return t;
                }
                const char d = text_[pos_++];
                if (d == '"') return t;
                if (d == '\\' && pos_ < text_.size()) {
                    const char e = text_[pos_];
                    if (e == '"' || e == '\\' || e == 'n') {
                        t.value += e == 'n' ? '\n' : e;
                        ++pos_;
                        continue;
                    }
                }
                t.value += d;
            }
        }
        t.kind = Tok::Word;
        t.word = wordAt(text_, t.at);
        pos_ += t.word.size();
        return t;
    }

private:
    Token end() const {
        Token t;
        t.at = static_cast<Offset>(pos_);
        t.line = line_;
        return t;
    }
    void advance() {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
    }

    std::string_view text_;
    Reporter& report_;
    size_t pos_;
    int line_ = 1;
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

// The friendly form's time signatures: numerators 1..255 over the powers
// of two that a byte holds.
bool friendlySignature(uint64_t numerator, uint64_t denominator) {
    return numerator >= 1 && numerator <= 255 && denominator >= 1 && denominator <= 128 &&
           (denominator & (denominator - 1)) == 0;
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

// A length of at least one tick (or of none, where `allowZero`).
bool lengthOf(std::string_view s, uint64_t division, uint64_t& ticks, std::string& why,
              bool allowZero = false) {
    if (!parseLength(s, division, ticks, why)) return false;
    if (ticks == 0 && !allowZero) {
        why = "length " + quoted(s) + " is 0 ticks; it must be at least 1";
        return false;
    }
    return true;
}

// A time: ticks, bar:beat or bar:beat:tick, with or without '@'.
struct Position {
    bool bar = false;
    uint64_t ticks = 0;                          // an absolute (or pattern-relative) tick
    uint64_t barNumber = 0, beat = 0, tick = 0;  // bar:beat:tick, 1-based bar and beat
    Offset at = 0;
    std::string_view word;  // as written
};

bool parsePosition(std::string_view word, Offset at, Position& p, std::string& why) {
    std::string_view s = word;
    if (!s.empty() && s[0] == '@') s.remove_prefix(1);
    p = Position{};
    p.at = at;
    p.word = word;
    std::string_view parts[3];
    size_t count = 0, start = 0;
    for (;;) {
        const size_t colon = s.find(':', start);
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

// ---------------------------------------------------------------- the parsed score

// A statement of a channel block or pattern, in 12 bytes: a score of bar
// checks or rests, a statement every byte or two, stays within a small
// multiple of its size (see kScoreMemoryPerByte). Notes, ramps and
// plays keep the rest of what they say in records of their own.
struct Statement {
    enum Kind : uint8_t {
        At,          // the word at `at` is the time (read again when played)
        Note,        // value: the NoteRecord; x: velocity (0: the block's)
        Rest,        // value: the length, when flags has kHasLength
        Velocity,    // x
        Program,     // x: the byte
        Controller,  // x: 1..7, y: the value
        Ramp,        // value: the RampRecord; x: 1..7, 0 for a bend
        Bend,        // x, y: low and high bytes
        RawOn,       // x: key, y: velocity
        RawOff,      // x: key
        Play,        // value: the PlayRecord
        BarCheck,
        Refused,     // a statement refused with a message: what it leaves unknown (flags)
    };
    enum Flag : uint8_t {
        kHasLength = 1,  // Note, Rest, Refused: value (or the NoteRecord) gives the length
        kMoves = 2,      // Refused: moves the cursor by its length (or the current one)
        kLostTime = 4,   // Refused: moves the cursor by what is not known
        kLostNotes = 8,  // Refused: may have held notes
    };

    Kind kind = At;
    uint8_t x = 0, y = 0;
    uint8_t flags = 0;
    Offset at = 0;  // the statement's first word
    uint32_t value = 0;
};
static_assert(sizeof(Statement) == 12);

struct NoteRecord {
    uint32_t length;    // when the statement has kHasLength
    uint32_t firstKey;  // its keys follow in Score::keys, the last one marked
};

struct KeyRecord {
    Offset at;      // the key as written, up to '+', ':' or '~'
    int16_t key;    // before transposition
    bool tie;       // goes on through the next note
    bool last;      // the note's last key
};

struct RampRecord {
    uint32_t length, every;
    uint16_t from, to;
};

struct PlayRecord {
    Offset nameAt;
    uint32_t nameStart, nameSize;  // in Score::names
    uint32_t count;
    int32_t transpose;
};

struct Block {
    Offset at = 0;      // the keyword
    Offset nameAt = 0;  // a pattern's name
    uint32_t nameStart = 0, nameSize = 0;
    uint32_t first = 0, end = 0;  // its statements in Score::statements
    int channel = 0;              // index 0..15 for a channel block
};

struct TempoStatement {
    enum Flag : uint8_t { kHasSignature = 1, kHasThird = 2, kExact = 4 };
    Offset at = 0;                // the keyword
    Offset position = kNowhere;   // the time's word, if given
    uint32_t micros = 0;
    uint8_t numerator = 4, denominator = 4, third = 8;
    uint8_t flags = 0;
};

// Records in deques, which grow without copying what they hold.
struct Score {
    bool hasSounds = false, hasDivision = false, hasLength = false;
    std::string sounds;
    Offset soundsAt = kNowhere;  // where the sound file's name is written
    int32_t division = kDefaultDivision;
    Offset length = kNowhere;  // the header length's word
    std::deque<TempoStatement> tempo;
    std::deque<Block> channels, patterns;
    std::deque<Statement> statements;
    std::deque<NoteRecord> notes;
    std::deque<KeyRecord> keys;
    std::deque<RampRecord> ramps;
    std::deque<PlayRecord> plays;
    std::string names;       // the names of patterns and of the patterns played, one after another
    bool tempoRefused = false;  // a tempo statement was refused: bars may be counted otherwise
    uint64_t channelSteps = 0;  // the steps the channel blocks' own statements take
    bool overLimit = false;     // they take more than a performance may: nothing more is kept

    std::string_view name(uint32_t start, uint32_t size) const {
        return std::string_view(names).substr(start, size);
    }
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
    Parser(std::string_view text, const SongWriter& song, Reporter& report)
        : lexer_(text, report), song_(song), report_(report) {
        token_ = lexer_.next();
        ahead_ = lexer_.next();
    }

    // The header only, up to its first other statement.
    void header(Score& score) {
        score_ = &score;
        while (token_.kind == Tok::Word && isHeaderWord(token_.word)) headerStatement(score);
        headerEnd_ = token_.at;
    }

    void score(Score& score) {
        header(score);
        while (token_.kind != Tok::End) {
            if (token_.kind == Tok::Broken) {
                next();
                continue;
            }
            if (token_.kind != Tok::Word) {
                report_.error(token_.at, "unexpected " + quoted(token_.text()));
                next();
                continue;
            }
            const std::string_view w = token_.word;
            if (isHeaderWord(w)) {
                report_.error(token_.at, quoted(w) + " belongs in the header, before the tempo, "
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
                report_.error(token_.at, [&] {
                    return "unknown word " + quoted(w) + suggestion(w, kTopWords);
                });
                skipLine();
                if (token_.kind == Tok::Open) skipBlock();
            }
        }
        reportPatternsDefinedTwice(score);
    }

    // Where the header ends: where a missing sounds line is reported.
    Offset headerEnd() const { return headerEnd_; }

private:
    static bool isHeaderWord(std::string_view w) {
        return w == "sounds" || w == "division" || w == "length";
    }

    void next() {
        token_ = std::move(ahead_);
        ahead_ = token_.kind == Tok::End ? token_ : lexer_.next();
    }

    // Skips the rest of the line of the token just handled, stopping at
    // braces; true when it skipped anything.
    bool skipLine(int line = 0) {
        if (line == 0) line = token_.line;
        bool skipped = false;
        while (token_.kind != Tok::End && token_.line == line && token_.kind != Tok::Open &&
               token_.kind != Tok::Close) {
            next();
            skipped = true;
        }
        return skipped;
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
        if (!hasArgument(line)) return false;
        out = token_;
        next();
        return true;
    }
    bool hasArgument(int line) const {
        return token_.line == line && (token_.kind == Tok::Word || token_.kind == Tok::String);
    }

    // An argument that must be present; reports `what` is missing otherwise,
    // but not where the argument is a string reported unterminated already.
    bool required(const Token& keyword, const char* what, Token& out) {
        if (argument(keyword.line, out)) return true;
        if (token_.kind == Tok::Broken && token_.line == keyword.line) {
            next();
            return false;
        }
        report_.error(keyword.at, quoted(keyword.text()) + " needs " + what);
        return false;
    }

    bool number(std::string_view text, Offset at, bool isWord, const char* what, uint64_t low,
                uint64_t high, uint64_t& value) {
        if (!isWord || !parseNumber(text, value)) {
            report_.error(at, std::string(what) + " " + quoted(text) + " is not a number");
            return false;
        }
        if (value < low || value > high) {
            report_.error(at, std::string(what) + " " + std::string(text) + " is outside " +
                                  std::to_string(low) + ".." + std::to_string(high));
            return false;
        }
        return true;
    }
    bool number(const Token& t, const char* what, uint64_t low, uint64_t high, uint64_t& value) {
        return number(t.text(), t.at, t.kind == Tok::Word, what, low, high, value);
    }

    bool length(std::string_view text, Offset at, uint64_t& ticks, bool allowZero = false) {
        std::string why;
        if (lengthOf(text, static_cast<uint64_t>(division_), ticks, why, allowZero)) return true;
        report_.error(at, std::move(why));
        return false;
    }

    bool position(const Token& t, Position& p) {
        std::string why;
        if (t.kind != Tok::Word) {
            report_.error(t.at, "unknown time " + quoted(t.text()) +
                                    " (a tick, bar:beat or bar:beat:tick)");
            return false;
        }
        if (parsePosition(t.word, t.at, p, why)) return true;
        report_.error(t.at, std::move(why));
        return false;
    }

    void headerStatement(Score& score) {
        const Token keyword = token_;
        next();
        Token arg;
        auto twice = [&](bool& seen) {
            if (seen) report_.error(keyword.at, quoted(keyword.word) + " is given twice");
            seen = true;
        };
        if (keyword.word == "sounds") {
            twice(score.hasSounds);
            if (!required(keyword, "the sound file's name in quotes", arg)) {
                skipLine(keyword.line);
                return;
            }
            if (arg.kind != Tok::String)
                report_.error(arg.at, "the sound file's name goes in quotes: \"" +
                                          printable(arg.text()) + "\"");
            score.sounds = arg.text();
            score.soundsAt = arg.at;
        } else if (keyword.word == "division") {
            twice(score.hasDivision);
            uint64_t v;
            if (!required(keyword, "the ticks per quarter note", arg)) {
                skipLine(keyword.line);
                return;
            }
            if (number(arg, "division", 1, static_cast<uint64_t>(kMaxTimeDivision), v))
                score.division = division_ = static_cast<int32_t>(v);
        } else {
            twice(score.hasLength);
            if (!required(keyword, "a time", arg)) {
                skipLine(keyword.line);
                return;
            }
            Position p;
            if (position(arg, p)) score.length = arg.at;
        }
    }

    // The friendly form `tempo [@TIME] VALUE [N/D] [third T]`, or the exact
    // one `tempo [@TIME] exact MICROS N D T`.
    void tempoStatement(Score& score) {
        const Token keyword = token_;
        const int line = keyword.line;
        next();
        TempoStatement t;
        t.at = keyword.at;
        Token arg;
        if (!required(keyword, "a tempo", arg)) {
            return refuseTempo(score, line);
        }
        if (arg.text().size() > 0 && arg.text()[0] == '@') {
            Position p;
            if (!position(arg, p)) {
                return refuseTempo(score, line);
            }
            t.position = arg.at;
            if (!required(keyword, "a tempo", arg)) {
                return refuseTempo(score, line);
            }
        }
        if (arg.kind == Tok::Word && arg.word == "exact") {
            if (!exactTempo(arg, t)) {
                return refuseTempo(score, line);
            }
            score.tempo.push_back(t);
            return;
        }
        if (!tempoValue(arg, t.micros)) {
            return refuseTempo(score, line);
        }
        // Options: a signature N/D and `third N` that follow on the line.
        while (hasArgument(line) &&
               (token_.text() == "third" || token_.text().find('/') != std::string_view::npos)) {
            argument(line, arg);
            const std::string_view text = arg.text();
            const size_t slash = text.find('/');
            if (text == "third") {
                Token value;
                uint64_t v;
                if (!required(arg, "a byte", value) || !number(value, "third", 0, 255, v)) {
                    return refuseTempo(score, line);
                }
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

    void refuseTempo(Score& score, int line) {
        skipLine(line);
        score.tempoRefused = true;
    }

    // MICROS N D T after `exact`: every field of the stored event.
    bool exactTempo(const Token& exact, TempoStatement& t) {
        Token micros, n, d, third;
        uint64_t m, nv, dv, tv;
        if (!required(exact, "the microseconds, numerator, denominator and third byte", micros) ||
            !number(micros, "microseconds", 0, 0xFFFFFFFFu, m) ||
            !required(exact, "the numerator, denominator and third byte", n) ||
            !number(n, "numerator", 0, 255, nv) ||
            !required(exact, "the denominator and third byte", d) ||
            !number(d, "denominator", 0, 255, dv) || !required(exact, "the third byte", third) ||
            !number(third, "third", 0, 255, tv))
            return false;
        t.micros = static_cast<uint32_t>(m);
        t.numerator = static_cast<uint8_t>(nv);
        t.denominator = static_cast<uint8_t>(dv);
        t.third = static_cast<uint8_t>(tv);
        t.flags = TempoStatement::kExact;
        return true;
    }

    // 120 or 92.5 quarter notes a minute, or 500000us.
    bool tempoValue(const Token& t, uint32_t& micros) {
        const std::string_view s = t.text();
        uint64_t v;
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
        std::string digits(s);
        int decimals = 0;
        if (point != std::string_view::npos) {
            digits = std::string(s.substr(0, point)).append(s.substr(point + 1));
            decimals = static_cast<int>(s.size() - point - 1);
        }
        const bool emptyPart = point != std::string_view::npos && (point == 0 || decimals == 0);
        if (t.kind != Tok::Word || decimals > 6 || emptyPart || !parseNumber(digits, v)) {
            report_.error(t.at, "unknown tempo " + quoted(s) +
                                    " (quarter notes a minute, or microseconds as 500000us)");
            return false;
        }
        if (v == 0) {
            report_.error(t.at, "tempo " + std::string(s) + " is not above 0 quarter notes a minute");
            return false;
        }
        const uint64_t m = microsOfBpm(v, decimals);
        if (m < 1 || m > 0xFFFFFFFFu) {
            report_.error(t.at, "tempo " + std::string(s) +
                                    " is outside the microseconds a 32-bit field holds");
            return false;
        }
        micros = static_cast<uint32_t>(m);
        return true;
    }

    void block(Score& score, bool isChannel) {
        const Token keyword = token_;
        next();
        Block b;
        b.at = keyword.at;
        Token arg;
        const bool broken = token_.kind == Tok::Broken && token_.line == keyword.line;
        bool ok = required(keyword, isChannel ? "a number 1..16" : "a name", arg);
        if (ok && isChannel) {
            uint64_t n;
            ok = number(arg, "channel", 1, kChannelCount, n);
            b.channel = ok ? static_cast<int>(n) - 1 : 0;
        } else if (ok) {
            b.nameAt = arg.at;
            b.nameStart = static_cast<uint32_t>(score.names.size());
            b.nameSize = static_cast<uint32_t>(arg.text().size());
            if (!score.overLimit) score.names.append(arg.text());
        }
        if (token_.kind != Tok::Open) {
            if (!broken)
                report_.error(ok ? token_.at : keyword.at,
                              quoted(keyword.word) + " needs a block in braces: { ... }");
            skipLine(keyword.line);
            if (token_.kind != Tok::Open) return;
        }
        const Offset open = token_.at;
        next();
        inChannel_ = isChannel && ok;
        b.first = static_cast<uint32_t>(score.statements.size());
        body();
        b.end = static_cast<uint32_t>(score.statements.size());
        inChannel_ = false;
        if (token_.kind != Tok::Close) {
            report_.error(open, "the block opened here is not closed with '}'");
        } else {
            next();
        }
        if (!ok || score.overLimit) return;
        (isChannel ? score.channels : score.patterns).push_back(b);
    }

    void body() {
        while (token_.kind != Tok::End && token_.kind != Tok::Close) {
            if (token_.kind == Tok::Bar) {
                Statement s;
                s.kind = Statement::BarCheck;
                s.at = token_.at;
                store(s);
                next();
                continue;
            }
            if (token_.kind == Tok::Broken) {
                next();
                continue;
            }
            if (token_.kind != Tok::Word) {
                report_.error(token_.at, "unexpected " + quoted(token_.text()));
                next();
                continue;
            }
            if (token_.word == "channel" || token_.word == "pattern" || token_.word == "tempo") {
                // Most likely a block left open: end this one here.
                return;
            }
            statement();
        }
    }

    // Keeps a statement of the block being read (with the keys in keys_ for
    // a note). The statements of channel blocks are counted as they come:
    // each takes at least its steps, once, when performed, so that past
    // kMaxSteps the score is refused here and nothing more is kept.
    void store(const Statement& s, size_t keys = 0) {
        Score& score = *score_;
        if (score.overLimit) return;
        if (inChannel_) {
            score.channelSteps += 1 + keys;
            if (score.channelSteps > kMaxSteps) {
                score.overLimit = true;
                report_.error(s.at, "performing the score takes more than " +
                                        std::to_string(kMaxSteps) +
                                        " steps: its channel blocks alone hold more statements "
                                        "and keys of notes (a step each) by here");
                return;
            }
        }
        score.statements.push_back(s);
    }

    void statement() {
        const Token word = token_;
        const int line = word.line;
        const std::string_view w = word.word;
        next();
        Statement s;
        s.at = word.at;
        Token arg;
        uint64_t v = 0;
        // A refused statement stands in the block for what it leaves unknown:
        // the rest of the line it skips may have held notes and moved the time.
        auto refuse = [&](uint8_t flags, uint32_t length = 0) {
            if (skipLine(line)) flags = Statement::kLostTime | Statement::kLostNotes;
            Statement r;
            r.kind = Statement::Refused;
            r.at = word.at;
            r.flags = flags;
            r.value = length;
            store(r);
        };
        if (w[0] == '@') {
            Position p;
            if (!position(word, p)) return refuse(Statement::kLostTime);
            store(s);
        } else if (w == "vel") {
            if (!required(word, "a velocity", arg) || !number(arg, "velocity", 1, 127, v))
                return refuse(0);
            s.kind = Statement::Velocity;
            s.x = static_cast<uint8_t>(v);
            store(s);
        } else if (w == "program") {
            int value = 0;
            if (!required(word, "a program name or number", arg) || !program(arg, value))
                return refuse(0);
            s.kind = Statement::Program;
            s.x = static_cast<uint8_t>(value);
            store(s);
        } else if (w == "cc" || w == "mod" || w == "volume") {
            if (w == "cc") {
                if (!required(word, "a controller number 1..7 and a value", arg) ||
                    !number(arg, "controller", 1, 7, v))
                    return refuse(0);
                s.x = static_cast<uint8_t>(v);
            } else {
                s.x = w == "mod" ? 1 : 7;
            }
            if (!required(word, "a value", arg)) return refuse(0);
            if (arg.text().find("..") != std::string_view::npos) {
                if (!ramp(word, arg, 127, s)) return refuse(0);
            } else {
                if (!number(arg, "value", 0, w == "cc" ? 255 : 127, v)) return refuse(0);
                s.kind = Statement::Controller;
                s.y = static_cast<uint8_t>(v);
            }
            store(s);
        } else if (w == "bend") {
            if (!required(word, "a bend 0..16383, or low and high bytes", arg)) return refuse(0);
            uint64_t high;
            if (arg.text().find("..") != std::string_view::npos) {
                s.x = 0;
                if (!ramp(word, arg, 16383, s)) return refuse(0);
            } else if (hasArgument(line) && parseNumber(token_.text(), high)) {
                Token second;
                argument(line, second);
                if (!number(arg, "bend low byte", 0, 255, v) ||
                    !number(second, "bend high byte", 0, 255, high))
                    return refuse(0);
                s.kind = Statement::Bend;
                s.x = static_cast<uint8_t>(v);
                s.y = static_cast<uint8_t>(high);
            } else {
                if (!number(arg, "bend", 0, 16383, v)) return refuse(0);
                s.kind = Statement::Bend;
                s.x = static_cast<uint8_t>(v & 127);
                s.y = static_cast<uint8_t>(v >> 7);
            }
            store(s);
        } else if (w == "on" || w == "off") {
            if (!required(word, "a key byte", arg) || !number(arg, "key", 0, 255, v))
                return refuse(Statement::kLostNotes);
            s.kind = w == "on" ? Statement::RawOn : Statement::RawOff;
            s.x = static_cast<uint8_t>(v);
            if (w == "on") {
                if (!required(word, "a key and a velocity byte", arg) ||
                    !number(arg, "velocity", 0, 255, v))
                    return refuse(Statement::kLostNotes);
                s.y = static_cast<uint8_t>(v);
            }
            store(s);
        } else if (w == "play") {
            const uint8_t lost = Statement::kLostTime | Statement::kLostNotes;
            if (!required(word, "a pattern name", arg)) return refuse(lost);
            PlayRecord play{arg.at, 0, static_cast<uint32_t>(arg.text().size()), 1, 0};
            // Options: words of the form xN, +N or -N that follow on the line.
            Token option;
            while (hasArgument(line) && token_.kind == Tok::Word &&
                   (token_.word[0] == 'x' || token_.word[0] == '+' || token_.word[0] == '-')) {
                argument(line, option);
                const std::string_view o = option.word;
                if (o[0] == 'x') {
                    if (!number(o.substr(1), option.at, true, "repeat count", 1, 1000000, v))
                        return refuse(lost);
                    play.count = static_cast<uint32_t>(v);
                } else {
                    if (!number(o.substr(1), option.at, true, "transposition", 0, 127, v))
                        return refuse(lost);
                    play.transpose = o[0] == '-' ? -static_cast<int>(v) : static_cast<int>(v);
                }
            }
            Score& score = *score_;
            if (score.overLimit) return;
            s.kind = Statement::Play;
            s.value = static_cast<uint32_t>(score.plays.size());
            store(s);
            if (score.overLimit) return;
            play.nameStart = static_cast<uint32_t>(score.names.size());
            score.names.append(arg.text());
            score.plays.push_back(play);
        } else if (w == "r" || w.substr(0, 2) == "r:") {
            s.kind = Statement::Rest;
            if (w.size() > 2) {
                uint64_t ticks;
                if (!length(w.substr(2), word.at + 2, ticks)) return refuse(Statement::kLostTime);
                s.flags = Statement::kHasLength;
                s.value = static_cast<uint32_t>(ticks);
            }
            store(s);
        } else if (looksLikeNote(w)) {
            note(word);
        } else {
            report_.error(word.at, [&] { return "unknown word " + quoted(w) + suggestion(w, kBlockWords); });
            refuse(Statement::kLostTime | Statement::kLostNotes);
        }
    }

    // A program by name or number; `value` is the byte to store.
    bool program(const Token& t, int& value) {
        uint64_t n;
        const size_t count = programCount(song_);
        const std::string_view text = t.text();
        if (t.kind == Tok::Word && parseNumber(text, n)) {
            if (n > 255) {
                report_.error(t.at, "program " + std::string(text) + " is outside 0..255");
                return false;
            }
            const uint64_t selected = n & 127;  // the player selects by the low 7 bits
            if (selected >= count) {
                std::string message = "program " + std::string(text);
                if (selected != n) message += " (program " + std::to_string(selected) + ")";
                message += " is not defined: the sound file defines " +
                           (count == 0 ? std::string("no programs")
                                       : std::to_string(count) + (count == 1 ? " program (0)" : " programs (0.." + std::to_string(count - 1) + ")"));
                report_.error(t.at, std::move(message));
                return false;
            }
            value = static_cast<int>(n);
            return true;
        }
        for (size_t k = 0; k < song_.patches.size() && k < 128; ++k)
            if (!song_.patches[k].name.empty() && song_.patches[k].name == text) {
                if (k >= count) break;
                value = static_cast<int>(k);
                return true;
            }
        report_.error(t.at, [&] {
            std::vector<std::string_view> names;
            for (const SongWriter::PatchRecord& p : song_.patches)
                if (!p.name.empty()) names.push_back(p.name);
            return "unknown program " + quoted(text) + suggestion(text, names);
        });
        return false;
    }

    // FROM..TO LENGTH [every STEP] after a controller or bend word.
    bool ramp(const Token& word, const Token& range, uint64_t high, Statement& s) {
        const std::string_view text = range.text();
        const size_t dots = text.find("..");
        const bool isWord = range.kind == Tok::Word;
        uint64_t from, to, length, every = 1;
        if (!number(text.substr(0, dots), range.at, isWord, "ramp start", 0, high, from) ||
            !number(text.substr(dots + 2), range.at + static_cast<Offset>(dots + 2), isWord,
                    "ramp end", 0, high, to))
            return false;
        Token len;
        if (!required(word, "a ramp length after the values", len) ||
            !this->length(len.text(), len.at, length))
            return false;
        if (token_.line == word.line && token_.kind == Tok::Word && token_.word == "every") {
            const Token everyWord = token_;
            next();
            Token step;
            if (!required(everyWord, "a step length", step) ||
                !this->length(step.text(), step.at, every))
                return false;
        }
        Score& score = *score_;
        s.kind = Statement::Ramp;
        s.value = static_cast<uint32_t>(score.ramps.size());
        if (!score.overLimit)
            score.ramps.push_back({static_cast<uint32_t>(length), static_cast<uint32_t>(every),
                                   static_cast<uint16_t>(from), static_cast<uint16_t>(to)});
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
        int64_t k = kSemitones[letter - 'a'];
        size_t i = 1;
        for (; i < p.size() && (p[i] == '#' || p[i] == 'b'); ++i) k += p[i] == '#' ? 1 : -1;
        bool negative = false;
        if (i < p.size() && p[i] == '-') negative = true, ++i;
        uint64_t octave;
        if (!parseNumber(p.substr(i), octave) || octave > 50) return false;
        const int64_t value = (static_cast<int64_t>(octave) * (negative ? -1 : 1) + 1) * 12 + k;
        // Far beyond every key (and every transposition): no pitch at all.
        if (value < -10000 || value > 10000) return false;
        key = static_cast<int>(value);
        return true;
    }

    // Whether the word starts as a note does (a pitch before any ':' or '+'),
    // so that its mistakes are reported as a note's.
    static bool looksLikeNote(std::string_view w) {
        const std::string_view first = w.substr(0, w.find_first_of(":+~"));
        int key;
        return pitch(first, key);
    }

    // A note or chord. After its first mistake, reported, the rest of the
    // word is read quietly for its length, so that the refused note still
    // moves the cursor as far as it meant to.
    void note(const Token& word) {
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
            const size_t plus = pitches.find('+', start);
            std::string_view p = pitches.substr(start, plus == std::string_view::npos ? plus : plus - start);
            const bool tie = tieAll || (!p.empty() && p.back() == '~');
            if (!p.empty() && p.back() == '~') p.remove_suffix(1);
            int key;
            const Offset at = word.at + static_cast<Offset>(start);
            if (!pitch(p, key)) {
                report_.error(at, "unknown note " + quoted(p) + " (c4, f#3, bb2 or n60)");
                ok = false;
                break;
            }
            keys_.push_back({at, static_cast<int16_t>(key), tie, false});
            if (plus == std::string_view::npos) break;
            start = plus + 1;
        }
        uint64_t velocity = 0, ticks = 0;
        bool hasLength = false, lengthKnown = true;
        while (colon != std::string_view::npos) {
            const size_t fieldStart = colon + 1;
            colon = text.find(':', fieldStart);
            const std::string_view field =
                text.substr(fieldStart, colon == std::string_view::npos ? colon : colon - fieldStart);
            const Offset at = word.at + static_cast<Offset>(fieldStart);
            if (!field.empty() && field[0] == 'v') {
                if (ok && !number(field.substr(1), at, true, "velocity", 1, 127, velocity)) ok = false;
            } else if (hasLength) {
                if (ok) report_.error(at, "the note has a second length " + quoted(field));
                ok = false;
                lengthKnown = false;
            } else {
                std::string why;
                if (lengthOf(field, static_cast<uint64_t>(division_), ticks, why)) {
                    hasLength = true;
                } else {
                    if (ok) report_.error(at, std::move(why));
                    ok = false;
                    lengthKnown = false;
                }
            }
        }
        Statement s;
        s.at = word.at;
        if (!ok) {
            // What the refused note leaves: no notes, and the time it takes
            // where its length is known.
            s.kind = Statement::Refused;
            s.flags = Statement::kLostNotes;
            if (!lengthKnown) s.flags |= Statement::kLostTime;
            else s.flags |= Statement::kMoves | (hasLength ? Statement::kHasLength : 0);
            s.value = static_cast<uint32_t>(ticks);
            store(s);
            return;
        }
        Score& score = *score_;
        s.kind = Statement::Note;
        s.x = static_cast<uint8_t>(velocity);
        s.flags = hasLength ? Statement::kHasLength : 0;
        s.value = static_cast<uint32_t>(score.notes.size());
        store(s, keys_.size());
        if (score.overLimit) return;
        score.notes.push_back({static_cast<uint32_t>(ticks), static_cast<uint32_t>(score.keys.size())});
        keys_.back().last = true;
        score.keys.insert(score.keys.end(), keys_.begin(), keys_.end());
    }

    // Each pattern whose name an earlier pattern has, reported where its
    // name is written.
    void reportPatternsDefinedTwice(const Score& score) {
        std::vector<uint32_t> order(score.patterns.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        auto nameOf = [&](uint32_t i) {
            return score.name(score.patterns[i].nameStart, score.patterns[i].nameSize);
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return nameOf(a) < nameOf(b); });
        std::vector<std::pair<uint32_t, uint32_t>> twice;  // a later definition, the first
        for (size_t i = 1, first = 0; i < order.size(); ++i) {
            if (nameOf(order[i]) != nameOf(order[first])) first = i;
            else twice.push_back({order[i], order[first]});
        }
        std::sort(twice.begin(), twice.end());
        for (const std::pair<uint32_t, uint32_t>& pair : twice) {
            const uint32_t later = pair.first, first = pair.second;
            report_.error(score.patterns[later].nameAt, [&] {
                return "pattern " + quoted(nameOf(later)) + " is defined twice (first at " +
                       report_.place(score.patterns[first].at) + ")";
            });
        }
    }

    Lexer lexer_;
    const SongWriter& song_;
    Reporter& report_;
    Score* score_ = nullptr;
    Token token_, ahead_;
    int32_t division_ = kDefaultDivision;
    Offset headerEnd_ = 0;
    bool inChannel_ = false;         // reading a channel block's statements
    std::vector<KeyRecord> keys_;    // the keys of the note being read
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
            why = "time " + quoted(p.word) + " is past the last tick " + std::to_string(kMaxTick);
            return false;
        }
        tick = s.start + bars * s.beat * s.numerator + (p.beat - 1) * s.beat + p.tick;
        if (k < segments_.size() && tick >= segments_[k].start) {
            why = "time " + quoted(p.word) + " lies past the time signature change at tick " +
                  std::to_string(segments_[k].start);
            return false;
        }
        if (tick > kMaxTick) {
            why = "time " + quoted(p.word) + " is past the last tick " + std::to_string(kMaxTick);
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
    uint32_t tick;
    uint8_t a, b;
    Offset at;
};

struct Tracks {
    std::vector<Event> notes, programs, bends, controllers[7];
};

// Turns the parsed score into events at absolute ticks, checking what only
// the times show: overlaps, ties, bar checks, the 32-bit and 24-bit limits.
// Where a statement was refused, what it left unknown (the time, the notes)
// silences the checks that would only repeat its mistake.
class Performer {
public:
    Performer(std::string_view text, const Score& score, Reporter& report)
        : text_(text), score_(score), report_(report),
          grid_(static_cast<uint64_t>(score.division), 0, 4, 4), gridLost_(score.tempoRefused) {
        // Patterns by name; a name defined twice (a mistake already
        // reported) plays its last block.
        for (uint32_t i = 0; i < score_.patterns.size(); ++i) patterns_.push_back(i);
        std::stable_sort(patterns_.begin(), patterns_.end(), [&](uint32_t a, uint32_t b) {
            return patternName(a) < patternName(b);
        });
        unknownReported_.assign(score_.plays.size(), false);
    }

    void run() {
        tempo();
        if (score_.length != kNowhere) {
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
            song.tempo.push_back({t.tick, t.micros, t.numerator, t.denominator, t.third});
        for (int c = 0; c < kChannelCount; ++c) {
            SongWriter::ChannelEvents& out = song.channels[c];
            out = SongWriter::ChannelEvents{};
            auto copy = [](const std::vector<Event>& from, std::vector<SongWriter::ChannelEvent>& to) {
                to.reserve(from.size());
                for (const Event& e : from) to.push_back({e.tick, e.a, e.b});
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
        Offset at;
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
        bool lost = false;  // a refused statement moved the cursor by what is not known
        std::map<int, Tie> ties;  // key -> the tied note waiting for its continuation
    };
    struct Sounding {
        uint64_t end;
        Offset at;
    };
    struct TempoOut {
        uint32_t tick;
        uint32_t micros;
        uint8_t numerator, denominator, third;
        Offset at;
    };

    std::string_view patternName(uint32_t i) const {
        const Block& p = score_.patterns[i];
        return score_.name(p.nameStart, p.nameSize);
    }

    // The pattern of a name, or null.
    const Block* findPattern(std::string_view name) const {
        auto after = std::upper_bound(patterns_.begin(), patterns_.end(), name,
                                      [&](std::string_view n, uint32_t i) { return n < patternName(i); });
        if (after == patterns_.begin() || patternName(*std::prev(after)) != name) return nullptr;
        return &score_.patterns[*std::prev(after)];
    }

    void tempo() {
        uint8_t numerator = 4, denominator = 4, third = 8;
        uint64_t previous = 0;
        Offset previousAt = 0;
        for (const TempoStatement& t : score_.tempo) {
            uint64_t tick = 0;
            if (t.position != kNowhere && !resolve(t.position, grid_, 0, tick)) {
                gridLost_ = true;
                continue;
            }
            if (!tempo_.empty() && tick < previous) {
                report_.error(t.position != kNowhere ? t.position : t.at, [&] {
                    return "tempo at " + grid_.describe(tick) + " comes before the tempo of line " +
                           std::to_string(report_.line(previousAt)) + ", at " +
                           grid_.describe(previous) + "; tempo events go in time order";
                });
                gridLost_ = true;
                continue;
            }
            if (t.flags & TempoStatement::kExact) {
                numerator = t.numerator;
                denominator = t.denominator;
                third = t.third;
            }
            if (t.flags & TempoStatement::kHasSignature) {
                numerator = t.numerator;
                denominator = t.denominator;
                third = 8;
            }
            if (t.flags & TempoStatement::kHasThird) third = t.third;
            grid_.change(tick, numerator, denominator);
            // The tempo track has no channel; its deltas are checked as the others'.
            if (tick - previous > kMaxDelta) deltaError(t.at, "the tempo track", tick, previous);
            tempo_.push_back({static_cast<uint32_t>(tick), t.micros, numerator, denominator, third, t.at});
            previous = tick;
            previousAt = t.at;
        }
    }

    // The tick of the time written at `at`, in `grid` from `origin`.
    bool resolve(Offset at, const Grid& grid, uint64_t origin, uint64_t& tick) {
        Position p;
        std::string why;
        // Read without a mistake before: only the grid can refuse it now.
        parsePosition(wordAt(text_, at), at, p, why);
        if (!p.bar) {
            tick = origin + p.ticks;
        } else if (!grid.resolve(p, tick, why)) {
            report_.error(at, std::move(why));
            return false;
        }
        if (tick > kMaxTick) {
            report_.error(at, "time " + quoted(p.word) + " is past the last tick " +
                                  std::to_string(kMaxTick));
            return false;
        }
        return true;
    }

    void add(std::vector<Event>& track, uint64_t tick, int a, int b, Offset at) {
        if (stopped_) return;
        if (tick > kMaxTick) {
            report_.error(at, "the event at tick " + std::to_string(tick) +
                                  " is past the last tick " + std::to_string(kMaxTick));
            return;
        }
        if (++events_ > kMaxEvents) {
            stop("the score makes more than " + std::to_string(kMaxEvents) + " events");
            return;
        }
        track.push_back({static_cast<uint32_t>(tick), static_cast<uint8_t>(a), static_cast<uint8_t>(b), at});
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
            message += "; the limit is reached in this play of " + quoted(playName(*top_));
        report_.error(top_ ? top_->at : kNowhere, std::move(message));
    }

    std::string_view playName(const Statement& s) const {
        const PlayRecord& play = score_.plays[s.value];
        return score_.name(play.nameStart, play.nameSize);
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
            report_.error(tie.at, "the tie of " + noteName(key) + " is not continued: " + what);
            endNote(ctx, key, tie.end, tie.at);
        }
        ctx.ties.clear();
    }

    void endOfBody(Context& ctx) { breakTies(ctx, "the block ends"); }

    void endNote(Context& ctx, int key, uint64_t tick, Offset at) {
        add(tracks_[ctx.channel].notes, tick, key, 0, at);
    }

    // Records the sounding of `key` over [start, end) on the channel; reports
    // an overlap with another friendly note of the same key.
    bool sound(Context& ctx, int key, uint64_t start, uint64_t end, Offset at) {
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
            // Where the time is lost, the overlap is most likely the refused statement's doing.
            if (!ctx.lost)
                report_.error(at, [&] {
                    return noteName(key) + " on channel " + std::to_string(ctx.channel + 1) +
                           " at " + grid_.describe(start) + " overlaps the " + noteName(key) +
                           " of line " + std::to_string(report_.line(other->at)) +
                           ", which sounds from " + grid_.describe(otherStart) + " until " +
                           grid_.describe(other->end);
                });
            lostNotes_[ctx.channel] = true;
            return false;
        }
        notes[start] = {end, at};
        return true;
    }

    void perform(const Block& b, Context& ctx) {
        Tracks& t = tracks_[ctx.channel];
        for (uint32_t i = b.first; i < b.end; ++i) {
            const Statement& s = score_.statements[i];
            if (playing_.empty()) top_ = &s;
            const size_t keys = s.kind == Statement::Note ? keyCount(s) : 0;
            if (!spend(1 + keys)) return;
            switch (s.kind) {
                case Statement::At: {
                    uint64_t tick;
                    if (!resolve(s.at, *ctx.grid, ctx.origin, tick)) {
                        ctx.lost = true;
                        break;
                    }
                    if (!ctx.ties.empty())
                        breakTies(ctx, "the time moves to " + std::string(wordAt(text_, s.at)));
                    moveCursor(ctx, tick);
                    ctx.lost = false;  // the time is known again
                    break;
                }
                case Statement::Note: performNote(s, ctx); break;
                case Statement::Rest:
                    if (!ctx.ties.empty()) breakTies(ctx, "a rest follows");
                    if (s.flags & Statement::kHasLength) ctx.length = s.value;
                    moveCursor(ctx, ctx.cursor + currentLength(ctx));
                    break;
                case Statement::Velocity: ctx.velocity = s.x; break;
                case Statement::Program: add(t.programs, ctx.cursor, s.x, 0, s.at); break;
                case Statement::Controller: add(t.controllers[s.x - 1], ctx.cursor, s.y, 0, s.at); break;
                case Statement::Bend: add(t.bends, ctx.cursor, s.x, s.y, s.at); break;
                case Statement::Ramp: performRamp(s, ctx); break;
                case Statement::RawOn:
                case Statement::RawOff: {
                    const int key = s.x + ctx.transpose;
                    if (key < 0 || key > 255) {
                        report_.error(s.at, "key " + std::to_string(s.x) + " transposed by " +
                                                std::to_string(ctx.transpose) + " is outside 0..255");
                        lostNotes_[ctx.channel] = true;
                        break;
                    }
                    add(t.notes, ctx.cursor, key, s.kind == Statement::RawOn ? s.y : 0, s.at);
                    break;
                }
                case Statement::Play: performPlay(s, ctx); break;
                case Statement::BarCheck:
                    if (ctx.lost || gridLost_) break;
                    if (!ctx.grid->onBarLine(ctx.cursor))
                        report_.error(s.at, "bar check: the time is " +
                                                (ctx.grid == &grid_ ? grid_.describe(ctx.cursor)
                                                                    : describeInPattern(ctx)) +
                                                ", not on a bar line");
                    break;
                case Statement::Refused: performRefused(s, ctx); break;
            }
        }
    }

    // A refused statement, reported already: ties end without a word, and
    // the cursor moves as far as the statement meant to, where that is known.
    void performRefused(const Statement& s, Context& ctx) {
        for (const auto& [key, tie] : ctx.ties) endNote(ctx, key, tie.end, tie.at);
        ctx.ties.clear();
        if (s.flags & Statement::kLostNotes) lostNotes_[ctx.channel] = true;
        if (s.flags & Statement::kLostTime) {
            ctx.lost = true;
        } else if (s.flags & Statement::kMoves) {
            if (s.flags & Statement::kHasLength) ctx.length = s.value;
            moveCursor(ctx, ctx.cursor + currentLength(ctx));
        }
    }

    size_t keyCount(const Statement& s) const {
        size_t n = 1;
        for (uint32_t k = score_.notes[s.value].firstKey; !score_.keys[k].last; ++k) ++n;
        return n;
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

    // A key as written, for a message: up to '+', ':' or '~' (or the end of
    // the word), made printable and cut if long.
    std::string keyText(Offset at) const {
        const std::string_view word = wordAt(text_.substr(0, std::min<size_t>(text_.size(), size_t{at} + 256)), at);
        return printable(word.substr(0, word.find_first_of("+:~")));
    }

    void performNote(const Statement& s, Context& ctx) {
        const NoteRecord& note = score_.notes[s.value];
        if (s.flags & Statement::kHasLength) ctx.length = note.length;
        const uint64_t start = ctx.cursor, end = start + currentLength(ctx);
        const int velocity = s.x != 0 ? s.x : ctx.velocity;
        std::map<int, Tie> waiting;
        waiting.swap(ctx.ties);
        std::vector<std::pair<int, const KeyRecord*>> fresh;
        for (uint32_t i = note.firstKey;; ++i) {
            const KeyRecord& k = score_.keys[i];
            const int key = k.key + ctx.transpose;
            if (key < 0 || key > 127) {
                report_.error(k.at, [&] {
                    std::string message = "note " + keyText(k.at);
                    if (ctx.transpose != 0) message += " transposed by " + std::to_string(ctx.transpose);
                    return message + " is key " + std::to_string(key) + ", outside 0..127";
                });
                lostNotes_[ctx.channel] = true;
            } else if (auto tied = waiting.find(key); tied != waiting.end()) {
                // The tied note goes on: no new start, a later end.
                Tie tie = tied->second;
                waiting.erase(tied);
                sounding_[ctx.channel][key][tie.start].end = end;
                extendCheck(ctx, key, tie.start, end, k.at);
                tie.end = end;
                if (k.tie) ctx.ties[key] = tie;
                else endNote(ctx, key, end, k.at);
            } else {
                fresh.push_back({key, &k});
            }
            if (k.last) break;
        }
        for (const auto& [key, tie] : waiting) {
            report_.error(tie.at, "the tie of " + noteName(key) +
                                      " is not continued: the next note does not hold it");
            endNote(ctx, key, tie.end, tie.at);
        }
        std::vector<std::pair<int, const KeyRecord*>> started;
        for (const auto& [key, k] : fresh) {
            if (!sound(ctx, key, start, end, k->at)) continue;
            add(tracks_[ctx.channel].notes, start, key, velocity, k->at);
            started.push_back({key, k});
        }
        for (const auto& [key, k] : started) {
            if (k->tie) ctx.ties[key] = {start, end, velocity, k->at};
            else endNote(ctx, key, end, k->at);
        }
        moveCursor(ctx, end);
    }

    // A tied note's longer sounding must not run into a later note.
    void extendCheck(Context& ctx, int key, uint64_t start, uint64_t end, Offset at) {
        std::map<uint64_t, Sounding>& notes = sounding_[ctx.channel][key];
        auto next = notes.upper_bound(start);
        if (next != notes.end() && next->first < end)
            report_.error(at, [&] {
                return "the tied " + noteName(key) + " on channel " + std::to_string(ctx.channel + 1) +
                       " sounds until " + grid_.describe(end) + ", into the " + noteName(key) +
                       " of line " + std::to_string(report_.line(next->second.at)) +
                       " that starts at " + grid_.describe(next->first);
            });
    }

    // Steps every `every` ticks from the cursor, the last one on the end;
    // a step stores the value from + (to - from) x offset / length, rounded
    // to nearest, where it differs from the one before. The rounded
    // magnitude grows with the offset, so the loop goes from one change
    // straight to the first step of the next: its work follows its events,
    // not its length in ticks.
    void performRamp(const Statement& s, Context& ctx) {
        const RampRecord& r = score_.ramps[s.value];
        Tracks& t = tracks_[ctx.channel];
        const uint64_t length = r.length, every = r.every;
        const int64_t from = r.from, to = r.to, span = to - from;
        const uint64_t size = static_cast<uint64_t>(span < 0 ? -span : span);
        int64_t last = -1;
        for (uint64_t offset = 0;;) {
            const uint64_t magnitude = divideRounded(size * offset, length);
            const int64_t value = from + (span < 0 ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
            if (value != last) {
                const uint64_t tick = ctx.cursor + offset;
                if (s.x == 0) add(t.bends, tick, static_cast<int>(value & 127), static_cast<int>(value >> 7), s.at);
                else add(t.controllers[s.x - 1], tick, static_cast<int>(value), 0, s.at);
                last = value;
            }
            if (offset == length || stopped_) break;
            uint64_t next = length;
            if (magnitude < size) {
                // The least offset whose rounded magnitude passes this one:
                // size x offset / length >= magnitude + 1/2, rounded up to a step.
                const uint64_t reach = (length * (2 * magnitude + 1) + 2 * size - 1) / (2 * size);
                next = std::min(next, (reach + every - 1) / every * every);
            }
            offset = next;
        }
    }

    void performPlay(const Statement& s, Context& ctx) {
        const PlayRecord& play = score_.plays[s.value];
        const std::string_view name = playName(s);
        const Block* pattern = findPattern(name);
        // What the play would have made and how far it would have gone are
        // not known: the checks that follow keep quiet about them.
        auto refused = [&] {
            ctx.lost = true;
            lostNotes_[ctx.channel] = true;
        };
        if (!pattern) {
            refused();
            // Once for each statement, however often its pattern plays.
            if (unknownReported_[s.value]) return;
            unknownReported_[s.value] = true;
            report_.error(play.nameAt, [&] {
                std::vector<std::string_view> names;
                for (uint32_t i = 0; i < score_.patterns.size(); ++i) names.push_back(patternName(i));
                return "unknown pattern " + quoted(name) + suggestion(name, names);
            });
            return;
        }
        if (std::find(playing_.begin(), playing_.end(), pattern) != playing_.end()) {
            refused();
            report_.error(s.at, "pattern " + quoted(name) + " plays itself");
            return;
        }
        if (playing_.size() >= kMaxPatternDepth) {
            refused();
            report_.error(s.at, "patterns play each other more than " +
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
        for (uint64_t k = 0; k < play.count; ++k) {
            if (k > 0 && !spend(1)) break;
            local.restart(start, here.numerator, here.denominator);
            Context inner(ctx.channel, &local, start);
            inner.velocity = ctx.velocity;
            inner.transpose = ctx.transpose + play.transpose;
            perform(*pattern, inner);
            if (!inner.ties.empty()) breakTies(inner, "the pattern ends");
            if (inner.lost) ctx.lost = true;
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
                // A channel whose notes were refused has its message already.
                if (lostNotes_[c]) continue;
                const Event* first = nullptr;
                auto consider = [&](const std::vector<Event>& track) {
                    if (!track.empty() && (!first || track[0].at < first->at)) first = &track[0];
                };
                consider(t.programs);
                consider(t.bends);
                for (const auto& track : t.controllers) consider(track);
                if (first)
                    report_.error(first->at, channel + " has events but no notes; a channel "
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
            if (e.tick - previous > kMaxDelta) deltaError(e.at, track, e.tick, previous);
            previous = e.tick;
        }
    }

    void deltaError(Offset at, const std::string& track, uint64_t tick, uint64_t previous) {
        report_.error(at, "in " + track + ", the event at tick " + std::to_string(tick) + " comes " +
                              std::to_string(tick - previous) + " ticks after the one before (at tick " +
                              std::to_string(previous) + "); the image stores at most " +
                              std::to_string(kMaxDelta));
    }

    std::string_view text_;
    const Score& score_;
    Reporter& report_;
    Grid grid_;
    std::vector<TempoOut> tempo_;
    std::optional<uint64_t> songLength_;
    Tracks tracks_[kChannelCount];
    std::map<uint64_t, Sounding> sounding_[kChannelCount][128];
    std::vector<uint32_t> patterns_;      // indices of the patterns, sorted by name
    std::vector<bool> unknownReported_;   // plays of unknown patterns, reported
    std::vector<const Block*> playing_;
    std::vector<std::unique_ptr<Grid>> grids_;  // the grid of the play at each depth
    const Statement* top_ = nullptr;  // the channel block's statement being performed
    uint64_t events_ = 0, steps_ = 0;
    std::optional<uint64_t> failedAt_;  // the steps when the reading was first seen failed
    bool stopped_ = false;  // at a limit, or after a mistake (see spend)
    bool gridLost_;  // a tempo statement was refused: bars may be counted otherwise
    bool lostNotes_[kChannelCount] = {};  // notes of the channel refused
};

// The score's text as the reader takes it; false with the reason.
bool readable(const std::string& text, Reporter& report) {
    if (text.size() <= kMaxTextBytes) return true;
    report.error(kNowhere, "the score is larger than the " + std::to_string(kMaxTextBytes) +
                               " bytes a score may hold");
    return false;
}

}  // namespace

bool scanScoreHeader(const std::string& path, const std::string& text, ScoreSource& header,
                     SourceErrors& errors) {
    Reporter report{path, text, errors};
    if (!readable(text, report)) return false;
    SongWriter none;
    Parser parser(text, none, report);
    Score score;
    parser.header(score);
    if (!score.hasSounds && !report.failed)
        report.error(parser.headerEnd(), "the score names no sound file: its header needs sounds \"FILE\"");
    if (report.failed) return false;
    header.soundsPath = score.sounds;
    const Loc loc = report.map.locate(score.soundsAt);
    header.soundsLine = loc.line;
    header.soundsColumn = loc.column;
    return true;
}

bool readScore(const std::string& path, const std::string& text, SongWriter& song,
               SourceErrors& errors) {
    Reporter report{path, text, errors};
    if (!readable(text, report)) return false;
    Score score;
    Parser parser(text, song, report);
    parser.score(score);
    if (!score.hasSounds)
        report.error(parser.headerEnd(), "the score names no sound file: its header needs sounds \"FILE\"");
    // A score refused at the step limit while it was read is not performed:
    // what it holds was not all kept.
    if (score.overLimit) return false;
    auto performer = std::make_unique<Performer>(text, score, report);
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
        out += "tempo @" + std::to_string(e.tick) + " ";
        if (e.microsPerQuarter == 0 || !friendlySignature(e.numerator, e.denominator)) {
            // Values that only the exact form gives.
            out += "exact " + std::to_string(e.microsPerQuarter) + " " + std::to_string(e.numerator) +
                   " " + std::to_string(e.denominator) + " " + std::to_string(e.third) + "\n";
            continue;
        }
        out += tempoWord(e.microsPerQuarter) + " " + std::to_string(e.numerator) + "/" +
               std::to_string(e.denominator);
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
