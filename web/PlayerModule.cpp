#include "web/PlayerModule.h"

#include <atomic>
#include <cstdlib>

#include "audio/Pcm16.h"
#include "base/SimdPath.h"
#include "sequencer/OfflinePlayer.h"

namespace {

// The whole engine, static as everywhere (never on the small wasm stack).
orvel::OfflinePlayer gPlayer;
uint8_t* gImage = nullptr;
float gFloats[2 * kMaxRenderFrames];
int16_t gPcm[2 * kMaxRenderFrames];
float gPlanar[2 * kMaxRenderFrames];

uint32_t limited(uint32_t frames) { return frames > kMaxRenderFrames ? kMaxRenderFrames : frames; }

}  // namespace

extern "C" {

uint8_t* orvel_image_buffer(uint32_t size) {
    std::free(gImage);
    // The player reads the image in place while it plays, so it is kept
    // until the next image replaces it.
    gImage = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    return gImage;
}

int32_t orvel_open(uint32_t seed) {
    if (!gImage) return 0;
    return gPlayer.open(gImage, seed) ? 1 : 0;
}

const float* orvel_render(uint32_t frames) {
    gPlayer.render(gFloats, limited(frames));
    return gFloats;
}

const float* orvel_render_pcm16(uint32_t frames, float volume) {
    frames = limited(frames);
    gPlayer.render(gFloats, frames);
    const std::atomic<float> volumeScale{volume * 32768.0f};
    orvel::convertToPcm16(gFloats, gPcm, 4 * frames, volumeScale);
    for (uint32_t i = 0; i < frames; ++i) {
        gPlanar[i] = static_cast<float>(gPcm[2 * i]) / 32768.0f;
        gPlanar[frames + i] = static_cast<float>(gPcm[2 * i + 1]) / 32768.0f;
    }
    return gPlanar;
}

int32_t orvel_simd_path() { return static_cast<int32_t>(orvel::activeSimdPath()); }

}
