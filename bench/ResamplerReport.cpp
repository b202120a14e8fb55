// The resampler's quality, measured: for each host rate, pure tones at
// 44,100 Hz from 20 Hz to 20 kHz are converted, and the output is fitted
// with a sine of the tone's frequency (least squares, so the fit is exact
// for a pure tone whatever the window). The fit's amplitude against the
// input's gives the passband gain; what is left over (images of the tone
// above half the input rate, aliases, rounding) is reported against the
// tone. Prints one line per tone and rate and the worst figures; exits 1
// when the passband leaves +-0.1 dB or the residue exceeds -100 dB.
//
//   orvel_resampler_report [RATE ...]   (default: 48000 88200 96000 192000)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rate/Resampler.h"

namespace {

constexpr uint32_t kInRate = 44100;
constexpr double kAmplitude = 0.5;
constexpr uint32_t kInputs = 2 * kInRate;

struct Figures {
    double gainDecibels;
    double residueDecibels;
};

Figures measure(uint32_t outRate, double frequency) {
    orvel::Resampler resampler;
    if (!resampler.init(kInRate, outRate)) {
        std::fprintf(stderr, "no filter for %u Hz\n", outRate);
        std::exit(2);
    }
    std::vector<float> in(kInputs);
    for (uint32_t i = 0; i < kInputs; ++i)
        in[i] = static_cast<float>(kAmplitude * std::sin(2.0 * M_PI * frequency * i / kInRate));
    const uint64_t outputs = static_cast<uint64_t>(kInputs) * outRate / kInRate;
    std::vector<float> left(outputs), right(outputs);
    uint64_t done = 0;
    uint32_t fed = 0;
    while (done < outputs) {
        const uint64_t want = std::min<uint64_t>(outputs - done, 1024);
        const uint64_t need = resampler.inputsFor(done + want);
        while (resampler.pushed() < need) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(need - resampler.pushed(), resampler.room()));
            resampler.push(in.data() + fed, in.data() + fed, n);
            fed += n;
        }
        resampler.pull(left.data() + done, right.data() + done, static_cast<uint32_t>(want));
        done += want;
    }
    // Fit a*sin + b*cos over the settled middle (past the filter's start and
    // before the input's end).
    const uint64_t from = 4ull * resampler.taps() * outRate / kInRate + resampler.latency();
    const uint64_t to = outputs - from;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (uint64_t n = from; n < to; ++n) {
        const double w = 2.0 * M_PI * frequency * n / outRate;
        const double s = std::sin(w), c = std::cos(w), y = left[n];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double residue = 0, tone = 0;
    for (uint64_t n = from; n < to; ++n) {
        const double w = 2.0 * M_PI * frequency * n / outRate;
        const double fit = a * std::sin(w) + b * std::cos(w);
        residue += (left[n] - fit) * (left[n] - fit);
        tone += fit * fit;
    }
    return {20.0 * std::log10(std::hypot(a, b) / kAmplitude), 10.0 * std::log10(residue / tone)};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint32_t> rates;
    for (int i = 1; i < argc; ++i) rates.push_back(static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10)));
    if (rates.empty()) rates = {48000, 88200, 96000, 192000};
    const double tones[] = {20, 100, 1000, 5000, 10000, 15000, 18000, 19000, 19500, 20000};
    double worstGain = 0, worstResidue = -400;
    for (uint32_t rate : rates) {
        orvel::Resampler r;
        r.init(kInRate, rate);
        std::printf("44100 -> %u Hz: %u taps per phase, latency %u samples\n", rate, r.taps(), r.latency());
        for (double f : tones) {
            const Figures fig = measure(rate, f);
            std::printf("  %7.0f Hz  gain %+.5f dB  residue %7.1f dB\n", f, fig.gainDecibels, fig.residueDecibels);
            if (std::fabs(fig.gainDecibels) > std::fabs(worstGain)) worstGain = fig.gainDecibels;
            if (fig.residueDecibels > worstResidue) worstResidue = fig.residueDecibels;
        }
    }
    std::printf("worst passband gain %+.5f dB, worst residue (images, aliases, rounding) %.1f dB\n", worstGain,
                worstResidue);
    return std::fabs(worstGain) <= 0.1 && worstResidue <= -100.0 ? 0 : 1;
}
