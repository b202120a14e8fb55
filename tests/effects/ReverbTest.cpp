#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/SimdPath.h"
#include "synth/LaneKernels.h"
#include "synth/effects/Reverb.h"

namespace orvel {
namespace {

using Params = std::array<float, 4>;  // decay, damping, low cut, input gain

std::unique_ptr<Reverb> makeReverb(const Params& p) {
    auto r = std::make_unique<Reverb>();
    r->init();
    r->set(p.data(), 1.0f);
    return r;
}

bool isCleared(const Reverb& r) {
    for (int32_t p : r.positions) if (p != 0) return false;
    for (float s : r.combState) if (s != 0.0f) return false;
    if (r.highPassState[0] != 0.0f || r.highPassState[1] != 0.0f) return false;
    const float* lines = r.leftComb1;
    const size_t count = (reinterpret_cast<const char*>(&r + 1) - reinterpret_cast<const char*>(lines)) / sizeof(float);
    for (size_t i = 0; i < count; ++i) if (lines[i] != 0.0f) return false;
    return true;
}

TEST(ReverbSet, DecayGivesTheGainsOfAllLines) {
    struct Case { float decay; std::array<double, 6> gains; };
    const Case cases[] = {
        {63, {0.96638459, 0.958186388, 0.953783929, 0.950933158, 0.994260073, 0.998044729}},  // t = 1
        {127, {0.991488084, 0.98937857, 0.988240163, 0.987500895, 0.998561919, 0.999510823}}, // t = 0.25
        {0, {0.0, 0.0, 0.0, 0.0, 5.75436986e-11, 0.000329930359}},                           // t = 4096
    };
    for (const Case& c : cases) {
        auto r = makeReverb({c.decay, 64, 64, 64});
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(r->gains[k], c.gains[k], 2e-6 * c.gains[k]) << "decay " << c.decay << " gain " << k;
        }
    }
}

TEST(ReverbSet, RateScaleStretchesDecayAndFilters) {
    auto r = std::make_unique<Reverb>();
    r->init();
    const Params p = {63, 64, 64, 32};
    r->set(p.data(), 0.5f);  // 88200 Hz: half the loss per sample
    EXPECT_NEAR(r->gains[0], std::sqrt(0.96638459), 1e-6);
    EXPECT_EQ(r->damping, 0.25f);
    EXPECT_EQ(r->lowCut, 0.03125f);
    EXPECT_EQ(r->inputGain, 0.25f);
}

// The combs take the input with signs +, -, +, - through identical
// low-passes, so a side stays exactly silent until its shortest comb feeds
// back, whatever the input. (A lone impulse with strong damping would die to
// subnormal comb states within the first frame and be cleared by the guard, so
// the input here keeps going.)
TEST(ReverbProcess, SilentUntilTheFirstFeedback) {
    struct Case { float damping; bool impulse; };
    const Case cases[] = {{112, false}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "damping " << c.damping);
        auto r = makeReverb({38, c.damping, 32, 63});
        const int total = 1408;
        std::vector<float> send(total, c.impulse ? 0.0f : 0.75f), mix(2 * total, 0.0f);
        send[0] = 1.0f;
        for (int at = 0; at < total; at += 128) r->process(send.data() + at, mix.data() + 2 * at, 128);
        int firstLeft = -1, firstRight = -1;
        for (int i = 0; i < total; ++i) {
            if (firstLeft < 0 && mix[2 * i] != 0.0f) firstLeft = i;
            if (firstRight < 0 && mix[2 * i + 1] != 0.0f) firstRight = i;
        }
        EXPECT_EQ(firstLeft, 1309);
        EXPECT_EQ(firstRight, 1327);
    }
}

TEST(ReverbProcess, SilentSettings) {
    struct Case { float damping, input; bool silent; };
    const Case cases[] = {
        {0, 63, true},     // damping 0: comb states never leave 0
        {112, 0, true},    // no input
        {112, 63, false},
    };
    for (const Case& c : cases) {
        auto r = makeReverb({63, c.damping, 32, c.input});
        std::vector<float> send(128), mix(256, 0.0f);
        uint32_t seed = 1;
        bool anyNonzero = false;
        for (int f = 0; f < 24; ++f) {
            for (float& s : send) s = static_cast<float>((seed = seed * 196314165u + 907633515u) >> 9) / 8388608.0f - 0.5f;
            r->process(send.data(), mix.data(), 128);
            for (float v : mix) anyNonzero |= v != 0.0f;
        }
        EXPECT_EQ(anyNonzero, !c.silent) << "damping " << c.damping << " input " << c.input;
    }
}

