// Edits of a sound file in place: the edit is planned as a few replacements
// of byte ranges found from the TOML library's source regions, applied to a
// copy of the text, and the copy is read back to check that it gives the old
// sections with just the edited value changed.
#include "authoring/sound/SoundEdit.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "authoring/SoundText.h"
#include "authoring/SourceError.h"
#include "authoring/sound/SoundNames.h"
#include "authoring/sound/SourceOffsets.h"

namespace orvel {

namespace {

namespace P = PatchParam;

// The most modulation entries a program holds.
constexpr size_t kMaxModEntries = 255;

// Bytes [at, at + length) of the text become `text`.
struct Change {
    size_t at, length;
    std::string text;
};

std::string apply(const std::string& text, std::vector<Change> changes) {
    // From the end back, so that each change's offsets hold as it is made.
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.at > b.at; });
    std::string out = text;
    for (const Change& c : changes) out.replace(c.at, c.length, c.text);
    return out;
}

// A name as a TOML string; the names hold nothing that needs an escape.
std::string nameString(std::string_view name) {
    std::string out(1, '"');
    out.append(name);
    out += '"';
    return out;
}

// A byte's value as the file writes it: a name where the old text was one
// (or there is no old text) and the value has one, true/false likewise for
// a flag, else a number.
std::string byteText(ByteKind kind, uint8_t value, const toml::node* old) {
    if (kind == ByteKind::flag && value <= 1 && (!old || old->is_boolean())) return value ? "true" : "false";
    if (!old || old->is_string())
        for (const Choice& c : choicesOf(kind))
            if (c.value == value) return nameString(c.name);
    return std::to_string(value);
}

std::string sourceText(uint8_t source) {
    const std::string_view name = sourceName(source);
    return name.empty() ? std::to_string(source) : nameString(name);
}
std::string amountText(uint8_t amount) { return std::to_string(static_cast<int>(amount) - 64); }
std::string destinationText(uint8_t destination) {
    return destination < kPatchPolyphony ? nameString(kPatchParamNames[destination]) : std::to_string(destination);
}
std::string modText(const SongWriter::ModEntry& m) {
    return "{ source = " + sourceText(m.source) + ", amount = " + amountText(m.amount) +
           ", destination = " + destinationText(m.destination) + " }";
}

// "none", "only 0", "3 (0..2)": how many programs or entries there are.
std::string counted(size_t count) {
    if (count == 0) return "none";
    if (count == 1) return "only 0";
    return std::to_string(count) + " (0.." + std::to_string(count - 1) + ")";
}

bool sameMod(const SongWriter::ModEntry& a, const SongWriter::ModEntry& b) {
    return a.source == b.source && a.amount == b.amount && a.destination == b.destination;
}

// Whether two readings give the same globals, programs, texts and raw sections.
bool sameSections(const SongWriter& a, const SongWriter& b) {
    if (a.globals != b.globals || a.texts != b.texts || a.rawBank != b.rawBank || a.rawSpeech != b.rawSpeech ||
        a.patches.size() != b.patches.size())
        return false;
    for (size_t k = 0; k < a.patches.size(); ++k) {
        const SongWriter::PatchRecord& x = a.patches[k];
        const SongWriter::PatchRecord& y = b.patches[k];
        if (std::memcmp(x.bytes, y.bytes, sizeof x.bytes) != 0 || x.name != y.name || x.mods.size() != y.mods.size())
            return false;
        for (size_t m = 0; m < x.mods.size(); ++m)
            if (!sameMod(x.mods[m], y.mods[m])) return false;
    }
    return true;
}

// A table written with [[...]] headers: an array whose elements are tables
// of their own rather than inline ones.
bool arrayOfHeaderTables(const toml::node& node) {
    const toml::array* a = node.as_array();
    return a && !a->empty() && a->front().is_table() && !a->front().as_table()->is_inline();
}

class Editor {
public:
    Editor(const std::string& path, const std::string& text, const toml::table& root, const SongWriter& song)
        : path_(path), text_(text), at_(text), root_(root), song_(song), where_(path) {}

