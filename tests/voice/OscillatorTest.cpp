#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "base/EngineMath.h"
#include "base/RateConstants.h"
#include "base/Modes.h"
#include "synth/voice/Oscillator.h"
#include "base/Sine.h"

namespace orvel {
namespace {

double fraction(uint32_t q) { return static_cast<double>(q >> 9) / 8388608.0; }

constexpr OscillatorMode kTriangle = OscillatorMode::triangle, kPulse = OscillatorMode::pulse;

// Antiderivative of the ideal waveform (a triangle with peak at c, or a
// pulse of width c), extended over whole cycles.
double primitive(OscillatorMode mode, double c, double v, double q) {
    const double cycles = std::floor(q);
    const double r = q - cycles;
    if (mode == kPulse) {
        const double perCycle = v * (2 * c - 1);
        const double inCycle = r < c ? v * r : v * c - v * (r - c);
        return cycles * perCycle + inCycle;
    }
    const double inCycle = r < c ? -v * r + v * r * r / c : v * (r - c) - v * (r - c) * (r - c) / (1 - c);
    return inCycle;  // a whole cycle of the triangle integrates to zero
}

// The mean of the ideal waveform over the step that ends at the phase.
double stepMean(OscillatorMode mode, uint32_t threshold, uint32_t increment, double v, uint32_t phase) {
    const double c = fraction(threshold), i = fraction(increment), p = fraction(phase);
    return (primitive(mode, c, v, p) - primitive(mode, c, v, p - i)) / i;
}

Oscillator makeOscillator(OscillatorMode mode, uint32_t threshold, uint32_t increment, float volume,
                          uint32_t phase) {
    Oscillator o{};
    o.mode = static_cast<int32_t>(mode);
    o.colorThreshold = threshold;
    o.increment = increment;
    o.volume = volume;
    o.phase = phase;
    return o;
}

struct ShapeCase {
    OscillatorMode mode;
    uint32_t threshold;
    uint32_t increment;
    uint32_t startPhase;
};

class AliasReducedShapes : public ::testing::TestWithParam<ShapeCase> {};

// Every sample, across all history cases, equals the exact step mean; the
// render is split in two calls so that the history is rebuilt once.
TEST_P(AliasReducedShapes, SamplesAreTheMeanOverEachStep) {
    const ShapeCase& tc = GetParam();
    const float v = 0.75f;
    Oscillator o = makeOscillator(tc.mode, tc.threshold, tc.increment, v, tc.startPhase);
    std::vector<float> buffer(400, 0.0f);
    o.render(buffer.data(), 150);
    o.render(buffer.data() + 150, 250);
    uint32_t phase = tc.startPhase;
    for (size_t k = 0; k < buffer.size(); ++k, phase += tc.increment) {
        ASSERT_NEAR(buffer[k], stepMean(tc.mode, tc.threshold, tc.increment, v, phase), 5e-5)
            << "sample " << k << " phase " << phase;
    }
    EXPECT_EQ(o.phase, phase);
}

constexpr uint32_t kHalf = 0x80000000u;
INSTANTIATE_TEST_SUITE_P(
    Oscillator, AliasReducedShapes,
    ::testing::Values(
        // From init: phase 0.
        ShapeCase{kTriangle, kHalf, 0x03540000u, 0},
        ShapeCase{kPulse, kHalf, 0x03540000u, 0},
        ShapeCase{kTriangle, 0x40000000u, 0x19990000u, 0x12345600u},
        ShapeCase{kPulse, 0x40000000u, 0x19990000u, 0x12345600u},
        ShapeCase{kTriangle, 0xC0000000u, 0x5EB85000u, 0x7FFFFE00u},
        ShapeCase{kPulse, 0xC0000000u, 0x5EB85000u, 0x7FFFFE00u},
        ShapeCase{kTriangle, 0xFE000000u, 0x0ABCDE00u, 0x00000200u},
        ShapeCase{kPulse, 0xFE000000u, 0x0ABCDE00u, 0x00000200u},
        ShapeCase{kTriangle, 0x02000000u, 0x0ABCDE00u, 0xF0000000u},
        ShapeCase{kPulse, 0x02000000u, 0x0ABCDE00u, 0xF0000000u},
        // A falling saw; -v.
        ShapeCase{kTriangle, 0, 0x0ABCDE00u, 0x40000000u},
        ShapeCase{kPulse, 0, 0x0ABCDE00u, 0x40000000u},
        // Nyquist.
        ShapeCase{kTriangle, kHalf, kHalf, 0x10000000u},
        ShapeCase{kPulse, 0x60000000u, kHalf, 0x10000000u},
        ShapeCase{kTriangle, 0x60000000u, 0xE6660000u, 0x33333200u},
        ShapeCase{kPulse, 0x60000000u, 0xE6660000u, 0x33333200u}));

// The worked step across the threshold: c = 0.5, i = 0.1, p = 0.53.
TEST(Oscillator, WorkedStepAcrossTheThreshold) {
    const uint32_t increment = 0x1999999Au & ~0x1FFu;
    const uint32_t phase = 0x87AE1400u;  // 0.53 of a cycle, previous phase 0.43
    struct Expect {
        OscillatorMode mode;
        double valueOverV;
    } cases[] = {{kPulse, 0.4}, {kTriangle, 0.884}};
    for (const Expect& e : cases) {
        Oscillator o = makeOscillator(e.mode, kHalf, increment, 0.5f, phase);
        float b = 0.0f;
        o.render(&b, 1);
        EXPECT_NEAR(b, 0.5 * e.valueOverV, 2e-5) << "mode " << static_cast<int>(e.mode);
    }
}

RateConstants rates44k() { return computeRateConstants(44100); }

Oscillator setOscillator(const float (&p)[6], float basePitch) {
    Oscillator o{};
    o.init(1);
    o.basePitch = basePitch;
    o.set(p, rates44k());
    return o;
}

TEST(Oscillator, PitchAndColorFromParameters) {
    // Key 60 with neutral offsets sounds an octave below middle C.
    Oscillator o = setOscillator({2, 0, 64, 64, 64, 128}, 60.0f);
    EXPECT_NEAR(o.increment * 44100.0 / 4294967296.0, 130.81279, 1e-3);
    EXPECT_EQ(o.colorThreshold, kHalf);
    EXPECT_FLOAT_EQ(o.volume, 1.0f);
    // One octave up through coarse, half a semitone through fine.
    Oscillator up = setOscillator({2, 0, 76, 128, 64, 128}, 60.0f);
    EXPECT_NEAR(static_cast<double>(up.increment) / o.increment, std::exp2(12.5 / 12), 1e-6);
    // Colour 128 wraps to a threshold of 0 like colour 0; noise damping 1 - sqrt(x).
    Oscillator full = setOscillator({2, 0, 64, 64, 128, 128}, 60.0f);
    EXPECT_EQ(full.colorThreshold, 0u);
    EXPECT_FLOAT_EQ(full.noiseDamping, 0.0f);
    EXPECT_FLOAT_EQ(setOscillator({4, 0, 64, 64, 32, 128}, 60.0f).noiseDamping, 0.5f);
    // The noise frequency follows coarse and fine only, not the key.
    EXPECT_FLOAT_EQ(setOscillator({4, 0, 64, 64, 0, 128}, 10.0f).noiseFrequency, std::exp2(-5.0f));
}

TEST(Oscillator, HighestPitchSaturatesAtNyquist) {
    // Key 127, transpose 127 (+63), coarse 127 (+63).
    Oscillator o = setOscillator({3, 0, 127, 64, 64, 128}, 127.0f + 63.0f);
    EXPECT_EQ(o.increment, 0x80000000u);
    float b[4] = {};
    o.render(b, 4);
    for (float x : b) EXPECT_TRUE(std::isfinite(x));
}

TEST(Oscillator, PulseWithColorZeroOrFullIsConstantMinusV) {
    for (float color : {0.0f, 128.0f}) {
        Oscillator o = setOscillator({2, 0, 64, 64, color, 64}, 60.0f);
        std::vector<float> b(300, 0.0f);
        o.render(b.data(), 300);
        for (float x : b) ASSERT_EQ(x, -0.5f) << "colour " << color;
    }
}

TEST(Oscillator, TinyIncrementGivesTheIdealWaveform) {
    for (OscillatorMode mode : {kTriangle, kPulse}) {
        Oscillator o = makeOscillator(mode, 0x40000000u, 0x100u, 1.0f, 0x20000000u);
        float b[3] = {};
        o.render(b, 3);
        const float expected = mode == kTriangle ? 0.0f : 1.0f;  // halfway up the rising part / high
        for (float x : b) EXPECT_NEAR(x, expected, 1e-5) << "mode " << static_cast<int>(mode);
        EXPECT_EQ(o.phase, 0x20000300u);
    }
}

TEST(Oscillator, SineRoutineAccuracy) {
    double worst = 0;
    for (int k = -40000; k <= 40000; ++k) {
        const float x = k * 0.0005f;  // -20 .. 20 radians
        worst = std::max(worst, std::fabs(sine(x) - std::sin(static_cast<double>(x))));
    }
    EXPECT_LT(worst, 1.2e-5);
    EXPECT_EQ(sine(0.0f), 0.0f);
}

TEST(Oscillator, SineModeFollowsThePhase) {
    Oscillator o = makeOscillator(OscillatorMode::sine, 0, 0x00C00000u, 0.8f, 0xFFF00000u);
    std::vector<float> b(1000, 0.0f);
    o.render(b.data(), 1000);
    uint32_t phase = 0xFFF00000u;
    for (float x : b) {
        ASSERT_NEAR(x, 0.8 * std::sin(2 * M_PI * phase / 4294967296.0), 1e-5);
        phase += 0x00C00000u;
    }
}

// With colour 0 the output is the input plus the small term f x h, so the
// lowest noise frequency (f about 2^-10) shows the generator itself.
TEST(Oscillator, NoiseWithColorZeroIsTheGeneratorItself) {
    Oscillator o = setOscillator({4, 0, 0, 0, 0, 128}, 60.0f);
    const double tolerance = 4.0 * o.noiseFrequency;
    o.init(12345);
    o.phase = 777;
    std::vector<float> b(500, 0.0f);
    o.render(b.data(), 500);
    uint32_t seed = 12345;
    for (float x : b) {
        seed = nextRandom(seed);
        const double w = (seed >> 9) / 4194304.0 - 1.0;
        ASSERT_NEAR(x, w, tolerance);
    }
    EXPECT_EQ(o.phase, 777u);  // noise leaves the phase alone
    EXPECT_EQ(o.noiseSeed, seed);
}

// ------------------------------------------------------------------ bounds
// Each waveform's bound follows from its definition; every case runs through
// set() at volume 100 (0.78125), so a wrong volume shows as well.

constexpr float kBoundVolume = 100.0f;

// Renders n samples from each start phase into a silent buffer.
std::vector<float> renderFrom(Oscillator o, std::initializer_list<uint32_t> starts, int n) {
    std::vector<float> out;
    for (uint32_t start : starts) {
        std::vector<float> b(n, 0.0f);
        o.phase = start;
        o.render(b.data(), n);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Modes 1 and 2: a sample is the mean of a waveform within +-v over one
// step, so it lies within +-v. The phases enter as fractions truncated to
// u = 2^-23, so a step may cover up to one unit more than the increment's
// fraction i by which the closed forms divide; the mean changes by at most
// 2v/i per unit of phase, so the samples may reach v (1 + 2u/i), and a few
// roundings of single precision on top. Steps shorter than u take the ideal
// waveform itself, within +-v.
TEST(OscillatorBounds, ShapesStayWithinTheVolume) {
    const RateConstants rc = rates44k();
    for (float mode : {1.0f, 2.0f}) {
        for (float colour : {0.0f, 1.0f, 32.0f, 64.0f, 100.0f, 127.0f, 128.0f}) {
            // From below the shortest step the closed forms take (ideal
            // waveform) up to the Nyquist frequency.
            for (float basePitch : {-124.0f, -80.0f, -30.0f, 20.0f, 60.0f, 100.0f, 150.0f, 190.0f}) {
                Oscillator o{};
                o.init(1);
                o.basePitch = basePitch;
                const float params[6] = {mode, 0, 64, 64, colour, kBoundVolume};
                o.set(params, rc);
                const double i = phaseFraction(o.increment);
                const double stepSlack = i > 0 ? 2.0 / 8388608 / i : 0.0;
                const double bound = o.volume * (1 + stepSlack) * (1 + 1.0 / (1 << 21));
                // Just before the threshold and before the wrap, where the
                // steps across them are, and somewhere else.
                const std::vector<float> b = renderFrom(
                    o, {o.colorThreshold - 3 * o.increment, 0u - 3 * o.increment, 0x2468ACE1u}, 3000);
                float peak = 0;
                for (float x : b) peak = std::max(peak, std::fabs(x));
                EXPECT_LE(peak, bound) << "mode " << mode << " colour " << colour << " pitch " << basePitch
                                       << " increment " << o.increment;
            }
        }
    }
}

// The largest value of the sine polynomial on [-pi/2, pi/2], over every float
// from 0.5 to kHalfPi: the polynomial is odd, and below 0.5 it is below its
// argument.
float sinePolynomialPeak() {
    float peak = 0;
    for (float y = 0.5f; y <= kHalfPi; y = std::nextafter(y, 2.0f)) {
        peak = std::max(peak, std::fabs(sinePolynomial(y)));
    }
    return peak;
}

// Modes 3 and 5: the phase (in mode 5 moved by the buffer) is folded into
// [-pi/2, pi/2] before the polynomial, so no sample exceeds the polynomial's
// peak times the volume, rounded as the engine rounds the product.
TEST(OscillatorBounds, SinesStayWithinThePolynomialsPeakTimesTheVolume) {
    const RateConstants rc = rates44k();
    const float peak = sinePolynomialPeak();
    EXPECT_NEAR(peak, 1.0f, 1e-5);
    for (float mode : {3.0f, 5.0f}) {
        for (float basePitch : {-124.0f, 20.0f, 60.0f, 100.0f, 190.0f}) {
            Oscillator o{};
            o.init(1);
            o.basePitch = basePitch;
            const float params[6] = {mode, 0, 64, 64, 64, kBoundVolume};
            o.set(params, rc);
            const float bound = peak * o.volume;
            std::vector<float> b(20000);
            // Mode 5 reads the buffer as its modulator: a large, changing one.
            for (size_t k = 0; k < b.size(); ++k) b[k] = mode == 5 ? 40.0f * std::sin(0.001f * k) : 0.0f;
            o.phase = 0x3FFFF000u;  // just before the peak of the cycle
            o.render(b.data(), static_cast<int>(b.size()));
            for (size_t k = 0; k < b.size(); ++k) {
                ASSERT_LE(std::fabs(b[k]), bound) << "mode " << mode << " pitch " << basePitch << " sample " << k;
            }
        }
    }
}

// Sum of the magnitudes of the noise filter's impulse response, from the
// generator's value to the output before the volume, in double precision:
// the generator's values lie within [-1, 1), so the output stays within this
// sum times the volume. Summed until the response has died away.
double noiseFilterGain(double f, double q) {
    double low = 0, band = 0, sum = 0, w = 1;
    for (long n = 0; n < 100000000; ++n, w = 0) {
        low += f * band;
        const double h = w - q * band - low;
        band += f * h;
        sum += std::fabs((h + low) * q + band);
        if (n > 1000 && std::fabs(low) + std::fabs(band) < 1e-14) break;
    }
    return sum;
}

// Mode 4 through its filter, from full damping (colour 0) to a ringing one
// (127), at low to high noise frequencies. Colour 128 leaves the filter
// undamped, with no such bound.
TEST(OscillatorBounds, NoiseStaysWithinItsFiltersGainTimesTheVolume) {
    const RateConstants rc = rates44k();
    for (float colour : {0.0f, 64.0f, 120.0f, 127.0f}) {
        for (float coarse : {0.0f, 64.0f, 100.0f, 127.0f}) {
            Oscillator o{};
            o.init(12345);
            o.basePitch = 60;
            const float params[6] = {4, 0, coarse, 64, colour, kBoundVolume};
            o.set(params, rc);
            // A little room for the single-precision filter's roundings.
            const double bound = noiseFilterGain(o.noiseFrequency, o.noiseDamping) * o.volume * 1.0001;
            std::vector<float> b(100000, 0.0f);
            o.render(b.data(), static_cast<int>(b.size()));
            float peak = 0;
            for (float x : b) peak = std::max(peak, std::fabs(x));
            EXPECT_LE(peak, bound) << "colour " << colour << " coarse " << coarse;
            EXPECT_GT(peak, 0.0f) << "colour " << colour << " coarse " << coarse;
        }
    }
}

TEST(Oscillator, SilentModesTouchNothing) {
    for (int32_t stored : {0, 6, 7, 8}) {
        Oscillator o = makeOscillator(OscillatorMode::off, kHalf, 0x01000000u, 1.0f, 1234u);
        o.mode = stored;
        float b[2] = {0.25f, -0.5f};
        o.render(b, 2);
        EXPECT_EQ(b[0], 0.25f);
        EXPECT_EQ(b[1], -0.5f);
        EXPECT_EQ(o.phase, 1234u) << "mode " << stored;
    }
}

TEST(Oscillator, RingModulationMultipliesTheBuffer) {
    Oscillator o = makeOscillator(kPulse, kHalf, 0x01000000u, 1.0f, 0x10000000u);
    o.flags = 1;
    float silent[4] = {};
    o.render(silent, 4);
    for (float x : silent) EXPECT_EQ(x, 0.0f);
    o.phase = 0x10000000u;
    float b[4] = {0.5f, -0.25f, 2.0f, 1.0f};
    o.render(b, 4);  // well inside the high half: multiplies by +1
    EXPECT_EQ(b[0], 0.5f);
    EXPECT_EQ(b[2], 2.0f);
    o.phase = 0x90000000u;
    o.render(b, 1);  // low half: multiplies by -1
    EXPECT_EQ(b[0], -0.5f);
}

TEST(Oscillator, PhaseModulationAfterSilenceIsASine) {
    Oscillator pm = makeOscillator(OscillatorMode::phaseModulated, 0, 0x00C00000u, 0.8f, 0x30000000u);
    Oscillator plain = makeOscillator(OscillatorMode::sine, 0, 0x00C00000u, 0.8f, 0x30000000u);
    std::vector<float> a(500, 0.0f), b(500, 0.0f);
    pm.render(a.data(), 500);
    plain.render(b.data(), 500);
    for (size_t k = 0; k < a.size(); ++k) ASSERT_NEAR(a[k], b[k], 2e-5);
}

TEST(Oscillator, PhaseModulationReplacesTheBuffer) {
    // A modulator of 0.25 moves the phase by half a cycle; ring mode also scales by it.
    for (int flags : {0, 1}) {
        // A quarter cycle: sin = 1.
        Oscillator o = makeOscillator(OscillatorMode::phaseModulated, 0, 0, 1.0f, 0x40000000u);
        o.flags = flags;
        float b[2] = {0.25f, -0.75f};
        o.render(b, 2);
        const float scale0 = flags ? 0.25f : 1.0f, scale1 = flags ? -0.75f : 1.0f;
        EXPECT_NEAR(b[0], -1.0f * scale0, 1e-5);
        EXPECT_NEAR(b[1], -1.0f * scale1, 1e-5);  // -1.5 cycles: also opposite phase
    }
}

}  // namespace
}  // namespace orvel
