// The sound file's reader: the TOML document of the file into the song's
// globals, patches, texts and raw sections, every mistake reported with its
// place in the file.
#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "authoring/SoundText.h"
#include "authoring/sound/SoundNames.h"
#include "authoring/sound/TomlErrors.h"
#include "authoring/sound/TomlNodes.h"
#include "song/Song.h"
#include "song/SongValidator.h"

namespace orvel {

namespace {

namespace P = PatchParam;

// The longest message of the TOML library shown, in bytes.
constexpr size_t kMaxLibraryMessageBytes = 256;

// "1 byte", "22 bytes".
std::string byteCount(size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The index of `name` among `count` names, or -1. A name of a zero byte or
// beyond the longest is none of them (the table's search takes C strings).
int knownName(std::string_view name, const char* const* names, int count) {
    // Without the zero byte test, a known name followed by a zero byte and more text would be cut
    // at that byte by c_str and accepted as the known name.
    if (name.find('\0') != std::string_view::npos || name.size() > 64) return -1;
    return findParamName(names, count, std::string(name).c_str());
}

// The sections readSounds fills, assembled apart from the song so that a
// failed reading leaves it as it was.
struct Sections {
    // Holds either the decoded raw block or the defaults with the [globals] values written over
    // them.
    std::vector<uint8_t> globals;
    std::vector<SongWriter::PatchRecord> patches;
    std::vector<std::string> texts;
    // An absent optional means that the key was not given, which differs from a given block of no
    // bytes.
    std::optional<std::vector<uint8_t>> rawBank, rawSpeech;
};

// Walks the parsed document once and copies its values into Sections. Most mistakes are recorded
// and the walk goes on, so one reading can report many of them. The output may then hold half-read
// values and is usable only if no error was recorded. One Reader serves one document, since the
// program names it has seen accumulate.
class Reader {
public:
    Reader(const std::string& text, TomlErrors& errors) : text_(text), errors_(errors) {}

    void read(const toml::table& root, Sections& out) {
        // Both are remembered until the loop ends, because [globals] and [raw] may come in either
        // order and the choice between them needs both.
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
        if (globals && rawGlobals)
            error(rawGlobals->source(),
                  "raw globals and [globals] both give the global block; keep one of them");
        // With raw globals, readRaw has already filled out.globals, so the defaults must not be
        // written over it. The [globals] table then goes unread, since the conflict is already an
        // error.
        if (!rawGlobals) {
            // The defaults come first because readGlobals writes by index and does not grow the
            // vector; a key left out keeps its default.
            out.globals.assign(kDefaultGlobals.begin(), kDefaultGlobals.end());
            if (globals) readGlobals(*globals, out.globals);
        }
    }

private:
    // Both are references, so the text and the error list must outlive the reader. The text is
    // kept for placing errors inside hexadecimal strings.
    const std::string& text_;
    TomlErrors& errors_;

    std::unordered_map<std::string, int> names_;  // program names read, to their programs

    template <class Where, class Message>
    void error(const Where& at, Message&& message) {
        // The message may be a finished string or a callable that builds one; it is forwarded as
        // it came.
        errors_.add(at, std::forward<Message>(message));
    }

    // " (did you mean 'x'?)" or, with nothing close, " (<lead>a, b, c)".
    static std::string orList(std::string_view name, const std::vector<std::string_view>& names,
                              const char* lead) {
        // A close match replaces the whole list, so the reader of the message sees one hint, not
        // both.
        const std::string near = suggestion(name, names);
        if (!near.empty()) return near;
        return std::string(" (") + lead + joined(names) + ")";
    }

    // A null result means that the error is already recorded, so callers just skip the section.
    const toml::table* tableOf(const toml::key& key, const toml::node& node, const char* form) {
        if (const toml::table* t = node.as_table()) return t;
        error(key.source(), std::string(key.str()) + " must be a table, written " + form +
                                ", not " + typeName(node));
        return nullptr;
    }

    // An integer within lo..hi, or nothing after an error naming `what`.
    std::optional<int64_t> integer(const toml::node& node, const std::string& what, int64_t lo,
                                   int64_t hi) {
        // A float such as 5.0 is not an integer node and is refused, not rounded.
        const auto* v = node.as_integer();
        if (!v) {
            error(node.source(), what + " must be an integer " + std::to_string(lo) + ".." +
                                     std::to_string(hi) + ", not " + typeName(node));
            return std::nullopt;
        }
        // The range is tested on the full 64-bit value before a caller narrows it. With a limit of
        // 255, for example, 300 is refused instead of wrapping round to 44.
        const int64_t x = v->get();
        if (x < lo || x > hi) {
            error(node.source(), what + " = " + std::to_string(x) + " is outside " +
                                     std::to_string(lo) + ".." + std::to_string(hi));
            return std::nullopt;
        }
        return x;
    }

    // A byte of `kind` named `name`: an integer 0..max, a flag's boolean or
    // one of the kind's names.
    std::optional<uint8_t> byteValue(const toml::node& node, const std::string& name, ByteKind kind,
                                     int max) {
        // The list is empty for numbers and flags, so a string given for one of those passes both
        // tests below and ends at the type error. A boolean is likewise taken for a flag alone.
        const std::span<const Choice> choices = choicesOf(kind);
        if (const auto* b = node.as_boolean(); b && kind == ByteKind::flag) return b->get() ? 1 : 0;
        if (const auto* s = node.as_string(); s && !choices.empty()) {
            const std::string_view given = s->get();
            // Names match exactly, including case: "Sine" is not "sine" and gets the error below.
            for (const Choice& c : choices)
                if (c.name == given) return c.value;
            error(node.source(), [&] {
                return "unknown " + name + " value " + quoted(given) +
                       orList(given, namesOf(choices), "one of ");
            });
            return std::nullopt;
        }
        // Integers are accepted for named kinds and flags too, within the same 0..max. This is how
        // a mode value that has no name can still be written.
        if (node.is_integer()) {
            const std::optional<int64_t> x = integer(node, name, 0, max);
            if (!x) return std::nullopt;
            return static_cast<uint8_t>(*x);
        }
        // The text is built from its end towards its front. A compressor stereo byte gives "a name
        // (linked, split) or an integer 0..max", with the number for max. The flag and name
        // prefixes cannot both apply, as flags have no names.
        std::string expected = "an integer 0.." + std::to_string(max);
        if (kind == ByteKind::flag) expected = "true, false or " + expected;
        if (!choices.empty()) expected = "a name (" + joined(namesOf(choices)) + ") or " + expected;
        error(node.source(), name + " must be " + expected + ", not " + typeName(node));
        return std::nullopt;
    }

    // Expects globals to hold the full block of defaults already. A key whose value is refused
    // leaves its default in place, and the loop goes on to the next key.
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
                    // The program parameters are passed as a second list, so that one placed here
                    // by mistake can be answered with where it belongs.
                    const std::vector<std::string_view> programNames(kPatchParamNames,
                                                                     kPatchParamNames + kPatchPolyphony);
                    return "unknown global " + quoted(name) +
                           suggestion(name, names, programNames, "a program parameter: set it in a [[program]]");
                });
                continue;
            }
            if (const auto v = byteValue(node, std::string(name), globalKind(byte), kMaxParamByte))
                globals[static_cast<size_t>(byte)] = *v;
        }
    }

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
            // Adds up the size of the speech block: 4 bytes, then 5 more than its length for each
            // text. Texts of 3 and 5 bytes give 4 + 8 + 10 = 22.
            size_t blockSize = 4;
            for (const toml::node& element : *texts) {
                const auto* s = element.as_string();
                if (!s) {
                    error(element.source(),
                          "a speech text must be a string, not " + typeName(element));
                    continue;
                }
                const std::string& t = s->get();
                if (t.find('\0') != std::string::npos)
                    error(element.source(), "a speech text may not hold a zero byte");
                blockSize += 4 + t.size() + 1;
                out.texts.push_back(t);
            }
            // The count covers the elements of the array, strings or not. Only one of the two
            // limits is reported, and a block of exactly kMaxSpeechBlock bytes is already too
            // large.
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

    void readPrograms(const toml::key& key, const toml::node& node, Sections& out) {
        const toml::array* programs = node.as_array();
        // A header written [program] with single brackets makes a table, not an array, and is
        // caught here.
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
            // Each program starts as a copy of the default patch, so readProgram has to write only
            // the keys that are present.
            SongWriter::PatchRecord record{};
            std::copy(kDefaultPatch.begin(), kDefaultPatch.end(), record.bytes);
            // The number is the count of programs stored so far, so it must be taken before the
            // push below.
            const int number = static_cast<int>(out.patches.size());
            readProgram(*table, number, record);
            // The name is registered after the program is read, so that it is not compared with
            // itself. It is empty when none was given or when readName refused it, and such a
            // program must not claim a name.
            if (!record.name.empty()) names_.emplace(record.name, number);
            // Stored even when it had mistakes, so that the programs after it keep their right
            // numbers in messages.
            out.patches.push_back(std::move(record));
        }
    }

    void readProgram(const toml::table& table, int number, SongWriter::PatchRecord& record) {
        // Used for suggestions alone, and built once on first use. It adds the keys that are not
        // looked up as parameters, so that a misspelt "mods" or "polyphony" can get a hint too.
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
            if (name == "program") {
                // The key is a check and is not stored: the third program may leave it out or say
                // program = 2, and another number is an error. This catches programs that were
                // moved without being renumbered.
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
                // Polyphony has its own range, the whole byte, and takes no names, so it does not
                // go through byteValue with the limit kMaxParamByte.
                if (const auto v = integer(node, "polyphony", 0, 255))
                    record.bytes[P::polyphony] = static_cast<uint8_t>(*v);
            } else if (name == "mods") {
                readMods(node, record.mods);
            } else if (name == "modCount") {
                error(key.source(),
                      "modCount is not set directly: it is the number of entries in mods");
            } else {
                // The search covers the names before kPatchPolyphony, so an index found here stays
                // below the polyphony byte.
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

    // Sets record.name only when the string is non-empty and new. After an error the name stays
    // empty, which readPrograms takes as no name.
    void readName(const toml::node& node, int number, SongWriter::PatchRecord& record) {
        const auto* s = node.as_string();
        if (!s) {
            error(node.source(), "name must be a string, not " + typeName(node));
            return;
        }
        if (s->get().empty()) {
            error(node.source(), "a program name may not be empty; leave name out instead");
            return;
        }
        // If programs 0 and 3 share a name, the error is placed at program 3 and names program 0
        // as the first holder.
        if (const auto first = names_.find(s->get()); first != names_.end()) {
            // The call is qualified because, with a std::string argument, a plain quoted could
            // also find std::quoted through argument-dependent lookup.
            error(node.source(), "program " + std::to_string(number) + " has the name " +
                                     orvel::quoted(s->get()) + " of program " + std::to_string(first->second));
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
        // An array that is too long is refused as a whole, before its entries are read, so it
        // gives one error and not one for each bad entry.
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
            // An optional that is still empty after its key was read means that the value was
            // refused and already reported.
            std::optional<uint8_t> source, amount, destination;
            bool bad = false;
            for (auto [keyRef, valueRef] : inFileOrder(*entry)) {
                const toml::key& key = *keyRef;
                const toml::node& value = *valueRef;
                const std::string_view k = key.str();
                if (k == "source") {
                    source = modSource(value);
                } else if (k == "amount") {
                    // The amount is written as a signed offset and stored with 64 added, so the
                    // range fills a byte exactly: -64 becomes 0, 0 becomes 64 and 191 becomes 255.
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
                // Marks the entry as bad when the key just read gave no value. An unknown key does
                // not mark it, but its error makes the reading fail all the same.
                bad = bad || (k == "source" && !source) || (k == "amount" && !amount) ||
                      (k == "destination" && !destination);
            }
            // Asks the table which keys exist instead of testing the optionals, so that a key with
            // a refused value is not also reported as missing.
            for (auto [field, given] :
                 {std::pair<const char*, bool>{"source", entry->contains("source")},
                  {"amount", entry->contains("amount")},
                  {"destination", entry->contains("destination")}})
                if (!given) {
                    error(element.source(), std::string("the modulation entry has no ") + field);
                    bad = true;
                }
            // Reading the optionals is valid only here: bad is false when all three keys exist and
            // each gave a value.
            if (!bad) mods.push_back({*source, *amount, *destination});
        }
    }

    std::optional<uint8_t> modSource(const toml::node& node) {
        if (const auto* s = node.as_string()) {
            // Either spelling works: cc3 and controller3 both give 3. Numbers that have no name
            // can be given as integers below.
            for (const Choice& c : sourceNames())
                if (c.name == s->get()) return c.value;
            error(node.source(), [&] {
                return "unknown modulation source " + orvel::quoted(s->get()) +
                       orList(s->get(), namesOf(sourceNames()), "one of ");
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

    std::optional<uint8_t> modDestination(const toml::node& node) {
        if (const auto* s = node.as_string()) {
            // A name becomes the parameter's byte index in the patch record. Only names before
            // kPatchPolyphony are found, so polyphony cannot be a destination by name, while an
            // integer may be any byte value.
            const int byte = knownName(s->get(), kPatchParamNames, kPatchPolyphony);
            if (byte >= 0) return static_cast<uint8_t>(byte);
            error(node.source(), [&] {
                const std::vector<std::string_view> names(kPatchParamNames,
                                                          kPatchParamNames + kPatchPolyphony);
                return "unknown modulation destination " + orvel::quoted(s->get()) +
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
        // Stays null unless the globals string was decoded. After a bad string, read falls back to
        // the defaults, and the recorded error still makes the reading fail.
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
                // A block of the wrong size is still stored after its error, here and for globals
                // below; readSounds discards the sections once anything has failed.
                if (bytes->size() > static_cast<size_t>(kMaxPatchBank))
                    error(node.source(), "the raw bank of " + std::to_string(bytes->size()) +
                                             " bytes is larger than " +
                                             std::to_string(kMaxPatchBank));
                out.rawBank = std::move(*bytes);
            } else if (k == "speech") {
                out.rawSpeech = std::move(*bytes);
            } else {
                // Set before the size is checked, so a block of the wrong length still counts as
                // given and a [globals] table beside it is reported as well.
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
        size_t highAt = 0;
        for (size_t i = 0; i < digits.size(); ++i) {
            const char c = digits[i];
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
                // In UTF-8 the bytes after a character's first have the form 10xxxxxx. Taking them
                // along keeps a character such as é, two bytes long, whole in the message.
                while (end < digits.size() &&
                       (static_cast<unsigned char>(digits[end]) & 0xC0) == 0x80)
                    ++end;
                // The node's own source gives the place of the whole string, so positionIn gets
                // the file's text and the index in order to point at the character itself.
                error(positionIn(text_, node, i),
                      what + ": " + quoted(std::string_view(digits).substr(i, end - i)) +
                          " is not a hexadecimal digit");
                return std::nullopt;
            }
            if (high < 0) {
                high = d;
                // Remembered because whitespace may follow the last digit, so the end of the
                // string would not be the right place for the error.
                highAt = i;
            } else {
                bytes.push_back(static_cast<uint8_t>(high * 16 + d));
                high = -1;
            }
        }
        // "abc" gives the byte 171 from "ab" and leaves "c" waiting, so the error points at index
        // 2.
        if (high >= 0) {
            error(positionIn(text_, node, highAt),
                  what + ": an odd number of hexadecimal digits; this one has no pair");
            return std::nullopt;
        }
        return bytes;
    }
};

}  // namespace

// Parses and reads into local sections, and moves them into song only when no error was found. On
// failure song is untouched and the errors go to the caller's list.
bool readSounds(const std::string& path, const std::string& text, SongWriter& song,
                SourceErrors& errors) {
    TomlErrors found(path);
    Reader reader(text, found);
    Sections sections;
    try {
        // The parsed tree dies at the end of the try block. Sections holds copies of strings and
        // bytes, not pointers into the tree, so it can be used afterwards.
        const toml::table root = toml::parse(text, std::string_view(path));
        reader.read(root, sections);
    } catch (const toml::parse_error& e) {
        // The library's text may quote the file's bytes as they are.
        found.add(e.source(), printable(e.description(), kMaxLibraryMessageBytes));
    }
    // Covers both a syntax error, after which the reader has not run, and the mistakes that the
    // reader recorded.
    if (found.failed()) {
        // Sorting is needed because errors are not found in file order: the clash of raw globals
        // with [globals], for example, is added after all the tables are read.
        for (SourceError& e : found.sorted())
            errors.add(std::move(e.file), e.line, e.column, std::move(e.message));
        return false;
    }
    song.globals = std::move(sections.globals);
    song.patches = std::move(sections.patches);
    song.texts = std::move(sections.texts);
    song.rawBank = std::move(sections.rawBank);
    song.rawSpeech = std::move(sections.rawSpeech);
    return true;
}

}  // namespace orvel
