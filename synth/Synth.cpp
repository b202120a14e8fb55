#include "synth/Synth.h"

#include <cstring>
#include <type_traits>

#include "base/FloatEnvironment.h"
#include "synth/effects/ChannelChain.h"
#include "synth/effects/ChannelLanes.h"

namespace orvel {

namespace {
constexpr uint8_t kSystemReset = 0xFF;
}  // namespace

// init clears the record with memset, which is only sound for a trivially
// copyable type: no member may gain a constructor, virtual function or other
// state that zero bytes would break.
static_assert(std::is_trivially_copyable_v<SynthState>);

bool Synth::init(const uint8_t* bank, uint32_t bankSize, int32_t rate) {
    FloatEnvironmentGuard environment;
    // The path is the one thing read from outside the engine, once per init:
    // every frame then runs on the kernels of this table.
    pathKernels = &laneKernels(activeSimdPath());
    if (rate < kMinSampleRate || rate > kMaxSampleRate) {
        // Refused (see RateConstants.h for the range): the record is cleared
        // with every voice free, no bank and frame size 0, which render
        // takes as silence.
        std::memset(static_cast<SynthState*>(this), 0, sizeof(SynthState));
        for (int v = 0; v < kVoiceCount; ++v) voiceChannel[v] = -1;
        return false;
    }
    timestamps.restart();
    // The speech state lies outside the cleared record, so its sample-rate
    // constants are set first.
    speech.setSampleRate(static_cast<uint32_t>(rate));
    std::memset(static_cast<SynthState*>(this), 0, sizeof(SynthState));

    sampleRate = rate;
    rates = computeRateConstants(rate);
    patchMap.attach(bank, bankSize);

    for (int v = 0; v < kVoiceCount; ++v) voices[v].reset(timestamps);
    for (int v = 0; v < kVoiceCount; ++v) voiceChannel[v] = -1;

    for (int c = 0; c < kSynthChannels; ++c) {
        channelControls[c][7] = 127;
        ModDelay& delay = channels[c].modDelay;
        delay.lineLeft = channelDelayLines[c][0];
        delay.lineRight = channelDelayLines[c][1];
        delay.mask = kChannelDelayLength - 1;
        channels[c].init();
    }
    reverb.init();
    globalDelay.lineLeft = globalDelayLines[0];
    globalDelay.lineRight = globalDelayLines[1];
    globalDelay.mask = kGlobalDelayLength - 1;
    globalDelay.init();
    speech.init();
    masterCompressor.init();
    return true;
}

void Synth::setGlobals(const uint8_t* block) {
    FloatEnvironmentGuard environment;
    for (int i = 0; i < kGlobalParamCount; ++i) globalValues[i] = static_cast<float>(block[i]);
    // Each unit reads its run of consecutive values from its first one.
    reverb.set(globalValues + GlobalParam::reverbDecay, rates.rateScale);
    globalDelay.set(globalValues + GlobalParam::delayMix, rates.rateScale);
    masterCompressor.set(globalValues + GlobalParam::compMode);
    masterFilter.set(globalValues[GlobalParam::masterLowCut], globalValues[GlobalParam::masterHighCut]);
}

// ---------------------------------------------------------------- evaluation

void Synth::updateVoice(int v) {
    const int c = voiceChannel[v];
    if (c < 0) return;
    const uint8_t* patch = patchMap.find(channelControls[c][0]);
    if (!patch) return;
    const Voice& voice = voices[v];
    const VoiceSources sources{voice.velocity,      voice.env[0].output, voice.env[1].output,
                               voice.lfo[0].output, voice.lfo[1].output, voice.key};
    evaluateVoiceParams(patch, channelControls[c], sources, voiceParams[v]);
    voices[v].applyParams(voiceParams[v], rates);
}

void Synth::updateChannel(int c) {
    const uint8_t* patch = patchMap.find(channelControls[c][0]);
    if (!patch) return;  // an absent program leaves the chain as it was; the channel is silent
    evaluateChannelParams(patch, channelControls[c], channels[c].reverbSendLevel, channelParams[c]);
    channels[c].set(channelParams[c], rates);
}

// ---------------------------------------------------------------- rendering

void Synth::render(float* out, uint32_t sampleCount, float* outRight, bool add) {
    FloatEnvironmentGuard environment;
    if (rates.frameSize <= 0) {
        // Not initialised at an accepted rate: silence, and no frame is run.
        if (sampleCount == 0) return;
        if (!outRight) {
            std::memset(out, 0, 2 * static_cast<size_t>(sampleCount) * sizeof(float));
        } else if (!add) {
            std::memset(out, 0, static_cast<size_t>(sampleCount) * sizeof(float));
            std::memset(outRight, 0, static_cast<size_t>(sampleCount) * sizeof(float));
        }
        return;
    }
    while (sampleCount > 0) {
        if (frameRemaining == 0) {
            for (int v = 0; v < kVoiceCount; ++v) {
                if (voiceChannel[v] == -1) continue;
                updateVoice(v);
                voices[v].updateModulators(rates);
                if (voices[v].env[0].state == EnvelopeState::off) voiceChannel[v] = -1;  // its amplitude has died away
            }
            for (int c = 0; c < kSynthChannels; ++c) updateChannel(c);
            speech.tick();
            frameRemaining = rates.frameSize;
            renderFrame(rates.frameSize);
        }
        const uint32_t n =
            sampleCount < static_cast<uint32_t>(frameRemaining) ? sampleCount : frameRemaining;
        const float* source = mixBuffer + 2 * (rates.frameSize - frameRemaining);
        sampleCount -= n;
        frameRemaining -= static_cast<int32_t>(n);
        if (!outRight) {
            std::memcpy(out, source, 2 * n * sizeof(float));
            out += 2 * n;
        } else if (add) {
            for (uint32_t i = 0; i < n; ++i) {
                out[i] += source[2 * i];
                outRight[i] += source[2 * i + 1];
            }
            out += n;
            outRight += n;
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                out[i] = source[2 * i];
                outRight[i] = source[2 * i + 1];
            }
            out += n;
            outRight += n;
        }
    }
}

