#include "authoring/score/ScorePerformer.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "authoring/score/ScoreLexer.h"
#include "authoring/score/ScoreValues.h"

namespace orvel::score {

ScorePerformer::ScorePerformer(std::string_view text, const Score& score, Reporter& report)
    : text_(text), score_(score), report_(report),
      grid_(static_cast<uint64_t>(score.division), 0, 4, 4), gridLost_(score.tempoRefused) {
    // Patterns by name; a name defined twice (a mistake already reported)
    // plays its last block.
    for (uint32_t i = 0; i < score_.patterns.size(); ++i) patterns_.push_back(i);
    std::stable_sort(patterns_.begin(), patterns_.end(),
                     [&](uint32_t a, uint32_t b) { return patternName(a) < patternName(b); });
    unknownReported_.assign(score_.plays.size(), false);
}

void ScorePerformer::run() {
    tempo();
    if (score_.length != kNowhere) {
        uint64_t tick;
        if (resolve(score_.length, grid_, 0, tick)) songLength_ = tick;
    }
    for (const Block& b : score_.channels) {
        Context ctx(b.channel, &grid_, 0);
        perform(b, ctx);
        breakTies(ctx, "the block ends");
    }
    // Tracks cut short at a limit would only bring more, misleading mistakes.
    if (!stopped_) checkTracks(tracks_, lostNotes_, report_);
}

void ScorePerformer::fill(SongWriter& song) const {
    song.timeDivision = score_.division;
    song.songLength.reset();
    if (songLength_) song.songLength = static_cast<int32_t>(static_cast<uint32_t>(*songLength_));
    song.tempo.clear();
    for (const TempoOut& t : tempo_) song.tempo.push_back({t.tick, t.micros, t.numerator, t.denominator, t.third});
    for (int c = 0; c < kChannelCount; ++c) {
        song.channels[c] = SongWriter::ChannelEvents{};
        tracks_[c].copyTo(song.channels[c]);
    }
}

std::string_view ScorePerformer::patternName(uint32_t i) const {
    const Block& p = score_.patterns[i];
    return score_.name(p.nameStart, p.nameSize);
}

// The pattern of a name, or null.
const Block* ScorePerformer::findPattern(std::string_view name) const {
    auto after = std::upper_bound(patterns_.begin(), patterns_.end(), name,
                                  [&](std::string_view n, uint32_t i) { return n < patternName(i); });
    if (after == patterns_.begin() || patternName(*std::prev(after)) != name) return nullptr;
    return &score_.patterns[*std::prev(after)];
}

std::string_view ScorePerformer::playName(const Statement& s) const {
    const PlayRecord& play = score_.plays[s.as<stmt::Play>().record];
    return score_.name(play.nameStart, play.nameSize);
}

void ScorePerformer::tempo() {
    uint8_t numerator = 4, denominator = 4, third = 8;
    uint64_t previous = 0;
    Offset previousAt = 0;
    for (const TempoStatement& t : score_.tempo) {
        uint64_t tick = 0;
        if (t.position != kNowhere && !resolve(t.position, grid_, 0, tick)) {
            gridLost_ = true;
            continue;
        }
        if (!tempo_.empty() && tick < previous) {
            report_.error(t.position != kNowhere ? t.position : t.at, [&] {
                return "tempo at " + grid_.describe(tick) + " comes before the tempo of line " +
                       std::to_string(report_.line(previousAt)) + ", at " + grid_.describe(previous) +
                       "; tempo events go in time order";
            });
            gridLost_ = true;
            continue;
        }
        if (t.flags & TempoStatement::kExact) {
            numerator = t.numerator;
            denominator = t.denominator;
            third = t.third;
        }
        if (t.flags & TempoStatement::kHasSignature) {
            numerator = t.numerator;
            denominator = t.denominator;
            third = 8;
        }
        if (t.flags & TempoStatement::kHasThird) third = t.third;
        grid_.change(tick, numerator, denominator);
        // The tempo track has no channel; its deltas are checked as the others'.
        if (tick - previous > kMaxDelta) deltaError(report_, t.at, "the tempo track", tick, previous);
        tempo_.push_back({static_cast<uint32_t>(tick), t.micros, numerator, denominator, third, t.at});
        previous = tick;
        previousAt = t.at;
    }
}

// The tick of the time written at `at`, in `grid` from `origin`.
bool ScorePerformer::resolve(Offset at, const BarGrid& grid, uint64_t origin, uint64_t& tick) {
    Position p;
    std::string why;
    // Read without a mistake before: only the grid can refuse it now.
    parsePosition(wordAt(text_, at), at, p, why);
    if (!p.bar) {
        tick = origin + p.ticks;
    } else if (!grid.resolve(p, tick, why)) {
        report_.error(at, std::move(why));
        return false;
    }
    if (tick > kMaxTick) {
        report_.error(at, "time " + quoted(p.word) + " is past the last tick " + std::to_string(kMaxTick));
        return false;
    }
    return true;
}

void ScorePerformer::add(std::vector<Event>& track, uint64_t tick, int a, int b, Offset at) {
    if (stopped_) return;
    if (tick > kMaxTick) {
        report_.error(at, "the event at tick " + std::to_string(tick) + " is past the last tick " +
                              std::to_string(kMaxTick));
        return;
    }
    if (++events_ > kMaxEvents) {
        stop("the score makes more than " + std::to_string(kMaxEvents) + " events");
        return;
    }
    track.push_back({static_cast<uint32_t>(tick), static_cast<uint8_t>(a), static_cast<uint8_t>(b), at});
}

// Counts `steps` of work (see kMaxSteps); false when the performance stops:
// at the limit, or once the reading has failed, when the list of errors is
// full or kMaxStepsAfterAMistake steps have gone by, without a word more
// (the score's mistakes are reported already).
bool ScorePerformer::spend(uint64_t steps) {
    if (stopped_) return false;
    if (report_.failed) {
        if (!failedAt_) failedAt_ = steps_;
        if (report_.full() || steps_ - *failedAt_ > kMaxStepsAfterAMistake) {
            stopped_ = true;
            return false;
        }
    }
    steps_ += steps;
    if (steps_ > kMaxSteps) {
        stop("performing the score takes more than " + std::to_string(kMaxSteps) +
             " steps (a step for each statement, key of a note and repeat of a pattern, "
             "every time it plays)");
        return false;
    }
    return true;
}

// Ends the performance at a limit, reported at the channel block's
// statement that reached it: the play that multiplies the work, if any.
void ScorePerformer::stop(std::string message) {
    stopped_ = true;
    if (top_ && top_->is(Kind::Play))
        message += "; the limit is reached in this play of " + quoted(playName(*top_));
    report_.error(top_ ? top_->at() : kNowhere, std::move(message));
}

void ScorePerformer::moveCursor(Context& ctx, uint64_t to) {
    ctx.cursor = to;
    ctx.furthest = std::max(ctx.furthest, to);
}

// A tie that is still waiting when time moves on other than by a note.
void ScorePerformer::breakTies(Context& ctx, const std::string& what) {
    if (stopped_) {
        ctx.ties.clear();  // cut short, not a mistake of the score
        return;
    }
    for (const auto& [key, tie] : ctx.ties) {
        report_.error(tie.at, "the tie of " + noteName(key) + " is not continued: " + what);
        endNote(ctx, key, tie.end, tie.at);
    }
    ctx.ties.clear();
}

void ScorePerformer::endNote(Context& ctx, int key, uint64_t tick, Offset at) {
    add(tracks_[ctx.channel].notes, tick, key, 0, at);
}

void ScorePerformer::perform(const Block& b, Context& ctx) {
    Tracks& t = tracks_[ctx.channel];
    for (uint32_t i = b.first; i < b.end; ++i) {
        const Statement& s = score_.statements[i];
        if (playing_.empty()) top_ = &s;
        const size_t keys = s.is(Kind::Note) ? keyCount(s.as<stmt::Note>()) : 0;
        if (!spend(1 + keys)) return;
        switch (s.kind()) {
            case Kind::At: {
                uint64_t tick;
                if (!resolve(s.at(), *ctx.grid, ctx.origin, tick)) {
                    ctx.lost = true;
                    break;
                }
                if (!ctx.ties.empty()) breakTies(ctx, "the time moves to " + std::string(wordAt(text_, s.at())));
                moveCursor(ctx, tick);
                ctx.lost = false;  // the time is known again
                break;
            }
            case Kind::Note: performNote(s.as<stmt::Note>(), ctx); break;
            case Kind::Rest: {
                const stmt::Rest r = s.as<stmt::Rest>();
                if (!ctx.ties.empty()) breakTies(ctx, "a rest follows");
                if (r.hasLength) ctx.length = r.length;
                moveCursor(ctx, ctx.cursor + currentLength(ctx));
                break;
            }
            case Kind::Velocity: ctx.velocity = s.as<stmt::Velocity>().velocity; break;
            case Kind::Program: add(t.programs, ctx.cursor, s.as<stmt::Program>().byte, 0, s.at()); break;
            // Resolved before the performance: a name left is one refused there.
            case Kind::ProgramName: break;
            case Kind::Controller: {
                const stmt::Controller c = s.as<stmt::Controller>();
                add(t.controllers[c.number - 1], ctx.cursor, c.value, 0, s.at());
                break;
            }
            case Kind::Bend: {
                const stmt::Bend bend = s.as<stmt::Bend>();
                add(t.bends, ctx.cursor, bend.low, bend.high, s.at());
                break;
            }
            case Kind::Ramp: performRamp(s, ctx); break;
            case Kind::RawOn:
            case Kind::RawOff: {
                const bool on = s.is(Kind::RawOn);
                const int written = on ? s.as<stmt::RawOn>().key : s.as<stmt::RawOff>().key;
                const int key = written + ctx.transpose;
                if (key < 0 || key > 255) {
                    report_.error(s.at(), "key " + std::to_string(written) + " transposed by " +
                                              std::to_string(ctx.transpose) + " is outside 0..255");
                    lostNotes_[ctx.channel] = true;
                    break;
                }
                add(t.notes, ctx.cursor, key, on ? s.as<stmt::RawOn>().velocity : 0, s.at());
                break;
            }
            case Kind::Play: performPlay(s, ctx); break;
            case Kind::BarCheck:
                if (ctx.lost || gridLost_) break;
                if (!ctx.grid->onBarLine(ctx.cursor))
                    report_.error(s.at(), "bar check: the time is " +
                                              (ctx.grid == &grid_ ? grid_.describe(ctx.cursor)
                                                                  : describeInPattern(ctx)) +
                                              ", not on a bar line");
                break;
            case Kind::Refused: performRefused(s.as<stmt::Refused>(), ctx); break;
        }
    }
}

// A refused statement, reported already: ties end without a word, and the
// cursor moves as far as the statement meant to, where that is known.
void ScorePerformer::performRefused(const stmt::Refused& r, Context& ctx) {
    for (const auto& [key, tie] : ctx.ties) endNote(ctx, key, tie.end, tie.at);
    ctx.ties.clear();
    if (r.flags & stmt::Refused::kLostNotes) lostNotes_[ctx.channel] = true;
    if (r.flags & stmt::Refused::kLostTime) {
        ctx.lost = true;
    } else if (r.flags & stmt::Refused::kMoves) {
        if (r.flags & stmt::Refused::kHasLength) ctx.length = r.length;
        moveCursor(ctx, ctx.cursor + currentLength(ctx));
    }
}

size_t ScorePerformer::keyCount(const stmt::Note& n) const {
    size_t count = 1;
    for (uint32_t k = score_.notes[n.record].firstKey; !score_.keys[k].last; ++k) ++count;
    return count;
}

std::string ScorePerformer::describeInPattern(const Context& ctx) const {
    std::string inside = ctx.grid->describe(ctx.cursor);
    const size_t paren = inside.find(" (");
    if (paren != std::string::npos) inside.resize(paren);
    return inside + " of the pattern, " + grid_.describe(ctx.cursor);
}

uint64_t ScorePerformer::currentLength(const Context& ctx) const {
    return ctx.length != 0 ? ctx.length : static_cast<uint64_t>(score_.division);
}

// A key as written, for a message: up to '+', ':' or '~' (or the end of the
// word), made printable and cut if long.
std::string ScorePerformer::keyText(Offset at) const {
    const std::string_view word = wordAt(text_.substr(0, std::min<size_t>(text_.size(), size_t{at} + 256)), at);
    return printable(word.substr(0, word.find_first_of("+:~")));
}

void ScorePerformer::performNote(const stmt::Note& n, Context& ctx) {
    const NoteRecord& note = score_.notes[n.record];
    if (n.hasLength) ctx.length = note.length;
    const uint64_t start = ctx.cursor, end = start + currentLength(ctx);
    const int velocity = n.velocity != 0 ? n.velocity : ctx.velocity;
    std::map<int, Tie> waiting;
    waiting.swap(ctx.ties);
    std::vector<std::pair<int, const KeyRecord*>> fresh;
    for (uint32_t i = note.firstKey;; ++i) {
        const KeyRecord& k = score_.keys[i];
        const int key = k.key + ctx.transpose;
        if (key < 0 || key > 127) {
            report_.error(k.at, [&] {
                std::string message = "note " + keyText(k.at);
                if (ctx.transpose != 0) message += " transposed by " + std::to_string(ctx.transpose);
                return message + " is key " + std::to_string(key) + ", outside 0..127";
            });
            lostNotes_[ctx.channel] = true;
        } else if (auto tied = waiting.find(key); tied != waiting.end()) {
            // The tied note goes on: no new start, a later end.
            Tie tie = tied->second;
            waiting.erase(tied);
            sounding_.extend(ctx.channel, key, tie.start, end, k.at, grid_, report_);
            tie.end = end;
            if (k.tie) ctx.ties[key] = tie;
            else endNote(ctx, key, end, k.at);
        } else {
            fresh.push_back({key, &k});
        }
        if (k.last) break;
    }
    for (const auto& [key, tie] : waiting) {
        report_.error(tie.at, "the tie of " + noteName(key) + " is not continued: the next note does not hold it");
        endNote(ctx, key, tie.end, tie.at);
    }
    std::vector<std::pair<int, const KeyRecord*>> started;
    for (const auto& [key, k] : fresh) {
        if (!sounding_.sound(ctx.channel, key, start, end, k->at, ctx.lost, grid_, report_)) {
            lostNotes_[ctx.channel] = true;
            continue;
        }
        add(tracks_[ctx.channel].notes, start, key, velocity, k->at);
        started.push_back({key, k});
    }
    for (const auto& [key, k] : started) {
        if (k->tie) ctx.ties[key] = {start, end, velocity, k->at};
        else endNote(ctx, key, end, k->at);
    }
    moveCursor(ctx, end);
}

// Steps every `every` ticks from the cursor, the last one on the end; a step
// stores the value from + (to - from) x offset / length, rounded to nearest,
// where it differs from the one before. The rounded magnitude grows with the
// offset, so the loop goes from one change straight to the first step of the
// next: its work follows its events, not its length in ticks.
void ScorePerformer::performRamp(const Statement& s, Context& ctx) {
    const stmt::Ramp ramp = s.as<stmt::Ramp>();
    const RampRecord& r = score_.ramps[ramp.record];
    Tracks& t = tracks_[ctx.channel];
    const uint64_t length = r.length, every = r.every;
    const int64_t from = r.from, to = r.to, span = to - from;
    const uint64_t size = static_cast<uint64_t>(span < 0 ? -span : span);
    int64_t last = -1;
    for (uint64_t offset = 0;;) {
        const uint64_t magnitude = divideRounded(size * offset, length);
        const int64_t value = from + (span < 0 ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
        if (value != last) {
            const uint64_t tick = ctx.cursor + offset;
            if (ramp.controller == 0)
                add(t.bends, tick, static_cast<int>(value & 127), static_cast<int>(value >> 7), s.at());
            else
                add(t.controllers[ramp.controller - 1], tick, static_cast<int>(value), 0, s.at());
            last = value;
        }
        if (offset == length || stopped_) break;
        uint64_t next = length;
        if (magnitude < size) {
            // The least offset whose rounded magnitude passes this one:
            // size x offset / length >= magnitude + 1/2, rounded up to a step.
            const uint64_t reach = (length * (2 * magnitude + 1) + 2 * size - 1) / (2 * size);
            next = std::min(next, (reach + every - 1) / every * every);
        }
        offset = next;
    }
}

void ScorePerformer::performPlay(const Statement& s, Context& ctx) {
    const uint32_t record = s.as<stmt::Play>().record;
    const PlayRecord& play = score_.plays[record];
    const std::string_view name = playName(s);
    const Block* pattern = findPattern(name);
    // What the play would have made and how far it would have gone are not
    // known: the checks that follow keep quiet about them.
    auto refused = [&] {
        ctx.lost = true;
        lostNotes_[ctx.channel] = true;
    };
    if (!pattern) {
        refused();
        // Once for each statement, however often its pattern plays.
        if (unknownReported_[record]) return;
        unknownReported_[record] = true;
        report_.error(play.nameAt, [&] {
            std::vector<std::string_view> names;
            for (uint32_t i = 0; i < score_.patterns.size(); ++i) names.push_back(patternName(i));
            return "unknown pattern " + quoted(name) + suggestion(name, names);
        });
        return;
    }
    if (std::find(playing_.begin(), playing_.end(), pattern) != playing_.end()) {
        refused();
        report_.error(s.at(), "pattern " + quoted(name) + " plays itself");
        return;
    }
    if (playing_.size() >= kMaxPatternDepth) {
        refused();
        report_.error(s.at(), "patterns play each other more than " + std::to_string(kMaxPatternDepth) + " deep");
        return;
    }
    if (!ctx.ties.empty()) breakTies(ctx, "a pattern plays");
    playing_.push_back(pattern);
    const BarGrid::Segment& here = grid_.at(ctx.cursor);
    uint64_t start = ctx.cursor, length = 0;
    // The grids of the plays at this depth; deeper plays use the next one.
    if (grids_.size() < playing_.size())
        grids_.push_back(std::make_unique<BarGrid>(static_cast<uint64_t>(score_.division), start,
                                                   here.numerator, here.denominator));
    BarGrid& local = *grids_[playing_.size() - 1];
    for (uint64_t k = 0; k < play.count; ++k) {
        if (k > 0 && !spend(1)) break;
        local.restart(start, here.numerator, here.denominator);
        Context inner(ctx.channel, &local, start);
        inner.velocity = ctx.velocity;
        inner.transpose = ctx.transpose + play.transpose;
        perform(*pattern, inner);
        if (!inner.ties.empty()) breakTies(inner, "the pattern ends");
        if (inner.lost) ctx.lost = true;
        if (k == 0) length = inner.furthest - start;
        start += length;
        if (start > kMaxTick || stopped_) break;
    }
    playing_.pop_back();
    moveCursor(ctx, start);
}

}  // namespace orvel::score
