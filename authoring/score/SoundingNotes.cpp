/*
 * Overlaps are found by looking only at the neighbours of a start in a map ordered by start, one
 * map for each channel and key. A note has to be recorded by sound() before extend() can lengthen
 * it.
 */
#include "authoring/score/SoundingNotes.h"

#include <iterator>
#include <string>

namespace orvel::score {

bool SoundingNotes::sound(int channel, int key, uint64_t start, uint64_t end, Offset at, bool quiet,
                          const BarGrid& grid, Reporter& report) {
    std::map<uint64_t, Sounding>& notes = notes_[channel][key];
    // Strictly later starts only, so a note with this same start counts as the earlier neighbour.
    auto after = notes.upper_bound(start);
    const Sounding* other = nullptr;
    uint64_t otherStart = 0;
    if (after != notes.begin()) {
        auto before = std::prev(after);
        // Ends are exclusive: after [0, 480), a start at 480 passes and one at 240 overlaps.
        if (before->second.end > start) other = &before->second, otherStart = before->first;
    }
    if (!other && after != notes.end() && after->first < end) other = &after->second, otherStart = after->first;
    if (other) {
        if (!quiet)
            report.error(at, [&] {
                return noteName(key) + " on channel " + std::to_string(channel + 1) + " at " +
                       grid.describe(start) + " overlaps the " + noteName(key) + " of line " +
                       std::to_string(report.line(other->at)) + ", which sounds from " +
                       grid.describe(otherStart) + " until " + grid.describe(other->end);
            });
        // The refused note is not recorded, even when quiet, so later notes are not compared with
        // it.
        return false;
    }
    notes[start] = {end, at};
    return true;
}

void SoundingNotes::extend(int channel, int key, uint64_t start, uint64_t end, Offset at,
                           const BarGrid& grid, Reporter& report) {
    std::map<uint64_t, Sounding>& notes = notes_[channel][key];
    // The new end is kept even when an overlap is reported below.
    notes[start].end = end;
    auto next = notes.upper_bound(start);
    if (next != notes.end() && next->first < end)
        report.error(at, [&] {
            return "the tied " + noteName(key) + " on channel " + std::to_string(channel + 1) +
                   " sounds until " + grid.describe(end) + ", into the " + noteName(key) + " of line " +
                   std::to_string(report.line(next->second.at)) + " that starts at " +
                   grid.describe(next->first);
        });
}

}  // namespace orvel::score
