/*
 * Reads a song's globals, programs and speech texts from TOML and writes them back as TOML.
 * readSounds() parses the text, lets a Reader fill a Sections value and moves that into the song
 * only if no error was recorded. The Reader goes on after a mistake, so one run can report many,
 * and keeps those that come first in the file. writeSounds() leaves out bytes that equal their
 * defaults and falls back to hexadecimal blocks for what the named form cannot hold. Both
 * directions share one set of name tables, value kinds and defaults.
 */
#include "authoring/SoundText.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "song/Song.h"
#include "song/SongValidator.h"

namespace orvel {

namespace {

namespace P = PatchParam;
namespace G = GlobalParam;

// ---------------------------------------------------------------- names

// How a byte is written: a plain number, an on/off flag, or one of a list of
// named values.
enum class Kind {
    number,
    flag,
    // The kinds from here on each have a name table. A new one needs its table, a case in
    // choicesOf() and its bytes listed in patchKind() or globalKind().
    oscMode,
    filterMode,
    routing,
    distMode,
    lfoWave,
    lfoPolarity,
    effectOrder,
    compMode,
    compStereo,
};

// A spelling and the byte it stands for. Several entries may share a value, as in kSourceNames;
// the writer then takes the first.
struct Choice {
    std::string_view name;
    uint8_t value;
};

// These spellings are part of the file format: the reader compares them exactly, case included,
// and the writer puts them out. Renaming one makes the sound files that use it unreadable.
constexpr Choice kOscModes[] = {{"off", 0},  {"triangle", 1}, {"pulse", 2},
                                {"sine", 3}, {"noise", 4},    {"pm", 5}};
constexpr Choice kFilterModes[] = {{"bypass", 0},   {"lowpass", 1}, {"bandpass", 2},
                                   {"highpass", 3}, {"notch", 4},   {"all", 5}};
constexpr Choice kRoutings[] = {{"single", 0}, {"serial", 1}, {"parallel", 2}};
constexpr Choice kDistModes[] = {{"off", 0},    {"saturate", 1}, {"clip", 2},     {"crush", 3},
                                 {"reduce", 4}, {"lowpass", 5},  {"bandpass", 6}, {"highpass", 7},
                                 {"notch", 8},  {"all", 9}};
constexpr Choice kLfoWaves[] = {
    {"saw", 0}, {"triangle", 1}, {"square", 2}, {"sine", 3}, {"hold", 4}};
constexpr Choice kLfoPolarities[] = {{"positive", 0}, {"negative", 1}, {"centred", 2}};
constexpr Choice kEffectOrders[] = {{"distortionFirst", 0}, {"delayFirst", 1}};
constexpr Choice kCompModes[] = {{"off", 0}, {"peak", 1}, {"rms", 2}};
constexpr Choice kCompStereo[] = {{"linked", 0}, {"split", 1}};

// An empty span means that the kind has no names, and byteValue() uses this to decide whether a
// string can be a value at all. The spans refer to constants, so they stay valid.
std::span<const Choice> choicesOf(Kind kind) {
    switch (kind) {
        case Kind::oscMode: return kOscModes;
        case Kind::filterMode: return kFilterModes;
        case Kind::routing: return kRoutings;
        case Kind::distMode: return kDistModes;
        case Kind::lfoWave: return kLfoWaves;
        case Kind::lfoPolarity: return kLfoPolarities;
        case Kind::effectOrder: return kEffectOrders;
        case Kind::compMode: return kCompModes;
        case Kind::compStereo: return kCompStereo;
        case Kind::number:
        case Kind::flag: break;
    }
    return {};
}

// Maps the index of a patch byte to the way it is written. A byte not listed counts as a plain
// number, so a new flag or named parameter reads and writes as an integer until it gets a case
// here.
Kind patchKind(int byte) {
    switch (byte) {
        case P::oscMode1:
        case P::oscMode2:
        case P::oscMode3: return Kind::oscMode;
        case P::oscRing1:
        case P::oscRing2:
        case P::oscRing3:
        case P::lfoKeySync1:
        case P::lfoKeySync2:
        case P::lfoOneShot1:
        case P::lfoOneShot2:
        case P::phaseReset:
        case P::compAutoGain: return Kind::flag;
        case P::filterMode1:
        case P::filterMode2: return Kind::filterMode;
        case P::filterRouting: return Kind::routing;
        case P::distMode:
        case P::chDistMode: return Kind::distMode;
        case P::lfoWave1:
        case P::lfoWave2: return Kind::lfoWave;
        case P::lfoPolarity1:
        case P::lfoPolarity2: return Kind::lfoPolarity;
        case P::effectOrder: return Kind::effectOrder;
        case P::compMode: return Kind::compMode;
        case P::compStereo: return Kind::compStereo;
        default: return Kind::number;
    }
}

// The same for the global block, whose indices start again from 0 and must not be mixed with those
// of a patch.
Kind globalKind(int byte) {
    switch (byte) {
        case G::compMode: return Kind::compMode;
        case G::compStereo: return Kind::compStereo;
        case G::compAutoGain: return Kind::flag;
        default: return Kind::number;
    }
}

// Modulation sources by name; the reader also takes controllerN for ccN.
constexpr Choice kSourceNames[] = {
    {"velocity", ModSource::velocity}, {"cc1", 1}, {"cc2", 2}, {"cc3", 3}, {"cc4", 4},
    {"cc5", 5}, {"cc6", 6}, {"cc7", ModSource::controller7},
    {"envelope1", ModSource::envelope1}, {"envelope2", ModSource::envelope2},
    {"lfo1", ModSource::lfo1}, {"lfo2", ModSource::lfo2}, {"key", ModSource::key},
    {"controller1", 1}, {"controller2", 2}, {"controller3", 3}, {"controller4", 4},
    {"controller5", 5}, {"controller6", 6}, {"controller7", ModSource::controller7},
};

// The name a source number is written with, or empty for the numbers above key.
std::string_view sourceName(uint8_t source) {
    for (const Choice& c : kSourceNames)
        if (c.value == source) return c.name;  // the first match: ccN before controllerN
    return {};
}

// A unit's run of bytes [first, end) and the comment line written above it.
struct Group {
    int first, end;
    const char* title;
};

// Each group ends where the next begins. The list stops before the polyphony byte and the entry
// count, which writeSounds() treats on its own.
constexpr Group kPatchGroups[] = {
    {P::pan, P::oscMode1, "pan and transpose"},
    {P::oscMode1, P::oscMode2, "oscillator 1"},
    {P::oscMode2, P::oscMode3, "oscillator 2"},
    {P::oscMode3, P::filterMode1, "oscillator 3"},
    {P::filterMode1, P::filterMode2, "filter 1"},
    {P::filterMode2, P::filterRouting, "filter 2"},
    {P::filterRouting, P::distMode, "filter routing"},
    {P::distMode, P::envAttack1, "distortion"},
    {P::envAttack1, P::envAttack2, "envelope 1"},
    {P::envAttack2, P::lfoWave1, "envelope 2"},
    {P::lfoWave1, P::lfoWave2, "LFO 1"},
    {P::lfoWave2, P::phaseReset, "LFO 2"},
    {P::phaseReset, P::channelVolume, "oscillator phases"},
    {P::channelVolume, P::chDistMode, "channel volume, sends, effect order, bass boost"},
    {P::chDistMode, P::delayMix, "channel distortion"},
    {P::delayMix, P::compMode, "channel delay"},
    {P::compMode, P::polyphony, "channel compressor"},
};

constexpr Group kGlobalGroups[] = {
    {G::reverbDecay, G::delayMix, "reverb"},
    {G::delayMix, G::masterLowCut, "global delay"},
    {G::masterLowCut, G::compMode, "master low and high cut"},
    {G::compMode, G::count, "master compressor"},
};

// The groups cover their bytes in order, without gaps.
template <size_t N>
constexpr bool contiguous(const Group (&groups)[N], int end) {
    // The byte at which the coming group has to start. A gap, an overlap or an empty group fails
    // inside the loop, a missing tail at the end.
    int next = 0;
    for (const Group& g : groups) {
        if (g.first != next || g.end <= g.first) return false;
        next = g.end;
    }
    return next == end;
}
// writeBytes() visits only bytes that lie in a group, so a parameter outside them would be missing
// from written files without any sign. The build stops instead.
static_assert(contiguous(kPatchGroups, kPatchPolyphony));
static_assert(contiguous(kGlobalGroups, kGlobalParamCount));

std::vector<std::string_view> namesOf(std::span<const Choice> choices) {
    std::vector<std::string_view> names;
    // The views refer to the names in the table and copy nothing, so the table has to outlive the
    // list.
    for (const Choice& c : choices) names.push_back(c.name);
    return names;
}

std::string joined(const std::vector<std::string_view>& names) {
    std::string out;
    for (std::string_view n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// ---------------------------------------------------------------- reading

// The longest message of the TOML library shown, in bytes.
constexpr size_t kMaxLibraryMessageBytes = 256;

// "1 byte", "22 bytes".
std::string byteCount(size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The index of `name` among `count` names, or -1. A name of a zero byte or
// beyond the longest is none of them (the table's search takes C strings).
int knownName(std::string_view name, const char* const* names, int count) {
    // In a C string the text behind a zero byte is lost, so a known name followed by a zero byte
    // and more text would otherwise pass as that name.
    if (name.find('\0') != std::string_view::npos || name.size() > 64) return -1;
    return findParamName(names, count, std::string(name).c_str());
}

// "an integer", "a string", ... for the node's TOML type.
std::string typeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a floating-point number";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::date: return "a date";
        case toml::node_type::time: return "a time";
        case toml::node_type::date_time: return "a date-time";
        case toml::node_type::none: break;
    }
    return "nothing";
}

// The sections readSounds fills, assembled apart from the song so that a
// failed reading leaves it as it was.
struct Sections {
    std::vector<uint8_t> globals;
    std::vector<SongWriter::PatchRecord> patches;
    std::vector<std::string> texts;
    // Set only when [raw] gives them. A value that is present but holds no bytes still replaces
    // the built section.
    std::optional<std::vector<uint8_t>> rawBank, rawSpeech;
};

// The entries of a table in the order the file writes them (the library
// keeps them in the order of their keys), so that the errors come in line
// order and those past a full list are seen as such.
std::vector<std::pair<const toml::key*, const toml::node*>> inFileOrder(const toml::table& table) {
    // The pointers lead into the table, which has to outlive this list.
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    entries.reserve(table.size());
    for (auto&& [key, node] : table) entries.push_back({&key, &node});
    // The column decides between keys on one line, as in an inline table { source = 1, amount = 0
    // }.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const toml::source_position x = a.first->source().begin, y = b.first->source().begin;
        return std::tie(x.line, x.column) < std::tie(y.line, y.column);
    });
    return entries;
}

// Walks the parsed tables and fills a Sections value. A method that meets a mistake records it
// with error() and goes on to the next key or element where it can, so the sections count for
// something only while failed() is false. The path and the text are held by reference and must
// outlive the Reader.
class Reader {
public:
    Reader(const std::string& path, const std::string& text) : path_(path), text_(text) {}