void Synth::renderVoicesInLanes(const LaneKernels& kernels, int n) {
    // The busy voices, ordered by their group key (and by number within a key).
    int order[kVoiceCount];
    uint32_t keys[kVoiceCount];
    int count = 0;
    for (int v = 0; v < kVoiceCount; ++v) {
        if (voiceChannel[v] < 0) continue;
        const uint32_t key = laneGroupKey(voices[v]);
        int at = count++;
        while (at > 0 && keys[at - 1] > key) {
            keys[at] = keys[at - 1];
            order[at] = order[at - 1];
            --at;
        }
        keys[at] = key;
        order[at] = v;
    }
    if (count == 0) return;
    Voice* busy[kVoiceCount];
    float* outputs[kVoiceCount];
    for (int j = 0; j < count; ++j) {
        busy[j] = &voices[order[j]];
        outputs[j] = voiceOutput[order[j]];
    }
    kernels.renderVoices(busy, count, n, outputs, laneScratch);
}

void Synth::renderChannelsInLanes(const LaneKernels& kernels, int n) {
    // Each channel's voices in number order, from one pass over the voices.
    int channelVoices[kSynthChannels][kVoiceCount];
    int voiceCounts[kSynthChannels] = {};
    for (int v = 0; v < kVoiceCount; ++v) {
        const int c = voiceChannel[v];
        if (c >= 0) channelVoices[c][voiceCounts[c]++] = v;
    }
    // A channel without voices does not run at all: its chain keeps its
    // state until a voice sounds on it again.
    int sounding[kSynthChannels];
    int count = 0;
    for (int c = 0; c < kSynthChannels; ++c) {
        if (voiceCounts[c] > 0) sounding[count++] = c;
    }
    // The voices: the chains do not read each other's buffers, so every
    // channel's sum can be formed before any chain runs.
    for (int k = 0; k < count; ++k) {
        const int c = sounding[k];
        float* frame = channelFrames[c];
        std::memset(frame, 0, 2 * n * sizeof(float));
        // Voice by voice in number order, so that the sums round as they always do.
        for (int i = 0; i < voiceCounts[c]; ++i) {
            const int v = channelVoices[c][i];
            kernels.addPanned(voices[v], voiceOutput[v], n, frame);
        }
        if (c == kSpeechChannel) speech.render(frame, static_cast<uint32_t>(n), kernels.renderSpeech);
    }
    // The chain one position at a time: at each position every channel's
    // unit there runs, the units of one kind side by side. The chains share
    // no state, so only each channel's own order matters.
    ChannelChain chains[kSynthChannels];
    for (int k = 0; k < count; ++k) chains[k] = channelChain(channels[sounding[k]].effectOrder);
    for (int position = 0; position < kChannelChainLength; ++position) {
        int at[kChannelUnitKinds][kSynthChannels];
        int atCount[kChannelUnitKinds] = {};
        for (int k = 0; k < count; ++k) {
            const auto unit = static_cast<int>(chains[k].units[position]);
            at[unit][atCount[unit]++] = sounding[k];
        }
        for (int unit = 0; unit < kChannelUnitKinds; ++unit) {
            runChannelUnitsInLanes(kernels, static_cast<ChannelUnit>(unit), at[unit], atCount[unit], n);
        }
    }
    // The sums into the sends and the mix round in channel order.
    for (int k = 0; k < count; ++k) {
        const int c = sounding[k];
        if (silencedOutputs >> c & 1u) continue;
        kernels.addOutputs(channels[c], channelFrames[c], reverbSend, delaySend, mixBuffer, n);
    }
}

