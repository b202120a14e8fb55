// The channel lanes against the scalar units: on every path the processor
// has, each channel of a group must get the bits and the state it gets when
// its unit runs alone, whatever the number of channels and their settings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/RateConstants.h"
#include "base/SimdPath.h"
#include "synth/LaneKernels.h"
#include "synth/effects/ChannelLanes.h"

namespace orvel {
namespace {

// A test signal per channel and side: a different mixture of a ramp and a
// square with a changing sign, so that no two sides agree.
std::vector<float> channelSignal(int channel, int n, int frame) {
    std::vector<float> s(2 * n);
    for (int i = 0; i < n; ++i) {
        const int t = frame * n + i;
        s[2 * i] = 0.3f * static_cast<float>((t * (channel + 3)) % 97) / 97.0f - 0.12f;
        s[2 * i + 1] = ((t / (channel + 5)) % 2 ? 0.4f : -0.35f) + 0.001f * static_cast<float>(channel);
    }
    return s;
}

struct BoostCase {
    const char* name;
    std::vector<float> amounts;  // one per channel
    int n;
};

const BoostCase kBoostCases[] = {
    {"one channel", {40}, 128},
    {"two alike", {40, 40}, 128},
    {"three mixed", {1, 64, 128}, 111},
    {"five (a partial vector)", {40, 90, 3, 128, 17}, 128},
    {"eight", {40, 41, 42, 43, 44, 45, 46, 47}, 558},
    {"sixteen", {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 128}, 128},
    {"eleven, short frame", {5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 1},
};

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ChannelLanesBoost, EveryPathMatchesEachUnitAlone) {
    const RateConstants rc = computeRateConstants(44100);
    for (const BoostCase& c : kBoostCases) {
        for (const SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
            if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) continue;
            const int count = static_cast<int>(c.amounts.size());
            std::vector<BassBoost> alone(count), lanes(count);
            for (int k = 0; k < count; ++k) {
                alone[k] = BassBoost{};
                alone[k].set(c.amounts[k], rc);
                lanes[k] = alone[k];
            }
            // Three frames, so that the history carried between calls counts.
            for (int frame = 0; frame < 3; ++frame) {
                std::vector<std::vector<float>> expected(count), got(count);
                BassBoost* units[16];
                float* buffers[16];
                for (int k = 0; k < count; ++k) {
                    expected[k] = got[k] = channelSignal(k, c.n, frame);
                    // The scalar reference, one side after the other.
                    alone[k].process(expected[k].data(), c.n);
                    units[k] = &lanes[k];
                    buffers[k] = got[k].data();
                }
                laneKernels(path).boostChannels(units, buffers, count, c.n);
                for (int k = 0; k < count; ++k) {
                    for (int i = 0; i < 2 * c.n; ++i) {
                        ASSERT_TRUE(sameBits(expected[k][i], got[k][i]))
                            << c.name << ", " << simdPathName(path) << ", channel " << k << ", frame " << frame
                            << ", value " << i << ": " << expected[k][i] << " vs " << got[k][i];
                    }
                    const BassBoost& a = alone[k];
                    const BassBoost& b = lanes[k];
                    const float sa[8] = {a.x1Left, a.x1Right, a.x2Left, a.x2Right,
                                         a.y1Left, a.y1Right, a.y2Left, a.y2Right};
                    const float sb[8] = {b.x1Left, b.x1Right, b.x2Left, b.x2Right,
                                         b.y1Left, b.y1Right, b.y2Left, b.y2Right};
                    for (int j = 0; j < 8; ++j) {
                        EXPECT_TRUE(sameBits(sa[j], sb[j]))
                            << c.name << ", " << simdPathName(path) << ", channel " << k << ", state " << j;
                    }
                }
            }
        }
    }
}

// Compressor settings: mode, stereo, auto gain, look-ahead (ms), threshold,
// ratio, attack, release, output gain; each channel of a case takes them in turn.
struct CompressCase {
    const char* name;
    std::vector<std::vector<float>> settings;
    int count;
    int n;
    int frames = 4;  // RMS cases run past the 8192-sample window, so that its history leaves the sums
    // A quiet signal with one click per window, each entering as the one
    // before leaves: the sums then round differently in any other order.
    bool clicks = false;
    // Settings every channel takes before the third frame (when not empty).
    std::vector<float> later = {};
};

const std::vector<float> kLinkedPeak = {1, 0, 1, 2, 80, 40, 10, 40, 64};
const std::vector<float> kSidePeak = {1, 1, 1, 2, 80, 40, 10, 40, 64};
const std::vector<float> kSideFast = {1, 1, 0, 0, 40, 128, 0, 0, 90};
const std::vector<float> kLinkedLong = {1, 0, 0, 129.2f, 60, 90, 60, 100, 30};
const std::vector<float> kSideRms = {2, 1, 1, 2, 70, 80, 20, 50, 64};
const std::vector<float> kSideRmsFast = {2, 1, 0, 0, 30, 128, 0, 0, 100};
const std::vector<float> kSideLong = {1, 1, 1, 129.2f, 80, 40, 10, 40, 64};

const CompressCase kCompressCases[] = {
    {"one, per side", {kSidePeak}, 1, 128},
    {"one, linked", {kLinkedPeak}, 1, 128},
    {"sixteen alike", {kSidePeak}, 16, 128},
    {"linked and per side in turn", {kLinkedPeak, kSidePeak}, 7, 128},
    {"instant gain, no look-ahead", {kSideFast, kLinkedLong, kSidePeak}, 5, 128},
    {"look-ahead longer than a frame", {kLinkedLong, kSideFast}, 9, 111},
    {"longest frame", {kSidePeak, kLinkedPeak, kSideFast}, 12, 558},
    {"one, RMS per side", {kSideRms}, 1, 128, 72},
    {"RMS and peak in turn", {kSideRms, kSidePeak, kSideRmsFast, kLinkedPeak}, 11, 128, 72},
    {"RMS, longest frame", {kSideRmsFast, kSideRms}, 16, 558, 17},
    {"RMS, clicks", {kSideRms, kSideRmsFast}, 5, 128, 140, true},
    // The positions are then past the end of the shorter look-ahead.
    {"look-ahead shortened while playing", {kSideLong}, 6, 128, 6, false, kSidePeak},
};

TEST(ChannelLanesCompress, EveryPathMatchesEachUnitAlone) {
    for (const CompressCase& c : kCompressCases) {
        for (const SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
            if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) continue;
            std::vector<Compressor> alone(c.count), lanes(c.count);
            for (int k = 0; k < c.count; ++k) {
                std::memset(&alone[k], 0, sizeof(Compressor));
                alone[k].init();
                alone[k].set(c.settings[k % c.settings.size()].data());
                ASSERT_TRUE(compressesInLanes(alone[k])) << c.name;
                lanes[k] = alone[k];
            }
            // Loud frames, so that the gain moves and the look-ahead wraps.
            for (int frame = 0; frame < c.frames; ++frame) {
                if (frame == 2 && !c.later.empty()) {
                    for (int k = 0; k < c.count; ++k) {
                        alone[k].set(c.later.data());
                        lanes[k].set(c.later.data());
                    }
                    bool pastTheEnd = false;
                    for (const Compressor& u : lanes) pastTheEnd |= u.lookAheadIndex > u.lookAheadLength;
                    ASSERT_TRUE(pastTheEnd) << c.name << ": no position is past the shortened look-ahead";
                }
                std::vector<std::vector<float>> expected(c.count), got(c.count);
                Compressor* units[16];
                float* buffers[16];
                for (int k = 0; k < c.count; ++k) {
                    expected[k] = channelSignal(k, c.n, frame);
                    for (int i = 0; i < 2 * c.n; ++i) {
                        float& x = expected[k][i];
                        if (!c.clicks) {
                            x *= static_cast<float>(1 + frame % 4 * 3);
                            continue;
                        }
                        const int t = frame * c.n + i / 2;
                        x = 0.001f * x + (t % 8192 == 100 + k ? 0.9f - 0.1f * static_cast<float>(t / 8192) : 0.0f);
                    }
                    got[k] = expected[k];
                    alone[k].process(expected[k].data(), expected[k].data(), c.n);
                    units[k] = &lanes[k];
                    buffers[k] = got[k].data();
                }
                laneKernels(path).compressChannels(units, buffers, c.count, c.n);
                for (int k = 0; k < c.count; ++k) {
                    for (int i = 0; i < 2 * c.n; ++i) {
                        ASSERT_TRUE(sameBits(expected[k][i], got[k][i]))
                            << c.name << ", " << simdPathName(path) << ", channel " << k << ", frame " << frame
                            << ", value " << i << ": " << expected[k][i] << " vs " << got[k][i];
                    }
                    const Compressor& a = alone[k];
                    const Compressor& b = lanes[k];
                    EXPECT_EQ(a.lookAheadIndex, b.lookAheadIndex) << c.name << ", channel " << k;
                    EXPECT_TRUE(sameBits(a.gainLeft, b.gainLeft) && sameBits(a.gainRight, b.gainRight))
                        << c.name << ", " << simdPathName(path) << ", channel " << k;
                    EXPECT_TRUE(sameBits(a.peakLeft, b.peakLeft) && sameBits(a.peakRight, b.peakRight))
                        << c.name << ", " << simdPathName(path) << ", channel " << k;
                    EXPECT_TRUE(sameBits(a.rmsSumLeft, b.rmsSumLeft) && sameBits(a.rmsSumRight, b.rmsSumRight))
                        << c.name << ", " << simdPathName(path) << ", channel " << k;
                    EXPECT_EQ(a.rmsIndex, b.rmsIndex) << c.name << ", channel " << k;
                    EXPECT_EQ(std::memcmp(a.rmsHistory, b.rmsHistory, sizeof a.rmsHistory), 0)
                        << c.name << ", " << simdPathName(path) << ", channel " << k;
                    EXPECT_EQ(std::memcmp(a.lookAheadLine, b.lookAheadLine, sizeof a.lookAheadLine), 0)
                        << c.name << ", " << simdPathName(path) << ", channel " << k;
                }
            }
        }
    }
}

