#include "synth/effects/ChannelLanes.h"

namespace orvel {

void addOutputs(SimdPath path, const Channel& channel, const float* channelBuffer, float* reverbSend,
                float* delaySend, float* mixBuffer, int n) {
#if defined(__x86_64__) || defined(_M_X64)
    if (path == SimdPath::avx2) return avx2::addOutputs(channel, channelBuffer, reverbSend, delaySend, mixBuffer, n);
    if (path == SimdPath::sse2) return sse2::addOutputs(channel, channelBuffer, reverbSend, delaySend, mixBuffer, n);
#endif
    (void)path;
    channel.addOutputs(channelBuffer, reverbSend, delaySend, mixBuffer, n);
}

void boostChannels(SimdPath path, BassBoost* const* units, float* const* buffers, int count, int n) {
#if defined(__x86_64__) || defined(_M_X64)
    if (path == SimdPath::avx2) return avx2::boostChannels(units, buffers, count, n);
    if (path == SimdPath::sse2) return sse2::boostChannels(units, buffers, count, n);
#endif
    (void)path;
    for (int k = 0; k < count; ++k) units[k]->process(buffers[k], n);
}

bool compressesInLanes(const Compressor& unit) {
    // Linked RMS (mode 1) keeps one history for both sides and stays scalar.
    return (unit.mode & 4) == 0 && (unit.mode & 3) != 1;
}

void compressChannels(SimdPath path, Compressor* const* units, float* const* buffers, int count, int n) {
#if defined(__x86_64__) || defined(_M_X64)
    if (path == SimdPath::avx2) return avx2::compressChannels(units, buffers, count, n);
    if (path == SimdPath::sse2) return sse2::compressChannels(units, buffers, count, n);
#endif
    (void)path;
    for (int k = 0; k < count; ++k) units[k]->process(buffers[k], buffers[k], n);
}

void delayChannels(SimdPath path, ModDelay* const* units, float* const* buffers, int count, int n) {
#if defined(__x86_64__) || defined(_M_X64)
    if (path == SimdPath::avx2) return avx2::delayChannels(units, buffers, count, n);
    if (path == SimdPath::sse2) return sse2::delayChannels(units, buffers, count, n);
#endif
    (void)path;
    for (int k = 0; k < count; ++k) units[k]->processChannel(buffers[k], n);
}

void delayGlobal(SimdPath path, ModDelay& unit, const float* send, float* mix, int n) {
#if defined(__x86_64__) || defined(_M_X64)
    if (path == SimdPath::avx2) return avx2::delayGlobal(unit, send, mix, n);
    if (path == SimdPath::sse2) return sse2::delayGlobal(unit, send, mix, n);
#endif
    (void)path;
    unit.processGlobal(send, mix, n);
}

}  // namespace orvel
