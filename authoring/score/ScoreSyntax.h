// The parsed score: what its text says, before times, names and limits are
// given a meaning. Statements are kept in records of 12 bytes, so that a
// score of bar checks or rests, a statement every byte or two, stays within
// a small multiple of its size (kScoreMemoryPerByte); notes, ramps and plays
// keep the rest of what they say in records of their own. Places are offsets
// of words in the text, read again where a later step needs the word.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "authoring/score/ScoreLimits.h"
#include "authoring/score/ScoreSourceMap.h"

namespace orvel::score {

enum class Kind : uint8_t {
    At, Note, Rest, Velocity, Program, ProgramName, Controller, Ramp, Bend, RawOn, RawOff, Play,
    BarCheck, Refused,
};

// What an alternative stores in a statement's record: two bytes, flags and
// a 32-bit value, each alternative naming them as its own fields.
struct Fields {
    uint8_t x = 0, y = 0, flags = 0;
    uint32_t value = 0;
};

// The alternatives of a statement of a channel block or pattern.
namespace stmt {

// `@TIME`: the statement's word is the time, read again when played.
struct At {
    static constexpr Kind kKind = Kind::At;
    Fields fields() const { return {}; }
    static At from(const Fields&) { return {}; }
};

// A note or chord: its keys and length in a NoteRecord.
struct Note {
    static constexpr Kind kKind = Kind::Note;
    uint32_t record = 0;   // in Score::notes
    uint8_t velocity = 0;  // 0: the block's
    bool hasLength = false;
    Fields fields() const { return {velocity, 0, uint8_t(hasLength), record}; }
    static Note from(const Fields& f) { return {f.value, f.x, f.flags != 0}; }
};

// `r` or `r:LENGTH`.
struct Rest {
    static constexpr Kind kKind = Kind::Rest;
    bool hasLength = false;
    uint32_t length = 0;  // ticks
    Fields fields() const { return {0, 0, uint8_t(hasLength), length}; }
    static Rest from(const Fields& f) { return {f.flags != 0, f.value}; }
};

// `vel N`.
struct Velocity {
    static constexpr Kind kKind = Kind::Velocity;
    uint8_t velocity = 0;  // 1..127
    Fields fields() const { return {velocity, 0, 0, 0}; }
    static Velocity from(const Fields& f) { return {f.x}; }
};

// `program N`: the byte to store, and the number's word, for messages.
struct Program {
    static constexpr Kind kKind = Kind::Program;
    uint8_t byte = 0;
    Offset word = 0;
    Fields fields() const { return {byte, 0, 0, word}; }
    static Program from(const Fields& f) { return {f.x, f.value}; }
};

// `program NAME` or `program "NAME"`: a name that the sound file gives.
struct ProgramName {
    static constexpr Kind kKind = Kind::ProgramName;
    Offset name = 0;  // the word or the string
    Fields fields() const { return {0, 0, 0, name}; }
    static ProgramName from(const Fields& f) { return {f.value}; }
};

// `cc N V`, `mod V`, `volume V`.
struct Controller {
    static constexpr Kind kKind = Kind::Controller;
    uint8_t number = 0;  // 1..7
    uint8_t value = 0;
    Fields fields() const { return {number, value, 0, 0}; }
    static Controller from(const Fields& f) { return {f.x, f.y}; }
};

// A controller's or the bend's ramp: its values and steps in a RampRecord.
struct Ramp {
    static constexpr Kind kKind = Kind::Ramp;
    uint32_t record = 0;     // in Score::ramps
    uint8_t controller = 0;  // 1..7, 0 for the bend
    Fields fields() const { return {controller, 0, 0, record}; }
    static Ramp from(const Fields& f) { return {f.value, f.x}; }
};

// `bend N` or `bend LOW HIGH`.
struct Bend {
    static constexpr Kind kKind = Kind::Bend;
    uint8_t low = 0, high = 0;
    Fields fields() const { return {low, high, 0, 0}; }
    static Bend from(const Fields& f) { return {f.x, f.y}; }
};

// `on KEY VELOCITY`: a note event as stored, of bytes 0..255.
struct RawOn {
    static constexpr Kind kKind = Kind::RawOn;
    uint8_t key = 0, velocity = 0;
    Fields fields() const { return {key, velocity, 0, 0}; }
    static RawOn from(const Fields& f) { return {f.x, f.y}; }
};

// `off KEY`: a note event of velocity 0.
struct RawOff {
    static constexpr Kind kKind = Kind::RawOff;
    uint8_t key = 0;
    Fields fields() const { return {key, 0, 0, 0}; }
    static RawOff from(const Fields& f) { return {f.x}; }
};

// `play NAME [xN] [+N|-N]`: its name and options in a PlayRecord.
struct Play {
    static constexpr Kind kKind = Kind::Play;
    uint32_t record = 0;  // in Score::plays
    Fields fields() const { return {0, 0, 0, record}; }
    static Play from(const Fields& f) { return {f.value}; }
};

// `|`.
struct BarCheck {
    static constexpr Kind kKind = Kind::BarCheck;
    Fields fields() const { return {}; }
    static BarCheck from(const Fields&) { return {}; }
};

// A statement refused with a message: it stands for what it leaves unknown.
struct Refused {
    static constexpr Kind kKind = Kind::Refused;
    enum Flag : uint8_t {
        kHasLength = 1,  // `length` is the length it gives
        kMoves = 2,      // moves the cursor by its length (or the current one)
        kLostTime = 4,   // moves the cursor by what is not known
        kLostNotes = 8,  // may have held notes
    };
    uint8_t flags = 0;
    uint32_t length = 0;
    Fields fields() const { return {0, 0, flags, length}; }
    static Refused from(const Fields& f) { return {f.flags, f.value}; }
};

}  // namespace stmt

// A statement: its kind, its first word's place, and the fields its
// alternative names, in 12 bytes.
class Statement {
public:
    Statement() = default;
    template <class Alternative>
    Statement(Offset at, const Alternative& a) {
        set(a);
        at_ = at;
    }

