// Per-frame cost of the global units on one 128-sample frame at 44100 Hz:
// the reverb, the global delay on its 32768-sample lines, the master filter
// and the master compressor, each with the song's global settings. Figures
// are also reported as times faster than real time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/EngineMath.h"
#include "base/FloatEnvironment.h"
#include "base/SimdPath.h"
#include "synth/LaneKernels.h"
#include "synth/effects/ChannelLanes.h"
#include "synth/effects/Compressor.h"
#include "synth/effects/MasterFilter.h"
#include "synth/effects/ModDelay.h"
#include "synth/effects/Reverb.h"

namespace orvel {
namespace {

constexpr int kFrame = 128;
constexpr double kFrameSeconds = kFrame / 44100.0;

const uint8_t kSongGlobals[22] = {38, 112, 32, 63, 97, 80, 62, 66, 0, 0, 64,
                                  12, 75, 2, 1, 1, 18, 65, 21, 0, 36, 64};

// The song's block as floats, as the engine keeps it.
struct GlobalValues {
    float v[22];
    GlobalValues() {
        for (int i = 0; i < 22; ++i) v[i] = kSongGlobals[i];
    }
};

// A frame of noise at about -12 dB: mono send and stereo mix.
struct Signal {
    float send[kFrame];
    float mix[2 * kFrame];
    Signal() {
        uint32_t x = 1;
        for (int i = 0; i < kFrame; ++i) send[i] = 0.25f * (phaseFraction(x = nextRandom(x)) - 0.5f);
        for (int i = 0; i < 2 * kFrame; ++i) mix[i] = 0.5f * (phaseFraction(x = nextRandom(x)) - 0.5f);
    }
};

void reportFrames(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(kFrameSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Reverb(benchmark::State& state) {
    FloatEnvironmentGuard environment;
    const GlobalValues g;
    const Signal s;
    auto reverb = std::make_unique<Reverb>();
    reverb->init();
    reverb->set(g.v, 1.0f);
    // The combs on the lanes the engine would use.
    const ReverbSides lanes = laneKernels(activeSimdPath()).reverbSides;
    float mix[2 * kFrame];
    for (auto _ : state) {
        std::memcpy(mix, s.mix, sizeof mix);
        reverb->process(s.send, mix, kFrame, lanes);
        benchmark::DoNotOptimize(mix);
    }
    reportFrames(state);
}
BENCHMARK(BM_Reverb);

void BM_GlobalDelay(benchmark::State& state) {
    FloatEnvironmentGuard environment;
    const GlobalValues g;
    const Signal s;
    std::vector<float> lines(2 * 32768);
    ModDelay delay{};
    delay.lineLeft = lines.data();
    delay.lineRight = lines.data() + 32768;
    delay.mask = 32767;
    delay.init();
    delay.set(g.v + 4, 1.0f);
    float mix[2 * kFrame];
    for (auto _ : state) {
        std::memcpy(mix, s.mix, sizeof mix);
        delay.processGlobal(s.send, mix, kFrame);
        benchmark::DoNotOptimize(mix);
    }
    reportFrames(state);
}
BENCHMARK(BM_GlobalDelay);

void BM_MasterFilter(benchmark::State& state) {
    FloatEnvironmentGuard environment;
    const GlobalValues g;
    const Signal s;
    MasterFilter filter{};
    filter.set(g.v[11], g.v[12]);
    float mix[2 * kFrame];
    for (auto _ : state) {
        std::memcpy(mix, s.mix, sizeof mix);
        filter.process(mix, kFrame);
        benchmark::DoNotOptimize(mix);
    }
    reportFrames(state);
}
BENCHMARK(BM_MasterFilter);

void BM_MasterCompressor(benchmark::State& state) {
    FloatEnvironmentGuard environment;
    const GlobalValues g;
    const Signal s;
    auto compressor = std::make_unique<Compressor>();
    *compressor = Compressor{};
    compressor->init();
    compressor->set(g.v + 13);  // RMS per side, 795-sample look-ahead
    float mix[2 * kFrame];
    for (auto _ : state) {
        std::memcpy(mix, s.mix, sizeof mix);
        compressor->process(mix, mix, kFrame);
        benchmark::DoNotOptimize(mix);
    }
    reportFrames(state);
}
BENCHMARK(BM_MasterCompressor);

// The compressors of 16 channels on one frame each, on the path of the first
// argument (0 scalar: one by one, 1 SSE2, 2 AVX2) with the detector of the
// second (0 peak per side, 1 RMS per side).
void BM_ChannelCompressors(benchmark::State& state) {
    FloatEnvironmentGuard environment;
    const auto path = static_cast<SimdPath>(state.range(0));
    if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) {
        state.SkipWithError("the processor lacks this path");
        return;
    }
    state.SetLabel(std::string(simdPathName(path)) + (state.range(1) ? ", RMS" : ", peak"));
    constexpr int kChannels = 16;
    const Signal s;
    std::vector<Compressor> units(kChannels);
    float settings[9] = {static_cast<float>(1 + state.range(1)), 1, 1, 2, 80, 40, 10, 40, 64};
    std::vector<std::vector<float>> frames(kChannels, std::vector<float>(2 * kFrame));
    Compressor* pointers[kChannels];
    float* buffers[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        std::memset(&units[c], 0, sizeof(Compressor));
        units[c].init();
        units[c].set(settings);
        pointers[c] = &units[c];
        buffers[c] = frames[c].data();
    }
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) std::memcpy(buffers[c], s.mix, sizeof s.mix);
        laneKernels(path).compressChannels(pointers, buffers, kChannels, kFrame);
        benchmark::DoNotOptimize(buffers[0]);
    }
    reportFrames(state);
}
BENCHMARK(BM_ChannelCompressors)->ArgsProduct({{0, 1, 2}, {0, 1}});

}  // namespace
}  // namespace orvel
