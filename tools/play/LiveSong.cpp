#include "tools/play/LiveSong.h"

#include <algorithm>

namespace orvel {

namespace {

constexpr uint32_t kSkipChunk = 4096;

// Scratch for the frames played unheard; one engine skips at a time.
float skipped[2 * kSkipChunk];

// Renders `engine` up to `frame` into the scratch; the render does not
// depend on how it is split, so the engine stands where a play from the
// start would.
void skipTo(SongPlayer& player, uint64_t frame) {
    while (player.samplePosition < frame) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kSkipChunk, frame - player.samplePosition));
        player.render(skipped, n);
    }
}

}  // namespace

bool LiveSong::open(Engine& engine, const uint8_t* image, size_t size, uint64_t frame) {
    engine.image.assign(image, image + size);
    engine.synth.timestamps.reproducible = reproducible ? 1 : 0;
    engine.synth.timestamps.seed = seed;
    engine.player.synth = &engine.synth;
    if (!engine.player.open(engine.image.data())) return false;
    engine.player.play();
    skipTo(engine.player, frame);
    return true;
}

bool LiveSong::start(const uint8_t* image, size_t size, uint64_t frame) {
    return open(engines[heard], image, size, frame);
}

bool LiveSong::prepare(const uint8_t* image, size_t size, uint64_t frame) {
    return open(engines[1 - heard], image, size, frame);
}

void LiveSong::follow(uint64_t frame) { skipTo(engines[1 - heard].player, frame); }

uint64_t LiveSong::swap() {
    const uint64_t frame = position();
    skipTo(engines[1 - heard].player, frame);
    heard = 1 - heard;
    return frame;
}

int32_t LiveSong::renderCallback(void* user, float* out, uint32_t count) {
    static_cast<LiveSong*>(user)->player().render(out, count);
    return 0;
}

}  // namespace orvel
