// The grammar of a channel block's or pattern's body: notes and chords,
// rests, times, velocities, programs, controllers, bends and their ramps,
// the exact note events, plays and bar checks, each kept as a Statement.
// A statement refused with a message is kept as what it leaves unknown (the
// time it moves by, the notes it may have held), so that the performance
// keeps quiet about what follows from the mistake.
#pragma once

#include <cstdint>
#include <vector>

#include "authoring/score/ScoreSyntax.h"
#include "authoring/score/ScoreTokens.h"

namespace orvel::score {

class BlockParser {
public:
    // Reads into `score` at division `division`; `isChannel` for a channel
    // block, whose statements count towards the steps of the performance.
    BlockParser(ScoreTokens& tokens, Score& score, int32_t division, bool isChannel)
        : tokens_(tokens), report_(tokens.report()), score_(score),
          division_(static_cast<uint64_t>(division)), inChannel_(isChannel) {}

    // The statements up to the block's '}' (left as the current token), the
    // end of the text or a word that only begins a top-level statement.
    void body();

private:
    void store(Statement s, int line, size_t keys = 0);
    void statement();
    bool ramp(const Token& word, const Token& range, uint64_t high, uint8_t controller, Statement& s);
    void note(const Token& word);

    ScoreTokens& tokens_;
    Reporter& report_;
    Score& score_;
    uint64_t division_;
    bool inChannel_;                // reading a channel block's statements
    int lastLine_ = 0;              // the line of the statement stored last, 0 after a brace
    std::vector<KeyRecord> keys_;   // the keys of the note being read
};

}  // namespace orvel::score
