/*
 * Finds the golden files, loads WAV and raw files into memory, and compares a render with its
 * golden render bit by bit. The folder lookup runs in two stages: one function picks a path from
 * the environment or the build's default, and another accepts it only if a README.md is there.
 * Failures come back as return values and text, so the caller decides whether a test fails or is
 * skipped. No state is kept between calls except the constant song list.
 */
#include "tests/support/Golden.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace orvel::testing {

const std::vector<GoldenSong>& goldenSongs() {
    static const std::vector<GoldenSong> songs = {
        {"voice_basics", 5}, {"allocation", 4}, {"channel_chain", 5}, {"global_chain", 5},
        {"song_block", 4},   {"timing", 4},     {"speech", 5},
    };
    return songs;
}

std::string goldenSearchPath() {
    // The environment may point elsewhere; by default the files lie beside
    // the source tree.
    const char* override = std::getenv("ORVEL_GOLDEN_DIR");
    // A variable that is set but empty counts as unset. The last operand is the macro fixed at
    // build time, not the environment variable of the same name.
    return override && *override ? override : ORVEL_GOLDEN_DIR;
}

std::string goldenDirectory() {
    const std::string dir = goldenSearchPath();
    struct stat info;
    // The README.md marks the folder, so a directory that exists without it is treated as missing.
    if (stat((dir + "/README.md").c_str(), &info) != 0) return {};
    return dir;
}

bool goldenFilesRequired() {
    const char* ci = std::getenv("CI");
    // Only the exact text "true" counts; "1" or "TRUE" leaves the files optional.
    return ci && std::strcmp(ci, "true") == 0;
}

std::string missingGoldenMessage() {
    // Uses the search path because goldenDirectory() is empty in just the case this message
    // describes.
    std::string message = "golden files not found at " + goldenSearchPath() +
                          " (no README.md there); set ORVEL_GOLDEN_DIR to their folder";
    message += goldenFilesRequired() ? "; CI is \"true\", where they are required"
                                     : "; the golden comparisons are skipped";
    return message;
}

namespace {

std::string describeValue(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // A stream of its own keeps the hex base and zero fill out of the caller's report. Nine
    // significant digits are enough to tell any two floats apart.
    std::ostringstream s;
    s << std::setprecision(9) << x << " (bits 0x" << std::hex << std::setw(8) << std::setfill('0')
      << bits << ")";
    return s.str();
}

}  // namespace

std::string compareRenderBits(const std::vector<float>& ours, const std::vector<float>& golden,
                              int rate, const char* oursName, const char* goldenName) {
    std::ostringstream report;
    if (ours.size() != golden.size()) {
        report << "length differs: " << ours.size() << " values in " << oursName << ", "
               << golden.size() << " in " << goldenName;
        return report.str();
    }
    // An index equal to the size means that no difference has been found yet.
    size_t first = ours.size(), differing = 0, nonFinite = 0;
    double signal = 0, error = 0, largest = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        signal += static_cast<double>(golden[i]) * golden[i];
        // Comparing bytes rather than values makes -0.0 differ from 0.0, while two NaNs with the
        // same bits match.
        if (std::memcmp(&ours[i], &golden[i], sizeof(float)) == 0) continue;
        if (first == ours.size()) first = i;
        ++differing;
        // Left out of the sums, since one NaN or infinity would swamp the error total.
        if (!std::isfinite(ours[i]) || !std::isfinite(golden[i])) {
            ++nonFinite;
            continue;
        }
        const double d = static_cast<double>(ours[i]) - golden[i];
        error += d * d;
        largest = std::max(largest, std::fabs(d));
    }
    if (differing == 0) return {};
    // Samples are interleaved, so index 7 is frame 3, right channel.
    const size_t frame = first / 2;
    report << "first difference at sample " << frame << " (" << std::fixed << std::setprecision(6)
           << static_cast<double>(frame) / rate << " s), " << (first % 2 ? "right" : "left")
           << ": " << oursName << " " << describeValue(ours[first]) << ", " << goldenName << " "
           << describeValue(golden[first])
           << "; " << std::defaultfloat << differing << " of " << ours.size() << " values differ";
    if (nonFinite > 0) report << " (" << nonFinite << " of them not finite)";
    report << "; largest finite difference " << std::setprecision(9) << largest
           << "; signal-to-error ";
    // Both sums are of squares, hence the factor 10: a signal of 1 with an error of 0.0001 gives
    // 40 dB. An error of 0 must not reach the division.
    if (error > 0) {
        report << std::setprecision(4) << 10 * std::log10(signal / error) << " dB";
    } else {
        report << "infinite (the differences are only in the sign of zero or in non-finite values)";
    }
    if (nonFinite > 0 && error > 0) report << " over the finite values";
    return report.str();
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

namespace {
// The top byte is widened to unsigned first, because shifting 128 or more by 24 would reach the
// sign bit of an int.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

bool readWav(const std::string& path, std::vector<float>& samples, int& channels, int& rate,
             std::string& error) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) { error = "cannot read " + path; return false; }
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    int format = 0, bits = 0;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + pos;
        const uint32_t size = le32(chunk + 4);
        if (pos + 8 + size > bytes.size()) { error = "chunk runs past the end"; return false; }
        // Sixteen bytes of payload are needed for the bit depth, which ends at chunk byte 23.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            format = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = static_cast<int>(le32(chunk + 12));
            bits = le16(chunk + 22);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            const uint8_t* data = chunk + 8;
            // The samples are decoded as soon as the data chunk is met, so the fmt chunk has to
            // come before it; otherwise format is still 0 and the file is refused.
            if (format == 3 && bits == 32) {
                samples.resize(size / 4);
                std::memcpy(samples.data(), data, samples.size() * 4);
            } else if (format == 1 && bits == 16) {
                samples.resize(size / 2);
                for (size_t i = 0; i < samples.size(); ++i)
                    samples[i] = static_cast<int16_t>(le16(data + 2 * i)) / 32768.0f;
            } else {
                error = "unsupported sample format";
                return false;
            }
            return true;
        }
        // Chunks are padded to an even length, and the pad byte is not in the size: a size of 5
        // advances 14 bytes.
        pos += 8 + size + (size & 1);
    }
    error = "no data chunk";
    return false;
}

}  // namespace orvel::testing
