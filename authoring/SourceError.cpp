#include "authoring/SourceError.h"

#include <algorithm>
#include <cctype>

namespace orvel {

std::string SourceError::format() const {
    std::string out = file;
    if (line > 0) {
        out.append(":").append(std::to_string(line));
        if (column > 0) out.append(":").append(std::to_string(column));
    }
    out.append(": ").append(message);
    return out;
}

void SourceErrors::add(std::string file, int line, int column, std::string message) {
    if (list.size() < kMaxErrors) list.push_back({std::move(file), line, column, std::move(message)});
}

std::string SourceErrors::format() const {
    std::string out;
    for (const SourceError& e : list) out += e.format() + "\n";
    return out;
}

namespace {

size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string nearestName(std::string_view name, const std::vector<std::string_view>& candidates) {
    std::string_view best;
    size_t bestDistance = SIZE_MAX;
    for (std::string_view c : candidates) {
        const size_t d = editDistance(name, c);
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    // A third of the name's length (at least 1, at most 3) counts as a misspelling.
    const size_t limit = std::clamp<size_t>(name.size() / 3, 1, 3);
    return bestDistance <= limit ? std::string(best) : std::string();
}

std::string suggestion(std::string_view name, const std::vector<std::string_view>& candidates) {
    const std::string nearest = nearestName(name, candidates);
    if (nearest.empty()) return {};
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a
    // literal + string + literal chain here.
    std::string out = " (did you mean '";
    out.append(nearest).append("'?)");
    return out;
}

}  // namespace orvel
