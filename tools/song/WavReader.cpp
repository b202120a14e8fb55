/*
 * Turns the bytes of a WAV file into stereo floats, integer samples scaled to -1..1. open walks
 * the chunks up to `data`, checks the format on the way and leaves the file standing at the first
 * sample. read takes blocks from there, counting frames in done_ up to frames_. A read that falls
 * short leaves its reason in readError_, so the caller asks failed once read has returned 0. The
 * object is for one file, which it holds until it is destroyed.
 */
#include "tools/song/WavReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace orvel {

namespace {

constexpr uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;
constexpr uint32_t kLowestRate = 8000, kHighestRate = 384000;
constexpr uint32_t kMaxFmtSize = 1024;  // the longest format chunk read; the extensible one has 40 bytes

// Builds the value from the last byte down, so the result does not depend on the host's byte
// order: 44 AC in the file gives 0xAC44, 44100. Takes up to 4 bytes.
uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

WavReader::~WavReader() {
    if (file_) std::fclose(file_);
}

bool WavReader::looksLikeWave(const std::string& path) {
    struct stat st;
    // The type is checked before fopen, which could block on a FIFO.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t head[12];
    const bool wave = std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
                      std::memcmp(head + 8, "WAVE", 4) == 0;
    std::fclose(f);
    return wave;
}

bool WavReader::open(const std::string& path, std::string& error) {
    path_ = path;
    auto bad = [&](const std::string& what) {
        error = path + ": " + what;
        return false;
    };
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return bad(std::string("cannot read: ") + std::strerror(errno));
    struct stat st;
    // 0 stands for an unknown length, as with a pipe; the checks against the file's end are then
    // left out.
    const uint64_t fileSize = fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    uint8_t head[12];
    if (std::fread(head, 1, 12, file_) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return bad("not a WAV file");
    uint64_t pos = 12;
    bool haveFormat = false;
    for (;;) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, file_) != 8) return bad(haveFormat ? "no data chunk" : "no fmt chunk");
        pos += 8;
        const uint32_t size = le(chunk + 4, 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || size > kMaxFmtSize)
                return bad("a format chunk of " + std::to_string(size) + " bytes (16.." +
                           std::to_string(kMaxFmtSize) + " are read)");
            // Chunks are padded to an even size, so an odd one is read with its pad byte.
            std::vector<uint8_t> fmt(size + (size & 1));
            if (std::fread(fmt.data(), 1, fmt.size(), file_) != fmt.size()) return bad("the format chunk is cut short");
            pos += fmt.size();
            uint16_t tag = static_cast<uint16_t>(le(&fmt[0], 2));
            channels_ = static_cast<uint16_t>(le(&fmt[2], 2));
            rate_ = le(&fmt[4], 4);
            bits_ = static_cast<uint16_t>(le(&fmt[14], 2));
            // The extensible form keeps the real format in the two bytes at 24; a shorter chunk
            // leaves the tag as it is and is refused just below.
            if (tag == kExtensible && size >= 26) tag = static_cast<uint16_t>(le(&fmt[24], 2));
            if (tag != kPcm && tag != kFloat)
                return bad("sample format " + std::to_string(tag) + " (PCM and float are read)");
            float_ = tag == kFloat;
            if (float_ ? bits_ != 32 : bits_ != 16 && bits_ != 24 && bits_ != 32)
                return bad(std::to_string(bits_) + "-bit " + (float_ ? "float" : "PCM") +
                           " samples (16, 24 and 32-bit PCM and 32-bit float are read)");
            if (channels_ < 1 || channels_ > 2)
                return bad(std::to_string(channels_) + " channels (1 or 2 are read)");
            if (rate_ < kLowestRate || rate_ > kHighestRate)
                return bad(std::to_string(rate_) + " frames a second (" + std::to_string(kLowestRate) + ".." +
                           std::to_string(kHighestRate) + " are read)");
            haveFormat = true;
            continue;
        }
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return bad("the data chunk comes before the format chunk");
            uint64_t bytes = size;
            if (fileSize != 0) bytes = std::min<uint64_t>(bytes, fileSize > pos ? fileSize - pos : 0);
            // A partial frame at the end is dropped: 1003 bytes of 16-bit stereo give 250 frames.
            frames_ = bytes / (uint64_t{channels_} * (bits_ / 8));
            if (frames_ == 0) return bad("holds no samples");
            return true;
        }
        // Another chunk: skipped (padded to an even size).
        const uint64_t skip = uint64_t{size} + (size & 1);
        // Seeking past the end of a regular file succeeds, so the overrun has to be caught here.
        if (fileSize != 0 && pos + skip > fileSize) return bad("no data chunk");
        if (std::fseek(file_, static_cast<long>(skip), SEEK_CUR) != 0) return bad("no data chunk");
        pos += skip;
    }
}

size_t WavReader::read(float* stereo, size_t maxFrames) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(maxFrames, frames_ - done_));
    // The error test is what keeps calls after a short read at 0.
    if (n == 0 || !readError_.empty()) return 0;
    const size_t frameBytes = size_t{channels_} * (bits_ / 8);
    bytes_.resize(n * frameBytes);
    const size_t got = std::fread(bytes_.data(), frameBytes, n, file_);
    if (got < n) {
        readError_ = std::ferror(file_) ? std::strerror(errno) : "the file ends before its data chunk does";
        done_ = frames_;
    }
    for (size_t i = 0; i < got; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            // With one channel the index stays at 0 for both sides.
            const uint8_t* p = &bytes_[i * frameBytes + size_t(std::min<int>(ch, channels_ - 1)) * (bits_ / 8)];
            float v;
            if (float_) {
                const uint32_t u = le(p, 4);
                std::memcpy(&v, &u, 4);
                // NaN and infinity become silence, as a single one would spoil a sum it enters.
                if (!std::isfinite(v)) v = 0;
            } else if (bits_ == 16) {
                v = static_cast<float>(static_cast<int16_t>(le(p, 2))) / 32768.0f;
            } else if (bits_ == 24) {
                // Shifting the three bytes to the top and back extends the sign: 0x800000 becomes
                // -8388608 and so -1.
                v = static_cast<float>(static_cast<int32_t>(le(p, 3) << 8) >> 8) / 8388608.0f;
            } else {
                v = static_cast<float>(static_cast<int32_t>(le(p, 4)) / 2147483648.0);
            }
            stereo[2 * i + ch] = v;
        }
    }
    done_ += got;
    return got;
}

bool WavReader::failed(std::string& error) const {
    if (readError_.empty()) return false;
    error = path_ + ": " + readError_;
    return true;
}

}  // namespace orvel
