#include "synth/voice/VoiceLanes.h"

#include <cstring>

namespace orvel {

int voiceLanes(SimdPath path) {
    switch (path) {
        case SimdPath::avx2: return 8;
        case SimdPath::sse2: return 4;
        default: return 1;
    }
}

void renderVoiceLanes(SimdPath path, Voice* const* voices, int count, int n, float* const* outputs,
                      VoiceLaneScratch& scratch) {
    switch (path) {
#if defined(__x86_64__) || defined(_M_X64)
        case SimdPath::avx2: avx2::renderVoiceLanes(voices, count, n, outputs, scratch); return;
        case SimdPath::sse2: sse2::renderVoiceLanes(voices, count, n, outputs, scratch); return;
#endif
        default:
            for (int j = 0; j < count; ++j) {
                Voice& v = *voices[j];
                float* out = outputs[j];
                std::memset(out, 0, static_cast<size_t>(n) * sizeof(float));
                v.osc[0].render(out, n);
                v.osc[1].render(out, n);
                v.osc[2].render(out, n);
                v.filterMono(out, scratch.column, n);
                v.distortion.processMono(out, out, n);
                v.applyAmplitude(out, n);
            }
            return;
    }
}

void addPanned(SimdPath path, const Voice& voice, const float* scaled, int n, float* channelBuffer) {
    switch (path) {
#if defined(__x86_64__) || defined(_M_X64)
        case SimdPath::avx2: avx2::addPanned(voice, scaled, n, channelBuffer); return;
        case SimdPath::sse2: sse2::addPanned(voice, scaled, n, channelBuffer); return;
#endif
        default: voice.addPanned(scaled, n, channelBuffer); return;
    }
}

uint32_t laneGroupKey(const Voice& voice) {
    // The filters run in one set per routing and the distortion in one set
    // per mode; the oscillators run each on its own and do not count.
    const uint32_t routing = voice.filterRouting == 2 ? 2u : (voice.filterRouting == 0 ? 0u : 1u);
    const uint32_t distortion = static_cast<uint32_t>(voice.distortion.mode);
    return routing << 4 | (distortion < 10u ? distortion : 10u);
}

}  // namespace orvel
