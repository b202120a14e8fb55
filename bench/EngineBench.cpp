// Whole-engine speed: a dense workload with every unit on, and the
// compiled-in song. Figures are reported as times faster than real time.
// Each runs once per code path the processor has (the argument: 0 scalar,
// 1 SSE2, 2 AVX2), so one run compares the paths side by side.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/SimdPath.h"
#include "sequencer/OfflinePlayer.h"
#include "song/piece/PieceImage.h"
#include "tests/support/Fixtures.h"

namespace orvel {
namespace {

constexpr double kRate = 44100.0;

// Every voice unit busy: pulse, triangle and sine, two filters in series, the
// saturating distortion; every channel unit on: compressor, bass boost,
// distortion, chorus, both sends.
SongWriter::PatchRecord densePatch() {
    SongWriter::PatchRecord p = testing::plainPatch(2);
    uint8_t* b = p.bytes;
    b[PatchParam::oscMode1] = 2;  // oscillator 1: pulse
    b[PatchParam::oscColor1] = 40;
    b[PatchParam::oscMode2] = 1;  // oscillator 2: triangle, detuned
    b[PatchParam::oscFine2] = 70;
    b[PatchParam::oscColor2] = 30;
    b[PatchParam::oscMode3] = 3;  // oscillator 3: sine an octave up
    b[PatchParam::oscCoarse3] = 76;
    b[PatchParam::oscVolume2] = 90;
    b[PatchParam::oscVolume3] = 60;
    b[PatchParam::filterMode1] = 1;  // filter 1: low pass
    b[PatchParam::filterCutoff1] = 90;
    b[PatchParam::filterResonance1] = 60;
    b[PatchParam::filterMode2] = 3;  // filter 2: high pass
    b[PatchParam::filterCutoff2] = 20;
    b[PatchParam::filterResonance2] = 10;
    b[PatchParam::filterRouting] = 1;  // serial
    b[PatchParam::distMode] = 1;  // saturation
    b[PatchParam::distDrive] = 40;
    b[PatchParam::distAmount] = 100;
    b[PatchParam::distBias] = 64;
    b[PatchParam::reverbSendLevel] = 60;  // reverb and delay sends
    b[PatchParam::delaySendLevel] = 50;
    b[PatchParam::bassBoost] = 40;
    b[PatchParam::chDistMode] = 1;  // channel saturation
    b[PatchParam::chDistDrive] = 36;
    b[PatchParam::chDistAmount] = 110;
    b[PatchParam::chDistBias] = 64;
    b[PatchParam::delayMix] = 90;  // chorus
    b[PatchParam::delayFeedback] = 70;
    b[PatchParam::delayTimeLeft] = 20;
    b[PatchParam::delayTimeRight] = 24;
    b[PatchParam::delayLfoRate] = 60;
    b[PatchParam::delayLfoDepth] = 40;
    b[PatchParam::delayLfoPhase] = 32;
    b[PatchParam::compMode] = 1;
    b[PatchParam::compStereo] = 1;
    b[PatchParam::compAutoGain] = 1;
    b[PatchParam::compLookahead] = 2;
    b[PatchParam::compThreshold] = 80;
    b[PatchParam::compRatio] = 40;
    b[PatchParam::compAttack] = 10;
    b[PatchParam::compRelease] = 40;
    b[PatchParam::compOutputGain] = 64;
    p.mods = {{10, 80, 21}, {9, 70, 4}, {0, 127, 37}};  // LFO on cutoff, envelope 2 on pitch, velocity
    return p;
}

const uint8_t kSongGlobals[22] = {38, 112, 32, 63, 97, 80, 62, 66, 0, 0, 64,
                                  12, 75, 2, 1, 1, 18, 65, 21, 0, 36, 64};

// Switches to the path of the benchmark's argument for its lifetime; a path
// the processor lacks skips the benchmark.
class PathChoice {
public:
    explicit PathChoice(benchmark::State& state) : previous_(activeSimdPath()) {
        const auto wanted = static_cast<SimdPath>(state.range(0));
        ok_ = useSimdPath(wanted) == wanted;
        if (!ok_) state.SkipWithError("the processor lacks this path");
        state.SetLabel(simdPathName(wanted));
    }
    ~PathChoice() { useSimdPath(previous_); }
    bool ok() const { return ok_; }

private:
    SimdPath previous_;
    bool ok_ = false;
};

void everyPath(benchmark::internal::Benchmark* b) { b->Arg(0)->Arg(1)->Arg(2); }

// Renders 4410 samples per iteration, or state.range(1) times as many in
// the fixed-length form that scripts/count-instructions.sh counts.
void BM_DenseEngine(benchmark::State& state) {
    const PathChoice path(state);
    if (!path.ok()) return;
    const int repeats = state.range(1);
    testing::EngineFixture engine({densePatch()});
    engine.synth->setGlobals(kSongGlobals);
    std::vector<uint8_t> notes;
    for (int c = 0; c < 16; ++c) {
        notes.insert(notes.end(), {static_cast<uint8_t>(0x90 + c), static_cast<uint8_t>(36 + 3 * c), 100,
                                   static_cast<uint8_t>(43 + 3 * c), 90});
    }
    engine.midi(notes);
    std::vector<float> out(2 * 4410);
    int32_t counts[17];
    for (auto _ : state) {
        for (int r = 0; r < repeats; ++r) engine.synth->render(out.data(), 4410);
        benchmark::DoNotOptimize(out.data());
    }
    engine.synth->countVoices(counts);
    state.counters["voices"] = counts[16];
    state.counters["x_realtime"] = benchmark::Counter(repeats * 4410 / kRate * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DenseEngine)->ArgsProduct({{0, 1, 2}, {1}})->Unit(benchmark::kMillisecond);
// One iteration of 1 or 12 renders: instruction counts of fixed work.
BENCHMARK(BM_DenseEngine)->Name("BM_DenseEngineCount")->ArgsProduct({{0, 1, 2}, {1, 12}})->Iterations(1);

// The compiled-in song over the player's whole 175 s.
void BM_CompiledInSong(benchmark::State& state) {
    const PathChoice path(state);
    if (!path.ok()) return;
    constexpr int kSeconds = 175;
    auto offline = std::make_unique<OfflinePlayer>();
    std::vector<float> out(2 * 44100);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        offline->open(kPieceImage, 0);
        state.ResumeTiming();
        for (int s = 0; s < kSeconds; ++s) offline->render(out.data(), 44100);
        benchmark::DoNotOptimize(out.data());
        seconds += kSeconds;
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompiledInSong)->Apply(everyPath)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel

