// Gives the parsed score its meaning: the times of its tempo events and
// statements (bars counted by the time signatures), the patterns its plays
// name, and the limits of its events and work. Checks what only the times
// show: notes of a key that overlap, ties that are not continued, bar
// checks off a bar line, the 32-bit times and 24-bit deltas of the image.
// Where a statement was refused, what it left unknown (the time, the notes)
// silences the checks that would only repeat its mistake.
//
// The program statements are resolved against the sound file first, by
// resolvePrograms; the performer stores the program bytes they give.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/SongWriter.h"
#include "authoring/score/BarGrid.h"
#include "authoring/score/ScoreReporter.h"
#include "authoring/score/ScoreSyntax.h"
#include "authoring/score/ScoreTracks.h"
#include "authoring/score/SoundingNotes.h"

namespace orvel::score {

class ScorePerformer {
public:
    ScorePerformer(std::string_view text, const Score& score, Reporter& report);

    // Performs the tempo and the channel blocks, reporting every mistake.
    void run();
    // The time division, song length, tempo and channel events of the
    // performance, replacing what `song` held of them.
    void fill(SongWriter& song) const;

private:
    struct Tie {
        uint64_t start, end;
        int velocity;
        Offset at;
    };
    // A block being performed: a channel block, or a repeat of a pattern.
    struct Context {
        Context(int c, const BarGrid* g, uint64_t start)
            : channel(c), grid(g), origin(start), cursor(start), furthest(start) {}

        int channel;
        const BarGrid* grid;
        uint64_t origin;  // where relative times count from (a pattern's start)
        uint64_t cursor, furthest;
        int velocity = kDefaultVelocity;
        uint64_t length = 0;  // the length of notes written without one; 0: a quarter
        int transpose = 0;
        bool lost = false;  // a refused statement moved the cursor by what is not known
        std::map<int, Tie> ties;  // key -> the tied note waiting for its continuation
    };
    struct TempoOut {
        uint32_t tick;
        uint32_t micros;
        uint8_t numerator, denominator, third;
        Offset at;
    };

    std::string_view patternName(uint32_t i) const;
    const Block* findPattern(std::string_view name) const;
    std::string_view playName(const Statement& s) const;
    void tempo();
    bool resolve(Offset at, const BarGrid& grid, uint64_t origin, uint64_t& tick);
    void add(std::vector<Event>& track, uint64_t tick, int a, int b, Offset at);
    bool spend(uint64_t steps);
    void stop(std::string message);
    void moveCursor(Context& ctx, uint64_t to);
    void breakTies(Context& ctx, const std::string& what);
    void endNote(Context& ctx, int key, uint64_t tick, Offset at);
    void perform(const Block& b, Context& ctx);
    void performRefused(const stmt::Refused& r, Context& ctx);
    size_t keyCount(const stmt::Note& n) const;
    std::string describeInPattern(const Context& ctx) const;
    uint64_t currentLength(const Context& ctx) const;
    std::string keyText(Offset at) const;
    void performNote(const stmt::Note& n, Context& ctx);
    void performRamp(const Statement& s, Context& ctx);
    void performPlay(const Statement& s, Context& ctx);

    std::string_view text_;
    const Score& score_;
    Reporter& report_;
    BarGrid grid_;
    std::vector<TempoOut> tempo_;
    std::optional<uint64_t> songLength_;
    Tracks tracks_[kChannelCount];
    SoundingNotes sounding_;
    std::vector<uint32_t> patterns_;      // indices of the patterns, sorted by name
    std::vector<bool> unknownReported_;   // plays of unknown patterns, reported
    std::vector<const Block*> playing_;
    std::vector<std::unique_ptr<BarGrid>> grids_;  // the grid of the play at each depth
    const Statement* top_ = nullptr;  // the channel block's statement being performed
    uint64_t events_ = 0, steps_ = 0;
    std::optional<uint64_t> failedAt_;  // the steps when the reading was first seen failed
    bool stopped_ = false;  // at a limit, or after a mistake (see spend)
    bool gridLost_;  // a tempo statement was refused: bars may be counted otherwise
    bool lostNotes_[kChannelCount] = {};  // notes of the channel refused
};

}  // namespace orvel::score
