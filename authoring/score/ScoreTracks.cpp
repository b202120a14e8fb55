/*
 * Checks the finished tracks of all channels and copies them into the song writer's form.
 * checkTracks first settles whether a channel has notes: without them it reports at most one
 * mistake and measures no deltas, otherwise it measures the gaps in each of the channel's tracks.
 */
#include "authoring/score/ScoreTracks.h"

#include <algorithm>

#include "authoring/score/ScoreLimits.h"

namespace orvel::score {

namespace {

// Appends to `to`, so events already there stay in front.
void copy(const std::vector<Event>& from, std::vector<SongWriter::ChannelEvent>& to) {
    to.reserve(from.size());
    for (const Event& e : from) to.push_back({e.tick, e.a, e.b});
}

// Works on a sorted copy, so the track keeps the order in which its events were made. Events at
// the same tick keep that order too.
void checkDeltas(const std::vector<Event>& events, const std::string& track, Reporter& report) {
    std::vector<Event> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Event& x, const Event& y) { return x.tick < y.tick; });
    uint64_t previous = 0;
    for (const Event& e : sorted) {
        // The first event is measured from tick 0. Sorting keeps the unsigned difference from
        // wrapping: ticks 480, 0, 960 give deltas 0, 480 and 480.
        if (e.tick - previous > kMaxDelta) deltaError(report, e.at, track, e.tick, previous);
        previous = e.tick;
    }
}

}  // namespace

void Tracks::copyTo(SongWriter::ChannelEvents& out) const {
    copy(notes, out.notes);
    copy(programs, out.programs);
    copy(bends, out.bends);
    for (int k = 0; k < 7; ++k) copy(controllers[k], out.controllers[k]);
}

void checkTracks(const Tracks (&tracks)[kChannelCount], const bool (&lostNotes)[kChannelCount],
                 Reporter& report) {
    for (int c = 0; c < kChannelCount; ++c) {
        const Tracks& t = tracks[c];
        const std::string channel = "channel " + std::to_string(c + 1);
        if (t.notes.empty()) {
            // A channel whose notes were refused has its message already.
            if (lostNotes[c]) continue;
            // Compares the first event made in each track and picks the one written earliest in
            // the text, by place and not by tick, so that the channel gets one message.
            const Event* first = nullptr;
            auto consider = [&](const std::vector<Event>& track) {
                if (!track.empty() && (!first || track[0].at < first->at)) first = &track[0];
            };
            consider(t.programs);
            consider(t.bends);
            for (const auto& track : t.controllers) consider(track);
            if (first)
                report.error(first->at, channel + " has events but no notes; a channel "
                                                  "without notes stores no other events");
            continue;
        }
        checkDeltas(t.notes, channel + "'s note track", report);
        checkDeltas(t.programs, channel + "'s program track", report);
        checkDeltas(t.bends, channel + "'s bend track", report);
        for (int k = 0; k < 7; ++k)
            checkDeltas(t.controllers[k], channel + "'s controller " + std::to_string(k + 1) + " track",
                        report);
    }
}

// `tick` must not be below `previous`, or the difference in the message wraps.
void deltaError(Reporter& report, Offset at, const std::string& track, uint64_t tick, uint64_t previous) {
    report.error(at, "in " + track + ", the event at tick " + std::to_string(tick) + " comes " +
                         std::to_string(tick - previous) + " ticks after the one before (at tick " +
                         std::to_string(previous) + "); the image stores at most " +
                         std::to_string(kMaxDelta));
}

}  // namespace orvel::score
