// Cost of one voice with a typical patch, rendered frame by frame as the
// engine does (evaluation, control step, render). The figure is the number
// of such voices one core renders in real time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <type_traits>

#include "base/RateConstants.h"
#include "base/Timestamp.h"
#include "synth/voice/Voice.h"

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

}  // namespace
}  // namespace orvel