    // The errors kept: the kMaxErrors first in line order.
    std::vector<SourceError> sortedErrors() {
        // Sorting destroys the heap that error() maintains, and the messages are moved out below,
        // so this is meant to be called once, after the reading.
        std::sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.order < b.order; });
        std::vector<SourceError> out;
        for (Kept& k : kept_) out.push_back(std::move(k.error));
        return out;
    }
    // A kept error is removed only to make room for an earlier one, so an empty list means that
    // there was no mistake at all.
    bool failed() const { return !kept_.empty(); }

    // Goes through the top-level tables in file order. [globals] is only remembered in the loop,
    // because whether it applies depends on a [raw] table that may come after it.
    void read(const toml::table& root, Sections& out) {
        const toml::table* globals = nullptr;
        const toml::node* rawGlobals = nullptr;
        for (auto [keyRef, nodeRef] : inFileOrder(root)) {
            const toml::key& key = *keyRef;
            const toml::node& node = *nodeRef;
            const std::string_view name = key.str();
            if (name == "globals") {
                globals = tableOf(key, node, "[globals]");
            } else if (name == "speech") {
                if (const toml::table* t = tableOf(key, node, "[speech]")) readSpeech(*t, out);
            } else if (name == "program") {
                readPrograms(key, node, out);
            } else if (name == "raw") {
                if (const toml::table* t = tableOf(key, node, "[raw]"))
                    rawGlobals = readRaw(*t, out);
            } else {
                // A key outside every table is most likely a byte above the first header.
                const char* what = node.is_table() || node.is_array() ? "unknown table "
                                                                      : "key outside the tables ";
                error(key.source(), [&] {
                    return what + quoted(name) +
                           orList(name, {"globals", "speech", "program", "raw"}, "the tables are ");
                });
            }
        }
        // The clash is reported at the raw globals, even when [globals] is the later of the two in
        // the file.
        if (globals && rawGlobals)
            error(rawGlobals->source(),
                  "raw globals and [globals] both give the global block; keep one of them");
        // The defaults go in first and the file's values over them, so a file without [globals]
        // gets the whole default block and one with a single key changes one byte. Raw globals
        // were stored by readRaw() already and must not be overwritten here.
        if (!rawGlobals) {
            out.globals.assign(kDefaultGlobals.begin(), kDefaultGlobals.end());
            if (globals) readGlobals(*globals, out.globals);
        }
    }

    // A mistake at `at`. `message` is the text, or a function that makes
    // it: called only when the mistake is among the kMaxErrors first in line
    // order, so that the mistakes past them cost no search for a suggestion.
    template <class Message>
    void error(const toml::source_position& at, Message&& message) {
        // The counter goes up for errors that are then dropped as well, so it gives the true order
        // of arrival.
        const Order order{at.line, at.column, count_++};
        // The kept errors form a heap with the last of them on top.
        auto later = [](const Kept& a, const Kept& b) { return a.order < b.order; };
        if (kept_.size() >= SourceErrors::kMaxErrors) {
            if (!(order < kept_.front().order)) return;
            // pop_heap only moves the last error in line order to the back of the vector; pop_back
            // then removes it.
            std::pop_heap(kept_.begin(), kept_.end(), later);
            kept_.pop_back();
        }
        std::string text;
        // A function passed as the message runs before this call returns, or not at all, so
        // callers may capture their local variables by reference.
        if constexpr (std::is_invocable_v<Message>)
            text = message();
        else
            text = std::forward<Message>(message);
        kept_.push_back({order, {path_, static_cast<int>(at.line), static_cast<int>(at.column), std::move(text)}});
        std::push_heap(kept_.begin(), kept_.end(), later);
    }
    template <class Message>
    void error(const toml::source_region& at, Message&& message) {
        error(at.begin, std::forward<Message>(message));
    }

