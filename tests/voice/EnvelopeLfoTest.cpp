#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/EngineMath.h"
#include "synth/voice/Envelope.h"
#include "synth/voice/Lfo.h"

namespace orvel {
namespace {

Envelope makeEnvelope(float attack, float decay, float sustain, float slope, float release, float level = 128) {
    Envelope e{};
    e.init();
    const float p[6] = {attack, decay, sustain, slope, release, level};
    e.set(p);
    return e;
}

TEST(Envelope, FactorsFromParameters) {
    const Envelope a = makeEnvelope(0, 0, 40, 64, 127, 64);
    EXPECT_EQ(a.attackStep, 128.0f);
    EXPECT_EQ(a.decayFactor, 0.0f);
    EXPECT_EQ(a.sustainLevel, 40.0f);
    EXPECT_EQ(a.sustainFactor, 1.0f);
    EXPECT_NEAR(a.releaseFactor, 1 - std::exp2(-11.0 * 127 / 128), 1e-7);
    EXPECT_EQ(a.gain, 0.5f);
    const Envelope b = makeEnvelope(64, 64, 0, 0, 64);
    EXPECT_EQ(b.attackStep, 2.0f);
    EXPECT_NEAR(b.decayFactor, 1 - std::exp2(-5.5), 1e-7);
    EXPECT_NEAR(b.sustainFactor, std::exp2(-64 * 0.0019375), 1e-6);  // about 0.918
}

TEST(Envelope, AttackZeroPeaksInOneTickAndDecaysFromTheNext) {
    Envelope e = makeEnvelope(0, 64, 32, 64, 64, 64);
    e.trigger();
    e.tick(1);
    EXPECT_EQ(e.level, 128.0f);
    EXPECT_EQ(e.state, EnvelopeState::decay);
    EXPECT_EQ(e.output, 64.0f);  // level x gain
    e.tick(1);
    EXPECT_EQ(e.level, 128.0f * e.decayFactor);
}

TEST(Envelope, AttackTakesItsTicksThenDecayStopsAtSustain) {
    Envelope e = makeEnvelope(64, 0, 50, 64, 64);
    e.trigger();
    int ticks = 0;
    while (e.state == EnvelopeState::attack && ticks < 1000) {
        e.tick(1);
        ++ticks;
    }
    EXPECT_EQ(ticks, 64);  // steps of 2
    e.tick(1);             // decay 0 drops to the sustain level at once
    EXPECT_EQ(e.state, EnvelopeState::sustain);
    EXPECT_EQ(e.level, 50.0f);
    for (int k = 0; k < 1000; ++k) e.tick(1);  // slope 64 holds
    EXPECT_EQ(e.level, 50.0f);
}

TEST(Envelope, SustainZero) {
    // With decay 0 the level reaches 0 in one decay tick and the envelope is
    // off at the next, with the key still held.
    Envelope instant = makeEnvelope(0, 0, 0, 64, 64);
    instant.trigger();
    instant.tick(1);
    instant.tick(1);
    EXPECT_EQ(instant.state, EnvelopeState::sustain);
    EXPECT_EQ(instant.level, 0.0f);
    instant.tick(1);
    EXPECT_EQ(instant.state, EnvelopeState::off);
    // With a slower decay the product settles on a tiny positive value and
    // the envelope stays in decay until the release ends it.
    Envelope slow = makeEnvelope(0, 64, 0, 64, 0);
    slow.trigger();
    for (int k = 0; k < 20000; ++k) slow.tick(1);
    EXPECT_EQ(slow.state, EnvelopeState::decay);
    EXPECT_GT(slow.level, 0.0f);
    slow.tick(0);
    EXPECT_EQ(slow.state, EnvelopeState::off);
}

TEST(Envelope, SustainSlope) {
    // Slope 0 fades a held note to off (the frame loop retires the voice
    // there); slope 127 swells up to the peak and stays.
    struct Case {
        float slope;
        EnvelopeState expectedState;
        float expectedLevel;
    } cases[] = {{0, EnvelopeState::off, 0.0f}, {127, EnvelopeState::sustain, 128.0f}};
    for (const Case& c : cases) {
        Envelope e = makeEnvelope(0, 0, 100, c.slope, 64);
        e.trigger();
        for (int k = 0; k < 2000 && e.state != EnvelopeState::off; ++k) e.tick(1);
        EXPECT_EQ(e.state, c.expectedState) << c.slope;
        EXPECT_EQ(e.level, c.expectedLevel) << c.slope;
    }
}

TEST(Envelope, ReleaseAndRetrigger) {
    Envelope e = makeEnvelope(64, 64, 64, 64, 64);
    e.trigger();
    for (int k = 0; k < 25; ++k) e.tick(1);
    ASSERT_EQ(e.level, 50.0f);
    e.tick(0);  // note off during attack: release in the same tick
    EXPECT_EQ(e.state, EnvelopeState::release);
    EXPECT_EQ(e.level, 50.0f * e.releaseFactor);
    e.level = 20.0f;
    e.trigger();  // a new note: attack continues from the current level
    EXPECT_EQ(e.level, 20.0f);
    e.tick(1);
    EXPECT_EQ(e.level, 22.0f);
    e.state = EnvelopeState::release;
    e.tick(1);  // a gate seen in release resumes the attack as well
    EXPECT_EQ(e.state, EnvelopeState::attack);
    EXPECT_EQ(e.level, 24.0f);
    e.tick(0);
    while (e.state == EnvelopeState::release) e.tick(0);
    EXPECT_EQ(e.state, EnvelopeState::off);
    EXPECT_EQ(e.level, 0.0f);
    EXPECT_EQ(e.output, 0.0f);
    e.tick(1);  // a gate seen while off starts the attack in the same tick
    EXPECT_EQ(e.state, EnvelopeState::attack);
    EXPECT_EQ(e.level, 2.0f);
}

TEST(Envelope, InitKeepsTheLevel) {
    Envelope e = makeEnvelope(0, 64, 64, 64, 64);
    e.trigger();
    e.tick(1);
    e.init();
    EXPECT_EQ(e.state, EnvelopeState::off);
    EXPECT_EQ(e.level, 128.0f);
}

Lfo makeLfo(float wave, float keySync, float oneShot, float rate, float phase, float polarity, float amount) {
    Lfo l{};
    l.init(42);
    const float p[7] = {wave, keySync, oneShot, rate, phase, polarity, amount};
    l.set(p);
    return l;
}

std::vector<float> ticks(Lfo& l, int n) {
    std::vector<float> out;
    for (int k = 0; k < n; ++k) {
        l.tick();
        out.push_back(l.output);
    }
    return out;
}

TEST(Lfo, RateAndStartPhaseFromParameters) {
    EXPECT_EQ(makeLfo(0, 0, 0, 0, 0, 0, 1).rate, 1u << 20);
    EXPECT_EQ(makeLfo(0, 0, 0, 64, 0, 0, 1).rate, 1u << 25);
    EXPECT_EQ(makeLfo(0, 0, 0, 128, 0, 0, 1).rate, 1u << 30);
    EXPECT_EQ(makeLfo(0, 0, 0, 0, 64, 0, 1).startPhase, 0x80000000u);
    EXPECT_EQ(makeLfo(0, 0, 0, 0, 128, 0, 1).startPhase, 0u);
}

TEST(Lfo, WavesAtAQuarterCyclePerTick) {
    const float top = 1.0f - 1.0f / 8388608;  // frac(0xFFFFFFFF)
    struct Case {
        float wave;
        float expected[4];
    } cases[] = {
        {0, {0, 0.25f, 0.5f, 0.75f}},    // saw
        {1, {0, 0.5f, top, 0.5f}},       // triangle
        {2, {0, 0, top, top}},           // square
        {3, {0.5f, 1.0f, 0.5f, 0.0f}},   // sine
        {5, {0, 0, 0, 0}},               // no waveform: the baseline
        {7, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Lfo l = makeLfo(c.wave, 0, 0, 128, 0, 0, 100);
        const std::vector<float> out = ticks(l, 8);
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(out[k], 100 * c.expected[k % 4], 2e-3) << c.wave << " tick " << k;
    }
}

TEST(Lfo, Polarity) {
    struct Case {
        float polarity, low, high;
    } cases[] = {{0, 0, 100}, {1, -100, 0}, {2, -50, 50}, {3, 0, 100}};
    for (const Case& c : cases) {
        Lfo l = makeLfo(0, 0, 0, 64, 0, c.polarity, 100);
        const std::vector<float> out = ticks(l, 128);
        const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
        if (c.polarity == 1) {
            EXPECT_EQ(*hi, 0.0f);
            EXPECT_GT(*lo, -100.0f);
            EXPECT_LT(*lo, -99.0f);
        } else {
            EXPECT_EQ(*lo, c.low) << c.polarity;
            EXPECT_LT(*hi, c.high) << c.polarity;
            EXPECT_GT(*hi, c.high - 1) << c.polarity;
        }
    }
}

TEST(Lfo, OneShotWithKeySyncHoldsAtTheEnd) {
    Lfo l = makeLfo(0, 1, 1, 128, 0, 0, 64);
    l.phase = 0x12345678u;
    l.noteOn();
    const std::vector<float> out = ticks(l, 10);
    const float top = 64 * (1.0f - 1.0f / 8388608);
    const float expected[10] = {0, 16, 32, 48, top, top, top, top, top, top};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(out[k], expected[k]) << k;
    l.noteOn();
    l.tick();
    EXPECT_EQ(l.output, 0.0f);
}

TEST(Lfo, KeySyncStartsAtThePhase) {
    Lfo free = makeLfo(0, 0, 0, 64, 64, 0, 128);
    free.phase = 0x40000000u;
    free.noteOn();
    EXPECT_EQ(free.phase, 0x40000000u);  // runs freely across notes
    Lfo synced = makeLfo(0, 1, 0, 64, 64, 0, 128);
    synced.noteOn();
    synced.tick();
    EXPECT_EQ(synced.output, 64.0f);  // the saw at half a cycle
}

TEST(Lfo, SampleAndHoldDrawsOncePerCycle) {
    Lfo l = makeLfo(4, 1, 0, 128, 0, 0, 1);
    uint32_t seed = 42;
    auto value = [](uint32_t s) { return phaseFraction(s); };
    std::vector<float> out = ticks(l, 12);
    // No wrap before the first tick: the seed's value holds for the first cycle.
    for (int k = 0; k < 12; ++k) {
        if (k > 0 && k % 4 == 0) seed = nextRandom(seed);
        EXPECT_EQ(out[k], value(seed)) << k;
    }
    l.noteOn();  // key sync: a new value at the very next tick
    l.tick();
    EXPECT_EQ(l.output, value(nextRandom(seed)));
}

}  // namespace
}  // namespace orvel
