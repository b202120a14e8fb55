#include "authoring/score/BarGrid.h"

#include <algorithm>
#include <iterator>

#include "authoring/SourceError.h"
#include "authoring/score/ScoreLimits.h"

namespace orvel::score {

void BarGrid::change(uint64_t tick, uint8_t numerator, uint8_t denominator) {
    Segment& last = segments_.back();
    if (last.numerator == numerator && last.denominator == denominator) return;
    if (tick == last.start) {
        last = make(tick, last.startBar, numerator, denominator);
        return;
    }
    uint64_t bar = 0;  // 0: numbering lost behind a signature without whole beats
    if (last.startBar != 0 && last.beat != 0 && last.numerator != 0) {
        const uint64_t barTicks = last.beat * last.numerator;
        bar = last.startBar + (tick - last.start + barTicks - 1) / barTicks;
    }
    segments_.push_back(make(tick, bar, numerator, denominator));
}

// Segments start at increasing ticks; a search, since every note of every
// repeat of a pattern may ask.
const BarGrid::Segment& BarGrid::at(uint64_t tick) const {
    auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                  [](uint64_t t, const Segment& s) { return t < s.start; });
    return after == segments_.begin() ? segments_.front() : *std::prev(after);
}

bool BarGrid::resolve(const Position& p, uint64_t& tick, std::string& why) const {
    // The last numbered segment that starts at or before the bar; the first
    // segment starts with bar 1. Numbered segments come first (a segment
    // after one without numbering has none) with increasing bars.
    const auto numbered = std::partition_point(segments_.begin(), segments_.end(),
                                               [](const Segment& s) { return s.startBar != 0; });
    const auto after = std::upper_bound(segments_.begin(), numbered, p.barNumber,
                                        [](uint64_t bar, const Segment& s) { return bar < s.startBar; });
    const size_t k = std::max<size_t>(1, static_cast<size_t>(after - segments_.begin()));
    const Segment& s = segments_[k - 1];
    if (s.beat == 0 || s.numerator == 0) {
        why = "bar positions need a time signature whose beats are whole ticks (" +
              std::to_string(s.numerator) + "/" + std::to_string(s.denominator) + " at division " +
              std::to_string(division_) + "); give the time in ticks";
        return false;
    }
    if (p.beat > s.numerator) {
        why = "beat " + std::to_string(p.beat) + " is outside 1.." + std::to_string(s.numerator) +
              " in " + std::to_string(s.numerator) + "/" + std::to_string(s.denominator);
        return false;
    }
    if (p.tick >= s.beat) {
        why = "tick " + std::to_string(p.tick) + " is outside 0.." + std::to_string(s.beat - 1) +
              " of a beat";
        return false;
    }
    const uint64_t bars = p.barNumber - s.startBar;
    if (bars > kMaxTick) {
        why = "time " + quoted(p.word) + " is past the last tick " + std::to_string(kMaxTick);
        return false;
    }
    tick = s.start + bars * s.beat * s.numerator + (p.beat - 1) * s.beat + p.tick;
    if (k < segments_.size() && tick >= segments_[k].start) {
        why = "time " + quoted(p.word) + " lies past the time signature change at tick " +
              std::to_string(segments_[k].start);
        return false;
    }
    if (tick > kMaxTick) {
        why = "time " + quoted(p.word) + " is past the last tick " + std::to_string(kMaxTick);
        return false;
    }
    return true;
}

std::string BarGrid::describe(uint64_t tick) const {
    const Segment& s = at(tick);
    if (s.startBar == 0 || s.beat == 0 || s.numerator == 0) return "tick " + std::to_string(tick);
    const uint64_t into = tick - s.start, barTicks = s.beat * s.numerator;
    // Appended piece by piece: GCC 12 warns of a false overlap (-Wrestrict)
    // in the chain of operator+ that says the same.
    std::string out = std::to_string(s.startBar + into / barTicks);
    out.append(":").append(std::to_string(into % barTicks / s.beat + 1));
    if (into % s.beat) out.append(":").append(std::to_string(into % s.beat));
    out.append(" (tick ").append(std::to_string(tick)).append(")");
    return out;
}

}  // namespace orvel::score
