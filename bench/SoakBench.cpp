// Engine soak: a crafted song that loops dense material for an hour of audio
// (all 32 voices busy, every voice and channel unit in its programs, the
// global units and speech), rendered in reproducible mode through the
// sequencer as the player renders it. Every minute of the song holds the same
// events: 48 s of playing and 12 s in which the tails die away. So each
// minute should take as long as the first; a last minute much slower than
// the first means state that drifts, such as decaying tails that end in
// subnormal numbers.
//
// It prints every minute's speed and reports, besides the usual figures,
// the speeds of the first and last minutes, and fails (exit 1) on a value
// that is not finite, on a heap allocation while the song renders, or on a
// last minute more than kSlowdownLimit times as slow as the first.
//
//   build/bin/orvel_soak [--minutes=N] [benchmark options]    (N: 60 by default)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "sequencer/OfflinePlayer.h"
#include "song/SongValidator.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SongFixtures.h"

namespace orvel {
namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kDivision = 96;              // ticks per quarter note
constexpr uint32_t kQuarter = 500000;           // microseconds: 120 beats a minute
constexpr uint32_t kBeatsPerMinute = 120;
constexpr uint32_t kPlayingBeats = 96;          // 48 s of each minute play, 12 s are quiet
constexpr uint32_t kPatternBeats = 8;
constexpr uint32_t kChunk = 4096;               // frames per render call
constexpr double kSlowdownLimit = 1.5;
constexpr const char* kText =
    "!DHAX_ !kwIH_k !br4AH_UHn !fAA_ks !jAH_mps !OW!vER_ !DHAX_ !lEY!zIY_ !dAA_g ";

int soakMinutes = 60;

// The song: the programs of the every-unit song (every oscillator, filter,
// distortion, LFO and compressor mode, bass boost, chorus and sends) under
// its global block, one program per channel, and `minutes` identical
// minutes of events.
std::vector<uint8_t> soakSong(int minutes) {
    SongWriter w = testing::everyUnitSong();
    w.tempo.clear();
    for (auto& channel : w.channels) channel = SongWriter::ChannelEvents{};
    w.timeDivision = kDivision;
    w.addTempo(0, kQuarter);
    w.texts = {kText};
    const uint32_t beat = kDivision;
    for (int m = 0; m < minutes; ++m) {
        const uint32_t minute = static_cast<uint32_t>(m) * kBeatsPerMinute * beat;
        for (int c = 0; c < 16; ++c) {
            w.program(c, minute, static_cast<uint8_t>(c));
            if (c == 15) {
                w.controller(c, minute, 4, 0);  // speech: the first text
                w.controller(c, minute, 4, 66);  // three engine frames a step
            }
        }
        for (uint32_t b = 0; b < kPlayingBeats; ++b) {
            const uint32_t t = minute + b * beat;
            const uint32_t pattern = b / kPatternBeats;
            for (int c = 0; c < 16; ++c) {
                // Two notes a beat on every channel (the speech channel's notes
                // step its reader); each note rings for most of the beat, so
                // that the 32 voices are all busy and new notes steal.
                const uint32_t on = t + static_cast<uint32_t>(3 * c);
                const auto key = static_cast<uint8_t>(30 + (5 * c + 7 * b + 3 * pattern) % 64);
                const auto fifth = static_cast<uint8_t>(key + 7);
                w.note(c, on, key, static_cast<uint8_t>(60 + (b * 13 + c) % 60));
                w.note(c, on + 12, fifth, 100);
                w.noteOff(c, on + 80, key);
                w.noteOff(c, on + 88, fifth);
                // A controller and the bend move every beat.
                w.controller(c, t + 40, 1 + static_cast<int>((b + c) % 7), static_cast<uint8_t>((b * 16 + c * 8) % 128));
                w.bend(c, t + 20, static_cast<uint8_t>((b * 29) % 128), static_cast<uint8_t>((b * 5 + c) % 128));
                if (c == 15) w.controller(c, t, 5, static_cast<uint8_t>((b * 11) % 128));
            }
            // One pattern of each minute plays the every-unit song's extra programs.
            if (b % kPatternBeats == 0 && (pattern == 6 || pattern == 7)) {
                for (int c = 0; c < 15; ++c)
                    w.program(c, t, static_cast<uint8_t>(pattern == 6 ? 16 + c % 2 : c));
            }
        }
    }
    w.songLength = static_cast<int32_t>(static_cast<uint32_t>(minutes) * kBeatsPerMinute * beat);
    return w.build();
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

bool soakFailed = false;

void BM_EngineSoak(benchmark::State& state) {
    const std::vector<uint8_t> image = soakSong(soakMinutes);
    std::string error;
    if (!validateSong(image.data(), image.size(), error)) {
        soakFailed = true;
        state.SkipWithError(("the soak song does not validate: " + error).c_str());
        return;
    }
    // The counter sees allocations: one made while it counts is counted.
    testing::countedAllocations = 0;
    testing::countAllocationsHere = true;
    auto probe = std::make_unique<int>(1);
    testing::countAllocationsHere = false;
    if (testing::countedAllocations.load() != 1) {
        soakFailed = true;
        state.SkipWithError("the allocation counter does not count");
        return;
    }
    auto offline = std::make_unique<OfflinePlayer>();
    std::vector<float> out(2 * kChunk);
    std::vector<double> minuteSeconds;
    minuteSeconds.reserve(static_cast<size_t>(soakMinutes));
    long notFinite = 0, subnormal = 0, allocations = 0;
    float peak = 0.0f;
    int32_t voices[17];
    int32_t mostVoices = 0;
    for (auto _ : state) {
        offline->open(image.data(), 1);
        for (int m = 0; m < soakMinutes; ++m) {
            const double start = threadSeconds();
            testing::countedAllocations = 0;
            for (uint32_t done = 0; done < 60 * kRate; done += kChunk) {
                const uint32_t n = std::min(kChunk, 60 * kRate - done);
                testing::countAllocationsHere = true;
                offline->render(out.data(), n);
                testing::countAllocationsHere = false;
                offline->synth.countVoices(voices);
                mostVoices = std::max(mostVoices, voices[16]);
                for (uint32_t i = 0; i < 2 * n; ++i) {
                    const float v = out[i];
                    if (!std::isfinite(v)) ++notFinite;
                    else if (std::fpclassify(v) == FP_SUBNORMAL) ++subnormal;
                    else peak = std::max(peak, std::fabs(v));
                }
            }
            const double seconds = threadSeconds() - start;
            allocations += testing::countedAllocations.load();
            minuteSeconds.push_back(seconds);
            std::fprintf(stderr, "minute %2d: %6.2fx real time (%.2f s of processor time)%s\n", m + 1,
                         60.0 / seconds, seconds, notFinite ? ", values that are not finite" : "");
        }
    }
    const double first = minuteSeconds.front(), last = minuteSeconds.back();
    state.counters["first_minute_x"] = 60.0 / first;
    state.counters["last_minute_x"] = 60.0 / last;
    state.counters["last_over_first"] = last / first;
    state.counters["not_finite"] = static_cast<double>(notFinite);
    state.counters["subnormal_out"] = static_cast<double>(subnormal);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["peak"] = peak;
    state.counters["voices"] = mostVoices;
    std::fprintf(stderr,
                 "soak: %d minutes, first %.2fx, last %.2fx real time (last/first %.3f); %ld values not finite, "
                 "%ld subnormal output values, %ld allocations while rendering, peak %.3f, up to %d voices\n",
                 soakMinutes, 60.0 / first, 60.0 / last, last / first, notFinite, subnormal, allocations, peak,
                 mostVoices);
    if (notFinite || allocations || last > kSlowdownLimit * first) {
        soakFailed = true;
        state.SkipWithError("the soak failed: values not finite, allocations or a slowdown");
    }
}
BENCHMARK(BM_EngineSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace orvel

int main(int argc, char** argv) {
    // --minutes=N is ours; the rest goes to the benchmark library.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--minutes=", 10) == 0) {
            orvel::soakMinutes = std::atoi(argv[i] + 10);
            if (orvel::soakMinutes < 1) {
                std::fprintf(stderr, "orvel_soak: --minutes takes a whole number of at least 1\n");
                return 2;
            }
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return orvel::soakFailed ? 1 : 0;
}
