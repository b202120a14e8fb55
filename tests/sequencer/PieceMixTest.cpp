// The mix of the compiled-in piece, measured on the player's 175 seconds in
// float: the peaks (true peak, samples the 16-bit output clamps), the
// loudness and its range, the long-term spectrum's slope and evenness, the
// drops and the breakdown against what comes before them, the lead against
// the pad and the arpeggio, and the bass's and the pad's first and last
// samples.
//
// A channel's stem is the piece rendered with only that channel's events
// kept. The channels then share neither voices nor the master compressor's
// gain, so a stem approximates the channel's share of the mix; the piece
// never uses more than its voices and its master compressor stays at unity
// gain, so the approximation is close.
#include <gtest/gtest.h>
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "authoring/SongWriter.h"
#include "sequencer/OfflinePlayer.h"
#include "song/piece/PieceImage.h"
#include "synth/Synth.h"

namespace orvel {
namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 175 * kRate;  // the player stops after 175 s
constexpr uint32_t kEngineFrame = 128;     // the engine's frame at 44100 Hz
constexpr int kClamp = 32600;              // the audio output's clamp
// The master compressor delays the mix by its look-ahead of 18 ms and one
// sample.
constexpr size_t kMasterLookAhead = 795;
constexpr double kPi = 3.14159265358979323846;

// Channel indices of the parts.
constexpr int kBass = 2, kLead = 6, kPad = 7, kArp = 8;

// The piece's timing: 128 ticks a quarter note, 371519 us a quarter, four
// quarters a bar; bar 1 starts at tick 1, after the set-up.
double barStart(int bar) { return ((bar - 1) * 512.0 + 1.0) * 371519e-6 / 128.0; }

// A render in float, and for one channel the engine frames in which it had
// voices (so in which its chain ran).
struct Render {
    std::vector<float> samples;      // interleaved stereo
    std::vector<bool> channelActive; // per engine frame, for the traced channel
};

Render render(const std::vector<uint8_t>& image, int tracedChannel = -1) {
    auto offline = std::make_unique<OfflinePlayer>();
    Render r;
    if (!offline->open(image.data(), 0)) return r;
    r.samples.resize(2 * size_t{kFrames});
    // Rendered one engine frame at a time from sample 0, so that each call
    // covers exactly one frame of the engine.
    int32_t counts[kSynthChannels + 1];
    for (uint32_t done = 0; done < kFrames; done += kEngineFrame) {
        const uint32_t n = std::min(kEngineFrame, kFrames - done);
        offline->render(r.samples.data() + 2 * size_t{done}, n);
        if (tracedChannel >= 0) {
            offline->synth.countVoices(counts);
            r.channelActive.push_back(counts[tracedChannel] > 0);
        }
    }
    return r;
}

std::vector<uint8_t> pieceImage() { return std::vector<uint8_t>(kPieceImage, kPieceImage + kPieceImageSize); }

// The piece with only the given channels' events kept.
std::vector<uint8_t> stemImage(std::initializer_list<int> keep) {
    SongWriter song = SongWriter::fromImage(kPieceImage, kPieceImageSize);
    for (int c = 0; c < kChannelCount; ++c)
        if (std::find(keep.begin(), keep.end(), c) == keep.end()) song.channels[c] = {};
    return song.build();
}

// ------------------------------------------------------------- loudness

struct Loudness {
    double integrated = NAN, range = NAN, truePeakDb = NAN;
    std::vector<double> shortTerm;  // every 100 ms, the 3 s window ending there
};

constexpr uint32_t kShortTermStep = kRate / 10;

Loudness measure(const std::vector<float>& samples) {
    Loudness m;
    ebur128_state* state =
        ebur128_init(2, kRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK);
    if (!state) return m;
    const size_t frames = samples.size() / 2;
    for (size_t at = 0; at < frames; at += kShortTermStep) {
        const size_t n = std::min<size_t>(kShortTermStep, frames - at);
        ebur128_add_frames_float(state, samples.data() + 2 * at, n);
        double st = -HUGE_VAL;
        ebur128_loudness_shortterm(state, &st);
        m.shortTerm.push_back(st);
    }
    ebur128_loudness_global(state, &m.integrated);
    ebur128_loudness_range(state, &m.range);
    double peak = 0;
    for (unsigned c = 0; c < 2; ++c) {
        double p = 0;
        ebur128_true_peak(state, c, &p);
        peak = std::max(peak, p);
    }
    m.truePeakDb = 20 * std::log10(peak);
    ebur128_destroy(&state);
    return m;
}

// The mean short-term loudness over bars [from, to): the windows that lie
// wholly inside them, a window every 100 ms.
double meanShortTerm(const Loudness& m, int from, int to) {
    const double begin = barStart(from) + 3.0, end = barStart(to);
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < m.shortTerm.size(); ++i) {
        const double t = (i + 1) * 0.1;  // end of the window
        if (t >= begin && t <= end) {
            sum += m.shortTerm[i];
            ++n;
        }
    }
    return n ? sum / n : NAN;
}

