/*
 * Supports error messages about a parsed TOML document by naming value types, ordering table
 * entries as written and locating single characters of a string. The character search works on the
 * source text, since the parsed value no longer shows its quotes, escapes or original line breaks.
 * It falls back to the string's own position when source and value stop matching.
 */
#include "authoring/sound/TomlNodes.h"

#include <algorithm>
#include <string_view>
#include <tuple>

namespace orvel {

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

std::vector<std::pair<const toml::key*, const toml::node*>> inFileOrder(const toml::table& table) {
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    entries.reserve(table.size());
    for (auto&& [key, node] : table) entries.push_back({&key, &node});
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const toml::source_position x = a.first->source().begin, y = b.first->source().begin;
        return std::tie(x.line, x.column) < std::tie(y.line, y.column);
    });
    return entries;
}

toml::source_position positionIn(const std::string& text, const toml::node& node, size_t index) {
    const toml::source_position start = node.source().begin;
    // The node must be a string, as the result of as_string() is used without a check.
    const std::string& value = node.as_string()->get();
    // Byte offset of the start: its line, then its column in code points.
    size_t at = 0;
    for (toml::source_index line = 1; line < start.line && at < text.size(); ++at)
        if (text[at] == '\n') ++line;
    // The column grows only when the next byte starts a code point, so a two-byte character moves
    // two bytes but one column.
    for (toml::source_index column = 1; column < start.column && at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at + 1]) & 0xC0) != 0x80) ++column;
    // Past the opening quotes and a line break that opens a multi-line string.
    const std::string_view rest = std::string_view(text).substr(std::min(at, text.size()));
    size_t s = at;
    if (rest.starts_with("'''") || rest.starts_with("\"\"\"")) {
        s += 3;
        if (text.compare(s, 2, "\r\n") == 0)
            s += 2;
        else if (text.compare(s, 1, "\n") == 0)
            s += 1;
    } else if (rest.starts_with("'") || rest.starts_with("\"")) {
        s += 1;
    } else {
        return start;
    }
    // Walks source and value in step. An escape such as \t stops the match, because the source
    // holds a backslash where the value holds a tab.
    for (size_t v = 0; v < index; ++v, ++s) {
        if (s >= text.size()) return start;
        if (text[s] == '\r' && value[v] == '\n') ++s;  // a line break kept as \n
        if (s >= text.size() || text[s] != value[v]) return start;
    }
    if (s >= text.size() || text[s] != value[index]) return start;
    toml::source_position p{1, 1};
    for (size_t k = 0; k < s; ++k) {
        if (text[k] == '\n') {
            ++p.line;
            p.column = 1;
        } else if ((static_cast<unsigned char>(text[k + 1]) & 0xC0) != 0x80) {
            ++p.column;  // the next byte starts a code point
        }
    }
    return p;
}

}  // namespace orvel
