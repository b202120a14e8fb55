// The speech demonstration song: channel 16 speaks its whole text in step
// with its notes, audibly while a note is held and silently between words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sequencer/OfflinePlayer.h"
#include "song/SongValidator.h"
#include "synth/Synth.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

constexpr uint32_t kFrame = 128;

// Where channel 16 stands in a frame.
enum class Speaker { None, Held, Released };

Speaker speaker(const Synth& synth) {
    Speaker s = Speaker::None;
    for (int v = 0; v < kVoiceCount; ++v)
        if (synth.voiceChannel[v] == kSpeechChannel) {
            if (synth.voices[v].gate) return Speaker::Held;
            s = Speaker::Released;
        }
    return s;
}

TEST(SpeechDemo, SpeaksTheTextInStepWithItsNotes) {
    std::vector<uint8_t> image;
    const std::string path = ORVEL_DEMO_SONG;  // compiled by the build from songs/speech-demo.score
    ASSERT_TRUE(testing::readFile(path, image)) << path;
    std::string error;
    ASSERT_TRUE(validateSong(image.data(), image.size(), error)) << error;

    auto player = std::make_unique<OfflinePlayer>();
    ASSERT_TRUE(player->open(image.data(), 1));
    const SpeechSynth& speech = player->synth.speech;

    // Every marker of the text in order, each as (marker, offset after it),
    // and after the restart the leading "!" once more.
    std::vector<std::pair<char, long>> expectedWaits;
    std::vector<std::pair<char, long>> waits;

    float out[2 * kFrame];
    std::vector<double> wordEnergy;  // sum of squares per held stretch
    std::vector<uint32_t> wordSamples;
    float loudestSilent = 0.0f;
    uint32_t silentFrames = 0, heldWithoutNote = 0;
    bool finite = true;
    Speaker previous = Speaker::None;
    uint32_t framesAfterEnd = 0;
    const uint32_t maxFrames = 60 * 44100 / kFrame;
    for (uint32_t frame = 0; frame < maxFrames && framesAfterEnd < 44100 / kFrame; ++frame) {
        player->render(out, kFrame);
        if (frame == 0) {
            ASSERT_NE(speech.textStart, nullptr);
            for (long i = 0; speech.textStart[i]; ++i)
                if (speech.textStart[i] == '!' || speech.textStart[i] == '_')
                    expectedWaits.emplace_back(speech.textStart[i], i + 1);
            ASSERT_FALSE(expectedWaits.empty());
            expectedWaits.push_back(expectedWaits.front());
        }
        if (!player->player.playing) ++framesAfterEnd;  // the last event has been sent

        // A new wait: a marker just read.
        const char marker = speech.waitNoteOn ? '!' : speech.waitNoteOff ? '_' : 0;
        const long at = speech.cursor - speech.textStart;
        if (marker && (waits.empty() || waits.back() != std::make_pair(marker, at)))
            waits.emplace_back(marker, at);

        const Speaker now = speaker(player->synth);
        // A vowel held at "_" must be sounding: its note is still down.
        if (speech.waitNoteOff && now != Speaker::Held) ++heldWithoutNote;
        double energy = 0.0;
        float peak = 0.0f;
        for (float x : out) {
            finite = finite && std::isfinite(x);
            energy += double(x) * x;
            peak = std::fmax(peak, std::fabs(x));
        }
        if (now == Speaker::Held) {
            if (previous != Speaker::Held) {
                wordEnergy.push_back(0.0);
                wordSamples.push_back(0);
            }
            wordEnergy.back() += energy;
            wordSamples.back() += 2 * kFrame;
        } else if (now == Speaker::None) {
            ++silentFrames;
            loudestSilent = std::fmax(loudestSilent, peak);
        }
        previous = now;
    }
    ASSERT_GT(framesAfterEnd, 0u) << "the song did not end within a minute";

    EXPECT_TRUE(finite);
    EXPECT_EQ(waits, expectedWaits) << "the reader fell out of step with the notes";
    EXPECT_TRUE(speech.waitNoteOn) << "the reader should wait at the restarted text's first '!'";
    EXPECT_EQ(heldWithoutNote, 0u);

    // Nine words, the syllables of "over" and "lazy" joined without a gap.
    ASSERT_EQ(wordEnergy.size(), 9u);
    for (size_t w = 0; w < wordEnergy.size(); ++w)
        EXPECT_GT(std::sqrt(wordEnergy[w] / wordSamples[w]), 0.01) << "word " << w;
    // Without a voice on channel 16 nothing else plays: the gaps are silent.
    EXPECT_GT(silentFrames, 9u * 20u);
    EXPECT_LT(loudestSilent, 1e-5f);
}

}  // namespace
}  // namespace orvel
