// The long-term spectrum of a stereo render in 1/3-octave bands: 30 bands
// centred on 1000 x 2^(k/3) Hz for k = -16..13 (nominally 25 Hz to 20 kHz),
// each from centre x 2^(-1/6) to centre x 2^(1/6).
//
// The signal is cut into Hann-windowed blocks of kBlockSize samples that
// overlap by half, each side transformed by a radix-2 FFT; the power of
// every bin is averaged over all blocks and both sides and summed per band.
// A band's level is its mean square in dB: a full-scale sine inside one
// band reads -3 dB there (its mean square is 1/2). A block size of 16384
// gives bins 2.7 Hz apart, so that even the 25 Hz band holds two of them.
// The samples after the last whole block are covered by one more block, the
// render's last kBlockSize samples, weighed by the part of a hop it adds (a
// block of silence after them would cut the signal off and spread its
// power over every band). A render shorter than one block is one block
// padded with silence, its power divided by that of the window over the
// samples it has.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace orvel {

constexpr int kThirdOctaveBands = 30;

class ThirdOctaveSpectrum {
public:
    static constexpr int kBlockSize = 16384;

    ThirdOctaveSpectrum();
    // Adds `frames` interleaved stereo frames at 44100 Hz.
    void add(const float* samples, uint32_t frames);
    // The band levels in dB (-inf for a band without power), after the last add.
    std::vector<double> levels();
    // The nominal centre of band b (25, 31.5, ... 20000 Hz).
    static double nominalCentre(int band);

private:
    // Sums |X|^2 of one block into power_, weighed by `weight`.
    void transform(const float* left, const float* right, double weight);

    std::vector<float> left_, right_;          // the current block, filled up to fill_
    std::vector<float> lastLeft_, lastRight_;  // the block transformed last
    int fill_ = 0;
    int fresh_ = 0;      // samples of the block not in a transform yet
    double blocks_ = 0;  // the blocks' weights summed
    bool anyBlock_ = false;
    std::vector<double> window_;
    std::vector<double> power_;  // summed over blocks, per bin 0..kBlockSize/2
    std::vector<std::complex<double>> work_, twiddles_;
};

}  // namespace orvel