// A dying tail is cleared to exact zeros, all lines included, once a stored
// value turns subnormal; the reverb then stays silent.
TEST(ReverbProcess, SubnormalTailClearsTheUnit) {
    auto r = makeReverb({38, 112, 32, 63});
    std::vector<float> send(128, 0.0f), mix(256, 0.0f);
    for (int f = 0; f < 20; ++f) {
        for (int i = 0; i < 128; ++i) send[i] = (i & 16) ? 0.5f : -0.5f;
        r->process(send.data(), mix.data(), 128);
    }
    ASSERT_FALSE(isCleared(*r));
    std::fill(send.begin(), send.end(), 0.0f);
    int frames = 0;
    while (!isCleared(*r) && frames < 100000) {
        r->process(send.data(), mix.data(), 128);
        ++frames;
    }
    ASSERT_LT(frames, 100000);
    EXPECT_GT(frames, 1000);  // not before the tail has died away
    std::fill(mix.begin(), mix.end(), 0.0f);
    r->process(send.data(), mix.data(), 128);
    for (float v : mix) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(r->gains[0], makeReverb({38, 112, 32, 63})->gains[0]);  // settings stay
}

// The test covers the whole frame: a subnormal written at its first sample
// does not stop the rest of the frame; the clearing comes after it.
TEST(ReverbProcess, GuardClearsBetweenFrames) {
    auto r = makeReverb({63, 128, 0, 128});
    const int n = 1400;
    std::vector<float> send(n, 0.0f), mix(2 * n, 0.0f);
    send[0] = 1e-39f;  // a subnormal comb state at sample 0
    send[1] = 1.0f;
    r->process(send.data(), mix.data(), n);
    EXPECT_NE(mix[2 * 1310], 0.0f);  // comb 1 fed back sample 1 within the frame
    EXPECT_TRUE(isCleared(*r));
}

// Every path the processor has against the scalar sides, over a loud
// passage and its tail until the guard clears the unit: the same mix bits
// and the same record after every frame.
TEST(ReverbProcess, EveryPathMatchesTheScalarSides) {
    // calls: how many the case runs at most; clears: whether its tail dies
    // away (to be cleared by the guard) within them.
    struct Case { const char* name; Params params; int frame; int calls; bool clears; };
    const Case cases[] = {
        {"song settings", {38, 112, 32, 63}, 128, 40000, true},
        {"long decay, no damping", {127, 0, 0, 128}, 111, 1000, false},
        {"short decay, full damping and cut", {0, 128, 128, 90}, 558, 400, false},
        {"one sample per call", {63, 64, 64, 64}, 1, 30000, false},
    };
    for (const Case& c : cases) {
        for (const SimdPath path : {SimdPath::sse2, SimdPath::avx2}) {
            if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) continue;
            auto expected = makeReverb(c.params);
            auto got = makeReverb(c.params);
            std::vector<float> send(c.frame), mixExpected(2 * c.frame), mixGot(2 * c.frame);
            bool cleared = false;
            for (int f = 0; f < c.calls && !cleared; ++f) {
                const bool loud = f * c.frame < 20000;
                for (int i = 0; i < c.frame; ++i) {
                    const int t = f * c.frame + i;
                    send[i] = loud ? ((t & 64) ? 0.5f : -0.4f) + 0.001f * static_cast<float>(t % 7) : 0.0f;
                    mixExpected[2 * i] = mixGot[2 * i] = 0.125f * static_cast<float>(i % 3);
                    mixExpected[2 * i + 1] = mixGot[2 * i + 1] = -0.0625f;
                }
                expected->process(send.data(), mixExpected.data(), c.frame);
                got->process(send.data(), mixGot.data(), c.frame, laneKernels(path).reverbSides);
                ASSERT_EQ(std::memcmp(mixExpected.data(), mixGot.data(), mixGot.size() * sizeof(float)), 0)
                    << c.name << ", " << simdPathName(path) << ", frame " << f;
                ASSERT_EQ(std::memcmp(expected.get(), got.get(), sizeof(Reverb)), 0)
                    << c.name << ", " << simdPathName(path) << ", frame " << f;
                cleared = !loud && isCleared(*got);
            }
            EXPECT_EQ(cleared, c.clears) << c.name << ", " << simdPathName(path) << ": the guard's clearing";
        }
    }
}

