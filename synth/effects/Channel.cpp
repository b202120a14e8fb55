/*
 * Turns a channel's parameters into levels and unit settings, then runs its units in place over
 * one stereo buffer and adds the result to shared buses. set() fixes the levels and the unit order
 * that the processing calls read. The chain has to finish before the outputs are added, since they
 * read the same buffer.
 */
#include "synth/effects/Channel.h"

#include "base/EngineMath.h"
#include "base/PatchParams.h"
#include "synth/effects/ChannelChain.h"

namespace orvel {

namespace {
constexpr float kLevelScale = 0.6f;  // the float nearest to 0.6: channel volume and send scale
}

// The compressor's init writes only its mode, so the record must be zeroed beforehand.
void Channel::init() {
    distortion.init();
    modDelay.init();
    compressor.init();
}

void Channel::set(const float* params, const RateConstants& rc) {
    // params[k] is patch byte 59 + k.
    const auto at = [params](int patchByte) { return params + channelParamIndex(patchByte); };
    const float g = kLevelScale * *at(PatchParam::channelVolume) / 128.0f;
    gain = g;
    // The sends follow the volume: volume 128 gives g = 0.6, and a send of 64 then gives 0.3 * 0.6
    // = 0.18.
    reverbSendLevel = (kLevelScale * *at(PatchParam::reverbSendLevel) / 128.0f) * g;
    delaySendLevel = (kLevelScale * *at(PatchParam::delaySendLevel) / 128.0f) * g;
    effectOrder = roundToInt32(*at(PatchParam::effectOrder));
    // Units with several parameters get a pointer to their first one and read on from there, so
    // each group must stay contiguous.
    distortion.set(at(PatchParam::chDistMode), rc.rateScale);
    modDelay.set(at(PatchParam::delayMix), rc.rateScale);
    compressor.set(at(PatchParam::compMode));
    bassBoost.set(*at(PatchParam::bassBoost), rc);
}

void Channel::process(float* channelBuffer, float* reverbSend, float* delaySend, float* mixBuffer, int n) {
    runChain(channelBuffer, n);
    addOutputs(channelBuffer, reverbSend, delaySend, mixBuffer, n);
}

void Channel::runChain(float* channelBuffer, int n) {
    for (const ChannelUnit unit : channelChain(effectOrder).units) {
        switch (unit) {
            case ChannelUnit::compressor: compressor.process(channelBuffer, channelBuffer, n); break;
            case ChannelUnit::bassBoost: bassBoost.process(channelBuffer, n); break;
            case ChannelUnit::distortion: distortion.processStereo(channelBuffer, channelBuffer, n); break;
            case ChannelUnit::modDelay: modDelay.processChannel(channelBuffer, n); break;
        }
    }
}

void Channel::addOutputs(const float* channelBuffer, float* reverbSend, float* delaySend, float* mixBuffer,
                         int n) const {
    // Sends take the sum of the two sides after every unit of the chain.
    const float reverbLevel = reverbSendLevel, delayLevel = delaySendLevel, g = gain;
    // A send at level 0 leaves its bus untouched and saves the pass.
    if (reverbLevel != 0.0f) {
        for (int i = 0; i < n; ++i) reverbSend[i] += (channelBuffer[2 * i] + channelBuffer[2 * i + 1]) * reverbLevel;
    }
    if (delayLevel != 0.0f) {
        for (int i = 0; i < n; ++i) delaySend[i] += (channelBuffer[2 * i] + channelBuffer[2 * i + 1]) * delayLevel;
    }
    // Adds to what other channels left, so the mix has to be cleared before the first one.
    for (int i = 0; i < 2 * n; ++i) mixBuffer[i] += channelBuffer[i] * g;
}

}  // namespace orvel
