/*
 * Turns byte offsets into lines and columns by counting newlines from the nearest mark at or
 * before them. The marks are laid on the first lookup, one every kSpan bytes, and kept for later
 * ones.
 */
#include "authoring/score/ScoreSourceMap.h"

#include <algorithm>
#include <cstring>

namespace orvel::score {

Loc SourceMap::locate(Offset at) const {
    if (at == kNowhere) return {};
    if (marks_.empty()) mark();
    at = std::min<Offset>(at, static_cast<Offset>(text_.size()));
    // mark() also lays a mark where a span starts exactly at the end: in a text of 4096 bytes,
    // offset 4096 finds marks_[1].
    const Mark& m = marks_[at / kSpan];
    int line = m.line;
    size_t lineStart = m.lineStart;
    for (size_t i = at / kSpan * kSpan; i < at; ++i)
        if (text_[i] == '\n') ++line, lineStart = i + 1;
    return {line, static_cast<int>(at - lineStart + 1)};
}

void SourceMap::mark() const {
    marks_.reserve(text_.size() / kSpan + 1);
    int line = 1;
    size_t lineStart = start_;
    for (size_t span = 0; span <= text_.size(); span += kSpan) {
        marks_.push_back({line, static_cast<Offset>(lineStart)});
        const size_t end = std::min(span + kSpan, text_.size());
        for (const char* p = text_.data() + span;
             (p = static_cast<const char*>(std::memchr(p, '\n', text_.data() + end - p)));) {
            ++line;
            lineStart = static_cast<size_t>(++p - text_.data());
        }
    }
}

}  // namespace orvel::score
