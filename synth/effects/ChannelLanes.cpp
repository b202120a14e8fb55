/*
 * Decides which compressors may run in lanes, and provides the one-by-one set of the channel
 * loops, which hands each channel to its unit's own process call.
 */
#include "synth/effects/ChannelLanes.h"

namespace orvel {

// A unit that is off is refused too, as the lanes have no path that passes a signal through
// unchanged.
bool compressesInLanes(const Compressor& unit) {
    // Linked RMS keeps one history for both sides and stays scalar.
    return !compressorIsOff(unit.mode) && compressorDetectorOf(unit.mode) != CompressorDetector::rmsLinked;
}

namespace scalar {

void addOutputs(const Channel& channel, const float* channelBuffer, float* reverbSend, float* delaySend,
                float* mixBuffer, int n) {
    channel.addOutputs(channelBuffer, reverbSend, delaySend, mixBuffer, n);
}

void boostChannels(BassBoost* const* units, float* const* buffers, int count, int n) {
    for (int k = 0; k < count; ++k) units[k]->process(buffers[k], n);
}

// Each buffer is both input and output; the compressor reads a sample before writing it.
void compressChannels(Compressor* const* units, float* const* buffers, int count, int n) {
    for (int k = 0; k < count; ++k) units[k]->process(buffers[k], buffers[k], n);
}

void delayChannels(ModDelay* const* units, float* const* buffers, int count, int n) {
    for (int k = 0; k < count; ++k) units[k]->processChannel(buffers[k], n);
}

void delayGlobal(ModDelay& unit, const float* send, float* mix, int n) { unit.processGlobal(send, mix, n); }

}  // namespace scalar

}  // namespace orvel
