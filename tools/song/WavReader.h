// Reads the samples of a WAV file as stereo floats, a chunk at a time, so
// that a file of any length streams through: 16, 24 and 32-bit PCM and
// 32-bit float (also in the extensible format), one or two channels (one
// is played on both sides), 8000..384000 frames a second. Chunks before
// `fmt ` and between it and `data` are skipped. A data chunk that states
// more bytes than the file holds is read up to the end of the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orvel {

class WavReader {
public:
    WavReader() = default;
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // True when the file at `path` is a regular file that begins as a WAV
    // file ("RIFF", a size, "WAVE").
    static bool looksLikeWave(const std::string& path);

    // Opens the file and reads its header. False with "PATH: what is wrong".
    bool open(const std::string& path, std::string& error);
    // Reads up to `maxFrames` frames into `stereo` (2 x maxFrames floats)
    // and returns how many; 0 at the end. A read error ends the samples
    // early and is named by failed().
    size_t read(float* stereo, size_t maxFrames);
    bool failed(std::string& error) const;

    uint32_t rate() const { return rate_; }
    uint64_t frames() const { return frames_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_, readError_;
    uint32_t rate_ = 0;
    uint16_t channels_ = 0, bits_ = 0;
    bool float_ = false;
    uint64_t frames_ = 0, done_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace orvel