    Kind kind() const { return kind_; }
    Offset at() const { return at_; }  // the statement's first word
    bool is(Kind k) const { return kind_ == k; }
    // The alternative that the statement holds; it must be of its kind.
    template <class Alternative>
    Alternative as() const {
        return Alternative::from({x_, y_, static_cast<uint8_t>(flags_ & ~kFollowsOnLine), value_});
    }
    // Makes the statement another alternative at the same place.
    template <class Alternative>
    void set(const Alternative& a) {
        const Fields f = a.fields();
        kind_ = Alternative::kKind;
        x_ = f.x, y_ = f.y, value_ = f.value;
        flags_ = static_cast<uint8_t>((flags_ & kFollowsOnLine) | f.flags);
    }

    // Whether the statement follows another of its block on the same line:
    // what a statement refused later leaves unknown with it.
    bool followsOnLine() const { return flags_ & kFollowsOnLine; }
    void markFollowsOnLine() { flags_ |= kFollowsOnLine; }

private:
    static constexpr uint8_t kFollowsOnLine = 0x80;

    Kind kind_ = Kind::At;
    uint8_t x_ = 0, y_ = 0;
    uint8_t flags_ = 0;
    Offset at_ = 0;
    uint32_t value_ = 0;
};
static_assert(sizeof(Statement) == 12);

struct NoteRecord {
    uint32_t length;    // when the statement has a length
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

// Records in deques, which grow without copying what they hold. The
// statements of every block, kept or not, are in the order of the text.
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
    std::string names;          // the names of patterns and of the patterns played, one after another
    bool tempoRefused = false;  // a tempo statement was refused: bars may be counted otherwise
    uint64_t channelSteps = 0;  // the steps the channel blocks' own statements take
    bool overLimit = false;     // they take more than a performance may: nothing more is kept

    std::string_view name(uint32_t start, uint32_t size) const {
        return std::string_view(names).substr(start, size);
    }
};

}  // namespace orvel::score
