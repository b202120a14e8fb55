// The parser's view of the tokens: the current one and the one after it,
// with the arguments of a statement (the words and strings on its line)
// and the checks of numbers, lengths and times that report their mistakes.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "authoring/score/ScoreLexer.h"
#include "authoring/score/ScoreReporter.h"
#include "authoring/score/ScoreValues.h"

namespace orvel::score {

// A number `what` within low..high, written at `at`; reported otherwise
// (also where the text is no word, but a string).
bool checkedNumber(Reporter& report, std::string_view text, Offset at, bool isWord, const char* what,
                   uint64_t low, uint64_t high, uint64_t& value);

// A length at `division` of at least one tick (or none, where `allowZero`);
// reported otherwise.
bool checkedLength(Reporter& report, std::string_view text, Offset at, uint64_t division,
                   uint64_t& ticks, bool allowZero = false);

class ScoreTokens {
public:
    ScoreTokens(std::string_view text, Reporter& report);

    const Token& token() const { return token_; }
    void next() {
        token_ = std::move(ahead_);
        ahead_ = token_.kind == Tok::End ? token_ : lexer_.next();
    }

    // Skips the rest of `line` (the current token's when 0), stopping at
    // braces; true when it skipped anything.
    bool skipLine(int line = 0);
    // Skips a block in braces from its '{', with the blocks inside it.
    void skipBlock();

    // The next argument of the statement that began on `line`: a word or a
    // string on the same line.
    bool argument(int line, Token& out);
    bool hasArgument(int line) const {
        return token_.line == line && (token_.kind == Tok::Word || token_.kind == Tok::String);
    }
    // An argument that must be present; reports `what` is missing otherwise,
    // but not where the argument is a string reported unterminated already.
    bool required(const Token& keyword, const char* what, Token& out);

    bool number(const Token& t, const char* what, uint64_t low, uint64_t high, uint64_t& value) {
        return checkedNumber(report_, t.text(), t.at, t.kind == Tok::Word, what, low, high, value);
    }
    // A time, reported when it is no time.
    bool position(const Token& t, Position& p);

    Reporter& report() { return report_; }

private:
    Lexer lexer_;
    Reporter& report_;
    Token token_, ahead_;
};

}  // namespace orvel::score
