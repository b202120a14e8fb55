#include "sequencer/SongLength.h"

#include <algorithm>

#include "base/ByteOrder.h"
#include "sequencer/SongPlayer.h"

namespace orvel {

namespace {

constexpr int kTempoColumn = 3;  // the tempo track's 32-bit column starts at 3T

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

uint32_t SongStepWalk::Cursor::deltaOf(uint32_t i) const { return readU24Columns(data + i, count); }

SongStepWalk::SongStepWalk(const SongIndex& index) : index_(index), tempoFactor_(kDefaultTempoFactor) {
    if (index.tickScale == 0) return;  // the player does not open it: nothing plays
    // The tracks the sequencer reads: the tempo track, and every track of a
    // channel that has notes (the others are skipped whole). Each starts at
    // its first delta, counted from time 0.
    auto add = [this](const TrackRef& track, bool allDue, bool tempo) {
        if (track.count <= 0) return;
        Cursor c{0, 0, static_cast<uint32_t>(track.count), track.data, allDue, tempo};
        c.nextTime = c.deltaOf(0);
        heap_.push_back(c);
    };
    add(TrackRef{index.tempoEventCount, index.tempoEvents}, false, true);
    for (const ChannelTracks& channel : index.channels) {
        if (channel.noteTrack.count == 0) continue;
        add(channel.noteTrack, true, false);
        add(channel.programTrack, false, false);
        add(channel.bendTrack, false, false);
        for (const TrackRef& controller : channel.controllerTracks) add(controller, false, false);
    }
    std::make_heap(heap_.begin(), heap_.end(), [](const Cursor& a, const Cursor& b) { return a.nextTime > b.nextTime; });
    // The first step comes at frame 0 and moves to the first event time; an
    // event due at all ones counts as none, as in the sequencer.
    if (heap_.empty() || heap_.front().nextTime == kNoEvent) return;
    songTime_ = heap_.front().nextTime;
    tick_ = songTime_;
    step();
}

void SongStepWalk::step() {
    // Every track whose next event is due sends one event (the note track
    // all of its due ones). A track whose next event follows with a zero
    // delta is due again in a further step at the same time, zero samples
    // later, which changes nothing here.
    auto later = [](const Cursor& a, const Cursor& b) { return a.nextTime > b.nextTime; };
    due_.clear();
    while (!heap_.empty() && heap_.front().nextTime == songTime_) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        due_.push_back(heap_.back());
        heap_.pop_back();
    }
    for (Cursor& c : due_) {
        do {
            if (c.tempo) tempoFactor_ = tempoFactorOf(readU32(c.data + kTempoColumn * c.count + 4 * c.index));
            ++c.index;
            if (c.index < c.count) c.nextTime = songTime_ + c.deltaOf(c.index);
        } while (c.allDue && c.index < c.count && c.nextTime == songTime_);
        if (c.index < c.count) {
            heap_.push_back(c);
            std::push_heap(heap_.begin(), heap_.end(), later);
        }
    }
    const uint32_t next = heap_.empty() ? kNoEvent : heap_.front().nextTime;
    ended_ = next == kNoEvent;  // this step ends the song
    ticksToNext_ = ended_ ? 0 : next - songTime_;
}

uint64_t SongStepWalk::framesAfter(uint32_t ticks) const {
    const uint64_t product = static_cast<uint64_t>(ticks) * tempoFactor_;
    uint64_t samples = product / index_.tickScale;
    const uint32_t remainder = static_cast<uint32_t>(product % index_.tickScale);
    if (static_cast<uint32_t>(remainderSum_ + remainder) < remainderSum_) ++samples;  // the sum wrapped past 2^32
    return samples;
}

bool SongStepWalk::next() {
    if (ended_) return false;
    const uint64_t product = static_cast<uint64_t>(ticksToNext_) * tempoFactor_;
    frame_ = saturatingAdd(frame_, framesAfter(ticksToNext_));
    remainderSum_ += static_cast<uint32_t>(product % index_.tickScale);
    tick_ += ticksToNext_;
    songTime_ += ticksToNext_;
    step();
    return true;
}

uint64_t SongStepWalk::tickAtFrame(uint64_t frame) {
    while (!ended_ && frame >= saturatingAdd(frame_, framesAfter(ticksToNext_))) next();
    if (ended_ || frame <= frame_) return tick_;
    // Between this step and the next (so the tempo is not 0, or the frames
    // would not reach past this step): the most ticks whose frames fit. The
    // frames grow with the ticks, so the estimate from the tempo is moved
    // to the exact count in a step or two.
    const uint64_t left = frame - frame_;
    const unsigned __int128 estimate = static_cast<unsigned __int128>(left) * index_.tickScale / tempoFactor_;
    uint64_t d = estimate < ticksToNext_ ? static_cast<uint64_t>(estimate) : ticksToNext_ - 1;
    while (d > 0 && framesAfter(static_cast<uint32_t>(d)) > left) --d;
    while (d + 1 < ticksToNext_ && framesAfter(static_cast<uint32_t>(d + 1)) <= left) ++d;
    return tick_ + d;
}

uint64_t songEndFrame(const SongIndex& index) {
    SongStepWalk walk(index);
    while (walk.next()) {
    }
    return walk.frame();
}

uint64_t songLastTick(const SongIndex& index) {
    SongStepWalk walk(index);
    while (walk.next()) {
    }
    return walk.tick();
}

uint64_t songFrameAtTick(const SongIndex& index, uint64_t tick) {
    SongStepWalk walk(index);
    if (tick <= walk.tick()) return 0;  // before the first event
    while (!walk.ended()) {
        if (tick - walk.tick() < walk.ticksToNext())
            return saturatingAdd(walk.frame(), walk.framesAfter(static_cast<uint32_t>(tick - walk.tick())));
        walk.next();
    }
    return walk.frame();
}

}  // namespace orvel
