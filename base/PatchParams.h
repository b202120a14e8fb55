// The layout of a patch record: every byte's index and name, from one list.
// The engine reads the bytes by these names; the song writer and the tools
// write and show them by the same names.
//
// A patch record is 86 bytes followed by modCount modulation entries of three
// bytes (source, amount, destination). Bytes 0..58 set the voice, 59..83 the
// channel's effect chain; each is a parameter on the 0..128 scale, which the
// modulation matrix may move. polyphony and modCount are plain counts.
#pragma once

#include <cstdint>

namespace orvel {

// X(name) for every byte of the fixed part of a patch record, in byte order.
#define ORVEL_PATCH_PARAMS(X)                                                                 \
    X(pan) X(transpose)                                                                       \
    X(oscMode1) X(oscRing1) X(oscCoarse1) X(oscFine1) X(oscColor1) X(oscVolume1)              \
    X(oscMode2) X(oscRing2) X(oscCoarse2) X(oscFine2) X(oscColor2) X(oscVolume2)              \
    X(oscMode3) X(oscRing3) X(oscCoarse3) X(oscFine3) X(oscColor3) X(oscVolume3)              \
    X(filterMode1) X(filterCutoff1) X(filterResonance1)                                       \
    X(filterMode2) X(filterCutoff2) X(filterResonance2)                                       \
    X(filterRouting) X(filterBalance)                                                         \
    X(distMode) X(distDrive) X(distAmount) X(distBias)                                        \
    X(envAttack1) X(envDecay1) X(envSustain1) X(envSustainSlope1) X(envRelease1) X(envLevel1) \
    X(envAttack2) X(envDecay2) X(envSustain2) X(envSustainSlope2) X(envRelease2) X(envLevel2) \
    X(lfoWave1) X(lfoKeySync1) X(lfoOneShot1) X(lfoRate1) X(lfoPhase1) X(lfoPolarity1)       \
    X(lfoAmount1)                                                                             \
    X(lfoWave2) X(lfoKeySync2) X(lfoOneShot2) X(lfoRate2) X(lfoPhase2) X(lfoPolarity2)       \
    X(lfoAmount2)                                                                             \
    X(phaseReset)                                                                             \
    X(channelVolume) X(reverbSendLevel) X(delaySendLevel) X(effectOrder) X(bassBoost)         \
    X(chDistMode) X(chDistDrive) X(chDistAmount) X(chDistBias)                                \
    X(delayMix) X(delayFeedback) X(delayTimeLeft) X(delayTimeRight) X(delayLfoRate)           \
    X(delayLfoDepth) X(delayLfoPhase)                                                         \
    X(compMode) X(compStereo) X(compAutoGain) X(compLookahead) X(compThreshold) X(compRatio)  \
    X(compAttack) X(compRelease) X(compOutputGain)                                            \
    X(polyphony) X(modCount)

// Byte indices of a patch record: PatchParam::filterCutoff2 is 24.
namespace PatchParam {
enum : int {
#define ORVEL_ENUMERATE(name) name,
    ORVEL_PATCH_PARAMS(ORVEL_ENUMERATE)
#undef ORVEL_ENUMERATE
    fixedSize  // bytes before the modulation entries
};
}  // namespace PatchParam

constexpr int kVoiceParamCount = PatchParam::channelVolume;                        // 59
constexpr int kChannelParamCount = PatchParam::polyphony - PatchParam::channelVolume;  // 25
constexpr int kPatchPolyphony = PatchParam::polyphony;                             // 84
constexpr int kPatchModCount = PatchParam::modCount;                               // 85
constexpr int kPatchFixedSize = PatchParam::fixedSize;                             // 86
constexpr int kModEntrySize = 3;  // source, amount, destination
static_assert(kVoiceParamCount == 59 && kChannelParamCount == 25 && kPatchFixedSize == 86);

// Lengths of the repeated units' runs: oscillator o (0..2) has its byte k at
// PatchParam::oscMode1 + k + o * kOscParamStride, and so on.
constexpr int kOscParamStride = PatchParam::oscMode2 - PatchParam::oscMode1;            // 6
constexpr int kFilterParamStride = PatchParam::filterMode2 - PatchParam::filterMode1;   // 3
constexpr int kEnvParamStride = PatchParam::envAttack2 - PatchParam::envAttack1;        // 6
constexpr int kLfoParamStride = PatchParam::lfoWave2 - PatchParam::lfoWave1;            // 7

// Largest parameter byte a song may hold: the top of the 0..128 scale.
constexpr int kMaxParamByte = 128;

// Index of a channel parameter among the 25 that the channel chain receives.
constexpr int channelParamIndex(int patchByte) { return patchByte - kVoiceParamCount; }

// Names of the 86 bytes, in byte order.
inline constexpr const char* kPatchParamNames[kPatchFixedSize] = {
#define ORVEL_NAME(name) #name,
    ORVEL_PATCH_PARAMS(ORVEL_NAME)
#undef ORVEL_NAME
};

// Modulation source numbers (the first byte of an entry).
namespace ModSource {
enum : uint8_t {
    velocity = 0,
    controller1 = 1,  // controllers 1..7 are sources 1..7
    controller7 = 7,
    envelope1 = 8,
    envelope2 = 9,
    lfo1 = 10,
    lfo2 = 11,
    key = 12,  // and every byte above
};
}  // namespace ModSource

// Index of `name` in a list of `count` names, or -1 when it is not there.
constexpr int findParamName(const char* const* names, int count, const char* name) {
    for (int k = 0; k < count; ++k) {
        const char* a = names[k];
        const char* b = name;
        while (*a && *a == *b) ++a, ++b;
        if (*a == *b) return k;
    }
    return -1;
}

}  // namespace orvel
