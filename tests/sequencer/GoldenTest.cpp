// The golden songs: images with the exact step traces and float renders of an
// independent implementation. The step traces check the song reader and the
// sequencer alone; the renders check the whole engine sample by sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>

#include "sequencer/OfflinePlayer.h"
#include "synth/Synth.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

using testing::GoldenSong;

constexpr uint32_t kGoldenSeed = 7;
constexpr int kRate = 44100;

class GoldenSongTest : public ::testing::TestWithParam<GoldenSong> {
protected:
    void SetUp() override {
        ORVEL_GOLDEN_DIRECTORY_OR_END(dir_);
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
        if (*p == kMidiBufferEnd) break;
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

    // The renders are exact: every value must have the golden value's bits.
    const std::string difference = testing::compareRenderBits(ours, golden, kRate);
    if (!difference.empty()) ADD_FAILURE() << GetParam().name << ": " << difference;
}

// The comparison itself: any change of bits fails and the report points at
// the first one. Four stereo samples of 0.5 at 4 Hz, so sample k lies at k / 4 s.
TEST(GoldenComparison, AnyChangeOfBitsIsReportedAtTheFirstOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float up = 0.5f + 1.0f / 512;  // off by 2^-9: signal 2, error 2^-18, 57.2 dB
    struct Change {
        size_t index;
        float ours, golden;
    };
    struct Case {
        const char* what;
        std::vector<Change> changes;
        std::vector<const char*> expected;  // parts of the report; none when the bits are equal
    } cases[] = {
        {"unchanged", {}, {}},
        {"the same NaN and negative zero on both sides", {{1, nan, nan}, {4, -0.0f, -0.0f}}, {}},
        {"negative zero against zero",
         {{5, -0.0f, 0.0f}},
         {"first difference at sample 2 (0.500000 s), right: ours -0 (bits 0x80000000), "
          "golden 0 (bits 0x00000000)",
          "1 of 8 values differ", "signal-to-error infinite"}},
        {"one value off",
         {{7, up, 0.5f}},
         {"first difference at sample 3 (0.750000 s), right: ours 0.501953125 (bits 0x3f008000), "
          "golden 0.5 (bits 0x3f000000)",
          "1 of 8 values differ", "largest finite difference 0.001953125", "signal-to-error 57.2 dB"}},
        {"NaN and a later change",
         {{2, nan, 0.5f}, {6, up, 0.5f}},
         {"first difference at sample 1 (0.250000 s), left", "2 of 8 values differ",
          "1 of them not finite", "57.2 dB over the finite values"}},
    };
    for (const Case& c : cases) {
        std::vector<float> ours(8, 0.5f), golden(8, 0.5f);
        for (const Change& change : c.changes) {
            ours[change.index] = change.ours;
            golden[change.index] = change.golden;
        }
        const std::string report = testing::compareRenderBits(ours, golden, 4);
        EXPECT_EQ(report.empty(), c.expected.empty()) << c.what << ": " << report;
        for (const char* part : c.expected) {
            EXPECT_NE(report.find(part), std::string::npos) << c.what << ": " << report;
        }
    }
    const std::vector<float> golden(8, 0.5f), shorter(6, 0.5f);
    EXPECT_NE(testing::compareRenderBits(shorter, golden, 4).find("length differs"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenSongTest, ::testing::ValuesIn(testing::goldenSongs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel
