// The voice lanes against the scalar voice: every path the processor has
// must give each voice the bits of Voice::render, whatever the modes of the
// voices that share its group, and leave the same state behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "base/EngineMath.h"
#include "base/PatchParams.h"
#include "base/RateConstants.h"
#include "base/SimdPath.h"
#include "base/Timestamp.h"
#include "synth/LaneKernels.h"
#include "synth/dsp/Distortion.h"
#include "synth/voice/VoiceLanes.h"

namespace orvel {
namespace {

// Pulse, triangle, sine; low pass into high pass; saturation.
const float kBase[kVoiceParamCount] = {
    40, 64, 2, 0, 64, 64, 40, 90, 1, 0, 70, 30, 64, 90, 3, 0, 76, 64, 64, 60,
    1, 90, 60, 3, 20, 10, 1, 64, 1, 40, 100, 64,
    0, 40, 100, 64, 40, 127, 0, 50, 20, 64, 40, 100,
    3, 0, 0, 70, 0, 2, 20, 1, 0, 0, 50, 0, 0, 30, 0};

struct Change {
    int param;
    float value;
};

// Patches for the lanes, each the base with some bytes changed; a group of
// voices takes them in turn, so alike and mixed modes both occur.
struct LaneCase {
    const char* name;
    std::vector<std::vector<Change>> patches;
    // Applied to every voice before its patch: what an earlier program left
    // in the units' state.
    std::vector<Change> before = {};
};

const LaneCase kCases[] = {
    {"typical", {{}}},
    {"ring modulation", {{{PatchParam::oscRing2, 1}, {PatchParam::oscRing3, 1}}}},
    {"pulse and triangle colours 0 and 128",
     {{{PatchParam::oscColor1, 0}, {PatchParam::oscColor2, 128}}, {{PatchParam::oscColor1, 128}, {PatchParam::oscColor2, 0}}}},
    // Steps that pass the threshold and the wrap at once (history 7 and 3).
    {"high notes with colours near the top",
     {{{PatchParam::oscColor1, 127}, {PatchParam::oscCoarse1, 124}, {PatchParam::oscColor2, 126},
       {PatchParam::oscCoarse2, 127}}}},
    {"steps below the fraction's resolution", {{{PatchParam::transpose, 0}, {PatchParam::oscCoarse1, 0}}, {}}},
    {"noise and phase modulation", {{{PatchParam::oscMode2, 4}, {PatchParam::oscMode3, 5}}}},
    {"mixed oscillator modes", {{}, {{PatchParam::oscMode1, 3}}, {{PatchParam::oscMode2, 0}}, {{PatchParam::oscMode3, 4}}}},
    {"parallel routing", {{{PatchParam::filterRouting, 2}, {PatchParam::filterBalance, 30}},
                          {{PatchParam::filterRouting, 2}, {PatchParam::filterBalance, 100}}}},
    {"single filter, every response", {{{PatchParam::filterRouting, 0}, {PatchParam::filterMode1, 2}},
                                       {{PatchParam::filterRouting, 0}, {PatchParam::filterMode1, 4}},
                                       {{PatchParam::filterRouting, 0}, {PatchParam::filterMode1, 5}}}},
    {"serial with a bypass", {{{PatchParam::filterMode2, 0}}, {{PatchParam::filterMode1, 6}}}},
    {"mixed routings", {{}, {{PatchParam::filterRouting, 2}}, {{PatchParam::filterRouting, 0}}}},
    {"hard clip", {{{PatchParam::distMode, 2}, {PatchParam::distDrive, 90}}}},
    {"heavy saturation", {{{PatchParam::distDrive, 128}, {PatchParam::distBias, 100}}}},
    {"crusher, reducer and filter modes", {{{PatchParam::distMode, 3}}, {{PatchParam::distMode, 4}}, {{PatchParam::distMode, 7}}}},
    {"filter distortion", {{{PatchParam::distMode, 5}, {PatchParam::distAmount, 80}}}},
    // The distortion's filter runs in the voice filters' pass: after each
    // routing, behind bypassed filters, beside lanes that do not distort.
    {"filter distortion after every routing",
     {{{PatchParam::filterRouting, 2}, {PatchParam::distMode, 6}},
      {{PatchParam::filterRouting, 0}, {PatchParam::filterMode1, 0}, {PatchParam::distMode, 9}},
      {{PatchParam::filterMode2, 0}, {PatchParam::distMode, 8}},
      {}},
     // The voices that saturate now had a filter distortion before.
     {{PatchParam::distMode, 7}}},
    {"undefined distortion mode", {{{PatchParam::distMode, 12}}}},
};

class VoiceLanesTest : public ::testing::TestWithParam<LaneCase> {};

// Voice j plays patch patchOf(j) of the case.
template <class PatchOf>
void startVoices(const LaneCase& c, int count, PatchOf patchOf, std::vector<Voice>& voices,
                 std::vector<std::vector<float>>& params) {
    const RateConstants rc = computeRateConstants(44100);
    TimestampCounter timestamps{1, 7, 7};
    voices.assign(count, Voice{});
    params.assign(count, std::vector<float>(kBase, kBase + kVoiceParamCount));
    for (int j = 0; j < count; ++j) {
        std::memset(&voices[j], 0, sizeof(Voice));
        voices[j].reset(timestamps);
        if (!c.before.empty()) {
            for (const Change& ch : c.before) params[j][ch.param] = ch.value;
            voices[j].applyParams(params[j].data(), rc);
            params[j].assign(kBase, kBase + kVoiceParamCount);
        }
        for (const Change& ch : c.patches[patchOf(j) % c.patches.size()]) params[j][ch.param] = ch.value;
        voices[j].applyParams(params[j].data(), rc);
        voices[j].noteOn(30 + (7 * j) % 90, 60 + (5 * j) % 60, rc);
    }
}

// What renderVoiceLanes gives a voice, from the scalar units: Voice::render
// up to the amplitude ramp.
void renderScalar(Voice& v, float* out, float* parallel, int n) {
    std::memset(out, 0, n * sizeof(float));
    for (Oscillator& o : v.osc) o.render(out, n);
    v.filterMono(out, parallel, n);
    v.distortion.processMono(out, out, n);
    v.applyAmplitude(out, n);
}

TEST_P(VoiceLanesTest, EveryPathGivesTheScalarBits) {
    const RateConstants rc = computeRateConstants(44100);
    for (SimdPath path : {SimdPath::sse2, SimdPath::avx2}) {
        if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) continue;
        const int lanes = laneKernels(path).voiceLanes;
        // One group whole or in part, and several groups, the last one partial
        // or not; the patches change from voice to voice (groups whose lanes
        // differ) or from group to group (groups that differ from each other).
        const int counts[] = {1, lanes - 1, lanes, lanes + 1, 3 * lanes - 1, kMaxLaneVoices};
        const std::function<int(int)> orders[] = {[](int j) { return j; }, [lanes](int j) { return j / lanes; }};
        for (const auto& patchOf : orders)
        for (int count : counts) {
            std::vector<Voice> scalar, laned;
            std::vector<std::vector<float>> params;
            startVoices(GetParam(), count, patchOf, scalar, params);
            startVoices(GetParam(), count, patchOf, laned, params);
            static VoiceLaneScratch scratch;
            std::vector<std::vector<float>> out(count, std::vector<float>(kMaxFrame));
            std::vector<float> expected(kMaxFrame), parallel(kMaxFrame), channel(2 * kMaxFrame);
            for (int frame = 0; frame < 6; ++frame) {
                const int n = frame == 3 ? 37 : 128;  // a short frame: lanes that end mid-vector
                Voice* group[kMaxLaneVoices];
                float* outputs[kMaxLaneVoices];
                for (int j = 0; j < count; ++j) {
                    for (Voice* v : {&scalar[j], &laned[j]}) {
                        v->applyParams(params[j].data(), rc);
                        v->updateModulators(rc);
                    }
                    group[j] = &laned[j];
                    outputs[j] = out[j].data();
                }
                laneKernels(path).renderVoices(group, count, n, outputs, scratch);
                for (int j = 0; j < count; ++j) {
                    renderScalar(scalar[j], expected.data(), parallel.data(), n);
                    for (int k = 0; k < n; ++k) {
                        ASSERT_EQ(floatBits(out[j][k]), floatBits(expected[k]))
                            << simdPathName(path) << ", " << count << " voices, voice " << j << ", frame " << frame
                            << ", sample " << k;
                    }
                    ASSERT_EQ(std::memcmp(&scalar[j], &laned[j], sizeof(Voice)), 0)
                        << simdPathName(path) << ": state of voice " << j << " after frame " << frame;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceLanesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string s;
                             for (const char* p = info.param.name; *p; ++p) s += std::isalnum(*p) ? *p : '_';
                             return s;
                         });

// The shape oscillators run the blocks between two edges without looking
// at each sample: a block that ends exactly on the threshold or on the last
// phase before the wrap, or one sample either side of it, must still take
// the values of the scalar oscillator. Voice 0 plays a triangle (mode 1) and
// voice 1 a pulse (mode 2); their first phases are set so that an edge falls
// m blocks of the path's vectors after the first sample, plus d samples' steps.
TEST(VoiceLanesEdges, BlocksEndingOnAnEdgeGiveTheScalarBits) {
    const RateConstants rc = computeRateConstants(44100);
    const LaneCase shapes{"shapes", {{{PatchParam::oscMode1, 1}, {PatchParam::oscMode2, 0}, {PatchParam::oscMode3, 0}},
                                     {{PatchParam::oscMode1, 2}, {PatchParam::oscMode2, 0}, {PatchParam::oscMode3, 0}}}};
    for (SimdPath path : {SimdPath::sse2, SimdPath::avx2}) {
        if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) continue;
        const uint32_t lanes = static_cast<uint32_t>(laneKernels(path).voiceLanes);
        for (bool toWrap : {false, true})
        for (uint32_t m = 1; m <= 3; ++m)
        for (int d = -1; d <= 1; ++d) {
            std::vector<Voice> scalar, laned;
            std::vector<std::vector<float>> params;
            startVoices(shapes, 2, [](int j) { return j; }, scalar, params);
            startVoices(shapes, 2, [](int j) { return j; }, laned, params);
            for (int j = 0; j < 2; ++j) {
                for (Voice* v : {&scalar[j], &laned[j]}) {
                    v->applyParams(params[j].data(), rc);
                    v->updateModulators(rc);
                }
                const Oscillator& o = scalar[j].osc[0];
                ASSERT_GE(o.increment, 1u << 9);
                // The phase before the first sample, m blocks (plus d steps) before the edge.
                const uint32_t edge = toWrap ? 0u : o.colorThreshold;
                const uint32_t before = edge - (m * lanes + static_cast<uint32_t>(d)) * o.increment;
                scalar[j].osc[0].phase = laned[j].osc[0].phase = before + o.increment;
            }
            static VoiceLaneScratch scratch;
            std::vector<std::vector<float>> out(2, std::vector<float>(kMaxFrame));
            std::vector<float> expected(kMaxFrame), parallel(kMaxFrame);
            const int n = 128;
            Voice* group[2] = {&laned[0], &laned[1]};
            float* outputs[2] = {out[0].data(), out[1].data()};
            laneKernels(path).renderVoices(group, 2, n, outputs, scratch);
            for (int j = 0; j < 2; ++j) {
                renderScalar(scalar[j], expected.data(), parallel.data(), n);
                for (int k = 0; k < n; ++k) {
                    ASSERT_EQ(floatBits(out[j][k]), floatBits(expected[k]))
                        << simdPathName(path) << (toWrap ? ", wrap" : ", threshold") << " after " << m << " blocks"
                        << (d < 0 ? " less a step" : d > 0 ? " and a step" : "") << ", voice " << j << ", sample " << k;
                }
                ASSERT_EQ(std::memcmp(&scalar[j], &laned[j], sizeof(Voice)), 0) << simdPathName(path);
            }
        }
    }
}

// The saturation and clip curves along values: values around every branch
// of the curves, signed zeros, the edges of [1, 2), huge values, infinities,
// NaN and subnormals, with a count that leaves a partial vector.
TEST(DistortionLanes, ShapeValuesGiveTheScalarBits) {
    std::vector<float> in;
    const uint32_t special[] = {0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x3FFFFFFFu, 0x40000000u,
                                0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu};
    for (uint32_t b : special) in.push_back(bitsToFloat(b));
    uint32_t x = 5;
    for (int k = 0; k < 1000; ++k) in.push_back(8.0f * (phaseFraction(x = nextRandom(x)) - 0.5f));
    // Bit patterns spread over every exponent and sign (NaNs and infinities
    // among them), so that each fit and each lane of the choice between them
    // meets every kind of value.
    for (uint64_t b = 0; b < (1ull << 32); b += 65521) in.push_back(bitsToFloat(static_cast<uint32_t>(b)));
    // Every float within 4096 steps of the edges of [1, 2), where the fit changes.
    for (uint32_t edge : {0x3F800000u, 0x40000000u}) {
        for (uint32_t b = edge - 4096; b < edge + 4096; ++b) {
            in.push_back(bitsToFloat(b));
            in.push_back(bitsToFloat(b | 0x80000000u));
        }
    }
    const float settings[][3] = {{1.0f, 0.0f, 1.0f}, {2.5f, 0.25f, 0.8f}, {0.7f, -0.5f, 1.3f}};
    for (SimdPath path : {SimdPath::sse2, SimdPath::avx2}) {
        if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) continue;
        for (bool clip : {false, true}) {
            for (const auto& s : settings) {
                const int count = static_cast<int>(in.size()) - 3;
                std::vector<float> expected(count), ours(count);
                // The scalar reference: the distortion unit's own loop on one side.
                Distortion scalar{};
                scalar.mode = clip ? 2 : 1;
                scalar.drive = s[0];
                scalar.bias = s[1];
                scalar.outputGain = s[2];
                scalar.processMono(in.data(), expected.data(), count);
                laneKernels(path).shapeValues(clip, s[0], s[1], s[2], in.data(), ours.data(), count);
                for (int k = 0; k < count; ++k) {
                    ASSERT_EQ(floatBits(ours[k]), floatBits(expected[k]))
                        << simdPathName(path) << (clip ? " clip" : " saturation") << " of " << in[k];
                }
            }
        }
    }
}

}  // namespace
}  // namespace orvel
