// Plays a song without audio output, exactly as the player does, for the
// offline renderer, the golden comparisons and the benchmarks.
//
// open() runs the player's start-up (open, then play) in reproducible mode:
// the oscillator and LFO seeds come from a counter that starts at `seed`.
// The record is large (the whole engine): allocate it statically or on the
// heap, never on the stack.
#pragma once

#include <cstdint>

#include "sequencer/SongPlayer.h"
#include "synth/Synth.h"

namespace orvel {

struct OfflinePlayer {
    Synth synth;
    SongPlayer player;

    // Opens and starts the song image. Returns false when it does not parse.
    bool open(const uint8_t* image, uint32_t seed);
    // Renders count interleaved stereo samples; the result does not depend on
    // how a render is split into calls.
    void render(float* out, uint32_t count) { player.render(out, count); }
};

}  // namespace orvel
