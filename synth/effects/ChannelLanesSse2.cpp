// The channel-lane loops built for SSE2 (baseline x86-64).
#include "synth/effects/ChannelLanes.h"
#include "synth/effects/ChannelLanesKernel.h"

// Four lanes hold two stereo channels per vector; any other width stops the build here.
static_assert(orvel::ORVEL_LANES::kLanes == 4, "ChannelLanesSse2.cpp is built with the wrong instruction set");

namespace orvel::ORVEL_LANES {

void addOutputs(const Channel& channel, const float* channelBuffer, float* reverbSend, float* delaySend,
                float* mixBuffer, int n) {
    addOutputsInLanes(channel, channelBuffer, reverbSend, delaySend, mixBuffer, n);
}

// Passes take up to four channels: five run as a pass of four in two vectors, then one beside a
// silent channel.
void boostChannels(BassBoost* const* units, float* const* buffers, int count, int n) {
    boostChannelsInLanes(units, buffers, count, n);
}

void compressChannels(Compressor* const* units, float* const* buffers, int count, int n) {
    compressChannelsInLanes(units, buffers, count, n);
}

// Delays that cannot run along time are paired up, and an odd one left over runs last.
void delayChannels(ModDelay* const* units, float* const* buffers, int count, int n) {
    delayChannelsInLanes(units, buffers, count, n);
}

void delayGlobal(ModDelay& unit, const float* send, float* mix, int n) { delayGlobalInLanes(unit, send, mix, n); }

}  // namespace orvel::ORVEL_LANES