// Peak detection linked or per side and RMS per side run in lanes; linked
// RMS and a compressor switched off do not.
TEST(ChannelLanesCompress, AcceptsTheModesItRuns) {
    struct Case { float mode, stereo; bool accepted; };
    const Case cases[] = {{1, 0, true}, {1, 1, true}, {2, 0, false}, {2, 1, true}, {0, 0, false}, {0, 1, false}};
    for (const Case& c : cases) {
        Compressor unit;
        std::memset(&unit, 0, sizeof unit);
        unit.init();
        const float settings[9] = {c.mode, c.stereo, 1, 2, 80, 40, 10, 40, 64};
        unit.set(settings);
        EXPECT_EQ(compressesInLanes(unit), c.accepted) << "mode " << c.mode << ", stereo " << c.stereo;
    }
}

// Delay settings: mix, feedback, left time, right time, LFO rate, depth,
// phase; each channel of a case takes them in turn.
struct DelayCase {
    const char* name;
    std::vector<std::vector<float>> settings;
    int count;
    int n;
};

const std::vector<float> kChorus = {90, 70, 20, 24, 60, 40, 32};
const std::vector<float> kFlanger = {20, 120, 0, 1, 128, 128, 128};
const std::vector<float> kNoDelay = {128, 0, 0, 0, 0, 0, 64};  // reads the slot about to be written
const std::vector<float> kLongest = {100, 10, 128, 127, 5, 128, 0};

