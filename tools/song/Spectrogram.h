// A spectrogram of stereo audio with its short-term loudness, as a PNG
// picture. Time runs left to right over the whole input, one column per
// pixel; frequency runs bottom to top on a logarithmic scale from 20 Hz to
// 20 kHz (or half the sample rate); the colour of a pixel is the level of
// the strongest partial in its band, from -80 dB to 0 dB of full scale
// (a full-scale sine is 0 dB), in 4 dB steps. Over it, a white curve is the
// short-term loudness (3 s windows, as EBU R 128 measures it) from -60 to
// 0 LUFS on the right-hand scale, taken every 100 ms.
//
// The audio streams through: each column's spectrum is the mean power of
// 4096-point Hann windows of the mid signal (left plus right, halved), one
// every 2048 frames of the column's span (at least one, at most 16),
// worked out as soon as each window has gone by. What is held is a
// byte per pixel and the window, whatever the length of the input.
#pragma once

#include <ebur128.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvel {

class Spectrogram {
public:
    Spectrogram();
    ~Spectrogram();
    Spectrogram(const Spectrogram&) = delete;
    Spectrogram& operator=(const Spectrogram&) = delete;

    // Starts a picture of `width` x `height` pixels (kMinPictureSide..
    // kMaxPictureSide) of `frames` (at least 1) stereo frames at
    // `sampleRate` (8000..384000 Hz). False with `error` when the loudness
    // meter cannot start.
    bool init(uint32_t sampleRate, uint64_t frames, int width, int height, std::string& error);
    // Adds `count` interleaved stereo frames; frames past the `frames` given
    // to init are ignored.
    void add(const float* stereo, size_t count);
    // The picture, the frames not added taken as silence. False with `error`
    // when cairo fails.
    bool draw(std::vector<uint8_t>& png, std::string& error);

private:
    void push(float mid);
    void spectrum();               // adds the window's power spectrum to power_
    void column(double windows);   // the levels of the column from power_

    uint32_t rate_ = 0;
    uint64_t frames_ = 0, added_ = 0;
    uint64_t nextQuery_ = 0;         // the frame after which the loudness is read next
    int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    std::vector<float> ring_;        // the last kWindow mid samples
    size_t ringPos_ = 0;
    uint64_t pushed_ = 0;            // mid samples pushed, silence after the end included
    int nextColumn_ = 0, windowCount_ = 0;  // the column being worked out, its windows done
    std::vector<uint8_t> levels_;    // per column, per row from the bottom: 4 dB steps above -80 dB
    std::vector<float> loudness_;    // per column, the last short-term loudness measured in it; NaN: none
    std::vector<float> window_, real_, imag_, power_;
    std::vector<uint32_t> reversed_;
    std::vector<std::pair<uint32_t, uint32_t>> rowBins_;  // per row the FFT bins of its band
    std::vector<double> rowCentre_;  // per row its middle frequency, as a fractional bin
    ebur128_state* meter_ = nullptr;
};

}  // namespace orvel
