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
// The same walk tells where any tick of the song sounds.
#pragma once

#include <cstdint>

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

}  // namespace orvel
