// The resampler: the same bits however a stream is cut into blocks, the
// latency it reports where an impulse comes out, the passband and the
// images of pure tones (the figures bench/ResamplerReport.cpp prints for
// more tones), and the rates it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "rate/Resampler.h"

namespace orvel {
namespace {

// Converts `in` (both sides the same unless `right` is given) in blocks of
// the given output sizes, cycled, pushing just what each block needs.
std::vector<float> convert(Resampler& r, const std::vector<float>& in, uint64_t outputs,
                           const std::vector<uint32_t>& blocks, std::vector<float>* right = nullptr) {
    std::vector<float> out(outputs), other(outputs);
    uint64_t done = 0, fed = 0;
    for (size_t b = 0; done < outputs; ++b) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(blocks[b % blocks.size()], outputs - done));
        const uint64_t need = r.inputsFor(done + n);
        while (fed < need) {
            const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(need - fed, r.room()));
            std::vector<float> mirrored(in.begin() + fed, in.begin() + fed + m);
            for (float& x : mirrored) x = -x;
            r.push(in.data() + fed, mirrored.data(), m);
            fed += m;
        }
        r.pull(out.data() + done, other.data() + done, n);
        done += n;
    }
    if (right) *right = other;
    return out;
}

std::vector<float> noise(size_t n) {
    std::vector<float> x(n);
    uint32_t state = 1;
    for (float& v : x) {
        state = state * 196314165u + 907633515u;
        v = static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
    }
    return x;
}

TEST(Resampler, TheSameBitsWhateverTheBlocks) {
    const std::vector<float> in = noise(30000);
    for (const uint32_t rate : {48000u, 88200u, 96000u, 32000u}) {
        SCOPED_TRACE(rate);
        Resampler a, b;
        ASSERT_TRUE(a.init(44100, rate));
        ASSERT_TRUE(b.init(44100, rate));
        uint64_t outputs = 0;
        while (a.inputsFor(outputs + 1) <= in.size()) ++outputs;
        std::vector<float> rightA, rightB;
        const std::vector<float> whole = convert(a, in, outputs, {static_cast<uint32_t>(outputs)}, &rightA);
        const std::vector<float> pieces = convert(b, in, outputs, {1, 7, 160, 4096, 33}, &rightB);
        ASSERT_EQ(std::memcmp(whole.data(), pieces.data(), whole.size() * sizeof(float)), 0);
        ASSERT_EQ(std::memcmp(rightA.data(), rightB.data(), rightA.size() * sizeof(float)), 0);
        // The two sides are filtered alike: the mirrored input comes out mirrored.
        for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(rightA[i], -whole[i]) << i;
        // After a reset the stream starts again.
        b.reset();
        EXPECT_EQ(b.pushed(), 0u);
        const std::vector<float> again = convert(b, in, outputs, {999});
        EXPECT_EQ(std::memcmp(whole.data(), again.data(), whole.size() * sizeof(float)), 0);
    }
}

TEST(Resampler, AnImpulseComesOutAtTheLatency) {
    for (const uint32_t rate : {48000u, 88200u, 96000u, 192000u}) {
        SCOPED_TRACE(rate);
        Resampler r;
        ASSERT_TRUE(r.init(44100, rate));
        // An impulse at input 441, which is output sample 441 * rate / 44100 exactly.
        std::vector<float> in(4 * r.taps() + 441, 0.0f);
        in[441] = 1.0f;
        const long at = 441L * rate / 44100;
        uint64_t outputs = 0;
        while (r.inputsFor(outputs + 1) <= in.size()) ++outputs;
        const std::vector<float> out = convert(r, in, outputs, {64});
        size_t peak = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
        // The latency is the filter's delay rounded: a delay of half a
        // sample more or less puts the peak one sample either side.
        EXPECT_LE(std::abs(static_cast<long>(peak) - (at + static_cast<long>(r.latency()))), 1) << "peak at " << peak;
        // Nothing comes out before the input: the filter is causal.
        for (long n = 0; n < at; ++n) ASSERT_EQ(out[n], 0.0f) << n;
    }
}

// A tone through the converter, fitted with a sine of its frequency: the
// gain of the fit and what is left over against it.
void measureTone(uint32_t rate, double frequency, double& gainDecibels, double& residueDecibels) {
    const size_t inputs = 44100;
    std::vector<float> in(inputs);
    for (size_t i = 0; i < inputs; ++i) in[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * i / 44100));
    Resampler r;
    ASSERT_TRUE(r.init(44100, rate));
    uint64_t outputs = 0;
    while (r.inputsFor(outputs + 1) <= inputs) ++outputs;
    const std::vector<float> out = convert(r, in, outputs, {512});
    const uint64_t from = 4ull * r.taps() * rate / 44100 + r.latency(), to = outputs - from;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (uint64_t n = from; n < to; ++n) {
        const double w = 2 * M_PI * frequency * n / rate, s = std::sin(w), c = std::cos(w);
        ss += s * s, cc += c * c, sc += s * c, ys += out[n] * s, yc += out[n] * c;
    }
    const double det = ss * cc - sc * sc, a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double residue = 0, tone = 0;
    for (uint64_t n = from; n < to; ++n) {
        const double w = 2 * M_PI * frequency * n / rate, fit = a * std::sin(w) + b * std::cos(w);
        residue += (out[n] - fit) * (out[n] - fit);
        tone += fit * fit;
    }
    gainDecibels = 20 * std::log10(std::hypot(a, b) / 0.5);
    residueDecibels = 10 * std::log10(residue / tone);
}

TEST(Resampler, PassbandFlatTo20kHzAndImagesBelow100dB) {
    for (const uint32_t rate : {48000u, 96000u}) {
        for (const double frequency : {1000.0, 20000.0}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, tone " + std::to_string(frequency));
            double gain = 0, residue = 0;
            measureTone(rate, frequency, gain, residue);
            EXPECT_LE(std::fabs(gain), 0.1);
            EXPECT_LT(residue, -100.0);
        }
    }
}

TEST(Resampler, RefusesRatesItCannotConvert) {
    const struct {
        uint32_t in, out;
        bool ok;
    } cases[] = {
        {44100, 48000, true},  {44100, 8000, true},   {44100, 768000, true}, {44100, 7999, false},
        {44100, 768001, false}, {0, 48000, false},    {44100, 44101, false},  // 44101 phases
    };
    for (const auto& c : cases) {
        Resampler r;
        EXPECT_EQ(r.init(c.in, c.out), c.ok) << c.in << " -> " << c.out;
        if (!c.ok) {
            EXPECT_EQ(r.taps(), 0u);
        }
    }
}

}  // namespace
}  // namespace orvel