    // The changes that make `edit`, and the sections the edited text must
    // give in `want`. False with the reason in `error`.
    bool plan(const SoundEdit& edit, SongWriter& want, std::vector<Change>& changes, std::string& error) {
        changes_ = &changes;
        error_ = &error;
        if (edit.kind == SoundEdit::Kind::globalByte) return planGlobal(edit, want);
        const toml::array* programs = root_["program"].as_array();
        const size_t count = programs ? programs->size() : 0;
        if (edit.program < 0 || static_cast<size_t>(edit.program) >= count)
            return refuse("there is no program " + std::to_string(edit.program) + "; the file has " + counted(count));
        const size_t number = static_cast<size_t>(edit.program);
        program_ = number;
        where_ = path_ + ": program " + std::to_string(number);
        if (!song_.patches[number].name.empty()) where_ += " " + orvel::quoted(song_.patches[number].name);
        if (song_.rawBank)
            return refuse("[raw] bank replaces the records of the programs, so the edit would change nothing heard");
        const toml::table& table = *(*programs)[number].as_table();
        SongWriter::PatchRecord& record = want.patches[number];
        if (edit.kind == SoundEdit::Kind::programByte) return planProgramByte(edit, table, record);
        return planMods(edit, table, record.mods);
    }

    // What the edit is made on, for the messages: "FILE: program 2 'bass'".
    const std::string& where() const { return where_; }

private:
    const std::string& path_;
    const std::string& text_;
    SourceOffsets at_;
    const toml::table& root_;
    const SongWriter& song_;
    std::string where_;
    size_t program_ = 0, entry_ = 0;  // the program and the modulation entry edited
    std::vector<Change>* changes_ = nullptr;
    std::string* error_ = nullptr;

    bool refuse(const std::string& why) {
        *error_ = where_ + ": " + why;
        return false;
    }
    void change(size_t at, size_t length, std::string text) { changes_->push_back({at, length, std::move(text)}); }
    void replace(const toml::node& node, std::string text) {
        const size_t begin = at_.beginOf(node.source());
        change(begin, at_.endOf(node.source()) - begin, std::move(text));
    }

    bool planGlobal(const SoundEdit& edit, SongWriter& want) {
        where_ = path_ + ": [globals]";
        if (edit.index < 0 || edit.index >= kGlobalParamCount)
            return refuse("there is no global byte " + std::to_string(edit.index) + " (0.." +
                          std::to_string(kGlobalParamCount - 1) + ")");
        if (root_["raw"]["globals"])
            return refuse("[raw] globals replaces the global block, so the edit would change nothing heard");
        const char* name = kGlobalParamNames[edit.index];
        if (edit.value > kMaxParamByte) return outOfRange(name, edit.value, kMaxParamByte);
        want.globals[static_cast<size_t>(edit.index)] = edit.value;
        if (song_.globals[static_cast<size_t>(edit.index)] == edit.value) return true;
        const ByteKind kind = globalKind(edit.index);
        if (const toml::table* globals = root_["globals"].as_table())
            return setKey(*globals, name, [&](const toml::node* old) { return byteText(kind, edit.value, old); });
        // No [globals] yet: a table of its own at the end, which may follow
        // the [[program]] tables.
        const std::string lineBreak = at_.lineBreak(0);
        std::string text = at_.endsWithLineBreak() ? "" : lineBreak;
        const bool blankBefore = text_.empty() || text_.ends_with("\n\n") || text_.ends_with("\n\r\n");
        if (!blankBefore) text += lineBreak;
        text += "[globals]" + lineBreak + name + " = " + byteText(kind, edit.value, nullptr) + lineBreak;
        change(text_.size(), 0, text);
        return true;
    }

    bool planProgramByte(const SoundEdit& edit, const toml::table& table, SongWriter::PatchRecord& record) {
        if (edit.index < 0 || edit.index >= kPatchModCount)
            return refuse("there is no program byte " + std::to_string(edit.index) + " (0.." +
                          std::to_string(kPatchModCount - 1) + "; modulation entries are edited as entries)");
        const bool polyphony = edit.index == P::polyphony;
        const char* name = polyphony ? "polyphony" : kPatchParamNames[edit.index];
        if (!polyphony && edit.value > kMaxParamByte) return outOfRange(name, edit.value, kMaxParamByte);
        record.bytes[edit.index] = edit.value;
        if (song_.patches[static_cast<size_t>(edit.program)].bytes[edit.index] == edit.value) return true;
        const ByteKind kind = polyphony ? ByteKind::number : patchKind(edit.index);
        return setKey(table, name, [&](const toml::node* old) { return byteText(kind, edit.value, old); });
    }

