/*
 * Hands the parser the lexer's tokens one at a time, with the next one already read. An argument
 * is taken only from the line its statement began on, so a missing one does not swallow the first
 * word of the next line. The number, length and time checks report a mistake themselves before
 * they return false.
 */
#include "authoring/score/ScoreTokens.h"

#include <string>

namespace orvel::score {

bool checkedNumber(Reporter& report, std::string_view text, Offset at, bool isWord, const char* what,
                   uint64_t low, uint64_t high, uint64_t& value) {
    if (!isWord || !parseNumber(text, value)) {
        report.error(at, std::string(what) + " " + quoted(text) + " is not a number");
        return false;
    }
    if (value < low || value > high) {
        report.error(at, std::string(what) + " " + std::string(text) + " is outside " +
                             std::to_string(low) + ".." + std::to_string(high));
        return false;
    }
    return true;
}

bool checkedLength(Reporter& report, std::string_view text, Offset at, uint64_t division,
                   uint64_t& ticks, bool allowZero) {
    std::string why;
    if (lengthOf(text, division, ticks, why, allowZero)) return true;
    report.error(at, std::move(why));
    return false;
}

ScoreTokens::ScoreTokens(std::string_view text, Reporter& report)
    : lexer_(text, &report), report_(report) {
    // Both tokens must be filled here, because next() moves ahead_ into token_ before it asks the
    // lexer for another.
    token_ = lexer_.next();
    ahead_ = lexer_.next();
}

bool ScoreTokens::skipLine(int line) {
    if (line == 0) line = token_.line;
    bool skipped = false;
    // A brace ends the skip even on the same line, so that the caller still meets it and blocks
    // stay balanced.
    while (token_.kind != Tok::End && token_.line == line && token_.kind != Tok::Open &&
           token_.kind != Tok::Close) {
        next();
        skipped = true;
    }
    return skipped;
}

void ScoreTokens::skipBlock() {
    int depth = 0;
    // From the '{' the depth rises to 1, and the matching '}' brings it back to 0 and is consumed
    // too. A block left open ends at Tok::End.
    do {
        if (token_.kind == Tok::Open) ++depth;
        if (token_.kind == Tok::Close) --depth;
        next();
    } while (depth > 0 && token_.kind != Tok::End);
}

bool ScoreTokens::argument(int line, Token& out) {
    if (!hasArgument(line)) return false;
    out = token_;
    next();
    return true;
}

bool ScoreTokens::required(const Token& keyword, const char* what, Token& out) {
    if (argument(keyword.line, out)) return true;
    // The broken string is consumed, so that it is not met again as the next statement.
    if (token_.kind == Tok::Broken && token_.line == keyword.line) {
        next();
        return false;
    }
    report_.error(keyword.at, quoted(keyword.text()) + " needs " + what);
    return false;
}

bool ScoreTokens::position(const Token& t, Position& p) {
    std::string why;
    if (t.kind != Tok::Word) {
        report_.error(t.at, "unknown time " + quoted(t.text()) + " (a tick, bar:beat or bar:beat:tick)");
        return false;
    }
    if (parsePosition(t.word, t.at, p, why)) return true;
    report_.error(t.at, std::move(why));
    return false;
}

}  // namespace orvel::score
