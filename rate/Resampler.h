// Converts a stereo stream from one sample rate to another: a windowed-sinc
// (Kaiser) low-pass filter at the rates' least common multiple, run as a
// polyphase filter on the input, so that each output sample costs `taps()`
// multiply-adds per side.
//
// The rates are reduced to outRate/inRate = L/M. Output sample n is the
// filter evaluated at input position n*M/L: with i = floor(n*M/L) and
// phase (n*M) mod L it is the sum over k < taps() of h[phase][k] * x[i-k]
// (inputs before the first count as zero). So output n needs the inputs up
// to i and nothing after: the filter is causal, delayed by about half its
// length (latency()). Each output sample is computed the same way however
// the stream is cut into pushes and pulls, so a stream converted in blocks
// of any size gives the same bits.
//
// The filter: passband up to 20 kHz (or 0.4535 of the lower rate when that
// is less), stopband from half the lower rate, 110 dB of stopband
// attenuation. The coefficients are worked out with + - * / and square
// roots only (the sine and the Bessel function by their series), so they
// are the same bits on every platform.
#pragma once

#include <cstdint>
#include <vector>

namespace orvel {

class Resampler {
public:
    // The rates it converts between, in Hz.
    static constexpr uint32_t kMinRate = 8000;
    static constexpr uint32_t kMaxRate = 768000;

    // Designs the filter for inRate -> outRate and clears the stream; false
    // (and no conversion) for a rate outside kMinRate..kMaxRate, or for
    // rates whose reduced ratio needs more than 4096 phases.
    bool init(uint32_t inRate, uint32_t outRate);
    // Clears the stream (history and counts), keeping the filter.
    void reset();

    uint32_t inRate() const { return inRate_; }
    uint32_t outRate() const { return outRate_; }
    uint32_t taps() const { return taps_; }
    // The filter's delay in output samples, rounded to the nearest: what a
    // host is told to compensate.
    uint32_t latency() const;

    // Input samples pushed and output samples pulled since init or reset.
    uint64_t pushed() const { return pushed_; }
    uint64_t pulled() const { return pulled_; }
    // How many input samples must have been pushed in all before the output
    // samples up to (not including) `outputs` can all be pulled.
    uint64_t inputsFor(uint64_t outputs) const;
    // How many more input samples can be pushed before the next pull.
    uint32_t room() const;

    // Appends n <= room() stereo input samples.
    void push(const float* left, const float* right, uint32_t n);
    // Writes the next n output samples; every one of them must be computable
    // from the inputs pushed so far (pushed() >= inputsFor(pulled() + n)).
    void pull(float* left, float* right, uint32_t n);

private:
    static constexpr uint32_t kHistory = 1u << 15;  // input samples kept, a power of two
    static constexpr uint32_t kMask = kHistory - 1;

    uint32_t inRate_ = 0, outRate_ = 0;
    uint32_t up_ = 1, down_ = 1;  // L and M
    uint32_t taps_ = 0;
    std::vector<float> coefficients_;  // phase-major: up_ rows of taps_
    std::vector<float> left_, right_;  // the input history, a ring of kHistory
    uint64_t pushed_ = 0, pulled_ = 0;
};

}  // namespace orvel