    bool outOfRange(const char* name, int value, int max) {
        return refuse(std::string(name) + " = " + std::to_string(value) + " is outside 0.." + std::to_string(max));
    }

    // The value of key `name` in `table` replaced by text(old value), or the
    // key added with text(nullptr).
    template <class Text>
    bool setKey(const toml::table& table, std::string_view name, Text&& text) {
        if (const toml::node* old = table.get(name)) {
            replace(*old, text(old));
            return true;
        }
        return addKey(table, std::string(name) + " = " + text(nullptr));
    }

    // The end of the last key's value in `table` and the start of that key,
    // leaving out the tables written under headers of their own; false when
    // the table has no such key.
    bool lastKey(const toml::table& table, size_t& valueEnd, size_t& keyBegin) const {
        bool found = false;
        for (auto&& [key, node] : table) {
            if ((node.is_table() && !node.as_table()->is_inline()) || arrayOfHeaderTables(node)) continue;
            const size_t end = at_.endOf(node.source());
            if (!found || end > valueEnd) {
                valueEnd = end;
                keyBegin = at_.beginOf(key.source());
            }
            found = true;
        }
        return found;
    }

    // `line` ("name = value") added to `table`: a line of its own after the
    // table's last key (or its header), indented as that line is; inside
    // the braces of an inline table.
    bool addKey(const toml::table& table, const std::string& line) {
        size_t valueEnd = 0, keyBegin = 0;
        const bool hasKey = lastKey(table, valueEnd, keyBegin);
        if (table.is_inline()) {
            if (hasKey) {
                change(valueEnd, 0, ", " + line);
                return true;
            }
            const size_t open = at_.beginOf(table.source());
            if (open >= text_.size() || text_[open] != '{') return refuse("cannot find the braces of its inline table");
            change(open + 1, 0, " " + line + " ");
            return true;
        }
        size_t anchor = valueEnd, lineOf = keyBegin;
        if (!hasKey) {
            // Right under the header.
            anchor = lineOf = at_.beginOf(table.source());
            if (anchor >= text_.size() || text_[anchor] != '[') return refuse("cannot find the table's header");
            anchor = at_.endOf(table.source());
        }
        insertLine(anchor, std::string(at_.indentation(lineOf)) + line);
        return true;
    }

    // `line` inserted as a line of its own after the line holding `anchor`.
    void insertLine(size_t anchor, const std::string& line) {
        const std::string lineBreak = at_.lineBreak(anchor);
        const size_t at = at_.nextLine(anchor);
        if (at == text_.size() && !at_.endsWithLineBreak())
            change(at, 0, lineBreak + line);  // the last line had no line break: none after it either
        else
            change(at, 0, line + lineBreak);
    }

    bool planMods(const SoundEdit& edit, const toml::table& table, std::vector<SongWriter::ModEntry>& mods) {
        const size_t count = mods.size();
        const size_t index = static_cast<size_t>(std::max(edit.index, 0));
        entry_ = index;
        if (edit.kind != SoundEdit::Kind::addModEntry && (edit.index < 0 || index >= count))
            return refuse("there is no modulation entry " + std::to_string(edit.index) + "; it has " + counted(count));
        const toml::node* node = table.get("mods");
        switch (edit.kind) {
            case SoundEdit::Kind::modEntry:
                if (sameMod(mods[index], edit.mod)) return true;
                mods[index] = edit.mod;
                if (arrayOfHeaderTables(*node)) return editModTable(*node->as_array()->get(index)->as_table(), edit.mod);
                replace(*node->as_array()->get(index), modText(edit.mod));
                return true;
            case SoundEdit::Kind::addModEntry:
                if (count >= kMaxModEntries)
                    return refuse("it holds " + std::to_string(count) + " modulation entries, the most a program holds");
                mods.push_back(edit.mod);
                if (!node) return addKey(table, "mods = [" + modText(edit.mod) + "]");
                if (arrayOfHeaderTables(*node)) return appendModTable(*node->as_array(), edit.mod);
                return appendMod(*node->as_array(), modText(edit.mod));
            case SoundEdit::Kind::removeModEntry:
                mods.erase(mods.begin() + static_cast<std::ptrdiff_t>(index));
                if (arrayOfHeaderTables(*node)) return removeModTable(*node->as_array()->get(index)->as_table());
                return removeMod(*node->as_array(), index);
            default: break;
        }
        return refuse("unknown edit");
    }

