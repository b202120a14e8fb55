// The engine's named modes: what the mode parameters of a patch or of the
// global block select, and how each unit reads its stored value.
//
// A unit keeps the rounded parameter as a plain 32-bit integer (its record
// is compared field by field, and the lane code reads the same fields); it
// turns that integer into one of these names with the conversion beside the
// type, which also says what the values outside the named range do. The
// numbers of the names are the values written in a patch.
#pragma once

#include <cstdint>

namespace orvel {

// An oscillator's waveform, from the low 3 bits of its mode; 6 and 7 are
// silent like off.
enum class OscillatorMode : int32_t { off = 0, triangle = 1, pulse = 2, sine = 3, noise = 4, phaseModulated = 5 };
constexpr OscillatorMode oscillatorModeOf(int32_t stored) {
    const int32_t m = stored & 7;
    return m <= 5 ? static_cast<OscillatorMode>(m) : OscillatorMode::off;
}

// A filter's response, from the low 3 bits of its mode; 6 and 7 bypass like
// 0. all is the sum of the low, band and high responses.
enum class FilterMode : int32_t { bypass = 0, lowPass = 1, bandPass = 2, highPass = 3, notch = 4, all = 5 };
constexpr FilterMode filterModeOf(int32_t stored) {
    const int32_t m = stored & 7;
    return m <= 5 ? static_cast<FilterMode>(m) : FilterMode::bypass;
}

// How a voice's two filters are arranged: filter 1 alone, filter 1 into
// filter 2, or both on the same input and mixed. Every value other than 0
// and 2 is serial.
enum class FilterRouting : int32_t { single = 0, serial = 1, parallel = 2 };
constexpr FilterRouting filterRoutingOf(int32_t stored) {
    return stored == 0 ? FilterRouting::single : (stored == 2 ? FilterRouting::parallel : FilterRouting::serial);
}

// A distortion unit's mode; lowPass..all run its filters with the filter
// response of the mode's number less 4. Values outside 0..9 process as off.
// The unit's set reads the low 4 bits of its mode (distortionModeOf(mode &
// 15)) while process reads the whole value, so a value such as 17 computes
// saturation's settings and still processes as off.
enum class DistortionMode : int32_t {
    off = 0,
    saturate = 1,
    clip = 2,
    crush = 3,
    reduce = 4,
    lowPass = 5,
    bandPass = 6,
    highPass = 7,
    notch = 8,
    all = 9,
};
constexpr DistortionMode distortionModeOf(int32_t stored) {
    return stored >= 0 && stored <= 9 ? static_cast<DistortionMode>(stored) : DistortionMode::off;
}
// Whether the mode runs the distortion's filters (lowPass..all).
constexpr bool isDistortionFilter(DistortionMode m) {
    return m >= DistortionMode::lowPass && m <= DistortionMode::all;
}

// An LFO's wave, from the low 3 bits of its wave parameter; 5, 6 and 7 have
// no waveform (flat: the output rests at the baseline).
enum class LfoWave : int32_t { saw = 0, triangle = 1, square = 2, sine = 3, sampleAndHold = 4, flat = 5 };
constexpr LfoWave lfoWaveOf(int32_t stored) {
    const int32_t w = stored & 7;
    return w <= 4 ? static_cast<LfoWave>(w) : LfoWave::flat;
}

// The range an LFO's output spans: [0, amount), (-amount, 0] or
// [-amount/2, amount/2). Every value other than 1 and 2 is positive.
enum class LfoPolarity : int32_t { positive = 0, negative = 1, centred = 2 };
constexpr LfoPolarity lfoPolarityOf(int32_t stored) {
    return stored == 1 ? LfoPolarity::negative : (stored == 2 ? LfoPolarity::centred : LfoPolarity::positive);
}

// A compressor's mode and stereo parameters as a patch gives them: off, a
// peak or an RMS detector; one detector for both sides or one per side.
enum class CompressorMode : int32_t { off = 0, peak = 1, rms = 2 };
enum class CompressorStereo : int32_t { linked = 0, split = 1 };

// The compressor's detector, from bits 0 and 1 of its setting word.
enum class CompressorDetector : int32_t { peakLinked = 0, rmsLinked = 1, peakPerSide = 2, rmsPerSide = 3 };

// The compressor's setting word from its rounded mode and stereo values:
// bit 2 set switches the unit off, bits 0 and 1 select the detector. Mode
// 0 is off; 3 and 4 repeat peak and RMS, and larger values switch off or
// repeat. The arithmetic wraps like two's complement for every input.
constexpr int32_t compressorSettingOf(int32_t mode, int32_t stereo) {
    return static_cast<int32_t>(((static_cast<uint32_t>(mode) - 1u) & 5u) + 2u * static_cast<uint32_t>(stereo));
}
constexpr bool compressorIsOff(int32_t setting) { return (setting & 4) != 0; }
constexpr CompressorDetector compressorDetectorOf(int32_t setting) {
    return static_cast<CompressorDetector>(setting & 3);
}

}  // namespace orvel
