/*
 * Binds the kernel functions of each instruction set into constant tables and hands out the one
 * that matches a path. The scalar table is compiled into every build, while the other two depend
 * on a build macro, so laneKernels repeats the same conditions around its tests. The tables have
 * static storage, so a caller may keep the address of the returned reference, as Synth::init does.
 */
#include "synth/LaneKernels.h"

#include "speech/SpeechLanes.h"
#include "synth/dsp/DistortionLanes.h"
#include "synth/effects/ChannelLanes.h"
#include "synth/effects/ReverbLanes.h"

namespace orvel {

namespace {

// The initialisers are positional and must follow the member order of LaneKernels. The scalar path
// calls delayGlobal through this table too, so that entry may not be null.
constexpr LaneKernels kScalar = {SimdPath::scalar,        1,
                                 scalar::renderVoiceLanes, scalar::addPanned,
                                 scalar::compressChannels, scalar::boostChannels,
                                 scalar::delayChannels,    scalar::delayGlobal,
                                 scalar::addOutputs,       nullptr,
                                 nullptr,                  nullptr};

// A lane path that the build leaves out is referenced nowhere, so none of
// its code is linked.
#if defined(ORVEL_LANES_SSE2)
constexpr LaneKernels kSse2 = {SimdPath::sse2,         4,
                               sse2::renderVoiceLanes, sse2::addPanned,
                               sse2::compressChannels, sse2::boostChannels,
                               sse2::delayChannels,    sse2::delayGlobal,
                               sse2::addOutputs,       sse2::shapeValues,
                               sse2::reverbSides,      sse2::renderSpeech};
#endif

#if defined(ORVEL_LANES_AVX2)
constexpr LaneKernels kAvx2 = {SimdPath::avx2,         8,
                               avx2::renderVoiceLanes, avx2::addPanned,
                               avx2::compressChannels, avx2::boostChannels,
                               avx2::delayChannels,    avx2::delayGlobal,
                               avx2::addOutputs,       avx2::shapeValues,
                               avx2::reverbSides,      avx2::renderSpeech};
#endif

}  // namespace

const LaneKernels& laneKernels(SimdPath path) {
#if defined(ORVEL_LANES_AVX2)
    if (path == SimdPath::avx2) return kAvx2;
#endif
#if defined(ORVEL_LANES_SSE2)
    if (path == SimdPath::sse2) return kSse2;
#endif
    (void)path;
    // Reached for the scalar path and for one whose table is compiled out.
    return kScalar;
}

}  // namespace orvel
