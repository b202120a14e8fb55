// Units of several channels' chains side by side: each channel's two sides
// in two neighbouring lanes, 2 channels per SSE2 vector or 4 per AVX2 vector.
// Every lane runs the scalar unit's operations in their order, so each
// channel gets the bits it gets alone.
#pragma once

#include "synth/effects/BassBoost.h"
#include "synth/effects/Channel.h"
#include "synth/effects/Compressor.h"
#include "synth/effects/ModDelay.h"

namespace orvel {

// Whether a compressor in its present mode can run in compressChannels:
// switched on, with a peak detector (linked or per side) or RMS per side.
bool compressesInLanes(const Compressor& unit);

// One set per instruction set, the scalar one running the units one by one:
// - boostChannels: the bass boost of count channels (each enabled) on their
//   n interleaved stereo samples in place; buffers[k] belongs to units[k].
// - compressChannels: the compressors of count channels on their n (at most
//   kMaxFrame) interleaved stereo samples in place, each accepted by
//   compressesInLanes.
// - delayChannels: the modulated delays of count channels (none paused: wet
//   is not 0) on their n interleaved stereo samples in place, as
//   processChannel does.
// - delayGlobal: the global delay's processGlobal, several samples at a time
//   where the delay's settings allow.
// - addOutputs: Channel::addOutputs, several samples at a time.
namespace scalar {
void addOutputs(const Channel& channel, const float* channelBuffer, float* reverbSend, float* delaySend,
                float* mixBuffer, int n);
void boostChannels(BassBoost* const* units, float* const* buffers, int count, int n);
void compressChannels(Compressor* const* units, float* const* buffers, int count, int n);
void delayChannels(ModDelay* const* units, float* const* buffers, int count, int n);
void delayGlobal(ModDelay& unit, const float* send, float* mix, int n);
}
namespace sse2 {
void addOutputs(const Channel& channel, const float* channelBuffer, float* reverbSend, float* delaySend,
                float* mixBuffer, int n);
void boostChannels(BassBoost* const* units, float* const* buffers, int count, int n);
void compressChannels(Compressor* const* units, float* const* buffers, int count, int n);
void delayChannels(ModDelay* const* units, float* const* buffers, int count, int n);
void delayGlobal(ModDelay& unit, const float* send, float* mix, int n);
}
namespace avx2 {
void addOutputs(const Channel& channel, const float* channelBuffer, float* reverbSend, float* delaySend,
                float* mixBuffer, int n);
void boostChannels(BassBoost* const* units, float* const* buffers, int count, int n);
void compressChannels(Compressor* const* units, float* const* buffers, int count, int n);
void delayChannels(ModDelay* const* units, float* const* buffers, int count, int n);
void delayGlobal(ModDelay& unit, const float* send, float* mix, int n);
}

}  // namespace orvel
