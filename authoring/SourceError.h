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

    // "FILE:LINE:COLUMN: message" (line and column left out when 0), with
    // the file name and the message made printable (see printable()), so
    // that a NUL or a control character read from a file cannot cut or
    // garble the line on a terminal.
    std::string format() const;
};

// The errors of one reading; readers stop adding after kMaxErrors.
struct SourceErrors {
    static constexpr size_t kMaxErrors = 50;
    std::vector<SourceError> list;

    void add(std::string file, int line, int column, std::string message);
    bool empty() const { return list.empty(); }
    // True once the list holds kMaxErrors: further mistakes are not kept,
    // so a reader need not work out their messages (or suggestions).
    bool full() const { return list.size() >= kMaxErrors; }
    // Every error formatted, one per line.
    std::string format() const;
};

// Longest text that printable() shows whole by default, in bytes.
constexpr size_t kMaxShownTokenBytes = 64;

// `text` as it may be shown in a message: valid UTF-8 passes; a tab, a line
// break, a NUL and the other control characters are written as \t, \n, \r,
// \0 and \xNN, and so is each byte that is not part of valid UTF-8; a
// backslash stays as it is. When the text is longer than `maxBytes`, it is
// cut there (at a whole character) and "..." follows.
std::string printable(std::string_view text, size_t maxBytes = kMaxShownTokenBytes);

// printable(text) between single quotes: how a word of the user's is named.
std::string quoted(std::string_view text);

// Longest name that gets a suggestion; a longer one is no misspelling of a
// short name, and the search stays cheap whatever the input holds.
constexpr size_t kMaxSuggestedNameLength = 64;

// Most candidates of a near length searched for one name: a long list (the
// patterns of a large score) costs no more than this many.
constexpr size_t kMaxSuggestionCandidates = 4096;

// Shortest name that is suggested a candidate holding it (see nearestName):
// a shorter one is part of too many names to mean one of them.
constexpr size_t kMinPartialNameLength = 4;

// The candidate nearest to `name` by edit distance (case-insensitive), or an
// empty string when none is close enough to be a likely misspelling (or the
// name is longer than kMaxSuggestedNameLength); the first of the nearest
// wins. Searches the first kMaxSuggestionCandidates candidates of a near
// length, at most 7 x kMaxSuggestedNameLength steps each.
// When no candidate is that close, a name of kMinPartialNameLength letters
// or more that is part of a candidate (case-insensitive) is taken for that
// candidate cut short: the shortest candidate that starts with the name, or
// else the shortest that holds it ('reverbSend' for 'reverbSendLevel',
// 'cutoff' for 'filterCutoff1'); the first of these wins. That search looks
// at the first kMaxSuggestionCandidates candidates of at most
// kMaxSuggestedNameLength bytes, at most 2 steps per byte each.
std::string nearestName(std::string_view name, const std::vector<std::string_view>& candidates);

// " (did you mean 'x'?)" for the nearest candidate, or "".
std::string suggestion(std::string_view name, const std::vector<std::string_view>& candidates);

// suggestion(name, candidates) or, when it is "", the nearest of the names
// that belong in another place, with that place: " ('x' is <where>)". For a
// name written in the wrong section of a file.
std::string suggestion(std::string_view name, const std::vector<std::string_view>& candidates,
                       const std::vector<std::string_view>& elsewhere, std::string_view where);

}  // namespace orvel
