// Units of several channels' chains side by side: each channel's two sides
// in two neighbouring lanes, 2 channels per SSE2 vector or 4 per AVX2 vector.
// Every lane runs the scalar unit's operations in their order, so each
// channel gets the bits it gets alone.
#pragma once

#include "base/SimdPath.h"
#include "synth/effects/BassBoost.h"
#include "synth/effects/Channel.h"
#include "synth/effects/Compressor.h"
#include "synth/effects/ModDelay.h"

namespace orvel {

// The bass boost of count channels (each enabled) on their n interleaved
// stereo samples in place: buffers[k] belongs to units[k]. The scalar path
// runs them one by one.
void boostChannels(SimdPath path, BassBoost* const* units, float* const* buffers, int count, int n);

// Whether a compressor in its present mode can run in compressChannels:
// switched on, with a peak detector (linked or per side) or RMS per side.
bool compressesInLanes(const Compressor& unit);
// The compressors of count channels on their n (at most kMaxFrame)
// interleaved stereo samples in place, each accepted by compressesInLanes.
void compressChannels(SimdPath path, Compressor* const* units, float* const* buffers, int count, int n);

// The modulated delays of count channels (none paused: wet is not 0) on
// their n interleaved stereo samples in place, as processChannel does.
void delayChannels(SimdPath path, ModDelay* const* units, float* const* buffers, int count, int n);

// The global delay's processGlobal, several samples at a time where the path
// and the delay's settings allow.
void delayGlobal(SimdPath path, ModDelay& unit, const float* send, float* mix, int n);

// Channel::addOutputs, several samples at a time where the path allows.
void addOutputs(SimdPath path, const Channel& channel, const float* channelBuffer, float* reverbSend,
                float* delaySend, float* mixBuffer, int n);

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