    // An entry in a [[program.mods]] table of its own: the keys that change.
    bool editModTable(const toml::table& entry, const SongWriter::ModEntry& mod) {
        const auto* source = entry.get("source");
        const auto* amount = entry.get("amount");
        const auto* destination = entry.get("destination");
        if (!source || !amount || !destination) return refuse("cannot find the keys of the modulation entry");
        const SongWriter::ModEntry& old = song_.patches[program_].mods[entry_];
        if (old.source != mod.source) replace(*source, sourceText(mod.source));
        if (old.amount != mod.amount) replace(*amount, amountText(mod.amount));
        if (old.destination != mod.destination) replace(*destination, destinationText(mod.destination));
        return true;
    }

    // The end of an entry table's last key line, and the start of its header.
    bool modTableExtent(const toml::table& entry, size_t& header, size_t& end) {
        header = at_.beginOf(entry.source());
        if (header >= text_.size() || text_[header] != '[') return refuse("cannot find the modulation entry's header");
        size_t valueEnd = 0, keyBegin = 0;
        end = at_.nextLine(lastKey(entry, valueEnd, keyBegin) ? valueEnd : at_.endOf(entry.source()));
        return true;
    }

    // A new [[program.mods]] table after the last one of the program, laid
    // out as that one is: its indentation, and a blank line before it when
    // that one has one.
    bool appendModTable(const toml::array& entries, const SongWriter::ModEntry& mod) {
        const toml::table& last = *entries.back().as_table();
        size_t header = 0, end = 0;
        if (!modTableExtent(last, header, end)) return false;
        const std::string lineBreak = at_.lineBreak(header);
        const std::string indent(at_.indentation(header));
        std::string block = blankLineBefore(header) ? lineBreak : "";
        block += indent + "[[program.mods]]" + lineBreak;
        block += indent + "source = " + sourceText(mod.source) + lineBreak;
        block += indent + "amount = " + amountText(mod.amount) + lineBreak;
        block += indent + "destination = " + destinationText(mod.destination) + lineBreak;
        if (end == text_.size() && !at_.endsWithLineBreak())
            block = lineBreak + block.substr(0, block.size() - lineBreak.size());  // no line break at the end
        change(end, 0, block);
        return true;
    }

    bool removeModTable(const toml::table& entry) {
        size_t header = 0, end = 0;
        if (!modTableExtent(entry, header, end)) return false;
        const size_t start = at_.lineStart(header);
        change(start, end - start, "");
        return true;
    }

