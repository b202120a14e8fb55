// Cost of one voice with a typical patch, rendered frame by frame as the
// engine does (evaluation, control step, render). The figure is the number
// of such voices one core renders in real time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <type_traits>

#include "base/RateConstants.h"
#include "base/Timestamp.h"
#include "base/SimdPath.h"
#include "synth/voice/Voice.h"
#include "synth/LaneKernels.h"
#include "synth/voice/VoiceLanes.h"

namespace orvel {
namespace {

// The benchmark clears the voice with memset.
static_assert(std::is_trivially_copyable_v<Voice>);

constexpr int kFrame = 128;
constexpr double kRate = 44100.0;

// Pulse, triangle and sine; a low pass then a high pass in series; the
// saturating distortion; an envelope that attacks at once and holds.
const float kTypicalPatch[59] = {
    64, 64,                    // pan, transpose
    2, 0, 64, 64, 40, 90,      // oscillator 1: pulse
    1, 0, 70, 30, 64, 90,      // oscillator 2: triangle, detuned
    3, 0, 76, 64, 64, 60,      // oscillator 3: sine an octave up
    1, 90, 60, 3, 20, 10,      // filter 1 low pass, filter 2 high pass
    1, 64,                     // serial routing
    1, 40, 100, 64,            // saturation
    0, 40, 100, 64, 40, 127,   // envelope 1
    0, 50, 20, 64, 40, 100,    // envelope 2
    3, 0, 0, 70, 0, 2, 20,     // LFO 1
    1, 0, 0, 50, 0, 0, 30,     // LFO 2
    0};

void BM_TypicalVoice(benchmark::State& state) {
    const RateConstants rc = computeRateConstants(44100);
    TimestampCounter timestamps{1, 7, 7};
    static Voice voice;
    static float voiceBuffer[kMaxFrame], parallelBuffer[kMaxFrame], channel[2 * kMaxFrame];
    std::memset(&voice, 0, sizeof voice);
    std::memset(channel, 0, sizeof channel);
    voice.reset(timestamps);
    voice.applyParams(kTypicalPatch, rc);
    voice.noteOn(57, 100, rc);
    for (auto _ : state) {
        voice.applyParams(kTypicalPatch, rc);
        voice.updateModulators(rc);
        voice.render(kFrame, voiceBuffer, parallelBuffer, channel);
        benchmark::DoNotOptimize(channel);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrame);
    // Audio seconds rendered per second of work: the voices one core sustains.
    state.counters["voices_realtime"] = benchmark::Counter(
        static_cast<double>(kFrame) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TypicalVoice);

// The same patch on as many voices as the path runs side by side (keys a
// minor third apart), rendered as the engine renders them on that path: the
// argument is 0 scalar, 1 SSE2, 2 AVX2. voices_realtime is again the voices
// one core sustains.
void BM_TypicalVoiceLanes(benchmark::State& state) {
    const auto path = static_cast<SimdPath>(state.range(0));
    if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) {
        state.SkipWithError("the processor lacks this path");
        return;
    }
    state.SetLabel(simdPathName(path));
    const RateConstants rc = computeRateConstants(44100);
    TimestampCounter timestamps{1, 7, 7};
    const int lanes = laneKernels(path).voiceLanes < 8 ? 8 : laneKernels(path).voiceLanes;
    static Voice voices[kMaxLanes];
    static float outputs[kMaxLanes][kMaxFrame], channel[2 * kMaxFrame];
    static VoiceLaneScratch scratch;
    Voice* group[kMaxLanes];
    float* out[kMaxLanes];
    std::memset(voices, 0, sizeof voices);
    for (int j = 0; j < lanes; ++j) {
        voices[j].reset(timestamps);
        voices[j].applyParams(kTypicalPatch, rc);
        voices[j].noteOn(45 + 3 * j, 100, rc);
        group[j] = &voices[j];
        out[j] = outputs[j];
    }
    const int width = laneKernels(path).voiceLanes;
    for (auto _ : state) {
        for (int j = 0; j < lanes; ++j) {
            voices[j].applyParams(kTypicalPatch, rc);
            voices[j].updateModulators(rc);
        }
        for (int start = 0; start < lanes; start += width) {
            laneKernels(path).renderVoices(group + start, width, kFrame, out + start, scratch);
        }
        for (int j = 0; j < lanes; ++j) voices[j].addPanned(out[j], kFrame, channel);
        benchmark::DoNotOptimize(channel);
        benchmark::ClobberMemory();
    }
    state.counters["voices_realtime"] = benchmark::Counter(
        lanes * static_cast<double>(kFrame) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TypicalVoiceLanes)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
}  // namespace orvel
