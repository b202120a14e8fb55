// Mistakes found in a song's text sources, reported as FILE:LINE:COLUMN.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel {

struct SourceError {
    std::string file;
    int line = 0;    // 1-based; 0 when the mistake concerns the whole file
    int column = 0;  // 1-based; 0 when unknown
    std::string message;

    // "FILE:LINE:COLUMN: message" (line and column left out when 0).
    std::string format() const;
};

// The errors of one reading; readers stop adding after kMaxErrors.
struct SourceErrors {
    static constexpr size_t kMaxErrors = 50;
    std::vector<SourceError> list;

    void add(std::string file, int line, int column, std::string message);
    bool empty() const { return list.empty(); }
    // Every error formatted, one per line.
    std::string format() const;
};

// The candidate nearest to `name` by edit distance (case-insensitive), or an
// empty string when none is close enough to be a likely misspelling.
std::string nearestName(std::string_view name, const std::vector<std::string_view>& candidates);

// " (did you mean 'x'?)" for the nearest candidate, or "".
std::string suggestion(std::string_view name, const std::vector<std::string_view>& candidates);

}  // namespace orvel
