#include "tools/play/SongClock.h"

#include <algorithm>
#include <cmath>

#include "base/ByteOrder.h"
#include "sequencer/SongLength.h"
#include "sequencer/SongPlayer.h"

namespace orvel {

namespace {

constexpr uint32_t kDefaultTempo = 500000;  // microseconds a quarter note

struct TrackSpan {
    bool any = false;
    uint64_t first = 0, last = 0;
};

// The absolute ticks of the first and last event of a stored track: each
// delta counts from the event before it.
void widen(TrackSpan& span, const TrackRef& track) {
    if (track.count <= 0) return;
    const uint32_t n = static_cast<uint32_t>(track.count);
    uint64_t tick = 0, first = 0;
    for (uint32_t i = 0; i < n; ++i) {
        tick += readU24Columns(track.data + i, n);
        if (i == 0) first = tick;
    }
    span.first = span.any ? std::min(span.first, first) : first;
    span.last = span.any ? std::max(span.last, tick) : tick;
    span.any = true;
}

// A count from a double that may be anything: at least 1 (NaN too), at
// most UINT32_MAX.
uint32_t countFrom(double value) {
    if (!(value >= 1)) return 1;
    if (!(value < 4294967295.0)) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

}  // namespace

SongClock::SongClock(const SongIndex& index) {
    const uint32_t division = static_cast<uint32_t>(std::max(index.timeDivision, 1));
    // The sequencer's seconds per tick: its tempo factor (kept to 32 bits, so
    // that a tempo beyond 9739023 us wraps as it does there) over the
    // time division x 10000, at 44100 samples a second.
    const double tickScale = static_cast<double>(division) * 10000.0;
    auto change = [division, tickScale](uint64_t tick, uint32_t tempo, uint32_t numerator,
                                        uint32_t denominator) {
        if (numerator == 0 || denominator == 0) numerator = denominator = 4;
        const uint32_t perBeat = std::max<uint32_t>(1, division * 4 / denominator);
        const uint32_t factor = tempoFactorOf(tempo);
        return Change{tick, factor / (tickScale * static_cast<double>(kSampleRate)), perBeat, numerator};
    };
    changes.push_back(change(0, kDefaultTempo, 4, 4));

    TrackSpan span;
    const uint32_t t = static_cast<uint32_t>(std::max(index.tempoEventCount, 0));
    uint64_t tick = 0;
    for (uint32_t i = 0; i < t; ++i) {
        const uint8_t* p = index.tempoEvents;
        tick += readU24Columns(p + i, t);
        const Change c = change(tick, readU32(p + 3 * t + 4 * i), p[7 * t + i], p[8 * t + i]);
        if (c.tick == changes.back().tick)
            changes.back() = c;
        else
            changes.push_back(c);
    }
    if (t > 0) widen(span, TrackRef{static_cast<int32_t>(t), index.tempoEvents});

    for (const ChannelTracks& channel : index.channels) {
        if (channel.noteTrack.count <= 0) continue;  // the sequencer skips such channels
        widen(span, channel.noteTrack);
        widen(span, channel.programTrack);
        widen(span, channel.bendTrack);
        for (const TrackRef& controller : channel.controllerTracks) widen(span, controller);
    }
    firstTick = span.first;
    lastTick = span.last;
    endSeconds = static_cast<double>(songEndFrame(index)) / static_cast<double>(kSampleRate);
}

BarBeat SongClock::at(double seconds) const {
    // The tick heard at that moment, along the tempo changes. A tempo of 0
    // passes its ticks at once: up to the next change, or for the last one
    // up to the last event.
    double tick = static_cast<double>(firstTick);
    double left = seconds > 0 ? seconds : 0.0;  // NaN too
    for (size_t i = 0; i < changes.size(); ++i) {
        const bool last = i + 1 == changes.size();
        const double next = last ? INFINITY : static_cast<double>(changes[i + 1].tick);
        if (next <= tick) continue;
        const double perTick = changes[i].secondsPerTick;
        if (perTick == 0) {
            if (!last) {
                tick = next;
                continue;
            }
            tick = std::max(tick, static_cast<double>(lastTick));
            break;
        }
        const double ticks = left / perTick;  // infinite for an infinite time
        if (last || ticks < next - tick) {
            tick += ticks;
            break;
        }
        left -= (next - tick) * perTick;
        left = std::max(left, 0.0);
        tick = next;
    }
    // Whole bars before the signature in force, then the bar and beat in it.
    // A tempo change alone leaves the bars as they run; a new signature
    // starts a new bar, the one it cut short counting as a bar.
    auto barTicks = [](const Change& c) { return static_cast<double>(c.ticksPerBeat) * c.beatsPerBar; };
    double bars = 0;
    size_t signature = 0;
    for (size_t i = 1; i < changes.size() && static_cast<double>(changes[i].tick) <= tick; ++i) {
        const Change& from = changes[signature];
        if (changes[i].ticksPerBeat == from.ticksPerBeat && changes[i].beatsPerBar == from.beatsPerBar)
            continue;
        bars += std::ceil(static_cast<double>(changes[i].tick - from.tick) / barTicks(from));
        signature = i;
    }
    const Change& c = changes[signature];
    const double into = tick - static_cast<double>(c.tick);
    const double bar = std::floor(into / barTicks(c));
    // Far out the doubles lose the beat; it stays inside the bar.
    const double beat = std::floor((into - bar * barTicks(c)) / c.ticksPerBeat);
    return {countFrom(bars + bar + 1), std::min(countFrom(beat + 1), c.beatsPerBar)};
}

}  // namespace orvel
