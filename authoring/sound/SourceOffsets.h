// Byte offsets in a TOML file's text for the library's source positions,
// and the lines around them, for edits that change the text in place.
//
// The library counts lines from 1 at each '\n' (a "\r\n" ends a line as
// well, its '\r' being the line's last byte) and columns from 1 in code
// points, a tab being one; a region's end is the position just past its
// last character. A byte-order mark at the start of the file is not counted
// in the first line's columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace orvel {

class SourceOffsets {
public:
    // `text` must outlive this object.
    explicit SourceOffsets(const std::string& text);

    // The byte offset of `position`; the text's size for a place past its end.
    size_t offsetOf(const toml::source_position& position) const;
    // The bytes [begin, end) of `region`.
    size_t beginOf(const toml::source_region& region) const { return offsetOf(region.begin); }
    size_t endOf(const toml::source_region& region) const { return offsetOf(region.end); }

    // The offset of the first byte of the line that holds `offset`.
    size_t lineStart(size_t offset) const;
    // The offset just past the line break that ends the line holding
    // `offset`: the next line's start, or the text's size on the last line.
    size_t nextLine(size_t offset) const;
    // The spaces and tabs that open the line holding `offset`.
    std::string_view indentation(size_t offset) const;
    // Whether only spaces and tabs stand between the line's start and `offset`.
    bool firstOnLine(size_t offset) const;
    // The line break of the line holding `offset` ("\r\n" or "\n"); on a last
    // line without one, the text's first line break, or "\n".
    std::string lineBreak(size_t offset) const;
    // Whether the last line of the text ends in a line break (true when empty).
    bool endsWithLineBreak() const;

private:
    const std::string& text_;
    std::vector<size_t> lineStarts_;  // the offset of each line's first byte, line 1 first
};

}  // namespace orvel