private:
    struct Order {
        toml::source_index line, column;
        size_t count;  // the errors at one place keep the order they come in
        bool operator<(const Order& o) const {
            return std::tie(line, column, count) < std::tie(o.line, o.column, o.count);
        }
    };
    struct Kept {
        Order order;
        SourceError error;
    };

    const std::string& path_;
    const std::string& text_;
    // While reading goes on, the front is the last error in line order and the rest has no order
    // to rely on.
    std::vector<Kept> kept_;
    size_t count_ = 0;

    std::unordered_map<std::string, int> names_;  // program names read, to their programs

    // " (did you mean 'x'?)" or, with nothing close, " (<lead>a, b, c)".
    static std::string orList(std::string_view name, const std::vector<std::string_view>& names,
                              const char* lead) {
        const std::string near = suggestion(name, names);
        if (!near.empty()) return near;
        return std::string(" (") + lead + joined(names) + ")";
    }

    // A null result comes with an error already recorded, so the caller just skips the table. The
    // error points at the key and not at the value.
    const toml::table* tableOf(const toml::key& key, const toml::node& node, const char* form) {
        if (const toml::table* t = node.as_table()) return t;
        error(key.source(), std::string(key.str()) + " must be a table, written " + form +
                                ", not " + typeName(node));
        return nullptr;
    }

    // An integer within lo..hi, or nothing after an error naming `what`.
    std::optional<int64_t> integer(const toml::node& node, const std::string& what, int64_t lo,
                                   int64_t hi) {
        // Only a TOML integer gets through; 3.0 is a floating-point node and is refused although
        // its value is whole.
        const auto* v = node.as_integer();
        if (!v) {
            error(node.source(), what + " must be an integer " + std::to_string(lo) + ".." +
                                     std::to_string(hi) + ", not " + typeName(node));
            return std::nullopt;
        }
        const int64_t x = v->get();
        // The range is tested in 64 bits, before a caller narrows the value, so 300 is refused for
        // a byte instead of turning into 44.
        if (x < lo || x > hi) {
            error(node.source(), what + " = " + std::to_string(x) + " is outside " +
                                     std::to_string(lo) + ".." + std::to_string(hi));
            return std::nullopt;
        }
        return x;
    }

    // A byte of `kind` named `name`: an integer 0..max, a flag's boolean or
    // one of the kind's names.
    std::optional<uint8_t> byteValue(const toml::node& node, const std::string& name, Kind kind,
                                     int max) {
        const std::span<const Choice> choices = choicesOf(kind);
        // A boolean counts only for a flag. For the other kinds it falls through to the message at
        // the end.
        if (const auto* b = node.as_boolean(); b && kind == Kind::flag) return b->get() ? 1 : 0;
        // A string is looked up only if the kind has names; for a number or a flag it too falls
        // through to the message about what is expected.
        if (const auto* s = node.as_string(); s && !choices.empty()) {
            const std::string_view given = s->get();
            for (const Choice& c : choices)
                if (c.name == given) return c.value;
            error(node.source(), [&] {
                return "unknown " + name + " value " + quoted(given) +
                       orList(given, namesOf(choices), "one of ");
            });
            return std::nullopt;
        }
        // Integers are taken for every kind, and up to max instead of the highest named value. A
        // byte that has no name can therefore still be given, and byteText() writes it as a
        // number.
        if (node.is_integer()) {
            const std::optional<int64_t> x = integer(node, name, 0, max);
            if (!x) return std::nullopt;
            return static_cast<uint8_t>(*x);
        }
        // Grows from the back to the front. For a compressor mode it becomes "a name (off, peak,
        // rms) or an integer 0.." followed by the limit.
        std::string expected = "an integer 0.." + std::to_string(max);
        if (kind == Kind::flag) expected = "true, false or " + expected;
        if (!choices.empty()) expected = "a name (" + joined(namesOf(choices)) + ") or " + expected;
        error(node.source(), name + " must be " + expected + ", not " + typeName(node));
        return std::nullopt;
    }

    // The vector must hold the default block on entry, because each key sets just its own byte.
    void readGlobals(const toml::table& table, std::vector<uint8_t>& globals) {
        std::vector<std::string_view> names(kGlobalParamNames,
                                            kGlobalParamNames + kGlobalParamCount);
        for (auto [keyRef, nodeRef] : inFileOrder(table)) {
            const toml::key& key = *keyRef;
            const toml::node& node = *nodeRef;
            const std::string_view name = key.str();
            const int byte = knownName(name, kGlobalParamNames, kGlobalParamCount);
            if (byte < 0) {
                error(key.source(), [&] {
                    // Parameter names of programs go in as a second list, with a hint, so that a
                    // key put in the wrong table can be answered with the place where it belongs.
                    const std::vector<std::string_view> programNames(kPatchParamNames,
                                                                     kPatchParamNames + kPatchPolyphony);
                    return "unknown global " + quoted(name) +
                           suggestion(name, names, programNames, "a program parameter: set it in a [[program]]");
                });
                continue;
            }
            // After a bad value the default stays in place. That does no harm, since the recorded
            // error keeps all the sections out of the song.
            if (const auto v = byteValue(node, std::string(name), globalKind(byte), kMaxParamByte))
                globals[static_cast<size_t>(byte)] = *v;
        }
    }

    // Collects the texts and works out the size of the block they will build to, so that too many
    // texts or too large a block is reported at its place in the file and not only when the image
    // is built.
    void readSpeech(const toml::table& table, Sections& out) {
        for (auto [keyRef, nodeRef] : inFileOrder(table)) {
            const toml::key& key = *keyRef;
            const toml::node& node = *nodeRef;
            if (key.str() != "texts") {
                error(key.source(), [&] {
                    return "unknown key " + quoted(key.str()) + " in [speech]" +
                           orList(key.str(), {"texts"}, "it holds ");
                });
                continue;
            }
            const toml::array* texts = node.as_array();
            if (!texts) {
                error(node.source(), "texts must be an array of strings, not " + typeName(node));
                continue;
            }
            // Adds up what buildSpeech() will write: 4 bytes for the count, then for each text a
            // 4-byte offset, its bytes and a closing zero. Texts "a" and "bc" come to 4 + 6 + 7 =
            // 17. The sum has to follow any change to that layout.
            size_t blockSize = 4;
            for (const toml::node& element : *texts) {
                const auto* s = element.as_string();
                if (!s) {
                    error(element.source(),
                          "a speech text must be a string, not " + typeName(element));
                    continue;
                }
                const std::string& t = s->get();
                // A text in the block ends at its first zero byte, so one inside it would cut the
                // text short when read back.
                if (t.find('\0') != std::string::npos)
                    error(element.source(), "a speech text may not hold a zero byte");
                blockSize += 4 + t.size() + 1;
                out.texts.push_back(t);
            }
            // Counts the elements of the array, including those refused above for not being
            // strings. At most one of the two limits is reported.
            if (texts->size() > static_cast<size_t>(kSpeechTextSlots))
                error(node.source(), std::to_string(texts->size()) +
                                         " speech texts; a song holds at most " +
                                         std::to_string(kSpeechTextSlots));
            else if (blockSize >= kMaxSpeechBlock)
                error(node.source(), "the speech block of these texts is " +
                                         std::to_string(blockSize) + " bytes; it must stay under " +
                                         std::to_string(kMaxSpeechBlock));
        }
    }

    // Each table of the array becomes one patch, and its number is the count of patches read
    // before it.
    void readPrograms(const toml::key& key, const toml::node& node, Sections& out) {
        const toml::array* programs = node.as_array();
        if (!programs) {
            error(key.source(),
                  "program must be an array of tables, written [[program]], not " + typeName(node));
            return;
        }
        for (const toml::node& element : *programs) {
            const toml::table* table = element.as_table();
            if (!table) {
                error(element.source(), "a program must be a table, not " + typeName(element));
                continue;
            }
            SongWriter::PatchRecord record{};
            // Starting from the defaults lets a program state only what differs. Its name and its
            // modulation list start empty.
            std::copy(kDefaultPatch.begin(), kDefaultPatch.end(), record.bytes);
            const int number = static_cast<int>(out.patches.size());
            readProgram(*table, number, record);
            // Registered only after the program is read, so readName() compares a name with those
            // of earlier programs and not with itself.
            if (!record.name.empty()) names_.emplace(record.name, number);
            out.patches.push_back(std::move(record));
        }
    }

    void readProgram(const toml::table& table, int number, SongWriter::PatchRecord& record) {
        // Built on the first call and kept, as it serves only the suggestions. It holds views of
        // the parameter names and of string literals, which both last as long as the process.
        static const std::vector<std::string_view> keys = [] {
            std::vector<std::string_view> k(kPatchParamNames, kPatchParamNames + kPatchPolyphony);
            for (std::string_view extra : {"program", "name", "polyphony", "mods"})
                k.push_back(extra);
            return k;
        }();
        for (auto [keyRef, nodeRef] : inFileOrder(table)) {
            const toml::key& key = *keyRef;
            const toml::node& node = *nodeRef;
            const std::string_view name = key.str();
            // The number is optional and changes nothing in the record; it is a check on the order
            // of the tables. In the second table, program = 2 is an error because that table is
            // program 1.
            if (name == "program") {
                const auto* v = node.as_integer();
                if (!v)
                    error(node.source(), "program must be an integer, the program's number, not " +
                                             typeName(node));
                else if (v->get() != number)
                    error(node.source(), "program = " + std::to_string(v->get()) +
                                             " here is program " + std::to_string(number) +
                                             " (programs are numbered in file order from 0)");
            } else if (name == "name") {
                readName(node, number, record);
            } else if (name == "polyphony") {
                // Needs a branch of its own: the name search below stops before the polyphony
                // byte, and the range is the full byte instead of the parameter limit.
                if (const auto v = integer(node, "polyphony", 0, 255))
                    record.bytes[P::polyphony] = static_cast<uint8_t>(*v);
            } else if (name == "mods") {
                readMods(node, record.mods);
            } else if (name == "modCount") {
                // Without this branch the key would be reported as an unknown parameter, which
                // hides the reason.
                error(key.source(),
                      "modCount is not set directly: it is the number of entries in mods");
            } else {
                // The position of a name in the list is the index of its byte in the record, so
                // the result of the search is used as the index directly.
                const int byte = knownName(name, kPatchParamNames, kPatchPolyphony);
                if (byte < 0) {
                    error(key.source(), [&] {
                        const std::vector<std::string_view> globalNames(kGlobalParamNames,
                                                                        kGlobalParamNames + kGlobalParamCount);
                        return "unknown parameter " + quoted(name) +
                               suggestion(name, keys, globalNames, "a global: set it in [globals]");
                    });
                    continue;
                }
                if (const auto v = byteValue(node, std::string(name), patchKind(byte), kMaxParamByte))
                    record.bytes[byte] = *v;
            }
        }
    }

    // After a mistake the record's name stays empty and the program is not registered. A name used
    // three times is thus reported twice, both times against the first program that has it.
    void readName(const toml::node& node, int number, SongWriter::PatchRecord& record) {
        const auto* s = node.as_string();
        if (!s) {
            error(node.source(), "name must be a string, not " + typeName(node));
            return;
        }
        // In a record an empty name means that there is none, so accepting one here would drop it
        // without a word.
        if (s->get().empty()) {
            error(node.source(), "a program name may not be empty; leave name out instead");
            return;
        }
        if (const auto first = names_.find(s->get()); first != names_.end()) {
            error(node.source(), "program " + std::to_string(number) + " has the name " +
                                     quoted(s->get()) + " of program " + std::to_string(first->second));
            return;
        }
        record.name = s->get();
    }

    void readMods(const toml::node& node, std::vector<SongWriter::ModEntry>& mods) {
        const toml::array* entries = node.as_array();
        if (!entries) {
            error(node.source(),
                  "mods must be an array of { source, amount, destination } tables, not " +
                      typeName(node));
            return;
        }
        // The entry count is one byte in the image and buildBank() would throw for more. Refused
        // here, the mistake gets a place in the file, and the entries are not looked at any
        // further.
        if (entries->size() > 255) {
            error(node.source(), std::to_string(entries->size()) +
                                     " modulation entries; a program holds at most 255");
            return;
        }
        for (const toml::node& element : *entries) {
            const toml::table* entry = element.as_table();
            if (!entry) {
                error(element.source(),
                      "a modulation entry must be a table { source, amount, destination }, not " +
                          typeName(element));
                continue;
            }
            // The three parts are gathered apart from the list and added together at the end, so
            // the list never receives half an entry.
            std::optional<uint8_t> source, amount, destination;
            bool bad = false;
            for (auto [keyRef, valueRef] : inFileOrder(*entry)) {
                const toml::key& key = *keyRef;
                const toml::node& value = *valueRef;
                const std::string_view k = key.str();
                if (k == "source") {
                    source = modSource(value);
                } else if (k == "amount") {
                    // The stored byte is the amount plus 64: -64 becomes 0, 0 becomes 64 and 191
                    // becomes 255. modText() takes the 64 off again, so the two have to change
                    // together.
                    if (const auto a = integer(value, "amount", -64, 191))
                        amount = static_cast<uint8_t>(*a + 64);
                } else if (k == "destination") {
                    destination = modDestination(value);
                } else {
                    error(key.source(), [&] {
                        return "unknown key " + quoted(k) + " in a modulation entry" +
                               orList(k, {"source", "amount", "destination"}, "it holds ");
                    });
                }
                // A known field whose value was refused spoils the entry, and its error is
                // recorded by then. An unknown key does not, though its error fails the reading
                // all the same.
                bad = bad || (k == "source" && !source) || (k == "amount" && !amount) ||
                      (k == "destination" && !destination);
            }
            // Asks the table for the keys and not the optionals for values, so a field with a
            // refused value is not reported a second time as missing.
            for (auto [field, given] :
                 {std::pair<const char*, bool>{"source", entry->contains("source")},
                  {"amount", entry->contains("amount")},
                  {"destination", entry->contains("destination")}})
                if (!given) {
                    error(element.source(), std::string("the modulation entry has no ") + field);
                    bad = true;
                }
            // The optionals may be read here because bad is still false only if each of the three
            // fields is present and gave a value.
            if (!bad) mods.push_back({*source, *amount, *destination});
        }
    }

    // Takes each name in kSourceNames, so cc1 and controller1 both give 1, or any byte as a
    // number. A number without a name is accepted, since an image may hold one and modText()
    // writes it that way.
    std::optional<uint8_t> modSource(const toml::node& node) {
        if (const auto* s = node.as_string()) {
            for (const Choice& c : kSourceNames)
                if (c.name == s->get()) return c.value;
            error(node.source(), [&] {
                return "unknown modulation source " + quoted(s->get()) +
                       orList(s->get(), namesOf(kSourceNames), "one of ");
            });
            return std::nullopt;
        }
        if (node.is_integer()) {
            const auto v = integer(node, "source", 0, 255);
            if (v) return static_cast<uint8_t>(*v);
            return std::nullopt;
        }
        error(node.source(), "source must be a name or an integer 0..255, not " + typeName(node));
        return std::nullopt;
    }

    // A name gives the index of that patch parameter, which is the byte to store. The search stops
    // before the polyphony byte, so that byte and those after it can be given only as numbers.
    std::optional<uint8_t> modDestination(const toml::node& node) {
        if (const auto* s = node.as_string()) {
            const int byte = knownName(s->get(), kPatchParamNames, kPatchPolyphony);
            if (byte >= 0) return static_cast<uint8_t>(byte);
            error(node.source(), [&] {
                const std::vector<std::string_view> names(kPatchParamNames,
                                                          kPatchParamNames + kPatchPolyphony);
                return "unknown modulation destination " + quoted(s->get()) +
                       suggestion(s->get(), names);
            });
            return std::nullopt;
        }
        if (node.is_integer()) {
            const auto v = integer(node, "destination", 0, 255);
            if (v) return static_cast<uint8_t>(*v);
            return std::nullopt;
        }
        error(node.source(),
              "destination must be a parameter name or an integer 0..255, not " + typeName(node));
        return std::nullopt;
    }

    // Reads the [raw] table; returns the node of raw globals, if given.
    const toml::node* readRaw(const toml::table& table, Sections& out) {
        // Handed back so that read() knows of the raw globals and can point at them in a clash. It
        // stays null if their digits could not be read, and read() then fills in the default
        // block.
        const toml::node* rawGlobals = nullptr;
        for (auto [keyRef, nodeRef] : inFileOrder(table)) {
            const toml::key& key = *keyRef;
            const toml::node& node = *nodeRef;
            const std::string_view k = key.str();
            if (k != "bank" && k != "speech" && k != "globals") {
                error(key.source(), [&] {
                    return "unknown key " + quoted(k) + " in [raw]" +
                           orList(k, {"bank", "speech", "globals"}, "it holds ");
                });
                continue;
            }
            std::optional<std::vector<uint8_t>> bytes =
                hex(node, std::string("raw ") + std::string(k));
            if (!bytes) continue;
            if (k == "bank") {
                if (bytes->size() > static_cast<size_t>(kMaxPatchBank))
                    error(node.source(), "the raw bank of " + std::to_string(bytes->size()) +
                                             " bytes is larger than " +
                                             std::to_string(kMaxPatchBank));
                // Stored even when the size was refused just above; the recorded error keeps it
                // out of the song.
                out.rawBank = std::move(*bytes);
            } else if (k == "speech") {
                // No limit is applied here. buildSongImage() refuses a block of kMaxSpeechBlock
                // bytes or more.
                out.rawSpeech = std::move(*bytes);
            } else {
                rawGlobals = &node;
                if (bytes->size() < static_cast<size_t>(kMinGlobalBlock) ||
                    bytes->size() > static_cast<size_t>(kMaxGlobalBlock))
                    error(node.source(), "raw globals of " + byteCount(bytes->size()) +
                                             "; the global block holds " +
                                             std::to_string(kMinGlobalBlock) + ".." +
                                             std::to_string(kMaxGlobalBlock));
                out.globals = std::move(*bytes);
            }
        }
        return rawGlobals;
    }

    // The bytes of a hexadecimal string; whitespace between digits is ignored.
    std::optional<std::vector<uint8_t>> hex(const toml::node& node, const std::string& what) {
        const auto* s = node.as_string();
        if (!s) {
            error(node.source(),
                  what + " must be a string of hexadecimal digits, not " + typeName(node));
            return std::nullopt;
        }
        const std::string& digits = s->get();
        std::vector<uint8_t> bytes;
        int high = -1;  // the first digit of a pair, while waiting for the second
        // Where the waiting digit stands, needed only to point at it if its pair never comes.
        size_t highAt = 0;
        for (size_t i = 0; i < digits.size(); ++i) {
            const char c = digits[i];
            // Skipping leaves the waiting digit alone, so a pair may even be split by a space or a
            // line break: "4 1" is the byte 0x41.
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0) {
                // The whole character, with the bytes that continue it.
                size_t end = i + 1;
                // Bytes of the form 10xxxxxx continue a UTF-8 character. For an é, stored as C3
                // A9, quoting the first byte alone would put half a character in the message.
                while (end < digits.size() &&
                       (static_cast<unsigned char>(digits[end]) & 0xC0) == 0x80)
                    ++end;
                error(positionIn(node, i),
                      what + ": " + quoted(std::string_view(digits).substr(i, end - i)) +
                          " is not a hexadecimal digit");
                return std::nullopt;
            }
            if (high < 0) {
                high = d;
                highAt = i;
            } else {
                // The first digit is the upper half of the byte: "a5" gives 10 * 16 + 5 = 165.
                bytes.push_back(static_cast<uint8_t>(high * 16 + d));
                high = -1;
            }
        }
        // Pairs are formed from the left, so only the last digit of the string can be left over.
        if (high >= 0) {
            error(positionIn(node, highAt),
                  what + ": an odd number of hexadecimal digits; this one has no pair");
            return std::nullopt;
        }
        // A string with no digits, empty or of whitespace alone, gives an empty list and not an
        // error.
        return bytes;
    }

    // The source position of character `index` of the string value `node`,
    // found by walking its source text alongside the value; the string's own
    // position where the two part (an escape sequence).
    toml::source_position positionIn(const toml::node& node, size_t index) const {
        // The node carries the position of the string as a whole, so the rest is done by hand:
        // find the byte where the string starts, step through source and value together, then turn
        // the byte reached into a line and a column. The node must be a string and the index must
        // lie within its value.
        const toml::source_position start = node.source().begin;
        const std::string& value = node.as_string()->get();
        // Byte offset of the start: its line, then its column in code points.
        size_t at = 0;
        // Lines and columns count from 1, so for a string on the first line this loop does not
        // run.
        for (toml::source_index line = 1; line < start.line && at < text_.size(); ++at)
            if (text_[at] == '\n') ++line;
        // The column goes up only when the next byte starts a code point, so an é of two bytes
        // counts once. At the last byte, the one after it is the zero that std::string keeps
        // behind its text.
        for (toml::source_index column = 1; column < start.column && at < text_.size(); ++at)
            if ((static_cast<unsigned char>(text_[at + 1]) & 0xC0) != 0x80) ++column;
        // Past the opening quotes and a line break that opens a multi-line string.
        const std::string_view rest = std::string_view(text_).substr(std::min(at, text_.size()));
        size_t s = at;
        // Three quotes are tested before one, because a text that starts with three starts with
        // one as well.
        if (rest.starts_with("'''") || rest.starts_with("\"\"\"")) {
            s += 3;
            // TOML drops a line break right behind the opening triple quotes, so it is in the
            // source but not in the value and has to be stepped over. Both kinds of line ending
            // are covered.
            if (text_.compare(s, 2, "\r\n") == 0)
                s += 2;
            else if (text_.compare(s, 1, "\n") == 0)
                s += 1;
        } else if (rest.starts_with("'") || rest.starts_with("\"")) {
            s += 1;
        } else {
            return start;
        }
        for (size_t v = 0; v < index; ++v, ++s) {
            if (s >= text_.size()) return start;
            // The value may have \n where the source has \r\n, so the source moves one byte
            // further and the two stay in step.
            if (text_[s] == '\r' && value[v] == '\n') ++s;  // a line break kept as \n
            if (s >= text_.size() || text_[s] != value[v]) return start;
        }
        if (s >= text_.size() || text_[s] != value[index]) return start;
        toml::source_position p{1, 1};
        for (size_t k = 0; k < s; ++k) {
            if (text_[k] == '\n') {
                ++p.line;
                p.column = 1;
            } else if ((static_cast<unsigned char>(text_[k + 1]) & 0xC0) != 0x80) {
                ++p.column;  // the next byte starts a code point
            }
        }
        return p;
    }
};