void Synth::runChannelUnitsInLanes(const LaneKernels& kernels, ChannelUnit unit, const int* which, int count,
                                   int n) {
    if (count == 0) return;
    switch (unit) {
        case ChannelUnit::compressor: {
            // Compressors with a peak detector side by side; the others (and
            // those switched off) one by one.
            Compressor* units[kSynthChannels];
            float* buffers[kSynthChannels];
            int m = 0;
            for (int k = 0; k < count; ++k) {
                const int c = which[k];
                Compressor& compressor = channels[c].compressor;
                if (compressesInLanes(compressor)) {
                    units[m] = &compressor;
                    buffers[m++] = channelFrames[c];
                } else {
                    compressor.process(channelFrames[c], channelFrames[c], n);
                }
            }
            kernels.compressChannels(units, buffers, m, n);
            return;
        }
        case ChannelUnit::bassBoost: {
            BassBoost* units[kSynthChannels];
            float* buffers[kSynthChannels];
            int m = 0;
            for (int k = 0; k < count; ++k) {
                const int c = which[k];
                if (channels[c].bassBoost.enabled == 0) continue;
                units[m] = &channels[c].bassBoost;
                buffers[m++] = channelFrames[c];
            }
            kernels.boostChannels(units, buffers, m, n);
            return;
        }
        case ChannelUnit::distortion:
            for (int k = 0; k < count; ++k) {
                float* frame = channelFrames[which[k]];
                channels[which[k]].distortion.processStereo(frame, frame, n, kernels.shapeValues);
            }
            return;
        case ChannelUnit::modDelay: {
            // The delays that are not paused side by side.
            ModDelay* units[kSynthChannels];
            float* buffers[kSynthChannels];
            int m = 0;
            for (int k = 0; k < count; ++k) {
                const int c = which[k];
                if (channels[c].modDelay.wet == 0.0f) continue;
                units[m] = &channels[c].modDelay;
                buffers[m++] = channelFrames[c];
            }
            kernels.delayChannels(units, buffers, m, n);
            return;
        }
    }
}

void Synth::renderFrame(int n) {
    const LaneKernels& kernels = *pathKernels;
    const bool inLanes = kernels.path != SimdPath::scalar;
    if (inLanes) renderVoicesInLanes(kernels, n);

    std::memset(mixBuffer, 0, 2 * n * sizeof(float));
    std::memset(reverbSend, 0, n * sizeof(float));
    std::memset(delaySend, 0, n * sizeof(float));

    if (inLanes) {
        renderChannelsInLanes(kernels, n);
    } else {
        // The scalar path: each channel's voices, then its chain.
        for (int c = 0; c < kSynthChannels; ++c) {
            bool sounding = false;
            for (int v = 0; v < kVoiceCount && !sounding; ++v) sounding = voiceChannel[v] == c;
            // A channel without voices does not run at all: its chain keeps its
            // state until a voice sounds on it again.
            if (!sounding) continue;
            std::memset(channelBuffer, 0, 2 * n * sizeof(float));
            // Voice by voice in number order, so that the sums round as they always do.
            for (int v = 0; v < kVoiceCount; ++v) {
                if (voiceChannel[v] == c) voices[v].render(n, voiceBuffer, parallelBuffer, channelBuffer);
            }
            if (c == kSpeechChannel) speech.render(channelBuffer, static_cast<uint32_t>(n));
            if (silencedOutputs >> c & 1u) channels[c].runChain(channelBuffer, n);
            else channels[c].process(channelBuffer, reverbSend, delaySend, mixBuffer, n);
        }
    }

    reverb.process(reverbSend, mixBuffer, n, kernels.reverbSides);
    kernels.delayGlobal(globalDelay, delaySend, mixBuffer, n);
    masterFilter.process(mixBuffer, n);
    masterCompressor.process(mixBuffer, mixBuffer, n);
}

// ---------------------------------------------------------------- MIDI

void Synth::processMidi(const uint8_t* buffer) {
    FloatEnvironmentGuard environment;
    const uint8_t* p = buffer;
    for (;;) {
        const uint8_t b = *p;
        if (b & 0x80) {
            if (b == kMidiBufferEnd) return;
            runningStatus = b;
            ++p;
        }
        if (runningStatus < 0x80) return;  // data without any status since init
        const int channel = runningStatus & 0x0F;
        const int kind = runningStatus >> 4;
        // Number of data bytes of the message; system messages take none.
        const int length = (kind == 0xC || kind == 0xD) ? 1 : (kind == 0xF ? 0 : 2);
        // A message cut short by the end byte is dropped: its data bytes would
        // lie beyond the buffer.
        for (int i = 0; i < length; ++i) {
            if (p[i] == kMidiBufferEnd) return;
        }
        switch (kind) {
            case 0x8: noteOff(channel, p[0]); break;
            case 0x9:
                if (p[1] == 0) noteOff(channel, p[0]);
                else noteOn(channel, p[0], p[1]);
                break;
            case 0xB: controlChange(channel, p[0], p[1]); break;
            case 0xC: programChange(channel, p[0]); break;
            case 0xF:
                if (runningStatus == kSystemReset) {
                    const uint8_t* bank = patchMap.data;
                    const uint32_t bankSize = patchMap.size;
                    init(bank, bankSize, sampleRate);  // also clears runningStatus
                } else if (!(*p & 0x80)) {
                    ++p;  // a system message carries no data: a stray data byte is skipped
                }
                break;
            default: break;  // key pressure, channel pressure, pitch bend: no effect
        }
        p += length;
    }
}

