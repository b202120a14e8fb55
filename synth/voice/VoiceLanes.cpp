#include "synth/voice/VoiceLanes.h"

#include <cstring>

namespace orvel {

namespace scalar {

void renderVoiceLanes(Voice* const* voices, int count, int n, float* const* outputs, VoiceLaneScratch& scratch) {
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
}

void addPanned(const Voice& voice, const float* scaled, int n, float* channelBuffer) {
    voice.addPanned(scaled, n, channelBuffer);
}

}  // namespace scalar

uint32_t laneGroupKey(const Voice& voice) {
    // The filters run in one set per routing and the distortion in one set
    // per mode; the oscillators run each on its own and do not count.
    const auto routing = static_cast<uint32_t>(filterRoutingOf(voice.filterRouting));
    const uint32_t distortion = static_cast<uint32_t>(voice.distortion.mode);
    return routing << 4 | (distortion < 10u ? distortion : 10u);
}

}  // namespace orvel