// ---------------------------------------------------------------- writing

bool validUtf8(std::string_view s) {
    // Goes from character to character. The first byte gives the length and the upper bits, and
    // each further byte adds six: C3 A9 starts with 0x03 and becomes 0x03 << 6 | 0x29 = 0xE9.
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t length;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            // Reached by a continuation byte with nothing to continue, by C0 and C1, which could
            // begin only overlong forms, and by F5 to FF, which would lead past U+10FFFF.
            return false;
        }
        // A character cut off by the end of the text is invalid. The test also keeps the loop
        // below within the text.
        if (i + length > s.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // No overlong forms, no surrogates, nothing above U+10FFFF.
        if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string tomlString(std::string_view s) {
    // Bytes from 0x80 on pass through unchanged, so the result is valid TOML only if the input is
    // valid UTF-8. For the speech texts textsExpressible() has checked that before.
    static const char* const kHex = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

// Bytes as a multi-line literal string of hexadecimal digits, 32 bytes a line.
std::string hexBlock(const std::vector<uint8_t>& bytes) {
    static const char* const kHex = "0123456789abcdef";
    // No bytes are written as an empty string, which hex() reads back as an empty list.
    if (bytes.empty()) return "''";
    std::string out = "'''\n";
    for (size_t i = 0; i < bytes.size(); ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
        // A line ends after 32 bytes or after the last byte, and otherwise a space follows each
        // fourth byte. hex() skips both.
        if (i % 32 == 31 || i + 1 == bytes.size())
            out += '\n';
        else if (i % 4 == 3)
            out += ' ';
    }
    return out + "'''";
}

std::string byteText(Kind kind, uint8_t value) {
    // Picks a form that byteValue() understands: flag 1 becomes true and filter mode 1 becomes
    // "lowpass". A value outside the named ones, such as a flag of 2, stays a number, so it is not
    // lost.
    if (kind == Kind::flag && value <= 1) return value ? "true" : "false";
    for (const Choice& c : choicesOf(kind))
        if (c.value == value) return "\"" + std::string(c.name) + "\"";
    return std::to_string(value);
}

// The bytes of `groups` that differ from `defaults`, a comment above each
// group that has any.
template <size_t N>
void writeBytes(std::string& out, const uint8_t* bytes, const uint8_t* defaults,
                const Group (&groups)[N], const char* const* names, Kind (*kindOf)(int)) {
    // Both arrays must reach as far as the end of the last group, and the names must be indexed in
    // the same way as the bytes.
    for (const Group& g : groups) {
        bool titled = false;
        for (int b = g.first; b < g.end; ++b) {
            // A byte left out comes back right because the reader starts from the same defaults.
            // Changing a default therefore changes what files already written mean.
            if (bytes[b] == defaults[b]) continue;
            // The title waits for the first byte that differs, so a group with nothing to write
            // leaves no lone comment behind.
            if (!titled) out += std::string("# ") + g.title + "\n";
            titled = true;
            out += std::string(names[b]) + " = " + byteText(kindOf(b), bytes[b]) + "\n";
        }
    }
}

std::string modText(const SongWriter::ModEntry& m) {
    // Sources and destinations without a name are written as numbers, which the reader takes as
    // well. An amount byte of 64 is written as 0 and a byte of 0 as -64.
    const std::string_view source = sourceName(m.source);
    std::string out = "{ source = ";
    out += source.empty() ? std::to_string(m.source) : "\"" + std::string(source) + "\"";
    out += ", amount = " + std::to_string(static_cast<int>(m.amount) - 64) + ", destination = ";
    out += m.destination < kPatchPolyphony
               ? "\"" + std::string(kPatchParamNames[m.destination]) + "\""
               : std::to_string(m.destination);
    return out + " }";
}

// Whether the texts read back as they are from a [speech] table.
bool textsExpressible(const SongWriter& song) {
    // Has to use the same limits as readSpeech(). If the two drifted apart, writeSounds() could
    // put out a [speech] table that readSounds() refuses.
    if (song.texts.size() > static_cast<size_t>(kSpeechTextSlots)) return false;
    size_t blockSize = 4;
    for (const std::string& t : song.texts) {
        // A TOML file is UTF-8 text, so a text with other bytes cannot stand in a string, and
        // readSpeech() refuses a zero byte.
        if (t.find('\0') != std::string::npos || !validUtf8(t)) return false;
        blockSize += 4 + t.size() + 1;
    }
    return blockSize < kMaxSpeechBlock;
}

}  // namespace

// The song gets all of its sound sections or none. A syntax error makes the library throw, so it
// is reported alone, while mistakes in the content are collected in one pass.
bool readSounds(const std::string& path, const std::string& text, SongWriter& song,
                SourceErrors& errors) {
    Reader reader(path, text);
    Sections sections;
    try {
        // The parsed tree ends with this block, so whatever the Reader puts into the sections has
        // to be a copy and not a view of the tree.
        const toml::table root = toml::parse(text, std::string_view(path));
        reader.read(root, sections);
    } catch (const toml::parse_error& e) {
        // The library's text may quote the file's bytes as they are.
        reader.error(e.source(), printable(e.description(), kMaxLibraryMessageBytes));
    }
    if (reader.failed()) {
        for (SourceError& e : reader.sortedErrors())
            errors.add(std::move(e.file), e.line, e.column, std::move(e.message));
        return false;
    }
    // Each section is replaced, also by an absent one, so texts or raw blocks from an earlier
    // reading do not survive. Tempo and channel events are left alone.
    song.globals = std::move(sections.globals);
    song.patches = std::move(sections.patches);
    song.texts = std::move(sections.texts);
    song.rawBank = std::move(sections.rawBank);
    song.rawSpeech = std::move(sections.rawSpeech);
    return true;
}

// Writes the sections in a fixed order: globals, speech, programs, then raw. A raw section appears
// only for a block that the song holds raw or that its named form cannot give.
std::string writeSounds(const SongWriter& song) {
    std::string out =
        "# The programs, global block and speech texts of an orvel song. Bytes left\n"
        "# out take their defaults.\n";

    // Reading [globals] always gives a block of the default size, so one of another length would
    // come back changed. It goes into [raw] as it is.
    const bool namedGlobals = song.globals.size() == static_cast<size_t>(kGlobalParamCount);
    if (namedGlobals) {
        out += "\n[globals]\n";
        writeBytes(out, song.globals.data(), kDefaultGlobals.data(), kGlobalGroups,
                   kGlobalParamNames, globalKind);
    }

    // Texts a string cannot hold go into the raw speech block they build.
    const bool namedTexts = textsExpressible(song);
    // A raw block the song has already takes precedence, as it does in build(), where the texts
    // are then ignored.
    std::optional<std::vector<uint8_t>> rawSpeech = song.rawSpeech;
    if (!namedTexts && !rawSpeech) rawSpeech = song.buildSpeech();
    if (namedTexts && !song.texts.empty()) {
        out += "\n[speech]\ntexts = [\n";
        for (const std::string& t : song.texts) out += "  " + tomlString(t) + ",\n";
        out += "]\n";
    }

    for (size_t k = 0; k < song.patches.size(); ++k) {
        const SongWriter::PatchRecord& p = song.patches[k];
        // The reader counts the programs itself but compares this number, so tables that are moved
        // without renumbering are noticed.
        out += "\n[[program]]\nprogram = " + std::to_string(k) + "\n";
        if (!p.name.empty()) out += "name = " + tomlString(p.name) + "\n";
        // Treated apart from writeBytes() because no group covers the polyphony byte.
        if (p.bytes[P::polyphony] != kDefaultPatch[P::polyphony])
            out += "polyphony = " + std::to_string(p.bytes[P::polyphony]) + "\n";
        writeBytes(out, p.bytes, kDefaultPatch.data(), kPatchGroups, kPatchParamNames, patchKind);
        if (!p.mods.empty()) {
            out += "mods = [\n";
            for (const SongWriter::ModEntry& m : p.mods) out += "  " + modText(m) + ",\n";
            out += "]\n";
        }
    }

    // The header is written only if at least one block follows. The programs are listed above even
    // when a raw bank replaces them, so their values can still be read in the file.
    if (song.rawBank || rawSpeech || !namedGlobals) {
        out += "\n[raw]\n";
        if (song.rawBank) {
            out += "# The image's bank as it is: it replaces the records of the programs above.\n";
            out += "bank = " + hexBlock(*song.rawBank) + "\n";
        }
        if (rawSpeech) {
            out += "# The image's speech block as it is.\n";
            out += "speech = " + hexBlock(*rawSpeech) + "\n";
        }
        if (!namedGlobals) {
            out += "# The image's global block of " + std::to_string(song.globals.size()) +
                   " bytes.\n";
            out += "globals = " + hexBlock(song.globals) + "\n";
        }
    }
    return out;
}

}  // namespace orvel
