// The song orvel-play plays, and the new version that takes its place when
// its score is saved: two engines, one heard and one spare.
//
// A version starts from the beginning of the song and is played unheard up
// to the frame where it is to be heard, so that from there on it sounds as
// a render from the start does. A new version is prepared on the spare
// engine while the heard one keeps playing, then swapped in between two
// fills of the audio output at exactly the frame the heard one has reached.
//
// The record holds two whole engines: allocate it statically or on the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sequencer/SongPlayer.h"
#include "synth/Synth.h"

namespace orvel {

struct LiveSong {
    struct Engine {
        Synth synth;
        SongPlayer player;
        std::vector<uint8_t> image;  // the version it plays, kept while it plays
    };
    Engine engines[2];
    int heard = 0;  // the engine the render callback plays; changed between fills
    bool reproducible = false;  // seeds from `seed` (as orvel-render), else from the processor's clock
    uint32_t seed = 0;

    // Plays `image` (a valid song, copied) on the heard engine, unheard up
    // to `frame`. False when the image does not parse.
    bool start(const uint8_t* image, size_t size, uint64_t frame);
    // Starts the spare engine on a new version and plays it unheard up to
    // `frame` (at most the heard engine's position, which the caller reads
    // between fills). False when the image does not parse.
    bool prepare(const uint8_t* image, size_t size, uint64_t frame);
    // Plays the spare engine on unheard up to `frame`, while the heard one
    // plays: called until the two are close, so that the swap has little to do.
    void follow(uint64_t frame);
    // Between two fills: plays the spare engine unheard up to the heard
    // one's position and makes it the heard one. Returns that position.
    uint64_t swap();
    uint64_t sparePosition() const { return engines[1 - heard].player.samplePosition; }

    SongPlayer& player() { return engines[heard].player; }
    // Frames the heard engine has rendered since the start of the song.
    uint64_t position() const { return engines[heard].player.samplePosition; }

    // The audio output's callback (user is a LiveSong*): renders the heard engine.
    static int32_t renderCallback(void* user, float* out, uint32_t count);

private:
    bool open(Engine& engine, const uint8_t* image, size_t size, uint64_t frame);
};

}  // namespace orvel
