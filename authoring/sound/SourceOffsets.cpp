/*
 * Turns the TOML library's line and column positions into byte offsets in the same text, and finds
 * the bounds of the line around an offset. The constructor scans the text once and records where
 * the lines start; offsetOf and lineStart work from that table, while nextLine and lineBreak
 * search the text itself. The table is not rebuilt, so the offsets hold only while the text stays
 * unchanged.
 */
#include "authoring/sound/SourceOffsets.h"

#include <algorithm>

namespace orvel {

namespace {
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

SourceOffsets::SourceOffsets(const std::string& text) : text_(text) {
    // The library reads past a byte-order mark without counting it.
    lineStarts_.push_back(text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    // For "a\nbc" the table is {0, 2}. A final line break adds one more entry, equal to the text's
    // size.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') lineStarts_.push_back(i + 1);
}

size_t SourceOffsets::offsetOf(const toml::source_position& position) const {
    if (position.line < 1 || position.line > lineStarts_.size()) return text_.size();
    size_t at = lineStarts_[position.line - 1];
    // Column c is c - 1 code points into the line.
    for (toml::source_index column = 1; column < position.column && at < text_.size(); ++column) {
        ++at;
        while (at < text_.size() && continuationByte(text_[at])) ++at;
    }
    return at;
}

size_t SourceOffsets::lineStart(size_t offset) const {
    const auto next = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    // The line is the last one starting at or before the offset. Only an offset inside a
    // byte-order mark has none, and it gives 0.
    return next == lineStarts_.begin() ? 0 : *(next - 1);
}

size_t SourceOffsets::nextLine(size_t offset) const {
    const size_t end = text_.find('\n', offset);
    return end == std::string::npos ? text_.size() : end + 1;
}

std::string_view SourceOffsets::indentation(size_t offset) const {
    const size_t start = lineStart(offset);
    size_t end = start;
    while (end < text_.size() && (text_[end] == ' ' || text_[end] == '\t')) ++end;
    return std::string_view(text_).substr(start, end - start);
}

bool SourceOffsets::firstOnLine(size_t offset) const {
    return lineStart(offset) + indentation(offset).size() >= offset;
}

std::string SourceOffsets::lineBreak(size_t offset) const {
    size_t end = text_.find('\n', offset);
    if (end == std::string::npos) end = text_.find('\n');
    if (end == std::string::npos) return "\n";
    return end > 0 && text_[end - 1] == '\r' ? "\r\n" : "\n";
}

bool SourceOffsets::endsWithLineBreak() const { return text_.empty() || text_.back() == '\n'; }

}  // namespace orvel