void Synth::noteOff(int channel, int key) {
    if (channel == kSpeechChannel) speech.noteOff();
    for (int v = 0; v < kVoiceCount; ++v) {
        if (voiceChannel[v] == channel && voices[v].key == key && voices[v].gate) {
            voices[v].noteOff();
            return;  // at most one voice per message
        }
    }
}

void Synth::noteOn(int channel, int key, int velocity) {
    if (channel == kSpeechChannel) speech.noteOn();
    const uint8_t* patch = patchMap.find(channelControls[channel][0]);
    if (!patch) return;  // no such program: the channel stays silent
    const uint32_t polyphony = patch[kPatchPolyphony];
    if (polyphony == 0) return;  // a channel that may hold no voice plays nothing

    const int v = allocateVoice(channel, polyphony);
    voiceChannel[v] = channel;
    voiceStamp[v] = allocationCounter++;
    updateVoice(v);
    voices[v].noteOn(key, velocity, rates);
}

int Synth::allocateVoice(int channel, uint32_t polyphony) const {
    uint32_t held = 0;
    for (int v = 0; v < kVoiceCount; ++v) held += voiceChannel[v] == channel;

    // Oldest voice among those that pass the filter; the running minimum
    // starts at the counter and moves only on a strictly smaller stamp.
    auto oldest = [this](auto&& eligible) {
        int best = -1;
        uint32_t minimum = allocationCounter;
        for (int v = 0; v < kVoiceCount; ++v) {
            if (eligible(v) && voiceStamp[v] < minimum) {
                minimum = voiceStamp[v];
                best = v;
            }
        }
        return best;
    };

    int chosen;
    if (held < polyphony) {
        for (int v = 0; v < kVoiceCount; ++v) {
            if (voiceChannel[v] < 0) return v;
        }
        chosen = oldest([this](int v) { return voices[v].gate == 0; });
        if (chosen < 0) chosen = oldest([](int) { return true; });
    } else {
        chosen = oldest([&](int v) { return voiceChannel[v] == channel && voices[v].gate == 0; });
        if (chosen < 0) chosen = oldest([&](int v) { return voiceChannel[v] == channel; });
    }
    return chosen < 0 ? 0 : chosen;
}

void Synth::controlChange(int channel, int controller, int value) {
    if (controller >= 1 && controller <= 7) {
        channelControls[channel][controller] = static_cast<uint8_t>(value);
        if (channel == kSpeechChannel) speech.controlChange(controller, value);
    } else if (controller == 120) {
        // All sound off: the channel's voices stop at once, without release.
        for (int v = 0; v < kVoiceCount; ++v) {
            if (voiceChannel[v] != channel) continue;
            voices[v].reset(timestamps);
            voiceChannel[v] = -1;
        }
    } else if (controller >= 123 && controller <= 127) {
        if (channel == kSpeechChannel) speech.noteOff();
        for (int v = 0; v < kVoiceCount; ++v) {
            if (voiceChannel[v] == channel) voices[v].noteOff();
        }
    }
}

void Synth::programChange(int channel, int data) {
    const uint8_t program = static_cast<uint8_t>(data & 0x7F);
    if (program != channelControls[channel][0]) {
        channelControls[channel][0] = program;
        for (int v = 0; v < kVoiceCount; ++v) {
            if (voiceChannel[v] == channel) voiceChannel[v] = -1;
        }
    }
    for (int k = 1; k <= 6; ++k) channelControls[channel][k] = 0;
}

// ---------------------------------------------------------------- queries

void Synth::countVoices(int32_t* counts) const {
    for (int c = 0; c <= kSynthChannels; ++c) counts[c] = 0;
    for (int v = 0; v < kVoiceCount; ++v) {
        if (voiceChannel[v] >= 0) {
            ++counts[voiceChannel[v]];
            ++counts[kSynthChannels];
        }
    }
}

void Synth::getPrograms(int32_t* programs) const {
    for (int c = 0; c < kSynthChannels; ++c) programs[c] = channelControls[c][0];
}

}  // namespace orvel
