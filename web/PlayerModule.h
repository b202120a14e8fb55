// The web player's module: the engine behind a small C interface that the
// page's scripts (web/player-core.js) call, in the page, in an AudioWorklet
// and under Node alike. One song plays at a time, in reproducible mode: the
// oscillator and LFO seeds come from a counter started at the seed given,
// so a seed gives the bits `orvel-render --seed` gives.
//
// The image is trusted: the compiled-in piece, or an image that the
// authoring module (web/AuthoringModule.h) built or validated.
#pragma once

#include <cstdint>

extern "C" {

// Most stereo samples one render call delivers (a few 128-sample quanta).
constexpr uint32_t kMaxRenderFrames = 4096;

// Room for an image of `size` bytes, which the caller fills before
// orvel_open; the previous image's room is given back. Null when no memory.
uint8_t* orvel_image_buffer(uint32_t size);

// Opens the image in the buffer and starts it from the beginning, as the
// player's start-up does (open, then play). 1 when it parsed, else 0.
int32_t orvel_open(uint32_t seed);

// Renders `frames` (at most kMaxRenderFrames) interleaved stereo samples,
// left first, on the engine's float scale (full scale 1.0). Returns the
// buffer that holds them until the next render call. A render is the same
// however it is split into calls.
const float* orvel_render(uint32_t frames);

// Renders `frames` (at most kMaxRenderFrames) samples and converts them as
// the desktop player's output does: times volume x 32768, rounded to
// nearest, clamped to +-32600. The 16-bit values come back divided by
// 32768 (exact in a float), all the left samples and then all the right
// ones, as an AudioWorklet's two output channels take them.
const float* orvel_render_pcm16(uint32_t frames, float volume);

// The lane path the engine renders with: 0 scalar, 1 the 4-lane SSE2 set
// (SIMD128 on WebAssembly).
int32_t orvel_simd_path();

}