    // The offset of the comma that follows `from` before `limit`, past
    // spaces, line breaks and comments; npos when something else comes first.
    size_t commaAfter(size_t from, size_t limit) const {
        for (size_t i = from; i < limit; ++i) {
            const char c = text_[i];
            if (c == ',') return i;
            if (c == '#') {
                i = at_.nextLine(i) - 1;
            } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                return std::string::npos;
            }
        }
        return std::string::npos;
    }

    // Whether nothing but spaces, tabs and a comment follows `from` on its line.
    bool restOfLineEmpty(size_t from) const {
        size_t i = from;
        while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
        return i == text_.size() || text_[i] == '\r' || text_[i] == '\n' || text_[i] == '#';
    }

    // Whether the line before the one holding `offset` is blank.
    bool blankLineBefore(size_t offset) const {
        const size_t start = at_.lineStart(offset);
        if (start == 0) return false;
        const size_t previous = at_.lineStart(start - 1);
        return std::string_view(text_).substr(previous, start - previous).find_first_not_of(" \t\r\n") ==
               std::string_view::npos;
    }

    // Whether the text between `from` and `to` holds a comment.
    bool holdsComment(size_t from, size_t to) const {
        return std::string_view(text_).substr(from, to - from).find('#') != std::string_view::npos;
    }

    // The offsets of an inline array's '[' and ']'.
    bool brackets(const toml::array& array, size_t& open, size_t& close) {
        open = at_.beginOf(array.source());
        close = at_.endOf(array.source());
        if (open >= text_.size() || text_[open] != '[' || close == 0 || close > text_.size() || text_[close - 1] != ']')
            return refuse("cannot find the brackets of its mods array");
        --close;
        return true;
    }

    // `entry` appended to an inline array: after the last element, with a
    // comma between; on a line of its own, indented as the last element,
    // when the array spans lines.
    bool appendMod(const toml::array& array, const std::string& entry) {
        size_t open = 0, close = 0;
        if (!brackets(array, open, close)) return false;
        const bool spansLines = at_.lineStart(open) != at_.lineStart(close);
        if (array.empty()) {
            if (spansLines && at_.firstOnLine(close))
                change(at_.lineStart(close), 0,
                       std::string(at_.indentation(open)) + "  " + entry + at_.lineBreak(open));
            else
                change(close, 0, entry);
            return true;
        }
        const toml::node& last = array.back();
        const size_t lastBegin = at_.beginOf(last.source()), lastEnd = at_.endOf(last.source());
        const size_t comma = commaAfter(lastEnd, close);
        const bool hasComma = comma != std::string::npos;
        if (!spansLines) {
            change(lastEnd, 0, ", " + entry);
            return true;
        }
        const std::string lineBreak = at_.lineBreak(lastBegin);
        const std::string indent(at_.indentation(lastBegin));
        if (at_.firstOnLine(close)) {
            // "]" on a line of its own: the entry on the line before it, with
            // a trailing comma when the last one has one.
            if (!hasComma) change(lastEnd, 0, ",");
            change(at_.lineStart(close), 0, indent + entry + (hasComma ? "," : "") + lineBreak);
        } else if (hasComma) {
            change(comma + 1, 0, lineBreak + indent + entry);
        } else {
            change(lastEnd, 0, "," + lineBreak + indent + entry);
        }
        return true;
    }

    // Element `index` of an inline array cut out with the comma after it
    // (or, for the last, the comma before it); a line that held only the
    // element, its comma and a comment goes whole.
    bool removeMod(const toml::array& array, size_t index) {
        size_t open = 0, close = 0;
        if (!brackets(array, open, close)) return false;
        const toml::node& element = *array.get(index);
        const size_t begin = at_.beginOf(element.source()), end = at_.endOf(element.source());
        const size_t comma = commaAfter(end, close);
        const bool ownLine = at_.firstOnLine(begin) && at_.lineStart(begin) != at_.lineStart(open);
        if (comma != std::string::npos) {
            size_t cut = comma + 1;
            if (ownLine && at_.lineStart(comma) == at_.lineStart(begin) && restOfLineEmpty(cut)) {
                const size_t start = at_.lineStart(begin);
                change(start, at_.nextLine(cut) - start, "");
                return true;
            }
            while (cut < close && (text_[cut] == ' ' || text_[cut] == '\t')) ++cut;
            change(begin, cut - begin, "");
            return true;
        }
        if (index == 0) {
            // The only element.
            if (ownLine && restOfLineEmpty(end)) {
                const size_t start = at_.lineStart(begin);
                change(start, at_.nextLine(end) - start, "");
            } else {
                change(begin, end - begin, "");
            }
            return true;
        }
        const size_t previousEnd = at_.endOf(array.get(index - 1)->source());
        const size_t previousComma = commaAfter(previousEnd, begin);
        if (previousComma == std::string::npos) return refuse("cannot find the comma before the modulation entry");
        if (!holdsComment(previousEnd, begin)) {
            change(previousEnd, end - previousEnd, "");
            return true;
        }
        // A comment between the two stays: only the comma goes, and the element.
        change(previousComma, 1, "");
        if (ownLine && restOfLineEmpty(end)) {
            const size_t start = at_.lineStart(begin);
            change(start, at_.nextLine(end) - start, "");
        } else {
            change(begin, end - begin, "");
        }
        return true;
    }
};

}  // namespace

bool editSoundText(const std::string& path, const std::string& text, const SoundEdit& edit, std::string& edited,
                   std::string& error) {
    SongWriter song;
    SourceErrors errors;
    if (!readSounds(path, text, song, errors)) {
        error = errors.list.front().format();
        return false;
    }
    std::vector<Change> changes;
    SongWriter want = song;
    std::string result;
    {
        const toml::table root = toml::parse(text, std::string_view(path));
        Editor editor(path, text, root, song);
        if (!editor.plan(edit, want, changes, error)) return false;
        result = apply(text, changes);
        SongWriter got;
        SourceErrors again;
        if (!readSounds(path, result, got, again) || !sameSections(got, want)) {
            error = editor.where() + ": the edit cannot be made in place in this file's layout";
            if (!again.empty()) error += " (the edited text would read: " + again.list.front().format() + ")";
            return false;
        }
    }
    edited = std::move(result);
    return true;
}

}  // namespace orvel
