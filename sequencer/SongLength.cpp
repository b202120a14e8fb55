#include "sequencer/SongLength.h"

#include <algorithm>
#include <vector>

#include "base/ByteOrder.h"
#include "sequencer/SongPlayer.h"

namespace orvel {

namespace {

constexpr int kTempoColumn = 3;  // the tempo track's 32-bit column starts at 3T

// One track being walked: its next event's time and how far it has got.
struct Cursor {
    uint32_t nextTime;
    uint32_t index;  // events already sent
    uint32_t count;
    const uint8_t* data;  // column 0 of event 0
    bool allDue;          // the note track: every event due at a time goes in one step
    bool tempo;

    uint32_t deltaOf(uint32_t i) const { return readU24Columns(data + i, count); }
};

// Orders the heap so that its front is the cursor with the earliest time.
bool later(const Cursor& a, const Cursor& b) { return a.nextTime > b.nextTime; }

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Where a step falls: its time counted from 0 along the steps (each adds
// its unsigned 32-bit difference of times, so a wrapped time counts on),
// and its frame.
struct StepPoint {
    uint64_t tick = 0;
    uint64_t frame = 0;
    bool ended = false;
};

// Walks the sequencer's steps to the one at or before `stopTick` (the
// song's end when it lies beyond) and returns where it falls.
StepPoint walkSteps(const SongIndex& index, uint64_t stopTick) {
    if (index.tickScale == 0) return StepPoint{};

    // The tracks the sequencer reads: the tempo track, and every track of a
    // channel that has notes (the others are skipped whole). Each starts at
    // its first delta, counted from time 0.
    std::vector<Cursor> heap;
    auto add = [&heap](const TrackRef& track, bool allDue, bool tempo) {
        if (track.count <= 0) return;
        Cursor c{0, 0, static_cast<uint32_t>(track.count), track.data, allDue, tempo};
        c.nextTime = c.deltaOf(0);
        heap.push_back(c);
    };
    add(TrackRef{index.tempoEventCount, index.tempoEvents}, false, true);
    for (const ChannelTracks& channel : index.channels) {
        if (channel.noteTrack.count == 0) continue;
        add(channel.noteTrack, true, false);
        add(channel.programTrack, false, false);
        add(channel.bendTrack, false, false);
        for (const TrackRef& controller : channel.controllerTracks) add(controller, false, false);
    }
    std::make_heap(heap.begin(), heap.end(), later);

    // The earliest pending time; an event due at all ones counts as none,
    // as in the sequencer, which takes that value for "nothing pending".
    auto nextEventTime = [&heap]() { return heap.empty() ? kNoEvent : heap.front().nextTime; };

    StepPoint at;  // the current step: its tick and frame
    uint32_t tempoFactor = kDefaultTempoFactor;
    uint32_t remainderSum = 0;
    // The samples of `ticks` from the current step on, as the sequencer
    // counts them, and the remainder sum after them.
    auto samplesOf = [&](uint32_t ticks, uint32_t& sum) {
        const uint64_t product = static_cast<uint64_t>(ticks) * tempoFactor;
        uint64_t samples = product / index.tickScale;
        const uint32_t remainder = static_cast<uint32_t>(product % index.tickScale);
        sum = remainderSum + remainder;
        if (sum < remainderSum) ++samples;  // the sum wrapped past 2^32
        return samples;
    };
    std::vector<Cursor> due;
    // The first step comes at frame 0 and moves to the first event time.
    uint32_t songTime = nextEventTime();
    at.tick = songTime;
    if (songTime == kNoEvent || stopTick <= at.tick) return at;  // before the first event: frame 0
    for (;;) {
        // The step at songTime: every track whose next event is due sends one
        // event (the note track all of its due ones). A track whose next
        // event follows with a zero delta is due again in a further step at
        // the same time, zero samples later.
        due.clear();
        while (!heap.empty() && heap.front().nextTime == songTime) {
            std::pop_heap(heap.begin(), heap.end(), later);
            due.push_back(heap.back());
            heap.pop_back();
        }
        for (Cursor& c : due) {
            do {
                if (c.tempo) tempoFactor = tempoFactorOf(readU32(c.data + kTempoColumn * c.count + 4 * c.index));
                ++c.index;
                if (c.index < c.count) c.nextTime = songTime + c.deltaOf(c.index);
            } while (c.allDue && c.index < c.count && c.nextTime == songTime);
            if (c.index < c.count) {
                heap.push_back(c);
                std::push_heap(heap.begin(), heap.end(), later);
            }
        }
        const uint32_t next = nextEventTime();
        if (next == kNoEvent) {  // this step ended the song
            at.ended = true;
            return at;
        }
        const uint32_t ticks = next - songTime;
        uint32_t sum = 0;
        if (stopTick >= at.tick && stopTick - at.tick < ticks) {
            // The tick lies before the next step: where an event there would sound.
            at.frame = saturatingAdd(at.frame, samplesOf(static_cast<uint32_t>(stopTick - at.tick), sum));
            at.tick = stopTick;
            return at;
        }
        at.frame = saturatingAdd(at.frame, samplesOf(ticks, sum));
        at.tick += ticks;
        remainderSum = sum;
        songTime = next;
    }
}

}  // namespace

uint64_t songEndFrame(const SongIndex& index) { return walkSteps(index, UINT64_MAX).frame; }

uint64_t songLastTick(const SongIndex& index) { return walkSteps(index, UINT64_MAX).tick; }

uint64_t songFrameAtTick(const SongIndex& index, uint64_t tick) { return walkSteps(index, tick).frame; }

}  // namespace orvel
