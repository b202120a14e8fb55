/*
 * Cuts the text into tokens one call at a time: next() passes spaces and comments, then takes a
 * brace or bar, a quoted string or a word, and gives End once the text runs out. Lines are counted
 * only in advance(), so the comment and string branches stop before a newline and leave it to the
 * next skipping of spaces.
 */
#include "authoring/score/ScoreLexer.h"

namespace orvel::score {

Token Lexer::next() {
    for (;;) {
        while (pos_ < text_.size() && isSpace(text_[pos_])) advance();
        if (pos_ >= text_.size()) return end();
        // Only a '#' at the start of a token is a comment; in "f#3" it is part of the word.
        if (text_[pos_] != '#') break;
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    }
    Token t;
    t.at = static_cast<Offset>(pos_);
    t.line = line_;
    const char c = text_[pos_];
    if (c == '{' || c == '}' || c == '|') {
        t.kind = c == '{' ? Tok::Open : c == '}' ? Tok::Close : Tok::Bar;
        t.word = text_.substr(pos_, 1);
        ++pos_;
        return t;
    }
    if (c == '"') {
        t.kind = Tok::String;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size() || text_[pos_] == '\n') {
                if (report_) report_->error(t.at, "unterminated string");
                t.kind = Tok::Broken;
                return t;
            }
            const char d = text_[pos_++];
            if (d == '"') return t;
            if (d == '\\' && pos_ < text_.size()) {
                const char e = text_[pos_];
                if (e == '"' || e == '\\' || e == 'n') {
                    t.value += e == 'n' ? '\n' : e;
                    ++pos_;
                    continue;
                }
            }
            // A backslash before another character is kept as written.
            t.value += d;
        }
    }
    t.kind = Tok::Word;
    t.word = wordAt(text_, t.at);
    pos_ += t.word.size();
    return t;
}

Token Lexer::tokenAt(std::string_view text, Offset at) {
    Lexer lexer(text, nullptr);
    lexer.pos_ = at;
    return lexer.next();
}

Token Lexer::end() const {
    Token t;
    t.at = static_cast<Offset>(pos_);
    t.line = line_;
    return t;
}

}  // namespace orvel::score