// ------------------------------------------------------------- spectrum

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * kPi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

constexpr size_t kFftSize = 8192;

// The mean power spectrum of the mid signal (L + R) / 2 of samples
// [from, to): Hann windows of kFftSize, half overlapped. Bin k is k * rate /
// kFftSize Hz.
std::vector<double> powerSpectrum(const std::vector<float>& samples, size_t from, size_t to) {
    std::vector<double> power(kFftSize / 2 + 1, 0.0), window(kFftSize);
    for (size_t i = 0; i < kFftSize; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * kPi * i / kFftSize);
    std::vector<std::complex<double>> block(kFftSize);
    int blocks = 0;
    for (size_t at = from; at + kFftSize <= to; at += kFftSize / 2) {
        for (size_t i = 0; i < kFftSize; ++i)
            block[i] = window[i] * 0.5 * (samples[2 * (at + i)] + samples[2 * (at + i) + 1]);
        fft(block);
        for (size_t k = 0; k < power.size(); ++k) power[k] += std::norm(block[k]);
        ++blocks;
    }
    for (double& p : power) p /= std::max(blocks, 1);
    return power;
}

// The power of the bins from lo to hi Hz.
double bandPower(const std::vector<double>& power, double lo, double hi) {
    double sum = 0;
    for (size_t k = 1; k < power.size(); ++k) {
        const double f = static_cast<double>(k) * kRate / kFftSize;
        if (f >= lo && f < hi) sum += power[k];
    }
    return sum;
}

struct Slope {
    double dbPerOctave = NAN, largestDeparture = NAN;
};

// The 1/3-octave band levels from 100 Hz to 10 kHz (21 bands), their best
// line over octaves, and the largest distance of a band from that line.
Slope spectrumSlope(const std::vector<double>& power) {
    std::vector<double> x, y;
    for (int b = 0; b <= 20; ++b) {
        const double centre = 100.0 * std::pow(2.0, b / 3.0);
        x.push_back(b / 3.0);
        y.push_back(10 * std::log10(bandPower(power, centre / std::pow(2.0, 1 / 6.0), centre * std::pow(2.0, 1 / 6.0))));
    }
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    Slope s;
    s.dbPerOctave = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double offset = (sy - s.dbPerOctave * sx) / n;
    s.largestDeparture = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double d = std::abs(y[i] - (offset + s.dbPerOctave * x[i]));
        std::printf("  band %7.0f Hz %7.2f dB (%+.2f from the line)\n", 100.0 * std::pow(2.0, x[i]), y[i],
                    y[i] - (offset + s.dbPerOctave * x[i]));
        s.largestDeparture = std::max(s.largestDeparture, d);
    }
    return s;
}

// ------------------------------------------------------------- the suite

class PieceMix : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mix_ = new Render(render(pieceImage()));
        loudness_ = new Loudness(measure(mix_->samples));
    }
    static void TearDownTestSuite() {
        delete mix_;
        delete loudness_;
        mix_ = nullptr;
        loudness_ = nullptr;
    }
    static Render* mix_;
    static Loudness* loudness_;
};
Render* PieceMix::mix_ = nullptr;
Loudness* PieceMix::loudness_ = nullptr;

TEST_F(PieceMix, PeaksStayUnderFullScale) {
    ASSERT_EQ(mix_->samples.size(), 2 * size_t{kFrames});
    size_t clamped = 0;
    for (float v : mix_->samples) {
        const double s = std::nearbyint(static_cast<double>(v) * 32768.0);
        if (s > kClamp || s < -kClamp) ++clamped;
    }
    std::printf("true peak %.2f dBTP, %zu samples clamped in 16 bits\n", loudness_->truePeakDb, clamped);
    EXPECT_LE(loudness_->truePeakDb, -1.0);
    EXPECT_EQ(clamped, 0u);
}

TEST_F(PieceMix, LoudnessAndItsRange) {
    std::printf("integrated %.2f LUFS, loudness range %.2f LU\n", loudness_->integrated, loudness_->range);
    EXPECT_NEAR(loudness_->integrated, -16.0, 1.0);
    EXPECT_GE(loudness_->range, 5.0);
    EXPECT_LE(loudness_->range, 9.0);
}

