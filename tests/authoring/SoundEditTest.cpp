// Sound file edits in place: the text each kind of edit makes in commented
// files of every layout (the exact new text, so that every byte outside the
// edited value is seen unchanged), the readings that give the old sections
// with only the edited value changed, the edits refused, and a run over
// every program byte of the songs' own sound files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"
#include "authoring/SoundText.h"
#include "authoring/sound/SoundEdit.h"
#include "authoring/sound/SoundNames.h"
#include "authoring/sound/SourceOffsets.h"
#include "tests/support/SoundSections.h"

namespace orvel {
namespace {

using testing::expectSameSections;

namespace P = PatchParam;
namespace G = GlobalParam;
using Kind = SoundEdit::Kind;

// Makes one edit on the text of a sound file and checks the result in two ways. The new text must
// equal the old one with a single passage replaced, and its reading must equal the old reading
// with the same change made directly on the sections. editOk() makes the second check and hands
// the text back for the first, which runCases() does for whole tables of cases. Each case starts
// from the unedited text, so the cases do not depend on their order. Refused edits are checked by
// their message and by an output string left alone.
const char* const kPath = "s.toml";

// The text is passed in directly; the path serves to name the file in messages. A failed reading
// is recorded and the song still returned, because a function with a result cannot use the ASSERT
// macros.
SongWriter readOk(const std::string& text) {
    SongWriter song;
    SourceErrors errors;
    EXPECT_TRUE(readSounds(kPath, text, song, errors)) << errors.format() << "in:\n" << text;
    return song;
}

// `index` is the position of the byte in the patch record and `program` counts from 0. Neither is
// checked here, so that the refusal cases can pass values out of range.
SoundEdit byteEdit(int program, int index, uint8_t value) {
    SoundEdit e;
    e.kind = Kind::programByte;
    e.program = program;
    e.index = index;
    e.value = value;
    return e;
}
SoundEdit globalEdit(int index, uint8_t value) {
    SoundEdit e;
    e.kind = Kind::globalByte;
    e.index = index;
    e.value = value;
    return e;
}
// `index` picks the entry to change or to cut; an added entry goes to the end whatever it says.
// For a cut `mod` can be left out.
SoundEdit modEdit(Kind kind, int program, int index, SongWriter::ModEntry mod = {}) {
    SoundEdit e;
    e.kind = kind;
    e.program = program;
    e.index = index;
    e.mod = mod;
    return e;
}

// The sections of `song` with `edit` made on them, worked out apart from
// the editor.
SongWriter edited(SongWriter song, const SoundEdit& edit) {
    // The indexes are used unchecked, so only edits that the song can hold may come here. `song`
    // is a copy, and the caller's sections stay as they were.
    switch (edit.kind) {
        case Kind::programByte: song.patches[edit.program].bytes[edit.index] = edit.value; break;
        case Kind::globalByte: song.globals[edit.index] = edit.value; break;
        case Kind::modEntry: song.patches[edit.program].mods[edit.index] = edit.mod; break;
        case Kind::addModEntry: song.patches[edit.program].mods.push_back(edit.mod); break;
        case Kind::removeModEntry:
            song.patches[edit.program].mods.erase(song.patches[edit.program].mods.begin() + edit.index);
            break;
    }
    return song;
}

// Makes `edit` on `text` and checks that the new text reads as the old one
// with the edit made; returns the new text.
std::string editOk(const std::string& text, const SoundEdit& edit) {
    // `text` must be readable before the edit as well, since the expected sections are made from
    // its reading.
    std::string out, error;
    EXPECT_TRUE(editSoundText(kPath, text, edit, out, error)) << error << "\nin:\n" << text;
    // The two sides come by different ways: one through the edited text and the reader, the other
    // through the old reading and a change in memory. A key that lands in the wrong program or
    // table shows up here even if its line looks right.
    expectSameSections(readOk(out), edited(readOk(text), edit));
    return out;
}

// Expects line ends of a single '\n'; a '\r' already there would be doubled.
std::string withCrlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The library's regions as bytes: a value's region runs from its first
// character to just past its last, in columns of code points (a tab is one),
// on lines that a byte-order mark does not shift.
TEST(SourceOffsets, GivesTheBytesOfEachValue) {
    // The offsets must hold where columns and bytes part. In the UTF-8 case the name has 3
    // characters in 2 + 3 + 4 = 9 bytes, so taking columns for bytes would land 6 bytes too early.
    // The byte-order mark puts 3 bytes before column 1 of the first line.
    const struct {
        const char* what;
        std::string text;
        std::string key;
        std::string value;  // the value's text as the file writes it
    } cases[] = {
        {"an integer", "x = 38 # c\n", "x", "38"},
        {"after UTF-8 on the line", "t = { n = \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\", x = 0x1F }\n", "t", ""},
        {"tabs", "\tx\t=\t\"pulse\"\t# c\n", "x", "\"pulse\""},
        {"a byte-order mark", "\xEF\xBB\xBFx = true\n", "x", "true"},
        {"CRLF", "a = 1\r\nx = 'lit'\r\n", "x", "'lit'"},
        {"an array over lines", "x = [\n  1, # one\n  2,\n]\n", "x", "[\n  1, # one\n  2,\n]"},
        {"a multi-line string", "x = \"\"\"\nab\"\"\" # c\n", "x", "\"\"\"\nab\"\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The parser and SourceOffsets must get the same string, because the regions of the nodes
        // are positions in exactly this text.
        const toml::table root = toml::parse(c.text);
        const SourceOffsets at(c.text);
        const toml::node* node = root.get(c.key);
        ASSERT_NE(node, nullptr);
        if (const toml::table* t = node->as_table()) node = t->get("x");  // the inline table's second value
        const size_t begin = at.beginOf(node->source()), end = at.endOf(node->source());
        // An empty `value` stands for the case with the inline table, where the node looked at is
        // the nested x and its text is 0x1F, as written and not as the number 31.
        EXPECT_EQ(c.text.substr(begin, end - begin), c.value.empty() ? "0x1F" : c.value);
    }
}

// A commented file: comments on the lines of values and between keys, blank
// lines, names and numbers, a UTF-8 comment, an indented program, inline
// mods on one line and over several, a program without keys.
const std::string kCommented =
    "# A bass and a lead. Comments stay where they are.\n"
    "\n"
    "[globals]\n"
    "reverbDecay = 38   # long tail\n"
    "# the master's high cut\n"
    "masterHighCut = 75\n"
    "\n"
    "[[program]]\n"
    "name = \"bass\"      # the low line\n"
    "oscMode1 = \"pulse\" # a name\n"
    "oscMode2 = 1       # a number\n"
    "oscRing1 = true\n"
    "oscVolume1 = 100\n"
    "# a comment between keys\n"
    "\n"
    "mods = [{ source = \"velocity\", amount = 63, destination = \"envLevel1\" }, { source = 2, amount = -10, "
    "destination = 90 }]\n"
    "\n"
    "# \xc3\xa9t\xc3\xa9: the lead, before its header\n"
    "[[program]]\n"
    "name = \"l\xc3\xa9\x61\x64\"   # \xc3\xa9 in the name\n"
    "  filterMode1 = \"lowpass\"   # indented\n"
    "  filterCutoff1 = 90\n"
    "  mods = [\n"
    "    # the first entry\n"
    "    { source = \"lfo1\", amount = 10, destination = \"filterCutoff1\" },  # wobble\n"
    "    { source = \"key\", amount = 0, destination = \"pan\" },\n"
    "  ]\n"
    "\n"
    "[[program]] # empty\n"
    "# nothing but this comment\n";

// `from` often takes in more than the edited value, such as the spaces and '#' behind it or the
// line before. That makes it unique in the file and says where an added line has to go.
struct EditCase {
    const char* what;
    SoundEdit edit;
    std::string from, to;  // the text `from`, found once in the file, becomes `to`
};

// The amount byte is stored with 64 added: 70 is written as 6, 54 as -10 and 255 as 191.
const SongWriter::ModEntry kCc3Mod{3, 70, P::pan};
// The exact form in which the editor writes a whole inline entry: names where the bytes have them,
// numbers otherwise, and these spaces.
const char* const kCc3Text = "{ source = \"cc3\", amount = 6, destination = \"pan\" }";

// A value in the file keeps its form: a name is replaced by a name, a number by a number, a flag
// by a flag. If the new value has no name, as 100 for oscMode1, the number is written. A key left
// out is added with a name if there is one, on a line after the table's last key and with that
// key's indent. In the first program the last key is mods, so new keys follow "destination = 90
// }]" and stay in front of the blank line and the comment that leads to the next program.
std::vector<EditCase> commentedCases() {
    // Programs count from 0: the bass, the lead and the empty one. An inline entry is replaced
    // from brace to brace, which leaves the comma and the comment behind it. Cutting an entry
    // takes one comma with it if the list is on one line, and the whole line with its comment if
    // the entry has a line of its own.
    return {
        {"a global in place", globalEdit(G::reverbDecay, 40), "reverbDecay = 38   #", "reverbDecay = 40   #"},
        {"a global left out", globalEdit(G::reverbDamping, 12), "masterHighCut = 75\n",
         "masterHighCut = 75\nreverbDamping = 12\n"},
        {"a named global left out", globalEdit(G::compMode, 2), "masterHighCut = 75\n",
         "masterHighCut = 75\ncompMode = \"rms\"\n"},
        {"a name stays a name", byteEdit(0, P::oscMode1, 3), "oscMode1 = \"pulse\" #", "oscMode1 = \"sine\" #"},
        {"a number stays a number", byteEdit(0, P::oscMode2, 3), "oscMode2 = 1       #", "oscMode2 = 3       #"},
        {"a flag stays a flag", byteEdit(0, P::oscRing1, 0), "oscRing1 = true\n", "oscRing1 = false\n"},
        {"a value without a name", byteEdit(0, P::oscMode1, 100), "oscMode1 = \"pulse\"", "oscMode1 = 100"},
        {"a key left out, after the last key line", byteEdit(0, P::filterCutoff1, 40),
         "destination = 90 }]\n", "destination = 90 }]\nfilterCutoff1 = 40\n"},
        {"a named key left out", byteEdit(0, P::filterMode2, 1), "destination = 90 }]\n",
         "destination = 90 }]\nfilterMode2 = \"lowpass\"\n"},
        {"a flag left out", byteEdit(0, P::lfoKeySync1, 1), "destination = 90 }]\n",
         "destination = 90 }]\nlfoKeySync1 = true\n"},
        {"polyphony left out", byteEdit(0, P::polyphony, 200), "destination = 90 }]\n",
         "destination = 90 }]\npolyphony = 200\n"},
        {"after UTF-8 and in an indented program", byteEdit(1, P::filterCutoff1, 7), "filterCutoff1 = 90\n",
         "filterCutoff1 = 7\n"},
        {"indented as the last key", byteEdit(1, P::pan, 20), "    { source = \"key\", amount = 0, destination = \"pan\" },\n  ]\n",
         "    { source = \"key\", amount = 0, destination = \"pan\" },\n  ]\n  pan = 20\n"},
        {"under the header of a program without keys", byteEdit(2, P::oscVolume1, 9), "[[program]] # empty\n",
         "[[program]] # empty\noscVolume1 = 9\n"},
        {"an inline entry on one line", modEdit(Kind::modEntry, 0, 1, kCc3Mod),
         "{ source = 2, amount = -10, destination = 90 }", kCc3Text},
        {"an inline entry over several lines", modEdit(Kind::modEntry, 1, 0, kCc3Mod),
         "    { source = \"lfo1\", amount = 10, destination = \"filterCutoff1\" },  # wobble\n",
         std::string("    ") + kCc3Text + ",  # wobble\n"},
        {"an entry with numbers only", modEdit(Kind::modEntry, 0, 0, {200, 255, 88}),
         "{ source = \"velocity\", amount = 63, destination = \"envLevel1\" }",
         "{ source = 200, amount = 191, destination = 88 }"},
        {"an entry appended on one line", modEdit(Kind::addModEntry, 0, 0, kCc3Mod), "destination = 90 }]",
         std::string("destination = 90 }, ") + kCc3Text + "]"},
        {"an entry appended over several lines", modEdit(Kind::addModEntry, 1, 0, kCc3Mod),
         "destination = \"pan\" },\n  ]\n",
         std::string("destination = \"pan\" },\n    ") + kCc3Text + ",\n  ]\n"},
        {"mods added to a program without", modEdit(Kind::addModEntry, 2, 0, kCc3Mod), "[[program]] # empty\n",
         std::string("[[program]] # empty\nmods = [") + kCc3Text + "]\n"},
        {"the first entry cut on one line", modEdit(Kind::removeModEntry, 0, 0),
         "[{ source = \"velocity\", amount = 63, destination = \"envLevel1\" }, { source = 2", "[{ source = 2"},
        {"the last entry cut on one line", modEdit(Kind::removeModEntry, 0, 1),
         "\"envLevel1\" }, { source = 2, amount = -10, destination = 90 }]", "\"envLevel1\" }]"},
        {"an entry's line cut with its comment", modEdit(Kind::removeModEntry, 1, 0),
         "    { source = \"lfo1\", amount = 10, destination = \"filterCutoff1\" },  # wobble\n", ""},
        {"the last entry's line cut", modEdit(Kind::removeModEntry, 1, 1),
         "    { source = \"key\", amount = 0, destination = \"pan\" },\n", ""},
    };
}

// `text` with `from` (which must occur once) replaced by `to`.
std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // If nothing was found, `at + 1` wraps round to 0 and this search fails as well, so only the
    // check above reports.
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "found twice: " << from;
    // Must come before the line below, which would add to npos.
    if (at == std::string::npos) return text;
    return text.substr(0, at) + to + text.substr(at + from.size());
}

// `text` and the cases are written with '\n' in both modes; with `crlf` they are all converted
// here.
void runCases(const std::string& text, const std::vector<EditCase>& cases, bool crlf = false) {
    const std::string file = crlf ? withCrlf(text) : text;
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        // `from` has to be converted too: "75\n" does not occur in a file that has "75\r\n".
        // Converting `to` demands that added lines end like the rest of the file.
        const std::string want =
            crlf ? replaced(file, withCrlf(c.from), withCrlf(c.to)) : replaced(file, c.from, c.to);
        // editOk() has compared the sections by now; this compares every byte, with comments and
        // blank lines.
        EXPECT_EQ(editOk(file, c.edit), want);
    }
}

TEST(SoundEdit, ChangesOnlyTheEditedValueInACommentedFile) { runCases(kCommented, commentedCases()); }

// An added line must bring its own '\r', and a cut line must take its '\r' along.
TEST(SoundEdit, KeepsCrlfLineEnds) { runCases(kCommented, commentedCases(), true); }

TEST(SoundEdit, LeavesTheTextAsItIsWhenTheValueDoesNotChange) {
    // Each edit sets what the file already says: oscMode1 = 2 is "pulse", and the amount byte 54
    // is -10. The program of the pan edit has no pan key, and as the value is the default, no key
    // may be added.
    for (const SoundEdit& e : {byteEdit(0, P::oscVolume1, 100), byteEdit(0, P::oscMode1, 2),
                               byteEdit(1, P::pan, kDefaultPatch[P::pan]), globalEdit(G::reverbDecay, 38),
                               modEdit(Kind::modEntry, 0, 1, {2, 54, 90})})
        EXPECT_EQ(editOk(kCommented, e), kCommented);
}

TEST(SoundEdit, KeepsTabsAndAFileWithoutAFinalLineBreak) {
    // An edit in place keeps the tabs around the '='. An added line takes over only the tab of the
    // indent and has plain spaces around its '='.
    const std::string tabs = "[globals]\n\treverbDecay\t=\t38\t# tab\n\n[[program]]\n\toscMode1\t=\t\"pulse\"\t# tab\n";
    runCases(tabs, {
                       {"in place", byteEdit(0, P::oscMode1, 4), "=\t\"pulse\"\t", "=\t\"noise\"\t"},
                       {"added with the tab", byteEdit(0, P::oscVolume1, 5), "\"pulse\"\t# tab\n",
                        "\"pulse\"\t# tab\n\toscVolume1 = 5\n"},
                       {"a global added with the tab", globalEdit(G::masterLowCut, 5), "38\t# tab\n",
                        "38\t# tab\n\tmasterLowCut = 5\n"},
                   });
    // The last line has no line break, so an added key must bring one in front of it; otherwise it
    // would run on behind "pulse". The file then still ends without a break, while an added
    // [globals] table ends with one.
    const std::string open = "[[program]]\noscMode1 = \"pulse\"";
    runCases(open, {
                       {"added after the last line", byteEdit(0, P::oscVolume1, 5), "\"pulse\"",
                        "\"pulse\"\noscVolume1 = 5"},
                       {"[globals] added", globalEdit(G::reverbDecay, 5), "\"pulse\"",
                        "\"pulse\"\n\n[globals]\nreverbDecay = 5\n"},
                   });
}

TEST(SoundEdit, AddsGlobalsAtTheEndOfAFileWithoutThem) {
    const std::string text = "# programs only\n[[program]]\noscMode1 = \"pulse\"\n";
    // The new table is set off by a blank line. It goes to the end, where its header cannot take
    // keys away from the program.
    runCases(text, {{"appended", globalEdit(G::compStereo, 1), "\"pulse\"\n",
                     "\"pulse\"\n\n[globals]\ncompStereo = \"split\"\n"}});
    runCases(text, {{"appended with CRLF", globalEdit(G::reverbDecay, 1), "\"pulse\"\n",
                     "\"pulse\"\n\n[globals]\nreverbDecay = 1\n"}},
             true);
    // The file already ends with a blank line, so no second one is added.
    runCases("[[program]]\n\n", {{"after a blank line", globalEdit(G::reverbDecay, 1), "\n\n",
                                  "\n\n[globals]\nreverbDecay = 1\n"}});
    // In an empty text there is nothing to set the table off from, so it starts on the first line.
    EXPECT_EQ(editOk("", globalEdit(G::reverbDecay, 1)), "[globals]\nreverbDecay = 1\n");
}

TEST(SoundEdit, EditsEntriesWrittenAsTablesOfTheirOwn) {
    // The comment before the second program follows the last entry directly, with no blank line.
    // Adding or cutting that entry must leave it where it is.
    const std::string text =
        "[[program]]\n"
        "name = \"a\"\n"
        "oscVolume1 = 3\n"
        "\n"
        "[[program.mods]]   # first\n"
        "source = \"velocity\"\n"
        "amount = 1\n"
        "destination = \"pan\"\n"
        "\n"
        "[[program.mods]]\n"
        "source = 3\n"
        "amount = 2         # keep\n"
        "destination = 7\n"
        "# the next program\n"
        "[[program]]\n"
        "name = \"b\"\n";
    // Here only the keys whose value changes are rewritten: {3, 69, 7} differs from the second
    // entry in the amount alone, 69 - 64 = 5. Unlike a program's own keys, a source or destination
    // given as a number becomes a name when the new value has one. A cut runs from the header to
    // the last key and leaves the blank lines around it. A new program key must go before the
    // first [[program.mods]], because in TOML a key after that header belongs to the entry.
    runCases(text, {
                       {"one key", modEdit(Kind::modEntry, 0, 1, {3, 69, 7}), "amount = 2         #",
                        "amount = 5         #"},
                       {"every key", modEdit(Kind::modEntry, 0, 1, {10, 0, P::oscVolume2}),
                        "source = 3\namount = 2         # keep\ndestination = 7\n",
                        "source = \"lfo1\"\namount = -64         # keep\ndestination = \"oscVolume2\"\n"},
                       {"a table appended", modEdit(Kind::addModEntry, 0, 0, kCc3Mod), "destination = 7\n",
                        "destination = 7\n\n[[program.mods]]\nsource = \"cc3\"\namount = 6\ndestination = \"pan\"\n"},
                       {"a table cut", modEdit(Kind::removeModEntry, 0, 0),
                        "[[program.mods]]   # first\nsource = \"velocity\"\namount = 1\ndestination = \"pan\"\n", ""},
                       {"the last table cut", modEdit(Kind::removeModEntry, 0, 1),
                        "[[program.mods]]\nsource = 3\namount = 2         # keep\ndestination = 7\n", ""},
                       {"a key before the tables", byteEdit(0, P::pan, 1), "oscVolume1 = 3\n",
                        "oscVolume1 = 3\npan = 1\n"},
                   });
}

TEST(SoundEdit, EditsProgramsWrittenInline) {
    // Code points, not bytes, place the value after the name.
    const std::string text =
        "program = [{ name = \"\xc3\xbcn\xc3\xaf\xe2\x82\xac\", oscVolume1 = 5 }, { name = \"b\" }, {}]\n";
    // Everything stays on the one line: a new key goes before the closing brace, behind a comma,
    // and without a comma if the table was empty. Mods are added as a key like the others, with
    // the list around the first entry.
    runCases(text, {
                       {"in place after UTF-8", byteEdit(0, P::oscVolume1, 7), "oscVolume1 = 5", "oscVolume1 = 7"},
                       {"a key added", byteEdit(1, P::oscMode1, 2), "{ name = \"b\" }",
                        "{ name = \"b\", oscMode1 = \"pulse\" }"},
                       {"a key added to an empty table", byteEdit(2, P::oscVolume1, 1), "{}]", "{ oscVolume1 = 1 }]"},
                       {"mods added", modEdit(Kind::addModEntry, 0, 0, kCc3Mod), "oscVolume1 = 5 }",
                        std::string("oscVolume1 = 5, mods = [") + kCc3Text + "] }"},
                   });
}

TEST(SoundEdit, RefusesWhatItCannotEdit) {
    // A program with 255 entries, each on its own line. One more is refused, as the count is
    // stored in a single byte.
    std::string full = "[[program]]\nname = \"full\"\nmods = [\n";
    for (int i = 0; i < 255; ++i) full += "  { source = 0, amount = 0, destination = 0 },\n";
    full += "]\n";
    // Two hex digits for each global byte, 22 * 2 = 44 in all. With the full length the block can
    // be read, so the refusal comes from the edit and not from the reading.
    std::string rawGlobals = "[raw]\nglobals = '";
    for (int i = 0; i < kGlobalParamCount; ++i) rawGlobals += "00";
    rawGlobals += "'\n";
    // Errors in the text itself carry a line and a column; refusals of the edit name the program,
    // with its name if it has one, or the table. Byte 85, the entry count, is refused because it
    // follows from the list of entries. With dotted keys there is no [globals] header: a line
    // added below would be a key outside the tables, which the reading of the edited text brings
    // out.
    const struct {
        const char* what;
        std::string text;
        SoundEdit edit;
        std::string error;
    } cases[] = {
        {"a program past the end", kCommented, byteEdit(3, P::pan, 1), "s.toml: there is no program 3; the file has 3 (0..2)"},
        {"a program in a file without", "", byteEdit(0, P::pan, 1), "s.toml: there is no program 0; the file has none"},
        {"an entry past the end", kCommented, modEdit(Kind::modEntry, 0, 2, kCc3Mod),
         "s.toml: program 0 'bass': there is no modulation entry 2; it has 2 (0..1)"},
        {"an entry to cut in a program without", kCommented, modEdit(Kind::removeModEntry, 2, 0),
         "s.toml: program 2: there is no modulation entry 0; it has none"},
        {"the entry limit", full, modEdit(Kind::addModEntry, 0, 0, kCc3Mod),
         "s.toml: program 0 'full': it holds 255 modulation entries, the most a program holds"},
        {"a byte past the record", kCommented, byteEdit(0, P::modCount, 1),
         "s.toml: program 0 'bass': there is no program byte 85 (0..84; modulation entries are edited as entries)"},
        {"a global past the block", kCommented, globalEdit(kGlobalParamCount, 1),
         "s.toml: [globals]: there is no global byte 22 (0..21)"},
        {"a value above a parameter's range", kCommented, byteEdit(1, P::oscVolume1, 129),
         "s.toml: program 1 'l\xc3\xa9\x61\x64': oscVolume1 = 129 is outside 0..128"},
        {"a global above its range", kCommented, globalEdit(G::reverbDecay, 200),
         "s.toml: [globals]: reverbDecay = 200 is outside 0..128"},
        {"a raw bank", "[[program]]\n[raw]\nbank = ''\n", byteEdit(0, P::pan, 1),
         "s.toml: program 0: [raw] bank replaces the records of the programs, so the edit would change nothing heard"},
        {"a raw bank and mods", "[[program]]\n[raw]\nbank = ''\n", modEdit(Kind::addModEntry, 0, 0, kCc3Mod),
         "s.toml: program 0: [raw] bank replaces the records of the programs, so the edit would change nothing heard"},
        {"raw globals", rawGlobals, globalEdit(G::reverbDecay, 1),
         "s.toml: [globals]: [raw] globals replaces the global block, so the edit would change nothing heard"},
        {"a text that does not compile", "[[program]]\n\noscVolume1 = 300\n", byteEdit(0, P::pan, 1),
         "s.toml:3:14: oscVolume1 = 300 is outside 0..128"},
        {"a text that does not parse", "[[program]\n", byteEdit(0, P::pan, 1), "s.toml:1:11:"},
        {"a table written with dotted keys", "globals.reverbDecay = 3\n", globalEdit(G::masterLowCut, 1),
         "s.toml: [globals]: the edit cannot be made in place in this file's layout (the edited text would read: "
         "s.toml:2:1: key outside the tables 'masterLowCut'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled beforehand, so that a refusal which clears or half writes the output is noticed.
        std::string out = "untouched", error;
        EXPECT_FALSE(editSoundText(kPath, c.text, c.edit, out, error));
        // Compares only the start of the message. The case that does not parse gives just the
        // position, since the words after it come from the TOML library.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        EXPECT_EQ(out, "untouched");
    }
}

// Read as binary so that line ends come through as they are. A file that cannot be opened gives an
// empty string, which the caller has to check for.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bytes where two texts differ: the old text's [begin, oldEnd) became
// the new text's [begin, newEnd).
struct Difference {
    // These bounds can be narrower than the value: from 38 to 48 only the "3" and the "4" differ,
    // because the 8 belongs to the common end.
    size_t begin, oldEnd, newEnd;
};
Difference differenceOf(const std::string& a, const std::string& b) {
    size_t begin = 0;
    while (begin < a.size() && begin < b.size() && a[begin] == b[begin]) ++begin;
    size_t tail = 0;
    // The common end may not reach back into the common start. From "aa" to "aaa" the start takes
    // 2 bytes, which leaves 0 for the end and gives {2, 2, 3}. Without the limit the end would
    // count the same letters again, and oldEnd would fall before begin.
    while (tail < a.size() - begin && tail < b.size() - begin && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    return {begin, a.size() - tail, b.size() - tail};
}

// Every program byte of one program of the songs' sound files, and every
// global, to a few values: the text reads back with that byte changed, and
// what changed holds no comment and no line break but the one of an added line.
TEST(SoundEdit, EditsEveryByteOfTheSongsSoundFiles) {
    for (const char* name : {"song/piece/piece.toml", "songs/speech-demo.toml"}) {
        SCOPED_TRACE(name);
        const std::string text = fileText(std::string(ORVEL_SOURCE_DIR) + "/" + name);
        // Stops at a missing file, whose empty text could otherwise be taken for a sound file
        // without programs.
        ASSERT_FALSE(text.empty());
        const SongWriter song = readOk(text);
        ASSERT_FALSE(song.patches.empty());
        // The last program is used, so the editor has to find its place behind all the others. The
        // check above keeps this from becoming -1.
        const int program = static_cast<int>(song.patches.size()) - 1;
        std::vector<SoundEdit> edits;
        // Runs over the bytes 0..84. The entry count that follows them is no byte to edit.
        for (int b = 0; b < kPatchModCount; ++b) {
            const bool polyphony = b == P::polyphony;
            // Both ends of the range and the default. The default matters for keys left out, where
            // the text may stay as it is. Polyphony alone goes up to 255.
            std::vector<uint8_t> values = {0, kDefaultPatch[b], static_cast<uint8_t>(polyphony ? 255 : kMaxParamByte)};
            // The last of the named choices, so that a byte with names is also written by name and
            // not only at the ends of its range.
            if (!choicesOf(patchKind(b)).empty() && !polyphony) values.push_back(choicesOf(patchKind(b)).back().value);
            if (!polyphony && patchKind(b) == ByteKind::flag) values.push_back(1);
            for (uint8_t v : values) edits.push_back(byteEdit(program, b, v));
        }
        // The braces give the three elements one type, without which the list cannot be deduced in
        // a range-based for.
        for (int g = 0; g < kGlobalParamCount; ++g)
            for (uint8_t v : {uint8_t{0}, kDefaultGlobals[g], uint8_t{kMaxParamByte}}) edits.push_back(globalEdit(g, v));
        for (const SoundEdit& e : edits) {
            SCOPED_TRACE((e.kind == Kind::globalByte ? "global " : "byte ") + std::to_string(e.index) + " = " +
                         std::to_string(e.value));
            // Each edit starts from the file's own text, never from the result of the edit before.
            const std::string out = editOk(text, e);
            const Difference d = differenceOf(text, out);
            const std::string removed = text.substr(d.begin, d.oldEnd - d.begin);
            const std::string added = out.substr(d.begin, d.newEnd - d.begin);
            // Nothing removed may hold a '#' or a line break, so no comment is lost and no lines
            // are joined.
            EXPECT_EQ(removed.find_first_of("#\n"), std::string::npos) << removed;
            EXPECT_EQ(added.find('#'), std::string::npos) << added;
            // An added program key brings one line break. A global can bring three if [globals] is
            // missing too: the blank line, the header and the key.
            EXPECT_LE(std::count(added.begin(), added.end(), '\n'), e.kind == Kind::globalByte && !text.empty() ? 3 : 1)
                << added;
        }
    }
}

}  // namespace
}  // namespace orvel
