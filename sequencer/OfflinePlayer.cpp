/*
 * Sets the timestamp seed and the engine pointer first, because the player's open already
 * initialises the engine.
 */
#include "sequencer/OfflinePlayer.h"

namespace orvel {

bool OfflinePlayer::open(const uint8_t* image, uint32_t seed) {
    synth.timestamps.reproducible = 1;
    synth.timestamps.seed = seed;
    player.synth = &synth;
    if (!player.open(image)) return false;
    player.play();
    return true;
}

}  // namespace orvel
