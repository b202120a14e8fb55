/*
 * Measures a render as it is fed in and reports the result as text or JSON. Mix samples go three
 * ways: to a libebur128 state, to a count of samples the 16-bit output clamps, and to a spectrum;
 * stem samples go to one libebur128 state per channel. Both output forms read the same figures,
 * which are computed afresh from the accumulated state at each call, so they describe the samples
 * added so far.
 */
#include "tools/render/LevelReport.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "tools/render/WavWriter.h"

namespace orvel {

namespace {

ebur128_state* openMeter(int mode) {
    ebur128_state* state = ebur128_init(2, kWavRate, mode);
    if (!state) throw std::bad_alloc();
    return state;
}

// Silence and a failed query end alike as -inf, which number() turns into "-inf" or "null".
double integrated(ebur128_state* state) {
    double value = -std::numeric_limits<double>::infinity();
    if (ebur128_loudness_global(state, &value) != EBUR128_SUCCESS) return -std::numeric_limits<double>::infinity();
    return value;
}

// One decimal, or "-inf" / "null" where the measure has no finite value.
std::string number(double value, bool json) {
    if (!std::isfinite(value)) return json ? "null" : "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// %g drops trailing zeros, so 31.5 prints as 31.5 and 1000 as 1000; json() puts the text in
// unquoted, as a number.
std::string bandName(int band) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", ThirdOctaveSpectrum::nominalCentre(band));
    return text;
}

}  // namespace

struct LevelReport::Meters {
    ebur128_state* mix = nullptr;
    std::vector<ebur128_state*> stems;
    ~Meters() {
        if (mix) ebur128_destroy(&mix);
        for (ebur128_state*& s : stems) ebur128_destroy(&s);
    }
};

LevelReport::LevelReport(const std::vector<int>& channels) : channels_(channels), meters_(new Meters) {
    // Room is reserved first so that push_back cannot throw between openMeter's return and the
    // state being stored, which would leak it. If a later openMeter throws, meters_ is already
    // built and its destructor frees the states opened so far.
    meters_->stems.reserve(channels.size());
    // Only the mix is asked for range and true peak in figures(), so the stems do without those
    // modes.
    meters_->mix = openMeter(EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    for (size_t k = 0; k < channels.size(); ++k) meters_->stems.push_back(openMeter(EBUR128_MODE_I));
}

// Defined here because unique_ptr needs the complete Meters type to delete it.
LevelReport::~LevelReport() = default;

void LevelReport::addMix(const float* samples, uint32_t frames) {
    ebur128_add_frames_float(meters_->mix, samples, frames);
    // Clamps are counted per sample, not per frame, so text() and json() give the total as 2 *
    // frames_.
    for (size_t i = 0; i < 2 * size_t{frames}; ++i) {
        // What pcm16Sample clamps: beyond +-32600 once rounded to nearest
        // even (32600.5 still rounds to 32600). NaN, which it turns into 0,
        // fails both comparisons.
        const float scaled = samples[i] * 32768.0f;
        clamped_ += scaled > 32600.5f || scaled < -32600.5f;
    }
    spectrum_.add(samples, frames);
    frames_ += frames;
}

void LevelReport::addStem(size_t k, const float* samples, uint32_t frames) {
    ebur128_add_frames_float(meters_->stems[k], samples, frames);
}

LevelReport::Figures LevelReport::figures() {
    Figures f;
    ebur128_state* mix = meters_->mix;
    f.integrated = integrated(mix);
    f.range = 0;
    if (ebur128_loudness_range(mix, &f.range) != EBUR128_SUCCESS) f.range = 0;
    double peak = 0;
    for (unsigned side = 0; side < 2; ++side) {
        double p = 0;
        if (ebur128_true_peak(mix, side, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
    }
    // libebur128 gives the peak as a linear amplitude: 1.0 becomes 0 dBTP and 0.5 about -6.0.
    f.truePeak = peak > 0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
    f.clamped = clamped_;
    // Pushed in stem order, so that index k here belongs to channels_[k] in both reports.
    for (ebur128_state* s : meters_->stems) f.channelLoudness.push_back(integrated(s));
    f.bands = spectrum_.levels();
    return f;
}

std::string LevelReport::text() {
    const Figures f = figures();
    std::string r;
    r += "integrated loudness  " + number(f.integrated, false) + " LUFS\n";
    r += "loudness range       " + number(f.range, false) + " LU\n";
    r += "true peak            " + number(f.truePeak, false) + " dBTP\n";
    r += "clamped samples      " + std::to_string(f.clamped) + " of " + std::to_string(2 * frames_) + "\n";
    r += "channel loudness (LUFS, each channel's stem):\n";
    if (channels_.empty()) r += "  (no channel plays)\n";
    for (size_t k = 0; k < channels_.size(); ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "  channel %2d  %s\n", channels_[k] + 1,
                      number(f.channelLoudness[k], false).c_str());
        r += line;
    }
    r += "1/3-octave spectrum (dB of the band's mean square; a full-scale sine reads -3):\n";
    for (int b = 0; b < kThirdOctaveBands; ++b) {
        char line[64];
        std::snprintf(line, sizeof line, "  %7s Hz  %s\n", bandName(b).c_str(), number(f.bands[b], false).c_str());
        r += line;
    }
    return r;
}

std::string LevelReport::json() {
    const Figures f = figures();
    std::string r = "{\"integratedLoudness\": " + number(f.integrated, true) +
                    ", \"loudnessRange\": " + number(f.range, true) + ", \"truePeak\": " + number(f.truePeak, true) +
                    ", \"clampedSamples\": " + std::to_string(f.clamped) +
                    ", \"samples\": " + std::to_string(2 * frames_) + ", \"channels\": [";
    for (size_t k = 0; k < channels_.size(); ++k) {
        // The std::string lets + join the pieces, as two C strings cannot be added.
        r += (k ? ", " : "") + std::string("{\"channel\": ") + std::to_string(channels_[k] + 1) +
             ", \"integratedLoudness\": " + number(f.channelLoudness[k], true) + "}";
    }
    r += "], \"spectrum\": [";
    for (int b = 0; b < kThirdOctaveBands; ++b) {
        r += (b ? ", " : "") + std::string("{\"hz\": ") + bandName(b) + ", \"db\": " + number(f.bands[b], true) + "}";
    }
    r += "]}\n";
    return r;
}

}  // namespace orvel
