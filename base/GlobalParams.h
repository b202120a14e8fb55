// The layout of the global block: the 22 bytes that set the reverb, the
// global delay, the master low and high cut and the master compressor, each
// a parameter on the 0..128 scale. One list gives their indices and names.
#pragma once

#include "base/PatchParams.h"

namespace orvel {

// X(name) for every byte of the global block, in byte order.
#define ORVEL_GLOBAL_PARAMS(X)                                                               \
    X(reverbDecay) X(reverbDamping) X(reverbLowCut) X(reverbInputGain)                       \
    X(delayMix) X(delayFeedback) X(delayTimeLeft) X(delayTimeRight) X(delayLfoRate)          \
    X(delayLfoDepth) X(delayLfoPhase)                                                        \
    X(masterLowCut) X(masterHighCut)                                                         \
    X(compMode) X(compStereo) X(compAutoGain) X(compLookahead) X(compThreshold) X(compRatio) \
    X(compAttack) X(compRelease) X(compOutputGain)

// Byte indices of the global block: GlobalParam::masterLowCut is 11.
namespace GlobalParam {
enum : int {
#define ORVEL_ENUMERATE(name) name,
    ORVEL_GLOBAL_PARAMS(ORVEL_ENUMERATE)
#undef ORVEL_ENUMERATE
    count
};
}  // namespace GlobalParam

constexpr int kGlobalParamCount = GlobalParam::count;  // 22
static_assert(kGlobalParamCount == 22);

// Names of the 22 global bytes, in byte order.
inline constexpr const char* kGlobalParamNames[kGlobalParamCount] = {
#define ORVEL_NAME(name) #name,
    ORVEL_GLOBAL_PARAMS(ORVEL_NAME)
#undef ORVEL_NAME
};

}  // namespace orvel
