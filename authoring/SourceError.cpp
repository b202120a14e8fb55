#include "authoring/SourceError.h"

#include <algorithm>
#include <cctype>

namespace orvel {

std::string SourceError::format() const {
    constexpr size_t kWhole = SIZE_MAX;
    std::string out = printable(file, kWhole);
    if (line > 0) {
        out.append(":").append(std::to_string(line));
        if (column > 0) out.append(":").append(std::to_string(column));
    }
    out.append(": ").append(printable(message, kWhole));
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

// The length of the UTF-8 sequence at the start of `s`, or 0 when it is not
// a valid one (a stray continuation byte, an overlong form, a surrogate, a
// value above U+10FFFF or a sequence cut short).
size_t utf8Length(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    size_t n;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else
        return 0;
    if (s.size() < n) return 0;
    if (b(1) < low || b(1) > high) return 0;
    for (size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    return n;
}

void appendEscaped(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    switch (c) {
    case '\0': out += "\\0"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default:
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
}

bool sameLetter(char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
}

// The edit distance of `a` and `b` (case-insensitive) when it is at most
// `limit`, else limit + 1. Only the cells within `limit` of the diagonal
// can stay within it, and the search ends once a whole row has passed it.
size_t editDistanceWithin(std::string_view a, std::string_view b, size_t limit) {
    const size_t past = limit + 1;
    std::vector<size_t> row(b.size() + 1, past);
    for (size_t j = 0; j <= std::min(b.size(), limit); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        const size_t from = i > limit ? i - limit : 1, to = std::min(b.size(), i + limit);
        size_t diagonal = row[from - 1];
        row[from - 1] = from == 1 && i <= limit ? i : past;
        size_t best = row[from - 1];
        for (size_t j = from; j <= to; ++j) {
            const size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (sameLetter(a[i - 1], b[j - 1]) ? 0 : 1), past});
            diagonal = above;
            best = std::min(best, row[j]);
        }
        if (to < b.size()) row[to + 1] = past;
        if (best > limit) return past;
    }
    return row[b.size()];
}

// Where `name` first occurs in `text` (case-insensitive), or npos: a
// Knuth-Morris-Pratt scan, so that each byte of `text` costs at most two
// steps whatever the two hold. `border` is the name's failure table:
// border[i] is the length of the longest proper prefix of name[0..i] that
// is also its suffix.
size_t findIgnoringCase(std::string_view text, std::string_view name, const std::vector<size_t>& border) {
    size_t matched = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        while (matched > 0 && !sameLetter(text[i], name[matched])) matched = border[matched - 1];
        if (sameLetter(text[i], name[matched]) && ++matched == name.size()) return i + 1 - matched;
    }
    return std::string_view::npos;
}

std::vector<size_t> borders(std::string_view name) {
    std::vector<size_t> border(name.size(), 0);
    for (size_t i = 1, k = 0; i < name.size(); ++i) {
        while (k > 0 && !sameLetter(name[i], name[k])) k = border[k - 1];
        if (sameLetter(name[i], name[k])) ++k;
        border[i] = k;
    }
    return border;
}

// The candidate that holds `name` as nearestName describes it, or "".
std::string_view candidateHolding(std::string_view name, const std::vector<std::string_view>& candidates) {
    if (name.size() < kMinPartialNameLength) return {};
    const std::vector<size_t> border = borders(name);
    std::string_view starting, holding;
    size_t searched = 0;
    for (std::string_view c : candidates) {
        if (c.size() <= name.size() || c.size() > kMaxSuggestedNameLength) continue;
        if (++searched > kMaxSuggestionCandidates) break;
        const size_t at = findIgnoringCase(c, name, border);
        if (at == std::string_view::npos) continue;
        std::string_view& best = at == 0 ? starting : holding;
        if (best.empty() || c.size() < best.size()) best = c;
    }
    return starting.empty() ? holding : starting;
}

}  // namespace

std::string printable(std::string_view text, size_t maxBytes) {
    std::string out;
    out.reserve(std::min(text.size(), maxBytes) + 3);
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = utf8Length(text.substr(i));
        if (i + std::max<size_t>(n, 1) > maxBytes) {
            out += "...";
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (n == 0 || c < 0x20 || c == 0x7F) {
            appendEscaped(out, c);
            ++i;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "'";
    out.append(printable(text)).append("'");
    return out;
}

std::string nearestName(std::string_view name, const std::vector<std::string_view>& candidates) {
    if (name.size() > kMaxSuggestedNameLength) return {};
    // A third of the name's length (at least 1, at most 3) counts as a misspelling.
    const size_t limit = std::clamp<size_t>(name.size() / 3, 1, 3);
    std::string_view best;
    size_t bestDistance = limit + 1, searched = 0;
    for (std::string_view c : candidates) {
        // The distance is at least the difference of the lengths.
        const size_t gap = c.size() > name.size() ? c.size() - name.size() : name.size() - c.size();
        if (gap > limit) continue;
        if (++searched > kMaxSuggestionCandidates) break;
        const size_t d = editDistanceWithin(name, c, std::min(limit, bestDistance));
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    if (bestDistance <= limit) return std::string(best);
    return std::string(candidateHolding(name, candidates));
}

std::string suggestion(std::string_view name, const std::vector<std::string_view>& candidates) {
    const std::string nearest = nearestName(name, candidates);
    if (nearest.empty()) return {};
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a
    // literal + string + literal chain here. The candidates may be the
    // user's names too (patterns): quoted as every word of theirs.
    std::string out = " (did you mean ";
    out.append(quoted(nearest)).append("?)");
    return out;
}

std::string suggestion(std::string_view name, const std::vector<std::string_view>& candidates,
                       const std::vector<std::string_view>& elsewhere, std::string_view where) {
    std::string out = suggestion(name, candidates);
    if (!out.empty()) return out;
    const std::string nearest = nearestName(name, elsewhere);
    if (nearest.empty()) return {};
    out = " (";
    out.append(quoted(nearest)).append(" is ").append(where).append(")");
    return out;
}

}  // namespace orvel