const DelayCase kDelayCases[] = {
    {"one chorus", {kChorus}, 1, 128},
    {"sixteen alike", {kChorus}, 16, 128},
    {"mixed, a partial vector", {kChorus, kFlanger, kNoDelay}, 7, 128},
    {"longest delays and depth", {kLongest, kFlanger}, 6, 558},
    {"one sample per call", {kNoDelay, kChorus, kLongest, kFlanger}, 9, 1},
    {"samples left over a whole vector", {kChorus, kLongest}, 3, 111},
    // A step is 8 samples: the shortest delays, without a sweep, read slots
    // 8 and 9 samples old (16 and 17 a step later), the reach of a vector's lanes.
    {"shortest delays, no sweep", {{90, 70, 1, 1, 60, 0, 32}, {90, 70, 1, 0, 60, 0, 32}, {90, 70, 2, 2, 60, 0, 32}},
     6, 128},
    {"shortest delays, swept", {{90, 70, 1, 1, 60, 3, 32}, {90, 70, 0, 2, 128, 1, 0}}, 4, 128},
};

TEST(ChannelLanesDelay, EveryPathMatchesEachUnitAlone) {
    constexpr int kLine = 2048;
    for (const DelayCase& c : kDelayCases) {
        for (const SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
            if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) continue;
            std::vector<ModDelay> alone(c.count), lanes(c.count);
            std::vector<float> aloneLines(2 * kLine * c.count), laneLines(2 * kLine * c.count);
            for (int k = 0; k < c.count; ++k) {
                for (ModDelay* d : {&alone[k], &lanes[k]}) {
                    float* lines = (d == &alone[k] ? aloneLines : laneLines).data() + 2 * kLine * k;
                    *d = ModDelay{};
                    d->lineLeft = lines;
                    d->lineRight = lines + kLine;
                    d->mask = kLine - 1;
                    d->init();
                    d->set(c.settings[k % c.settings.size()].data(), 1.0f);
                }
                ASSERT_NE(alone[k].wet, 0.0f) << c.name;
            }
            // Enough calls to fill the lines and run the feedback.
            const int calls = c.n == 1 ? 300 : 24;
            for (int frame = 0; frame < calls; ++frame) {
                std::vector<std::vector<float>> expected(c.count), got(c.count);
                ModDelay* units[16];
                float* buffers[16];
                for (int k = 0; k < c.count; ++k) {
                    expected[k] = got[k] = channelSignal(k, c.n, frame);
                    alone[k].processChannel(expected[k].data(), c.n);
                    units[k] = &lanes[k];
                    buffers[k] = got[k].data();
                }
                laneKernels(path).delayChannels(units, buffers, c.count, c.n);
                for (int k = 0; k < c.count; ++k) {
                    for (int i = 0; i < 2 * c.n; ++i) {
                        ASSERT_TRUE(sameBits(expected[k][i], got[k][i]))
                            << c.name << ", " << simdPathName(path) << ", channel " << k << ", call " << frame
                            << ", value " << i << ": " << expected[k][i] << " vs " << got[k][i];
                    }
                    ASSERT_EQ(alone[k].phase, lanes[k].phase) << c.name << ", channel " << k;
                    ASSERT_EQ(alone[k].writeIndex, lanes[k].writeIndex) << c.name << ", channel " << k;
                }
            }
            EXPECT_EQ(std::memcmp(aloneLines.data(), laneLines.data(), aloneLines.size() * sizeof(float)), 0)
                << c.name << ", " << simdPathName(path);
        }
    }
}

