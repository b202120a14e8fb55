// The parameter reference against the tables it describes: every name of a
// program and of the global block once, in their order, and the values it
// gives an enumerated byte exactly those the sound file reads and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/ParamReference.h"
#include "authoring/SoundText.h"
#include "base/GlobalParams.h"
#include "base/PatchParams.h"

namespace orvel {
namespace {

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::vector<std::string> namesOf(std::span<const ParamReference> table) {
    std::vector<std::string> out;
    for (const ParamReference& p : table)
        for (const std::string& name : words(p.names)) out.push_back(name);
    return out;
}

TEST(ParamReference, DescribesEveryParameterOnceInTableOrder) {
    std::vector<std::string> program(kPatchParamNames, kPatchParamNames + kPatchPolyphony + 1);
    std::vector<std::string> globals(kGlobalParamNames, kGlobalParamNames + kGlobalParamCount);
    // The reference groups the numbered units (oscMode1 oscMode2 oscMode3),
    // so its order is the record's once each group is sorted by place.
    for (auto [table, want] :
         {std::pair{programParamReference(), program}, {globalParamReference(), globals}}) {
        std::vector<std::string> got = namesOf(table);
        std::vector<std::string> sortedGot = got, sortedWant = want;
        std::sort(sortedGot.begin(), sortedGot.end());
        std::sort(sortedWant.begin(), sortedWant.end());
        EXPECT_EQ(sortedGot, sortedWant);
        const auto place = [&](const std::string& name) {
            return std::find(want.begin(), want.end(), name) - want.begin();
        };
        for (size_t k = 1; k < table.size(); ++k)
            EXPECT_LT(place(words(table[k - 1].names)[0]), place(words(table[k].names)[0])) << table[k].names;
        for (const ParamReference& p : table) {
            const std::string meaning = p.meaning;
            EXPECT_EQ(meaning.find_first_of("|\n"), std::string::npos) << p.names;
            EXPECT_EQ(meaning.back(), '.') << p.names;
        }
    }
}

// The value names of `values` ("off pulse (0..1)"), none for "0..128".
std::vector<std::string> valueNames(const std::string& values) {
    const size_t open = values.find(" (");
    if (open == std::string::npos) return {};
    return words(values.substr(0, open));
}

// The sound file line that writeSounds gives `name` set to `byte`, in the
// [[program]] or the [globals] section.
std::string writtenLine(const std::string& name, uint8_t byte, bool global) {
    SongWriter song;
    song.globals.assign(kDefaultGlobals.begin(), kDefaultGlobals.end());
    SongWriter::PatchRecord patch{};
    std::copy(kDefaultPatch.begin(), kDefaultPatch.end(), patch.bytes);
    if (global)
        song.globals[findParamName(kGlobalParamNames, kGlobalParamCount, name.c_str())] = byte;
    else
        patch.bytes[findParamName(kPatchParamNames, kPatchPolyphony + 1, name.c_str())] = byte;
    song.patches.push_back(patch);
    const std::string text = writeSounds(song);
    const size_t programs = text.find("[[program]]");
    const std::string section = global ? text.substr(0, programs) : text.substr(programs);
    const size_t at = section.find("\n" + name + " = ");
    if (at == std::string::npos) return "";
    return section.substr(at + 1, section.find('\n', at + 1) - at - 1);
}

// Each value name reads as its number; the number after the last is written
// as a number, so the list is whole; a byte without names writes numbers.
TEST(ParamReference, GivesTheValueNamesTheSoundFileTakes) {
    for (const bool global : {false, true}) {
        const auto table = global ? globalParamReference() : programParamReference();
        const uint8_t* defaults = global ? kDefaultGlobals.data() : kDefaultPatch.data();
        for (const ParamReference& p : table) {
            const std::vector<std::string> values = valueNames(p.values);
            for (const std::string& name : words(p.names)) {
                for (size_t k = 0; k < values.size(); ++k) {
                    const std::string value =
                        values[k] == "false" || values[k] == "true" ? values[k] : "\"" + values[k] + "\"";
                    const std::string text =
                        (global ? "[globals]\n" : "[[program]]\n") + name + " = " + value + "\n";
                    SongWriter song;
                    SourceErrors errors;
                    ASSERT_TRUE(readSounds("s.toml", text, song, errors)) << errors.format();
                    const uint8_t byte =
                        global
                            ? song.globals[findParamName(kGlobalParamNames, kGlobalParamCount, name.c_str())]
                            : song.patches[0]
                                  .bytes[findParamName(kPatchParamNames, kPatchPolyphony + 1, name.c_str())];
                    EXPECT_EQ(byte, k) << name << " = " << value;
                }
                const int index = global ? findParamName(kGlobalParamNames, kGlobalParamCount, name.c_str())
                                         : findParamName(kPatchParamNames, kPatchPolyphony + 1, name.c_str());
                // The first values past the names that are not the default
                // (a default is not written).
                int checked = 0;
                for (int byte = static_cast<int>(values.size()); checked < 2; ++byte) {
                    if (byte == defaults[index]) continue;
                    EXPECT_EQ(writtenLine(name, static_cast<uint8_t>(byte), global),
                              name + " = " + std::to_string(byte))
                        << p.values;
                    ++checked;
                }
            }
        }
    }
}

TEST(ParamReference, TextFitsATerminalAndMarkdownHasARowAnEntry) {
    const std::string text = paramReferenceText();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(text.find("  filterCutoff1 filterCutoff2  0..128\n      Cutoff frequency"), std::string::npos);

    const std::string markdown = paramReferenceMarkdown();
    const size_t rows = static_cast<size_t>(std::count(markdown.begin(), markdown.end(), '\n'));
    // Per table: heading, blank, header, rule; a blank line between them.
    EXPECT_EQ(rows, programParamReference().size() + globalParamReference().size() + 4 + 4 + 1);
    EXPECT_NE(markdown.find("| `oscFine1`, `oscFine2`, `oscFine3` | 0..128 | (v - 64)/128 semitone"),
              std::string::npos);
}

}  // namespace
}  // namespace orvel
