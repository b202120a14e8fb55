// The score's grammar at the top level: the header (sounds, division,
// length), tempo statements, channel blocks and patterns, whose bodies
// BlockParser reads. Syntax only: times stay words, program and pattern
// names stay names; ScorePerformer gives them their meaning. Every mistake
// is reported and the reading goes on after it, so that one reading finds
// them all.
#pragma once

#include <cstdint>
#include <string_view>

#include "authoring/score/ScoreReporter.h"
#include "authoring/score/ScoreSyntax.h"
#include "authoring/score/ScoreTokens.h"

namespace orvel::score {

class ScoreParser {
public:
    ScoreParser(std::string_view text, Reporter& report) : tokens_(text, report), report_(report) {}

    // The header only, up to its first other statement.
    void header(Score& score);
    // The whole score; also reports patterns defined twice.
    void score(Score& score);
    // Where the header ends: where a missing sounds line is reported.
    Offset headerEnd() const { return headerEnd_; }

private:
    void headerStatement(Score& score);
    void tempoStatement(Score& score);
    void refuseTempo(Score& score, int line);
    bool exactTempo(const Token& exact, TempoStatement& t);
    bool tempoValue(const Token& t, uint32_t& micros);
    void block(Score& score, bool isChannel);
    void reportPatternsDefinedTwice(const Score& score);

    ScoreTokens tokens_;
    Reporter& report_;
    int32_t division_ = kDefaultDivision;
    Offset headerEnd_ = 0;
};

}  // namespace orvel::score
