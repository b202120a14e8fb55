// How each unit reads a stored mode value: the low bits that select it and
// what the values outside the named range do.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/Modes.h"

namespace orvel {
namespace {

// The lowest int32_t has only its top bit set, so a mask over the low bits yields 0, and
// subtracting 1 from it would overflow in signed arithmetic.
constexpr int32_t kMinInt = INT32_MIN;

// Two readings meet here. The oscillator, filter and wave follow the low three bits, so 9 and 17
// act as 1, and -3, whose low bits are 101, acts as 5. Routing, distortion and polarity go by the
// whole value: 17 is no distortion at all, and 10 is serial although its low bits are those of
// parallel.
TEST(Modes, StoredValuesSelectTheirModes) {
    struct Case {
        int32_t stored;
        OscillatorMode oscillator;
        FilterMode filter;
        FilterRouting routing;
        DistortionMode distortion;
        LfoWave wave;
        LfoPolarity polarity;
    };
    using O = OscillatorMode;
    using F = FilterMode;
    using R = FilterRouting;
    using D = DistortionMode;
    using W = LfoWave;
    using P = LfoPolarity;
    // The units differ in what a leftover value gives: off or bypass for the oscillator, filter
    // and distortion, flat for the wave, positive for the polarity, but serial, not single, for
    // the routing.
    const Case cases[] = {
        {0, O::off, F::bypass, R::single, D::off, W::saw, P::positive},
        {1, O::triangle, F::lowPass, R::serial, D::saturate, W::triangle, P::negative},
        {2, O::pulse, F::bandPass, R::parallel, D::clip, W::square, P::centred},
        {3, O::sine, F::highPass, R::serial, D::crush, W::sine, P::positive},
        {4, O::noise, F::notch, R::serial, D::reduce, W::sampleAndHold, P::positive},
        {5, O::phaseModulated, F::all, R::serial, D::lowPass, W::flat, P::positive},
        {6, O::off, F::bypass, R::serial, D::bandPass, W::flat, P::positive},
        {7, O::off, F::bypass, R::serial, D::highPass, W::flat, P::positive},
        {8, O::off, F::bypass, R::serial, D::notch, W::saw, P::positive},
        {9, O::triangle, F::lowPass, R::serial, D::all, W::triangle, P::positive},
        {10, O::pulse, F::bandPass, R::serial, D::off, W::square, P::positive},
        {13, O::phaseModulated, F::all, R::serial, D::off, W::flat, P::positive},
        {17, O::triangle, F::lowPass, R::serial, D::off, W::triangle, P::positive},
        {-1, O::off, F::bypass, R::serial, D::off, W::flat, P::positive},
        {-3, O::phaseModulated, F::all, R::serial, D::off, W::flat, P::positive},
        {kMinInt, O::off, F::bypass, R::serial, D::off, W::saw, P::positive},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oscillatorModeOf(c.stored), c.oscillator) << c.stored;
        EXPECT_EQ(filterModeOf(c.stored), c.filter) << c.stored;
        EXPECT_EQ(filterRoutingOf(c.stored), c.routing) << c.stored;
        EXPECT_EQ(distortionModeOf(c.stored), c.distortion) << c.stored;
        EXPECT_EQ(lfoWaveOf(c.stored), c.wave) << c.stored;
        EXPECT_EQ(lfoPolarityOf(c.stored), c.polarity) << c.stored;
    }
}

// The bound m >= 5 holds only because the loop ends at 9; from 10 on a stored value reads as off.
TEST(Modes, DistortionFiltersAreTheFiveFilterModes) {
    for (int32_t m = 0; m <= 9; ++m) {
        EXPECT_EQ(isDistortionFilter(distortionModeOf(m)), m >= 5) << m;
    }
}

// The rows agree with a mode taken as (mode - 1) & 5: mode 3 gives 2 & 5 = 0 and acts as mode 1,
// while mode 5 gives 4 and is off. A stereo value of 2 also turns the compressor off.
TEST(Modes, CompressorSettingJoinsModeAndStereo) {
    using C = CompressorDetector;
    struct Case {
        int32_t mode, stereo;
        bool off;
        CompressorDetector detector;  // when on
    };
    const Case cases[] = {
        {0, 0, true, C::peakLinked},  {0, 1, true, C::peakLinked},   {1, 0, false, C::peakLinked},
        {2, 0, false, C::rmsLinked},  {1, 1, false, C::peakPerSide}, {2, 1, false, C::rmsPerSide},
        {3, 0, false, C::peakLinked}, {4, 1, false, C::rmsPerSide},  {5, 0, true, C::peakLinked},
        {6, 0, true, C::rmsLinked},   {1, 2, true, C::peakLinked},
        // The subtraction wraps instead of overflowing: (0x7FFFFFFF & 5) is off.
        {kMinInt, 0, true, C::rmsLinked},
    };
    for (const Case& c : cases) {
        const int32_t setting = compressorSettingOf(c.mode, c.stereo);
        EXPECT_EQ(compressorIsOff(setting), c.off) << c.mode << " " << c.stereo;
        // An off setting has no meaningful detector, so the one in those rows is only a filler.
        if (!c.off) {
            EXPECT_EQ(compressorDetectorOf(setting), c.detector) << c.mode << " " << c.stereo;
        }
    }
    // A setting of zero means on, with the linked peak detector. Zeroed memory is therefore not an
    // off compressor.
    EXPECT_EQ(compressorSettingOf(1, 0), 0);
    EXPECT_EQ(compressorSettingOf(0, 0), 5);
}

}  // namespace
}  // namespace orvel
