// Whole-engine speed: a dense workload with every unit on, and the
// compiled-in song. Figures are reported as times faster than real time.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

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
    b[2] = 2;  b[6] = 40;               // oscillator 1: pulse
    b[8] = 1;  b[11] = 70; b[12] = 30;  // oscillator 2: triangle, detuned
    b[14] = 3; b[16] = 76;              // oscillator 3: sine an octave up
    b[13] = 90; b[19] = 60;
    b[20] = 1; b[21] = 90; b[22] = 60;  // filter 1: low pass
    b[23] = 3; b[24] = 20; b[25] = 10;  // filter 2: high pass
    b[26] = 1;                          // serial
    b[28] = 1; b[29] = 40; b[30] = 100; b[31] = 64;  // saturation
    b[60] = 60; b[61] = 50;             // reverb and delay sends
    b[63] = 40;                         // bass boost
    b[64] = 1; b[65] = 36; b[66] = 110; b[67] = 64;  // channel saturation
    b[68] = 90; b[69] = 70; b[70] = 20; b[71] = 24; b[72] = 60; b[73] = 40; b[74] = 32;  // chorus
    b[75] = 1; b[76] = 1; b[77] = 1; b[78] = 2; b[79] = 80; b[80] = 40; b[81] = 10; b[82] = 40; b[83] = 64;
    p.mods = {{10, 80, 21}, {9, 70, 4}, {0, 127, 37}};  // LFO on cutoff, envelope 2 on pitch, velocity
    return p;
}

const uint8_t kSongGlobals[22] = {38, 112, 32, 63, 97, 80, 62, 66, 0, 0, 64,
                                  12, 75, 2, 1, 1, 18, 65, 21, 0, 36, 64};

void BM_DenseEngine(benchmark::State& state) {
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
        engine.synth->render(out.data(), 4410);
        benchmark::DoNotOptimize(out.data());
    }
    engine.synth->countVoices(counts);
    state.counters["voices"] = counts[16];
    state.counters["x_realtime"] = benchmark::Counter(4410 / kRate * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DenseEngine)->Unit(benchmark::kMillisecond);

void BM_CompiledInSong(benchmark::State& state) {
    auto offline = std::make_unique<OfflinePlayer>();
    std::vector<float> out(2 * 44100);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        offline->open(kPieceImage, 0);
        state.ResumeTiming();
        for (int s = 0; s < 30; ++s) offline->render(out.data(), 44100);  // the first 30 s
        benchmark::DoNotOptimize(out.data());
        seconds += 30;
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompiledInSong)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel

