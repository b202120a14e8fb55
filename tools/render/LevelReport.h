// The level report of a render: the mix's integrated loudness (LUFS),
// loudness range (LU) and true peak (dBTP, the louder side) after EBU R128
// as libebur128 measures them, the count of samples the 16-bit output
// clamps (those beyond +-32600 of 32768, see pcm16Sample), the integrated
// loudness of each channel that plays (from its stem), and the mix's
// 1/3-octave long-term spectrum (ThirdOctaveSpectrum.h).
//
// Loudness below the gate (silence) is reported as -inf in text and null in
// JSON; so is a band without power.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/render/ThirdOctaveSpectrum.h"

namespace orvel {

class LevelReport {
public:
    // `channels`: the channel numbers (0..15) whose stems are measured.
    explicit LevelReport(const std::vector<int>& channels);
    ~LevelReport();
    LevelReport(const LevelReport&) = delete;
    LevelReport& operator=(const LevelReport&) = delete;

    // Adds `frames` interleaved stereo frames of the mix, or of the stem of
    // the k-th channel given to the constructor.
    void addMix(const float* samples, uint32_t frames);
    void addStem(size_t k, const float* samples, uint32_t frames);

    // The report after the last add, as lines of text or as one JSON object.
    std::string text();
    std::string json();

private:
    struct Figures {
        double integrated, range, truePeak;
        uint64_t clamped;
        std::vector<double> channelLoudness, bands;
    };
    Figures figures();

    std::vector<int> channels_;
    struct Meters;  // libebur128's states of the mix and of each stem
    std::unique_ptr<Meters> meters_;
    uint64_t clamped_ = 0;
    uint64_t frames_ = 0;
    ThirdOctaveSpectrum spectrum_;
};

}  // namespace orvel
