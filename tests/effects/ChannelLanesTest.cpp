// The channel lanes against the scalar units: on every path the processor
// has, each channel of a group must get the bits and the state it gets when
// its unit runs alone, whatever the number of channels and their settings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/RateConstants.h"
#include "base/SimdPath.h"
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
                    const SimdPath previous = useSimdPath(SimdPath::scalar);
                    alone[k].process(expected[k].data(), c.n);
                    useSimdPath(previous);
                    units[k] = &lanes[k];
                    buffers[k] = got[k].data();
                }
                boostChannels(path, units, buffers, count, c.n);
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

}  // namespace
}  // namespace orvel
