// The score's words: the text split into words, strings in quotes and the
// single-character tokens '{', '}' and '|'. Comments (from a '#' that begins
// a word to the end of the line) and a byte order mark at the start are
// dropped. Every token carries its offset and its line.
#pragma once

#include <string>
#include <string_view>

#include "authoring/score/ScoreReporter.h"
#include "authoring/score/ScoreSourceMap.h"

namespace orvel::score {

enum class Tok { Word, String, Broken, Open, Close, Bar, End };

struct Token {
    Tok kind = Tok::End;
    std::string_view word;  // as written: a word, a brace or a bar
    std::string value;      // a string's text, its escapes resolved (String, Broken)
    Offset at = 0;
    int line = 0;

    // What the token says: a string's text, or the word as written.
    std::string_view text() const {
        return kind == Tok::String || kind == Tok::Broken ? std::string_view(value) : word;
    }
};

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isSeparator(char c) { return c == '{' || c == '}' || c == '|' || c == '"'; }

// The word that starts at `at`, as the lexer cuts it.
inline std::string_view wordAt(std::string_view text, Offset at) {
    size_t end = at;
    while (end < text.size() && !isSpace(text[end]) && !isSeparator(text[end])) ++end;
    return text.substr(at, end - at);
}

// Reads tokens on demand, so that the header scan stops early. A string
// that the line ends before its closing quote is reported (when there is a
// reporter) and comes as a Broken token, which the parser passes over
// without a word more.
class Lexer {
public:
    Lexer(std::string_view text, Reporter* report)
        : text_(text), report_(report), pos_(textStart(text)) {}

    Token next();

    // The token that starts at `at`, which an earlier reading found there
    // (its line is not counted): how a later step reads a word or string
    // again from its offset.
    static Token tokenAt(std::string_view text, Offset at);

private:
    Token end() const;
    void advance() {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
    }

    std::string_view text_;
    Reporter* report_;
    size_t pos_;
    int line_ = 1;
};

}  // namespace orvel::score
