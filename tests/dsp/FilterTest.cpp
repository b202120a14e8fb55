/*
 * Checks the two-pole filter that keeps its state in low and band and runs two iterations per
 * sample. Parameters become a frequency coefficient and a damping value in set, and process then
 * turns them into output for the chosen mode. The tests go from the coefficients through one
 * traced sample to settled responses of long signals. Others compare exact samples: split calls
 * against one call, a strided run against a mono one, and the joint serial routine against two
 * separate passes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/Modes.h"
#include "synth/dsp/Filter.h"

namespace orvel {
namespace {

// The mode is passed as a raw float so that tests can reach fractional and unnamed values. The
// second argument of set is 44100 divided by the sample rate, so 1 stands for 44100 Hz.
Filter makeFilter(float mode, float cutoff, float resonance) {
    Filter f{};
    f.init();
    const float p[3] = {mode, cutoff, resonance};
    f.set(p, 1.0f);
    return f;
}
Filter makeFilter(FilterMode mode, float cutoff, float resonance) {
    return makeFilter(static_cast<float>(mode), cutoff, resonance);
}

// The rows fit a frequency of 2^(10 x (cutoff / 128 - 1)), so 115.2 gives 2^-1 = 0.5, and a
// damping of 1 - resonance / 128.
TEST(Filter, CoefficientsFromParameters) {
    struct Case {
        float cutoff, resonance, frequency, damping;
    } cases[] = {{0, 0, 1.0f / 1024, 1.0f}, {64, 64, 1.0f / 32, 0.5f}, {128, 128, 1.0f, 0.0f}, {115.2f, 127, 0.5f, 1.0f / 128}};
    for (const Case& c : cases) {
        const Filter f = makeFilter(FilterMode::lowPass, c.cutoff, c.resonance);
        // The tolerance is relative, since the coefficients span a factor of 1024.
        EXPECT_NEAR(f.frequency, c.frequency, 1e-6 * c.frequency) << c.cutoff;
        EXPECT_FLOAT_EQ(f.damping, c.damping) << c.resonance;
    }
    EXPECT_EQ(makeFilter(2.5f, 0, 0).mode, 2);  // ties to even
    Filter halfRate{};
    const float top[3] = {1, 128, 0};
    halfRate.set(top, 2.0f);  // 22050 Hz: the coefficient scales with 44100 / rate
    // The scaled coefficient is not capped at 1.
    EXPECT_EQ(halfRate.frequency, 2.0f);
}

// One unit step at f = 1, q = 1 through the two iterations: the first gives
// low 0, band 1; the second low 1, high 1 - 1 - 1 = -1, band 0.
TEST(Filter, OneSampleThroughBothIterations) {
    struct Case {
        FilterMode mode;
        float expected;
    } cases[] = {{FilterMode::lowPass, 1.0f},
                 {FilterMode::bandPass, 0.0f},
                 {FilterMode::highPass, -1.0f},
                 {FilterMode::notch, 0.0f},
                 {FilterMode::all, 0.0f}};
    // The mode picks only which sum is put out: notch is low + high = 1 - 1, and all adds the band
    // of 0. The state after the sample is the same in each case.
    for (const Case& c : cases) {
        Filter f = makeFilter(c.mode, 128, 0);
        const float x = 1.0f;
        // A value that no mode can give here shows that the output was really written.
        float y = 99.0f;
        f.process(&x, &y, 1);
        EXPECT_EQ(y, c.expected) << "mode " << static_cast<int>(c.mode);
        EXPECT_EQ(f.low, 1.0f);
        EXPECT_EQ(f.band, 0.0f);
    }
}

// Modes 6 and 7 have no filter, and 8 has the low three bits of 0. The state is preset to show
// that bypass neither uses nor clears it.
TEST(Filter, BypassCopiesOrLeavesAlone) {
    for (int mode : {0, 6, 7, 8}) {
        Filter f = makeFilter(static_cast<float>(mode), 64, 64);
        f.low = 0.5f;
        f.band = -0.25f;
        float a[3] = {1, 2, 3}, b[3] = {};
        f.process(a, a, 3);
        f.process(a, b, 3);
        EXPECT_EQ(b[0], 1.0f);
        EXPECT_EQ(b[2], 3.0f);
        EXPECT_EQ(a[1], 2.0f);
        EXPECT_EQ(f.low, 0.5f);
        EXPECT_EQ(f.band, -0.25f);
    }
}

// Returns the peak of a unit sine after the filter. The first 10000 samples are left out because
// they hold the transient of starting from zero state.
double amplitudeAfterSettling(FilterMode mode, float cutoff, float resonance, double cyclesPerSample) {
    Filter f = makeFilter(mode, cutoff, resonance);
    std::vector<float> x(20000);
    for (size_t k = 0; k < x.size(); ++k) x[k] = static_cast<float>(std::sin(2 * M_PI * cyclesPerSample * k));
    f.process(x.data(), x.data(), static_cast<int>(x.size()));
    double peak = 0;
    for (size_t k = 10000; k < x.size(); ++k) peak = std::max(peak, std::fabs(static_cast<double>(x[k])));
    return peak;
}

// With two iterations per sample the centre is near 2 x 44100 x f / (2 x pi). Cutoff 64 has f =
// 1/32, which gives about 439 Hz. Resonance is 0 throughout, so the damping is 1 and the band pass
// has a gain near 1 at its centre.
TEST(Filter, Responses) {
    using F = FilterMode;
    struct Case {
        FilterMode mode;
        float cutoff;
        double frequency;  // cycles per sample
        double low, high;  // expected range of the settled amplitude
    } cases[] = {
        {F::lowPass, 127, 100 / 44100.0, 0.99, 1.01},   // far above the tone
        {F::lowPass, 40, 5000 / 44100.0, 0.0, 0.01},    // far below it
        {F::highPass, 40, 5000 / 44100.0, 0.97, 1.03},  // far below it
        {F::highPass, 100, 50 / 44100.0, 0.0, 0.01},
        {F::bandPass, 64, 440 / 44100.0, 0.8, 1.2},     // at its centre (about 440 Hz)
        {F::all, 64, 150 / 44100.0, 0.98, 1.02},        // low + band + high at q = 1: the input plus f x h
    };
    for (const Case& c : cases) {
        const double a = amplitudeAfterSettling(c.mode, c.cutoff, 0, c.frequency);
        EXPECT_GE(a, c.low) << "mode " << static_cast<int>(c.mode) << " cutoff " << c.cutoff;
        EXPECT_LE(a, c.high) << "mode " << static_cast<int>(c.mode) << " cutoff " << c.cutoff;
    }
}

// A constant passes a notch: low rises to the input while band dies away. Resonance 100 leaves a
// damping of 28 / 128, enough to settle within the buffer.
TEST(Filter, NotchSettlesOnAConstant) {
    Filter f = makeFilter(FilterMode::notch, 64, 100);
    std::vector<float> x(20000, 0.3f);
    f.process(x.data(), x.data(), static_cast<int>(x.size()));
    EXPECT_NEAR(x.back(), 0.3f, 1e-5);
    EXPECT_NEAR(f.band, 0.0f, 1e-5);
}

// Resonance 128 makes the damping 0, so a single impulse should ring for ever. Any loss or growth
// in the update would add up over 44100 samples.
TEST(Filter, ZeroDampingRingsWithoutDecay) {
    Filter f = makeFilter(FilterMode::bandPass, 64, 128);
    std::vector<float> x(44100, 0.0f);
    x[0] = 1.0f;
    f.process(x.data(), x.data(), static_cast<int>(x.size()));
    // The range is half open. One cycle is about 100 samples at this cutoff, so a window of 1000
    // holds several crests.
    auto peak = [&](size_t from, size_t to) {
        float p = 0;
        for (size_t k = from; k < to; ++k) p = std::max(p, std::fabs(x[k]));
        return p;
    };
    const float early = peak(0, 1000), late = peak(43100, 44100);
    // Makes sure that there is a ring at all before the ratio is taken.
    EXPECT_GT(early, 0.01f);
    EXPECT_NEAR(late / early, 1.0f, 0.02f);
}

// The stride applies to both reading and writing, and the count is of the samples on one side, so
// 100 spans the 200 values. The constant 7 on the other side reveals a stray write.
TEST(Filter, StrideTwoTouchesOneSide) {
    Filter f = makeFilter(FilterMode::lowPass, 64, 0);
    f.stride = 2;
    Filter mono = makeFilter(FilterMode::lowPass, 64, 0);
    std::vector<float> stereo(200), side(100);
    for (int k = 0; k < 100; ++k) {
        stereo[2 * k] = side[k] = std::sin(0.3f * k);
        stereo[2 * k + 1] = 7.0f;
    }
    f.process(stereo.data(), stereo.data(), 100);
    mono.process(side.data(), side.data(), 100);
    for (int k = 0; k < 100; ++k) {
        ASSERT_EQ(stereo[2 * k], side[k]);
        ASSERT_EQ(stereo[2 * k + 1], 7.0f);
    }
}

// The ramp jumps every 17 samples, so the state is far from rest at the split and a reset there
// would change the output.
TEST(Filter, StateCarriesAcrossCalls) {
    Filter whole = makeFilter(FilterMode::lowPass, 80, 90), split = makeFilter(FilterMode::lowPass, 80, 90);
    std::vector<float> a(256), b(256);
    for (int k = 0; k < 256; ++k) a[k] = b[k] = (k % 17) * 0.1f - 0.8f;
    whole.process(a.data(), a.data(), 256);
    split.process(b.data(), b.data(), 100);
    split.process(b.data() + 100, b.data() + 100, 156);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(a[k], b[k]);
}

// The single-pass serial routine gives the bits of two separate passes for
// every pair of modes, bypass included, across calls.
TEST(Filter, SerialPassEqualsTwoPasses) {
    // Modes 6 and 7 act as bypass, so the loops also cover a bypass in the first place, the second
    // and both.
    for (int a = 0; a < 8; ++a) {
        for (int b = 0; b < 8; ++b) {
            Filter a1 = makeFilter(static_cast<float>(a), 70, 100), b1 = makeFilter(static_cast<float>(b), 50, 20);
            // The copies are taken before any processing, so both routes start from the same
            // coefficients and state.
            Filter a2 = a1, b2 = b1;
            std::vector<float> x(200), y(200);
            for (int k = 0; k < 200; ++k) x[k] = y[k] = std::sin(0.37f * k) + ((k % 23) == 0 ? 1.0f : 0.0f);
            // Runs 77 samples and then the other 123, so the second call depends on the state that
            // processSerial wrote back to both filters.
            for (int part : {0, 77}) {
                const int n = part == 0 ? 77 : 123;
                processSerial(a1, b1, x.data() + part, n);
                a2.process(y.data() + part, y.data() + part, n);
                b2.process(y.data() + part, y.data() + part, n);
            }
            for (int k = 0; k < 200; ++k) ASSERT_EQ(x[k], y[k]) << a << " " << b << " " << k;
            EXPECT_EQ(a1.low, a2.low);
            EXPECT_EQ(b1.band, b2.band);
        }
    }
}

}  // namespace
}  // namespace orvel
