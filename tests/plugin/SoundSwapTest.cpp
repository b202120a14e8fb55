// New sounds come in without a click: a pad chord held while its program is
// edited as a musician edits it (the cutoff, a level, the waveform, ...),
// the edited sounds handed to the instrument between two blocks as the
// plug-in's reload does. Where the output first departs from the unedited
// render, the largest sample-to-sample step over the next two engine frames
// must not exceed the largest step the sounds make anyway in the second
// before it (the old sounds) and the second after (the new ones).
//
// A large jump of the channel delay's mix (the pad's chorus, 90 to 30) would
// change the weights of the dry and the delayed signal at once, from one
// engine frame to the next; the instrument moves the mix there over a few
// frames (SwapRamp.h), so it meets the bound as the other edits do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/SongSource.h"
#include "plugin/Instrument.h"

namespace orvel {
namespace {

constexpr int kRate = 44100;
constexpr uint32_t kBlock = 256;
constexpr uint32_t kEngineFrame = 128;  // at 44.1 kHz
constexpr uint32_t kFrames = 4 * kRate;

struct Edit {
    const char* name;
    const char* from;  // in the pad's program of the piece's sound file
    const char* to;
};

void PrintTo(const Edit& e, std::ostream* os) { *os << e.name; }

// The largest step between neighbouring samples of either side, over [from, to).
double largestStep(const std::vector<float>& out, size_t from, size_t to) {
    double largest = 0;
    for (size_t n = std::max<size_t>(from, 1); n < to && 2 * n + 1 < out.size(); ++n)
        for (int side = 0; side < 2; ++side)
            largest = std::max(largest, std::fabs(double(out[2 * n + side]) - out[2 * (n - 1) + side]));
    return largest;
}

class SoundSwapTest : public ::testing::TestWithParam<Edit> {
protected:
    void SetUp() override {
        path_ = std::string(ORVEL_SOURCE_DIR) + "/song/piece/piece.toml";
        std::string error;
        ASSERT_TRUE(readTextFile(path_, text_, error)) << error;
    }

    // The pad's chord on channel 8, held throughout; `edited` handed over
    // before the block at `swapAt` when it is not empty.
    std::vector<float> play(const std::string& edited, uint32_t swapAt) {
        auto instrument = std::make_unique<Instrument>();
        std::string error;
        auto sounds = std::make_unique<SoundSet>();
        EXPECT_TRUE(compileSoundText(path_, text_, *sounds, error)) << error;
        instrument->offer(std::move(sounds));
        EXPECT_TRUE(instrument->start(kRate));
        std::vector<float> left(kBlock), right(kBlock), out;
        for (uint32_t done = 0; done < kFrames; done += kBlock) {
            if (done == swapAt && !edited.empty()) {
                auto next = std::make_unique<SoundSet>();
                EXPECT_TRUE(compileSoundText(path_, edited, *next, error)) << error;
                instrument->offer(std::move(next));
            }
            instrument->beginBlock(left.data(), right.data(), kBlock);
            if (done == 0) {
                const std::vector<std::vector<uint8_t>> chord = {
                    {0xC7, 7}, {0xB7, 7, 120}, {0xB7, 1, 100}, {0x97, 60, 100}, {0x97, 64, 90}, {0x97, 67, 90}};
                for (const auto& m : chord) instrument->event(0, m.data(), static_cast<uint32_t>(m.size()));
            }
            instrument->endBlock();
            for (uint32_t i = 0; i < kBlock; ++i) {
                out.push_back(left[i]);
                out.push_back(right[i]);
            }
        }
        instrument->collect();
        return out;
    }

    std::string edited(const Edit& e) const {
        std::string text = text_;
        const size_t at = text.find(e.from, text.find("name = \"pad\""));
        if (at != std::string::npos) text.replace(at, std::string(e.from).size(), e.to);
        return text;
    }

    std::string path_, text_;
};

TEST_P(SoundSwapTest, NewSoundsComeInWithoutAStepBeyondTheSounds) {
    const std::string text = edited(GetParam());
    ASSERT_NE(text, text_) << "no '" << GetParam().from << "' in the pad's program";
    // Two moments a second apart, in the attack and in the sustain.
    for (const uint32_t swapAt : {2 * kRate / kBlock * kBlock, 3 * kRate / kBlock * kBlock}) {
        const std::vector<float> unedited = play("", swapAt);
        const std::vector<float> out = play(text, swapAt);
        ASSERT_EQ(out.size(), unedited.size());
        size_t first = 0;
        while (first < out.size() && std::memcmp(&out[first], &unedited[first], sizeof(float)) == 0) ++first;
        first /= 2;
        ASSERT_LT(first, kFrames) << "the edit was not heard";
        ASSERT_GE(first, swapAt) << "the output changed before the swap";
        const double atSwap = largestStep(out, first, first + 2 * kEngineFrame);
        const double before = largestStep(out, swapAt - kRate, first);
        const double after = largestStep(out, first + 2 * kEngineFrame, first + kRate);
        ASSERT_GT(before, 0.0) << "the pad is silent";
        std::ostringstream report;
        report << "swap before sample " << swapAt << ", heard from " << first << ": a step of " << atSwap
               << " where the steps are at most " << before << " before and " << after << " after";
        EXPECT_LE(atSwap, std::max(before, after)) << report.str();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, SoundSwapTest,
    ::testing::Values(Edit{"cutoff", "filterCutoff1 = 84", "filterCutoff1 = 110"},
                      Edit{"resonance", "filterResonance1 = 30", "filterResonance1 = 100"},
                      Edit{"louder", "oscVolume1 = 11", "oscVolume1 = 60"},
                      Edit{"silent", "oscVolume2 = 11", "oscVolume2 = 0"},
                      Edit{"waveform", "oscMode1 = \"triangle\"", "oscMode1 = \"pulse\""},
                      Edit{"detune", "oscFine2 = 75", "oscFine2 = 90"},
                      Edit{"chorusTime", "delayTimeLeft = 5", "delayTimeLeft = 30"},
                      Edit{"reverbSend", "reverbSendLevel = 92", "reverbSendLevel = 20"},
                      Edit{"echoSend", "delaySendLevel = 24", "delaySendLevel = 100"},
                      Edit{"chorusMixALittle", "delayMix = 90", "delayMix = 80"},
                      Edit{"chorusMixALot", "delayMix = 90", "delayMix = 30"},
                      Edit{"chorusMixAllTheWay", "delayMix = 90", "delayMix = 0"}),
    [](const ::testing::TestParamInfo<Edit>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel
