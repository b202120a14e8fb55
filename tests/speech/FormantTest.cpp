#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/SimdPath.h"
#include "speech/Resonator.h"
#include "synth/LaneKernels.h"
#include "speech/SpeechSynth.h"

namespace orvel {
namespace {

SpeechRates ratesAt(uint32_t sampleRate) {
    SpeechSynth s{};
    s.setSampleRate(sampleRate);
    return s.rates;
}

// A speech synthesizer at 44100 Hz, initialised and then reset once more so
// that current and target hold the rest element at formant scale 1.
struct Formant : ::testing::Test {
    SpeechSynth s{};
    void SetUp() override {
        s.setSampleRate(44100);
        s.init();
        s.reset();
    }
};

// ---------------------------------------------------------------- formulas

TEST(SpeechRates, ConstantsAt44100) {
    const SpeechRates r = ratesAt(44100);
    EXPECT_EQ(r.sampleRate, 44100u);
    EXPECT_FLOAT_EQ(r.radiansPerHz, 1.4247585e-4f);
    EXPECT_EQ(r.negPiPerHz, r.radiansPerHz * -0.5f);
    EXPECT_FLOAT_EQ(r.negPiPerHz, -7.1237926e-5f);
}

TEST(LevelToGain, ReferenceLevels) {
    struct Case {
        float level;
        float gain;
    };
    const Case cases[] = {{70, 1.0f},       {64, 0.5f},        {62, 0.39685f},
                          {0, 3.076e-4f},   {-16, 4.8444e-5f}, {-19, 3.4255e-5f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(levelToGain(c.level, c.level, 0.37f), c.gain, c.gain * 2e-4) << c.level;
    }
    // Whole doublings come out exact.
    EXPECT_EQ(levelToGain(70, 70, 0), 1.0f);
    EXPECT_EQ(levelToGain(64, 64, 0), 0.5f);
    EXPECT_EQ(levelToGain(76, 76, 0), 2.0f);
}

TEST(LevelToGain, LevelsGlideLinearlySoGainsGlideExponentially) {
    // Halfway from 58 to 70 is level 64: gain 0.5, not the mean of 0.25 and 1.
    EXPECT_EQ(levelToGain(58, 70, 0.5f), 0.5f);
    EXPECT_EQ(levelToGain(58, 70, 0.0f), 0.25f);
    EXPECT_EQ(levelToGain(58, 70, 1.0f), 1.0f);
}

TEST(SetResonator, ReferenceCoefficients) {
    ResonatorCoeffs k{};
    setResonator(k, 12000, 4000, 2, ratesAt(44100));
    EXPECT_NEAR(k.a, 3.5477f, 1e-4f);
    EXPECT_NEAR(k.b, -0.20827f, 1e-5f);
    EXPECT_NEAR(k.c, -0.56558f, 1e-5f);
}

// The pole radius follows the bandwidth, the pole angle the frequency, and
// the gain at 0 Hz is the given gain: a constant input settles there.
TEST(SetResonator, PoleAndDcGain) {
    struct Case {
        float frequency, bandwidth, gain;
    };
    const Case cases[] = {{490, 60, 1e-3f}, {2500, 150, 0.5f}, {6000, 800, 2.0f}, {0, 100, 1.0f}};
    const SpeechRates rates = ratesAt(44100);
    for (const Case& c : cases) {
        ResonatorCoeffs k{};
        setResonator(k, c.frequency, c.bandwidth, c.gain, rates);
        const double r = std::sqrt(-static_cast<double>(k.c));
        EXPECT_NEAR(r, std::exp(-M_PI * c.bandwidth / 44100.0), 1e-6) << c.frequency;
        EXPECT_NEAR(k.b / (2 * r), std::cos(2 * M_PI * c.frequency / 44100.0), 1e-5) << c.frequency;

        Resonator res{&k, 0, 0};
        float y = 0;
        for (int i = 0; i < 20000; ++i) y = res.process(1.0f);
        // A narrow pole at 0 Hz cancels most of 1 - b - c, so float rounding
        // leaves a few parts in 10^4.
        EXPECT_NEAR(y, c.gain, c.gain * 1e-3) << c.frequency;
    }
}

// ---------------------------------------------------------------- targets

// Pole frequency, bandwidth and 0 Hz gain recovered from a coefficient triple.
struct Pole {
    double frequency, bandwidth, gain;
};
Pole poleOf(const ResonatorCoeffs& k) {
    const double r = std::sqrt(-static_cast<double>(k.c));
    return {std::acos(k.b / (2 * r)) * 44100.0 / (2 * M_PI), -std::log(r) * 44100.0 / M_PI,
            k.a / (1.0 - k.b - k.c)};
}

TEST_F(Formant, RestElementDrivesTheBankAsWired) {
    SpeechParams p{};
    s.loadTarget(kRestElement, kRestElement, 0.5f, p);
    const double off = 4.8444e-5, high = std::exp2((-1 - 70) / 6.0);
    const Pole expected[kSpeechResonators] = {{270, 100, off},  {490, 60, off},   {1480, 90, off},
                                              {2500, 150, off}, {3200, 200, off}, {4000, 500, high},
                                              {6000, 800, high}};
    for (int k = 0; k < kSpeechResonators; ++k) {
        const Pole got = poleOf(p.resonators[k]);
        EXPECT_NEAR(got.frequency, expected[k].frequency, expected[k].frequency * 2e-3) << k;
        EXPECT_NEAR(got.bandwidth, expected[k].bandwidth, expected[k].bandwidth * 2e-3) << k;
        EXPECT_NEAR(got.gain, expected[k].gain, expected[k].gain * 1e-3) << k;
    }
    EXPECT_NEAR(p.voiceGain, 3.076e-4f, 1e-7f);
    EXPECT_NEAR(p.aspirationGain, 3.076e-4f, 1e-7f);
    EXPECT_NEAR(p.fricationGain, 3.076e-4f, 1e-7f);
    EXPECT_NEAR(p.bypassGain, 3.4255e-5f, 1e-9f);
}

TEST_F(Formant, GlideEndsReproduceTheElements) {
    struct Case {
        int a, b;
    };
    const Case cases[] = {{4, 17}, {12, 18}, {54, 60}, {20, 29}};
    for (const Case& c : cases) {
        SpeechParams atZero{}, atOne{}, onlyA{}, onlyB{};
        s.loadTarget(c.a, c.b, 0.0f, atZero);
        s.loadTarget(c.a, c.b, 1.0f, atOne);
        s.loadTarget(c.a, c.a, 0.0f, onlyA);
        s.loadTarget(c.b, c.b, 0.0f, onlyB);
        EXPECT_EQ(std::memcmp(&atZero, &onlyA, sizeof atZero), 0) << c.a << " " << c.b;
        EXPECT_EQ(std::memcmp(&atOne, &onlyB, sizeof atOne), 0) << c.a << " " << c.b;
        SpeechParams mid{}, midSame{};
        s.loadTarget(c.a, c.b, 0.3f, mid);
        s.loadTarget(c.a, c.a, 0.3f, midSame);
        EXPECT_NE(std::memcmp(&mid, &onlyA, sizeof mid), 0);
        EXPECT_EQ(std::memcmp(&midSame, &onlyA, sizeof mid), 0);
    }
}

TEST_F(Formant, FormantScaleMovesEveryFrequencyButNoBandwidth) {
    struct Case {
        int value;
        float scale;
    };
    const Case cases[] = {{0, 0.70711f}, {127, 1.40658f}, {64, 1.0f}};
    for (const Case& c : cases) {
        s.controlChange(5, c.value);
        EXPECT_NEAR(s.formantScale, c.scale, 1e-5f) << c.value;
        SpeechParams p{};
        s.loadTarget(4, 4, 0.0f, p);
        // Resonators 0, 1 and 6: element 4's nasal and first formant, and the fixed 6000 Hz.
        const double freq[3] = {270, 790, 6000}, band[3] = {100, 60, 800};
        const int index[3] = {0, 1, 6};
        for (int i = 0; i < 3; ++i) {
            const Pole got = poleOf(p.resonators[index[i]]);
            EXPECT_NEAR(got.frequency, freq[i] * c.scale, freq[i] * 2e-3) << c.value << " " << index[i];
            EXPECT_NEAR(got.bandwidth, band[i], band[i] * 2e-3) << c.value << " " << index[i];
        }
    }
    EXPECT_EQ(s.formantScale, 1.0f);  // the last case, value 64, is exactly 1
}

// ---------------------------------------------------------------- renderer

TEST_F(Formant, NoiseStartsFromTheFixedSeed) {
    const uint32_t seeds[] = {907633515u, 2641306770u, 4111285669u};
    const float values[] = {-0.14433759f, -0.050764635f, 0.19054312f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(s.nextNoise(), values[i]) << i;
        EXPECT_EQ(s.noiseSeed, seeds[i]) << i;
    }
}

TEST_F(Formant, RestIsAFaintNoiseNotSilence) {
    std::vector<float> buffer(2 * 128 * 50, 0.0f);
    float peak = 0;
    for (int frame = 0; frame < 50; ++frame) {
        float* f = buffer.data() + 2 * 128 * frame;
        s.render(f, 128);
        for (int i = 0; i < 256; ++i) peak = std::fmax(peak, std::fabs(f[i]));
    }
    EXPECT_GT(peak, 0.0f);
    EXPECT_LT(peak, 1e-6f);
}

TEST_F(Formant, OutputDependsOnTheLeftInputOnlyAndFillsBothSides) {
    SpeechSynth other = s;
    other.reset();  // a copy must be reconnected to its own parameters
    s.loadTarget(4, 4, 0.0f, s.target);
    other.loadTarget(4, 4, 0.0f, other.target);

    std::vector<float> a(2 * 128), b(2 * 128);
    for (int i = 0; i < 128; ++i) {
        a[2 * i] = b[2 * i] = std::sin(0.05f * i);
        a[2 * i + 1] = 0.9f;
        b[2 * i + 1] = -0.3f * i;
    }
    s.render(a.data(), 128);
    other.render(b.data(), 128);
    float peak = 0;
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(a[2 * i], a[2 * i + 1]) << i;
        EXPECT_EQ(a[2 * i], b[2 * i]) << i;
        peak = std::fmax(peak, std::fabs(a[2 * i]));
    }
    EXPECT_GT(peak, 1e-3f);  // a vowel, clearly above the rest noise
}

// Every instruction set's renderer against the scalar one: a text spoken
// over a changing input, with the glides moving every frame and frames of
// several lengths, gives the same bits and leaves the same state.
TEST_F(Formant, EveryPathRendersTheScalarBits) {
    // setTexts reads all 64 entries; the unused ones stay null.
    static const char* const texts[kSpeechTexts] = {"!kwIH_k !br4AH_UHn !fAA_ks "};
    const auto speak = [&](SimdPath path, std::vector<float>& out, SpeechSynth& sp) {
        sp = s;
        sp.reset();
        sp.setTexts(texts);
        sp.controlChange(5, 70);
        out.assign(2 * 128 * 40, 0.0f);
        size_t at = 0;
        for (int frame = 0; frame < 40; ++frame) {
            const uint32_t n = frame % 5 == 3 ? 37 : 128;
            for (uint32_t i = 0; i < n; ++i) {
                out[at + 2 * i] = 0.3f * std::sin(0.01f * static_cast<float>(at / 2 + i));
            }
            if (frame % 10 == 1) sp.noteOn();
            if (frame % 10 == 6) sp.noteOff();
            sp.tick();
            sp.render(out.data() + at, n, laneKernels(path).renderSpeech);
            at += 2 * n;
        }
        out.resize(at);
    };
    std::vector<float> expected, got;
    SpeechSynth scalar{}, laned{};
    speak(SimdPath::scalar, expected, scalar);
    float peak = 0;
    for (float x : expected) peak = std::fmax(peak, std::fabs(x));
    ASSERT_GT(peak, 1e-3f);  // speaking, not resting
    for (SimdPath path : {SimdPath::sse2, SimdPath::avx2}) {
        if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) continue;
        speak(path, got, laned);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            uint32_t a, b;
            std::memcpy(&a, &expected[i], 4);
            std::memcpy(&b, &got[i], 4);
            ASSERT_EQ(a, b) << simdPathName(path) << ", value " << i;
        }
        for (int k = 0; k < kSpeechResonators; ++k) {
            EXPECT_EQ(std::memcmp(&scalar.current.resonators[k], &laned.current.resonators[k], sizeof(ResonatorCoeffs)), 0);
            EXPECT_EQ(scalar.resonators[k].y1, laned.resonators[k].y1);
            EXPECT_EQ(scalar.resonators[k].y2, laned.resonators[k].y2);
        }
        EXPECT_EQ(scalar.noiseSeed, laned.noiseSeed);
        EXPECT_EQ(scalar.dcState1, laned.dcState1);
    }
}

// Each path on its own, with the others shut (all-zero resonators) and the
// parameters held: a unit impulse on the left input shows the path's sign and
// where its noise comes from in the first output sample, which is the
// pre-DC-removal value times (a - 1) of the output resonator.
TEST_F(Formant, SignalPathsAndSigns) {
    struct Case {
        int passResonator;  // resonator set to pass its input unchanged, -1 for none
        float voice, aspiration, frication, bypass;
        float expected;  // first sample before the DC removal
        bool drivePath;  // fed by the first difference of the excitation
    };
    const float noise1 = -0.14433759f, noise2 = -0.050764635f;
    const Case cases[] = {
        {0, 1, 0, 0, 0, 1, false},  {1, 1, 0, 0, 0, 1, false},     {2, 1, 0, 0, 0, -1, true},
        {3, 1, 0, 0, 0, 1, true},   {4, 1, 0, 0, 0, -1, true},     {5, 1, 0, 0, 0, 1, true},
        {6, 1, 0, 0, 0, -1, true},  {-1, 1, 0, 0, 1, 1, true},
        {1, 0, 1, 0, 0, noise1, false},  // aspiration: the first noise value, into the excitation
        {-1, 0, 0, 1, 1, noise2, true},  // frication: the second, into the drive
    };
    for (const Case& c : cases) {
        s.reset();
        SpeechParams p{};
        if (c.passResonator >= 0) p.resonators[c.passResonator].a = 1.0f;
        p.voiceGain = c.voice;
        p.aspirationGain = c.aspiration;
        p.fricationGain = c.frication;
        p.bypassGain = c.bypass;
        s.current = s.target = p;

        float buffer[2 * 4] = {1.0f, 0.0f};
        s.render(buffer, 4);
        const float a = s.outputCoeffs.a;
        EXPECT_FLOAT_EQ(buffer[0], a * c.expected - c.expected) << c.passResonator;
        EXPECT_EQ(buffer[1], buffer[0]);
        if (c.voice != 0) {
            // The impulse's first difference (-1) reaches only the drive paths.
            EXPECT_EQ(std::fabs(buffer[2]) > 2.0f, c.drivePath) << c.passResonator << " " << buffer[2];
        }
    }
}

TEST_F(Formant, EmptyRenderTouchesNothing) {
    s.loadTarget(4, 4, 0.0f, s.target);
    const SpeechSynth before = s;
    float buffer[2] = {0.5f, 0.25f};
    s.render(buffer, 0);
    EXPECT_EQ(buffer[0], 0.5f);
    EXPECT_EQ(buffer[1], 0.25f);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
}

TEST_F(Formant, CurrentReachesTargetAndThenStays) {
    s.loadTarget(4, 4, 0.0f, s.target);
    std::vector<float> buffer(2 * 128, 0.1f);
    s.render(buffer.data(), 128);
    const float* cur = &s.current.resonators[0].a;
    const float* tgt = &s.target.resonators[0].a;
    SpeechParams reached = s.current;
    for (int j = 0; j < 25; ++j) EXPECT_NEAR(cur[j], tgt[j], 1e-5f * std::fabs(tgt[j]) + 1e-9f) << j;
    s.render(buffer.data(), 128);
    EXPECT_EQ(std::memcmp(&reached, &s.current, sizeof reached), 0);
}

}  // namespace
}  // namespace orvel