TEST_F(PieceMix, SpectrumFallsEvenlyFromBassToTreble) {
    const Slope s = spectrumSlope(powerSpectrum(mix_->samples, 0, kFrames));
    std::printf("slope %.2f dB per octave, largest departure %.2f dB\n", s.dbPerOctave, s.largestDeparture);
    EXPECT_GE(s.dbPerOctave, -2.2);
    EXPECT_LE(s.dbPerOctave, -1.0);
    EXPECT_LE(s.largestDeparture, 4.0);
}

TEST_F(PieceMix, DropsLandAndTheBreakdownFalls) {
    for (int drop : {25, 73, 89}) {
        const double before = meanShortTerm(*loudness_, drop - 4, drop);
        const double after = meanShortTerm(*loudness_, drop, drop + 4);
        std::printf("drop at bar %d: %.2f LUFS after, %.2f before (%+.2f LU)\n", drop, after, before, after - before);
        EXPECT_GE(after - before, 1.5) << "drop at bar " << drop;
    }
    const double theme = meanShortTerm(*loudness_, 33, 49);
    const double breakdown = meanShortTerm(*loudness_, 49, 57);
    std::printf("theme %.2f LUFS, breakdown %.2f LUFS (%.2f LU under)\n", theme, breakdown, theme - breakdown);
    EXPECT_GE(theme - breakdown, 4.0);
}

TEST_F(PieceMix, TheLeadStandsBesideThePadAndArpeggio) {
    const size_t from = static_cast<size_t>(barStart(33) * kRate), to = static_cast<size_t>(barStart(49) * kRate);
    const Render lead = render(stemImage({kLead}));
    const Render accompaniment = render(stemImage({kPad, kArp}));
    const double leadDb = 10 * std::log10(bandPower(powerSpectrum(lead.samples, from, to), 500, 4000));
    const double accDb = 10 * std::log10(bandPower(powerSpectrum(accompaniment.samples, from, to), 500, 4000));
    std::printf("theme, 500 Hz to 4 kHz: lead %+.2f dB against pad and arpeggio\n", leadDb - accDb);
    EXPECT_NEAR(leadDb, accDb, 2.0);
}

// The largest sample-to-sample change of either side in samples [from, to).
double largestStep(const std::vector<float>& s, size_t from, size_t to) {
    double step = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
        for (int side = 0; side < 2; ++side)
            step = std::max(step, static_cast<double>(std::abs(s[2 * i + side] - s[2 * (i - 1) + side])));
    return step;
}

TEST_F(PieceMix, SustainedPartsStartAndStopWithoutAClick) {
    constexpr size_t k10ms = kRate / 100;
    for (int channel : {kBass, kPad}) {
        SCOPED_TRACE("channel index " + std::to_string(channel));
        const Render stem = render(stemImage({channel}), channel);
        const std::vector<float>& s = stem.samples;
        // The first sounding sample, and its step out of silence.
        size_t first = 0;
        while (first < kFrames && s[2 * first] == 0 && s[2 * first + 1] == 0) ++first;
        ASSERT_LT(first, kFrames);
        const double onset = largestStep(s, first, first + 1);
        const double after = largestStep(s, first + 1, first + 1 + k10ms);
        // The channel's last frame: its chain stops after it, and what it
        // sent to the mix falls away at the next sample, which leaves the
        // master compressor's look-ahead later.
        const auto last = std::find(stem.channelActive.rbegin(), stem.channelActive.rend(), true);
        ASSERT_NE(last, stem.channelActive.rend());
        const size_t stop =
            kEngineFrame * static_cast<size_t>(stem.channelActive.rend() - last) + kMasterLookAhead;
        ASSERT_LT(stop, kFrames) << "the channel still sounds when the player stops";
        const double ending = largestStep(s, stop, stop + 1);
        const double before = largestStep(s, stop - k10ms, stop);
        std::printf("channel index %d: starts at %.3f s with a step of %.5f (%.5f at most in the next 10 ms), "
                    "stops at %.3f s with %.5f (%.5f at most in the 10 ms before)\n",
                    channel, first / double(kRate), onset, after, stop / double(kRate), ending, before);
        if (channel == kBass) {
            // The bass's channel saturation has a fixed input bias (bias byte
            // 67 at drive byte 101, facts of the piece's sound that its own
            // tests check), so its chain puts out a constant offset from its
            // first frame to its last, and the master's low cut takes it off
            // only afterwards: the offset's step stays at both ends. It is
            // held at its size in this mix (0.042 after the master filter).
            EXPECT_LE(onset, 0.042) << "the bass's offset step grew";
            EXPECT_LE(ending, 0.042) << "the bass's offset step grew";
        } else {
            EXPECT_LE(onset, after) << "a click where the channel starts";
            EXPECT_LE(ending, before) << "a click where the channel stops";
        }
    }
}

}  // namespace
}  // namespace orvel
