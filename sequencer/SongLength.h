// How long a song plays, worked out from its tracks alone, without the
// engine: the sample at which SongPlayer performs the step that handles the
// song's last event.
//
// The walk is the sequencer's own, step for step: the same event times
// (unsigned 32-bit ticks, which wrap), the tempo track applied one event a
// step, the controller, program and bend tracks one event a step, the notes
// of a time all in one step, and the same conversion to samples (the 64-bit
// product of ticks and tempo x 441, divided by the time division x 10000,
// with the wrapping sum of the remainders adding a sample where it wraps).
// So the result is exact: it equals the player's samplePosition at that
// step. Its cost is a few operations per event, however long the song plays.
// The same walk tells where any tick of the song sounds, and which tick
// sounds at a frame.
#pragma once

#include <cstdint>
#include <vector>

#include "song/Song.h"

namespace orvel {

// The frame (stereo sample, at the sequencer's 44100 Hz) at which the step
// that ends the song falls, counted from the start of playing; 0 for a song
// without events and for an index whose tickScale is 0 (which the player
// does not open). A song that would play past 2^64 - 1 frames gives
// UINT64_MAX. The index is that of a parsed image whose tracks lie inside it.
uint64_t songEndFrame(const SongIndex& index);

// The time of that last step in ticks, counted from 0 along the steps (a
// time that wraps past 2^32 counts on); 0 for a song without events.
uint64_t songLastTick(const SongIndex& index);

// The frame at which `tick` (counted as songLastTick counts) sounds: that
// of the step at that time, or, between two steps, the frame the sequencer
// would give an event at that tick (the same division and remainder sum).
// A tick before the first event gives 0, one after the last event the frame
// of the last step. Its cost is that of songEndFrame.
uint64_t songFrameAtTick(const SongIndex& index, uint64_t tick);

// The sequencer's steps one at a time, for a caller that follows playing:
// a whole play costs one walk, however often it asks.
class SongStepWalk {
public:
    explicit SongStepWalk(const SongIndex& index);
    // The tick that sounds at `frame`: the latest one whose frame, as
    // songFrameAtTick gives it, is at most `frame` (the first event's tick
    // before it, the last step's after the end). Frames asked must not
    // decrease from one call to the next.
    uint64_t tickAtFrame(uint64_t frame);

    // Where the current step falls, and whether it ends the song.
    uint64_t tick() const { return tick_; }
    uint64_t frame() const { return frame_; }
    bool ended() const { return ended_; }
    // The ticks to the next step; 0 once the song has ended.
    uint32_t ticksToNext() const { return ticksToNext_; }
    // The frames from the current step to `ticks` after it (at most
    // ticksToNext), with the remainder sum carried as the sequencer does.
    uint64_t framesAfter(uint32_t ticks) const;
    // Moves to the next step; false (and stays) when the current one ends the song.
    bool next();

private:
    struct Cursor {
        uint32_t nextTime;
        uint32_t index;  // events already sent
        uint32_t count;
        const uint8_t* data;  // column 0 of event 0
        bool allDue;          // the note track: every event due at a time goes in one step
        bool tempo;
        uint32_t deltaOf(uint32_t i) const;
    };
    const SongIndex& index_;
    std::vector<Cursor> heap_, due_;
    uint32_t songTime_ = 0, tempoFactor_, remainderSum_ = 0, ticksToNext_ = 0;
    uint64_t tick_ = 0, frame_ = 0;
    bool ended_ = true;

    void step();  // sends what is due at songTime_ and finds the next step
};

}  // namespace orvel