// The global delay: a mono send in, both delayed sides added into the mix,
// along time where the delay is long enough and one sample at a time where
// it is not. Each case's settings in turn, with its call length.
TEST(ChannelLanesDelay, GlobalDelayOnEveryPathMatchesProcessGlobal) {
    constexpr int kLine = 2048;
    for (const DelayCase& c : kDelayCases) {
        for (const std::vector<float>& settings : c.settings) {
            for (const SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
                if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) continue;
                std::vector<float> aloneLine(2 * kLine), laneLine(2 * kLine);
                ModDelay alone{}, lanes{};
                for (ModDelay* d : {&alone, &lanes}) {
                    float* lines = (d == &alone ? aloneLine : laneLine).data();
                    d->lineLeft = lines;
                    d->lineRight = lines + kLine;
                    d->mask = kLine - 1;
                    d->init();
                    d->set(settings.data(), 1.0f);
                }
                const int calls = c.n == 1 ? 300 : 24;
                for (int frame = 0; frame < calls; ++frame) {
                    const std::vector<float> signal = channelSignal(1, c.n, frame);
                    std::vector<float> send(c.n);
                    for (int i = 0; i < c.n; ++i) send[i] = signal[2 * i];
                    std::vector<float> expected = channelSignal(2, c.n, frame), got = expected;
                    alone.processGlobal(send.data(), expected.data(), c.n);
                    laneKernels(path).delayGlobal(lanes, send.data(), got.data(), c.n);
                    for (int i = 0; i < 2 * c.n; ++i) {
                        ASSERT_TRUE(sameBits(expected[i], got[i]))
                            << c.name << ", " << simdPathName(path) << ", call " << frame << ", value " << i;
                    }
                    ASSERT_EQ(alone.phase, lanes.phase) << c.name;
                    ASSERT_EQ(alone.writeIndex, lanes.writeIndex) << c.name;
                }
                EXPECT_EQ(std::memcmp(aloneLine.data(), laneLine.data(), aloneLine.size() * sizeof(float)), 0)
                    << c.name << ", " << simdPathName(path);
            }
        }
    }
}

}  // namespace
}  // namespace orvel
