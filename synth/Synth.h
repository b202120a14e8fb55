// The synthesizer engine: 32 voices on 16 channels, the channel chains, the
// global reverb and delay, the master filter and compressor, and the speech
// synthesizer on channel index 15.
//
// Messages arrive through processMidi between render calls; render delivers
// samples from frames of frameSize samples (128 at 44100 Hz). At each frame
// boundary every busy voice and every channel is re-evaluated from its patch
// and the modulation matrix, envelopes, LFOs and the speech reader advance,
// and then the frame is rendered sample by sample.
#pragma once

#include <cstdint>

#include "base/GlobalParams.h"
#include "speech/SpeechSynth.h"
#include "synth/Patch.h"
#include "base/RateConstants.h"
#include "base/Timestamp.h"
#include "synth/effects/Channel.h"
#include "synth/effects/ChannelChain.h"
#include "synth/effects/Compressor.h"
#include "synth/effects/MasterFilter.h"
#include "synth/effects/ModDelay.h"
#include "synth/LaneKernels.h"
#include "synth/effects/Reverb.h"
#include "synth/voice/Voice.h"
#include "synth/voice/VoiceLanes.h"

namespace orvel {

// The byte that ends a MIDI buffer: a status byte the engine gives no other
// meaning, so a buffer needs no length.
constexpr uint8_t kMidiBufferEnd = 0xFD;

constexpr int kVoiceCount = 32;
constexpr int kSynthChannels = 16;
constexpr int kSpeechChannel = 15;
constexpr int kChannelDelayLength = 2048;
constexpr int kGlobalDelayLength = 32768;

// Everything that Synth::init clears to zero in one pass.
struct SynthState {
    PatchMap patchMap;
    int32_t runningStatus;       // last status byte, 0 for none
    uint32_t allocationCounter;  // incremented at every voice assignment
    int32_t sampleRate;
    int32_t voiceChannel[kVoiceCount];  // channel of each voice, -1 when free
    uint32_t voiceStamp[kVoiceCount];   // allocationCounter at assignment
    uint8_t channelControls[kSynthChannels][8];  // program, controllers 1..7
    int32_t frameRemaining;  // samples of the current frame not yet delivered
    float voiceParams[kVoiceCount][kVoiceParamCount];
    Voice voices[kVoiceCount];
    float channelParams[kSynthChannels][kChannelParamCount];
    Channel channels[kSynthChannels];
    float globalValues[kGlobalParamCount];
    Reverb reverb;
    ModDelay globalDelay;
    Compressor masterCompressor;
    MasterFilter masterFilter;
    RateConstants rates;
};

struct Synth : SynthState {
    // Kept across init: the seed source and the speech synthesizer, whose
    // settings and texts survive a reset.
    TimestampCounter timestamps;
    SpeechSynth speech;
    // The vector code of the path the engine renders on: the process's
    // active path (activeSimdPath) when init ran, kept across a reset.
    const LaneKernels* pathKernels;
    // Bit c set: channel c's sends and mix are not added, so that what is
    // heard is the other channels' part of the song (a stem). The masked
    // channel's voices and chain still run, so its state and the voice
    // allocation stay as in a full render. Zero (every channel added) in a
    // value-initialised or static engine; kept across init and a system
    // reset, as it belongs to the host and not to the song.
    uint32_t silencedOutputs;

    // Frame buffers, each for at most kMaxFrame samples.
    float mixBuffer[2 * kMaxFrame];
    float channelBuffer[2 * kMaxFrame];
    // Each sounding channel's frame when the chains run side by side.
    alignas(32) float channelFrames[kSynthChannels][2 * kMaxFrame];
    float reverbSend[kMaxFrame];
    float delaySend[kMaxFrame];
    float voiceBuffer[kMaxFrame];
    float parallelBuffer[kMaxFrame];
    // Each busy voice's output of the frame when the voices run in lanes.
    float voiceOutput[kVoiceCount][kMaxFrame];
    VoiceLaneScratch laneScratch;

    // Delay lines of the channels' modulated delays and of the global delay.
    float channelDelayLines[kSynthChannels][2][kChannelDelayLength];
    float globalDelayLines[2][kGlobalDelayLength];

    // Clears and initialises the whole engine for a patch bank of bankSize
    // bytes at sampleRate Hz, and returns true. A rate outside
    // [kMinSampleRate, kMaxSampleRate] is refused: init returns false and
    // leaves the engine cleared, without a patch bank and with frame size 0;
    // render then delivers silence (zeros, or leaves the samples as they are
    // when adding) and messages start no voice. The speech synthesizer is
    // left as it was. A later init at an accepted rate starts the engine.
    bool init(const uint8_t* bank, uint32_t bankSize, int32_t sampleRate);
    // Applies the 22-byte global block (reverb, global delay, master filter and compressor).
    void setGlobals(const uint8_t* block);
    // Applies every message of a MIDI buffer up to its end byte kMidiBufferEnd.
    void processMidi(const uint8_t* buffer);
    // Delivers sampleCount samples: interleaved into out when outRight is
    // null, otherwise split into out (left) and outRight, added when add is set.
    void render(float* out, uint32_t sampleCount, float* outRight = nullptr, bool add = false);

    // Host queries: voices per channel and in total (17 values), the programs
    // of the 16 channels, and the frame size.
    void countVoices(int32_t* counts) const;
    void getPrograms(int32_t* programs) const;
    int32_t frameSize() const { return rates.frameSize; }

    // Evaluates voice v from its channel's patch and hands the values to it.
    void updateVoice(int v);
    // Evaluates channel c at channel level and sets its chain.
    void updateChannel(int c);
    // Renders one frame of n samples into mixBuffer.
    void renderFrame(int n);
    // Renders every busy voice's frame into voiceOutput, several voices side
    // by side with the given kernels; voices whose units run in the same
    // modes share lanes.
    void renderVoicesInLanes(const LaneKernels& kernels, int n);
    // The channels of one frame in lanes: every sounding channel's voices
    // first, then its chain unit by unit over all channels, and last the
    // sends and the mix channel by channel in number order.
    void renderChannelsInLanes(const LaneKernels& kernels, int n);
    // One unit of the chain (ChannelChain.h) on the channels which[0..count):
    // the units that can run in lanes side by side, the others one by one.
    void runChannelUnitsInLanes(const LaneKernels& kernels, ChannelUnit unit, const int* which, int count,
                                int n);

private:
    void noteOn(int channel, int key, int velocity);
    void noteOff(int channel, int key);
    void controlChange(int channel, int controller, int value);
    void programChange(int channel, int program);
    int allocateVoice(int channel, uint32_t polyphony) const;
};

}  // namespace orvel