// One value that only the tails turn subnormal at a given sample: a tiny
// allpass slot, a small one that the high-pass alone takes below the
// smallest normal, or a tiny value of the mix. Every path
// raises the flag as the scalar sides do (the guard clears the unit after
// the frame), at whichever sample of the frame the value is met: in a block
// of lanes, in a block across the end of an allpass line, or among the
// samples left before a comb wraps.
TEST(ReverbProcess, EveryPathFlagsASubnormalOnlyTheTailsWrite) {
    enum What { allpass1, allpass2, highPass, mixed };
    struct Case { const char* name; What what; int side; };
    const Case cases[] = {
        {"left allpass 1", allpass1, 0},  {"right allpass 1", allpass1, 1}, {"left allpass 2", allpass2, 0},
        {"right allpass 2", allpass2, 1}, {"left high-pass", highPass, 0},  {"right high-pass", highPass, 1},
        {"left mix", mixed, 0},           {"right mix", mixed, 1},
    };
    constexpr int kFrame = 128;
    constexpr float kTiny = 1e-39f;
    // Where each line's position wraps within the frame (0: not in it), left
    // then right: combs 1..4, allpasses 1..2. With no comb wrapping, the
    // whole frame runs in blocks of lanes.
    struct Layout { const char* name; int wrapAt[12]; };
    const Layout layouts[] = {
        {"combs wrapping", {13, 0, 0, 0, 23, 40, 0, 0, 50, 0, 61, 5}},
        {"no comb wrapping", {0, 0, 0, 0, 23, 40, 0, 0, 0, 0, 61, 5}},
    };
    // The reverb silent but for the one value; the other values of its side
    // are set so that nothing else turns subnormal. (The second allpasses
    // are shorter than the frame: their slot is met once more a line later.)
    const auto setUp = [&](Reverb& r, std::vector<float>& mix, const Layout& l, const Case& c, int sample) {
        for (int k = 0; k < 12; ++k) r.positions[k] = l.wrapAt[k] ? kReverbLineLength[k] - l.wrapAt[k] : 0;
        std::fill(mix.begin(), mix.end(), 0.25f);
        float* const allpass[2][2] = {{r.leftAllpass1, r.leftAllpass2}, {r.rightAllpass1, r.rightAllpass2}};
        const int line = 6 * c.side + (c.what == allpass2 ? 5 : 4);
        const int slot = (r.positions[line] + sample) % kReverbLineLength[line];
        switch (c.what) {
            case allpass1:  // the second allpass and the high-pass well away from 0
                std::fill(allpass[c.side][1], allpass[c.side][1] + kReverbLineLength[line + 1], 0.5f);
                r.highPassState[c.side] = 0.5f;
                allpass[c.side][0][slot] = kTiny;
                break;
            case allpass2:
                r.highPassState[c.side] = 0.5f;
                allpass[c.side][1][slot] = kTiny;
                break;
            case highPass:  // 2^-117 turns into about 2^-124 through the allpasses, 2^-128 through the high-pass
                allpass[c.side][0][slot] = 0x1p-117f;
                break;
            case mixed: mix[2 * sample + c.side] = kTiny; break;
        }
    };
    const std::vector<float> send(kFrame, 0.0f);
    const auto check = [&](SimdPath path, const Layout& l, const Case& c, int sample) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << l.name << ", " << simdPathName(path) << ", sample "
                                        << sample);
        auto expected = makeReverb({63, 64, 64, 64});
        auto got = makeReverb({63, 64, 64, 64});
        std::vector<float> mixExpected(2 * kFrame), mixGot(2 * kFrame);
        setUp(*expected, mixExpected, l, c, sample);
        setUp(*got, mixGot, l, c, sample);
        expected->process(send.data(), mixExpected.data(), kFrame);
        got->process(send.data(), mixGot.data(), kFrame, laneKernels(path).reverbSides);
        ASSERT_TRUE(isCleared(*expected));
        ASSERT_EQ(std::memcmp(mixExpected.data(), mixGot.data(), mixGot.size() * sizeof(float)), 0);
        ASSERT_EQ(std::memcmp(expected.get(), got.get(), sizeof(Reverb)), 0);
    };
    for (const SimdPath path : {SimdPath::sse2, SimdPath::avx2}) {
        if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) continue;
        for (const Layout& l : layouts) {
            for (const Case& c : cases) {
                for (int sample = 0; sample < kFrame; ++sample) {
                    check(path, l, c, sample);
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

}  // namespace
}  // namespace orvel
