// Places in a score's text. The records of the parsed score keep the byte
// offset of a word, not lines, columns or copies of words; lines and columns
// are counted only for the messages that show them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvel::score {

using Offset = uint32_t;
constexpr Offset kNowhere = UINT32_MAX;  // a mistake of the whole score
// The longest text the reader takes, so that every offset fits.
constexpr size_t kMaxTextBytes = kNowhere - 1;

// The UTF-8 byte order mark, skipped at the start of a score.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where a score's text starts: after a byte order mark.
inline Offset textStart(std::string_view text) {
    return text.substr(0, kByteOrderMark.size()) == kByteOrderMark
               ? static_cast<Offset>(kByteOrderMark.size())
               : 0;
}

struct Loc {
    int line = 0, column = 0;  // 0, 0 for kNowhere
};

// Lines and columns (bytes, from 1) of offsets. The line and the line's
// start at the beginning of every span of kSpan bytes are counted on the
// first question, in one pass; each answer then counts within one span.
class SourceMap {
public:
    // `start` is where the first line starts (after a byte order mark).
    SourceMap(std::string_view text, Offset start) : text_(text), start_(start) {}

    Loc locate(Offset at) const;

private:
    static constexpr size_t kSpan = 4096;
    struct Mark {
        int line;
        Offset lineStart;
    };

    void mark() const;

    std::string_view text_;
    Offset start_;
    mutable std::vector<Mark> marks_;
};

}  // namespace orvel::score
