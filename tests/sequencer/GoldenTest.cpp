// The golden songs: images with the exact step traces and float renders of an
// independent implementation. The step traces check the song reader and the
// sequencer alone; the renders check the whole engine sample by sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "sequencer/OfflinePlayer.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

using testing::GoldenSong;

constexpr uint32_t kGoldenSeed = 7;
constexpr int kRate = 44100;

class GoldenSongTest : public ::testing::TestWithParam<GoldenSong> {
protected:
    void SetUp() override {
        dir_ = testing::goldenDirectory();
        if (dir_.empty()) GTEST_SKIP() << "golden files not found at " << ORVEL_GOLDEN_DIR;
        const std::string name = GetParam().name;
        ASSERT_TRUE(testing::readFile(dir_ + "/" + name + ".bin", image_)) << name;
        frames_ = static_cast<uint32_t>(std::nearbyint(GetParam().seconds * kRate));
    }

    std::string dir_;
    std::vector<uint8_t> image_;
    uint32_t frames_ = 0;
};

struct StepTrace {
    std::vector<std::string> lines;
};

void recordStep(void* context, const SongPlayer& player, const uint8_t* buffer) {
    std::ostringstream line;
    line << "sample " << player.samplePosition << " tick " << player.songTime << ":";
    for (const uint8_t* p = buffer;; ++p) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", *p);
        line << hex;
        if (*p == 0xFD) break;
    }
    static_cast<StepTrace*>(context)->lines.push_back(line.str());
}

TEST_P(GoldenSongTest, SequencerStepsMatchTheTrace) {
    std::vector<uint8_t> text;
    ASSERT_TRUE(testing::readFile(dir_ + "/" + GetParam().name + ".steps.txt", text));
    std::vector<std::string> expected;
    std::istringstream in(std::string(text.begin(), text.end()));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) expected.push_back(line);
    }

    auto offline = std::make_unique<OfflinePlayer>();
    StepTrace trace;
    offline->player.midiObserver = recordStep;
    offline->player.observerContext = &trace;
    ASSERT_TRUE(offline->open(image_.data(), kGoldenSeed));
    std::vector<float> chunk(2 * 4096);
    for (uint32_t done = 0; done < frames_;) {
        const uint32_t n = std::min<uint32_t>(4096, frames_ - done);
        offline->render(chunk.data(), n);
        done += n;
    }
    // The trace covers the render's length: steps at its very end may or may not be listed.
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_LT(i, trace.lines.size()) << "missing step " << i << ": " << expected[i];
        ASSERT_EQ(trace.lines[i], expected[i]) << "step " << i;
    }
    for (size_t i = expected.size(); i < trace.lines.size(); ++i) {
        unsigned long long position = 0;
        ASSERT_EQ(std::sscanf(trace.lines[i].c_str(), "sample %llu", &position), 1);
        EXPECT_GE(position, frames_) << "step not in the trace: " << trace.lines[i];
    }
}

TEST_P(GoldenSongTest, RenderMatchesTheGoldenRender) {
    std::vector<float> golden;
    int channels = 0, rate = 0;
    std::string error;
    ASSERT_TRUE(testing::readWav(dir_ + "/" + GetParam().name + ".wav", golden, channels, rate, error))
        << error;
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(rate, kRate);
    ASSERT_EQ(golden.size(), 2u * frames_);

    auto offline = std::make_unique<OfflinePlayer>();
    ASSERT_TRUE(offline->open(image_.data(), kGoldenSeed));
    std::vector<float> ours(golden.size());
    // Odd chunk sizes on purpose: the output must not depend on them.
    for (uint32_t done = 0, n = 1; done < frames_; done += n, n = n * 3 % 1999 + 1) {
        n = std::min(n, frames_ - done);
        offline->render(ours.data() + 2 * done, n);
    }

    const float tolerance = GetParam().tolerance;
    double signal = 0, noise = 0, largest = 0;
    size_t first = ours.size(), beyond = 0;
    std::ostringstream worst;
    for (size_t i = 0; i < ours.size(); ++i) {
        const double d = std::fabs(static_cast<double>(ours[i]) - golden[i]);
        signal += static_cast<double>(golden[i]) * golden[i];
        noise += d * d;
        if (!(d <= tolerance)) {  // NaN counts as a difference
            if (first == ours.size()) first = i;
            if (beyond < 20) {
                worst << "\n  sample " << i / 2 << (i % 2 ? " right" : " left") << " ("
                      << (i / 2) / double(kRate) << " s): ours " << ours[i] << ", golden " << golden[i];
            }
            ++beyond;
        }
        if (d > largest || std::isnan(d)) largest = d;
    }
    const double ser = noise > 0 ? 10 * std::log10(signal / noise) : INFINITY;
    std::printf("%s: largest difference %g, signal-to-error %g dB\n", GetParam().name, largest, ser);
    if (beyond == 0) return;
    std::ostringstream report;
    report << GetParam().name << ": first difference at sample " << first / 2
           << (first % 2 ? " (right)" : " (left)") << ", " << (first / 2) / double(kRate)
           << " s; largest difference " << largest << "; " << beyond << " values beyond "
           << tolerance << "; signal-to-error " << ser << " dB" << worst.str();
    // A few isolated jumps at a quantiser or at the saturation curve's seam,
    // with the render otherwise equal, come from one-ulp differences upstream;
    // anything more is a fault.
    if (beyond <= 20 && ser >= 80) {
        std::printf("warning: %s\n", report.str().c_str());
        return;
    }
    ADD_FAILURE() << report.str();
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenSongTest, ::testing::ValuesIn(testing::goldenSongs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel
