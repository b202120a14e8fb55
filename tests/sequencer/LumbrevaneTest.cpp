// The compiled-in song, "vantosk - lumbrevane": the facts of its image
// (timing, channel set-up, the first two steps of the sequencer, the sizes
// of its sections, the patch bank's conventions, the global block and the
// speech text), and the levels of a render of it (loudness, clipping at the
// output clamp, every playing channel audible).
#include <gtest/gtest.h>
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"
#include "base/ByteOrder.h"
#include "sequencer/OfflinePlayer.h"
#include "song/Song.h"
#include "song/SongValidator.h"
#include "song/piece/PieceImage.h"
#include "synth/Synth.h"

namespace orvel {
namespace {

constexpr int kPlayingChannels[] = {0, 2, 4, 5, 6, 7, 8};
constexpr int kStreamChannels[] = {4, 6, 7};  // channels with a controller 1 stream
constexpr uint32_t kRate = 44100;
constexpr uint32_t kPlayerFrames = 175 * kRate;  // the player stops after 175 s
constexpr int kClamp = 32600;                    // the audio output's clamp

const SongWriter& piece() {
    static const SongWriter song = SongWriter::fromImage(kPieceImage, kPieceImageSize);
    return song;
}

bool playing(int channel) {
    return std::find(std::begin(kPlayingChannels), std::end(kPlayingChannels), channel) !=
           std::end(kPlayingChannels);
}
bool streaming(int channel) {
    return std::find(std::begin(kStreamChannels), std::end(kStreamChannels), channel) !=
           std::end(kStreamChannels);
}

TEST(Lumbrevane, IsAValidSong) {
    std::string error;
    EXPECT_TRUE(validateSong(kPieceImage, kPieceImageSize, error)) << error;
}

TEST(Lumbrevane, TimingAndLength) {
    SongIndex index{};
    ASSERT_TRUE(parseSong(kPieceImage, index));
    EXPECT_EQ(index.timeDivision, 128);
    EXPECT_EQ(index.songLength, 59028);
    const SongWriter& song = piece();
    ASSERT_EQ(song.tempo.size(), 1u);
    EXPECT_EQ(song.tempo[0].tick, 0u);
    EXPECT_EQ(song.tempo[0].microsPerQuarter, 371519u);
    EXPECT_EQ(song.tempo[0].numerator, 4);
    EXPECT_EQ(song.tempo[0].denominator, 4);
    EXPECT_EQ(song.tempo[0].third, 8);
    // The stored length is the time of the last event, a note off.
    uint32_t last = 0;
    for (const SongWriter::ChannelEvents& ch : song.channels) {
        for (const auto* track : {&ch.notes, &ch.programs, &ch.bends})
            for (const SongWriter::ChannelEvent& e : *track) last = std::max(last, e.tick);
        for (const auto& track : ch.controllers)
            for (const SongWriter::ChannelEvent& e : track) last = std::max(last, e.tick);
    }
    EXPECT_EQ(last, 59028u);
}

TEST(Lumbrevane, ChannelSetUp) {
    const SongWriter& song = piece();
    for (int c = 0; c < kChannelCount; ++c) {
        SCOPED_TRACE("channel index " + std::to_string(c));
        const SongWriter::ChannelEvents& ch = song.channels[c];
        if (!playing(c)) {
            EXPECT_TRUE(ch.notes.empty());
            continue;
        }
        EXPECT_GE(ch.notes.size(), 87u);
        EXPECT_LE(ch.notes.size(), 2016u);
        // Two program changes at ticks 0 and 1, both to program c.
        ASSERT_EQ(ch.programs.size(), 2u);
        EXPECT_EQ(ch.programs[0].tick, 0u);
        EXPECT_EQ(ch.programs[1].tick, 1u);
        EXPECT_EQ(ch.programs[0].a, c);
        EXPECT_EQ(ch.programs[1].a, c);
        // One bend at tick 1, at the centre.
        ASSERT_EQ(ch.bends.size(), 1u);
        EXPECT_EQ(ch.bends[0].tick, 1u);
        EXPECT_EQ(ch.bends[0].a, 0);
        EXPECT_EQ(ch.bends[0].b, 64);
        // Controllers 6 and 7 once, at tick 1; 2 to 5 never.
        for (int k : {6, 7}) {
            ASSERT_EQ(ch.controllers[k - 1].size(), 1u) << "controller " << k;
            EXPECT_EQ(ch.controllers[k - 1][0].tick, 1u) << "controller " << k;
        }
        for (int k = 2; k <= 5; ++k) EXPECT_TRUE(ch.controllers[k - 1].empty()) << "controller " << k;
        // A controller 1 stream, starting with 0 at tick 1, on three channels only.
        const auto& stream = ch.controllers[0];
        if (streaming(c)) {
            ASSERT_GE(stream.size(), 2u);
            EXPECT_EQ(stream[0].tick, 1u);
            EXPECT_EQ(stream[0].a, 0);
        } else {
            EXPECT_TRUE(stream.empty());
        }
        // No note sounds before the set-up at tick 1.
        EXPECT_GE(ch.notes.front().tick, 1u);
    }
    EXPECT_EQ(song.channels[0].controllers[5][0].a, 12);
    EXPECT_EQ(song.channels[0].controllers[6][0].a, 100);
}

// Each MIDI buffer the sequencer hands over, with its tick and sample.
struct Step {
    uint32_t tick;
    uint64_t sample;
    std::vector<uint8_t> bytes;
};

void recordStep(void* context, const SongPlayer& player, const uint8_t* buffer) {
    Step s{player.songTime, player.samplePosition, {}};
    for (const uint8_t* p = buffer;; ++p) {
        s.bytes.push_back(*p);
        if (*p == kMidiBufferEnd) break;
    }
    static_cast<std::vector<Step>*>(context)->push_back(std::move(s));
}

TEST(Lumbrevane, FirstStepsOfTheSequencer) {
    auto offline = std::make_unique<OfflinePlayer>();
    std::vector<Step> steps;
    offline->player.midiObserver = recordStep;
    offline->player.observerContext = &steps;
    ASSERT_TRUE(offline->open(kPieceImage, 0));
    std::vector<float> out(2 * 1024);
    offline->render(out.data(), 1024);
    ASSERT_GE(steps.size(), 3u);

    // Tick 0: the first program change of every playing channel, program c.
    EXPECT_EQ(steps[0].tick, 0u);
    EXPECT_EQ(steps[0].sample, 0u);
    EXPECT_EQ(steps[0].bytes, (std::vector<uint8_t>{0xC0, 0x00, 0xC2, 0x02, 0xC4, 0x04, 0xC5, 0x05,
                                                    0xC6, 0x06, 0xC7, 0x07, 0xC8, 0x08, 0xFD}));

    // Tick 1, 127 samples later: per channel the second program change, the
    // controllers (1 first where a stream starts) under running status, the
    // centred bend; then the first notes of channels 7 and 8.
    const SongWriter& song = piece();
    std::vector<uint8_t> expected;
    for (int c : kPlayingChannels) {
        const uint8_t ch = static_cast<uint8_t>(c);
        expected.insert(expected.end(), {static_cast<uint8_t>(0xC0 + ch), ch, static_cast<uint8_t>(0xB0 + ch)});
        if (streaming(c)) expected.insert(expected.end(), {0x01, 0x00});
        expected.insert(expected.end(), {0x06, song.channels[c].controllers[5][0].a, 0x07,
                                         song.channels[c].controllers[6][0].a,
                                         static_cast<uint8_t>(0xE0 + ch), 0x00, 0x40});
        if (c == 7) expected.insert(expected.end(), {0x97, 0x3B, 0x63});
        if (c == 8) expected.insert(expected.end(), {0x98, 0x3B, 0x5E});
    }
    expected.push_back(0xFD);
    EXPECT_EQ(steps[1].tick, 1u);
    EXPECT_EQ(steps[1].sample, 127u);
    EXPECT_EQ(steps[1].bytes, expected);
    // Channel 0's set-up, written out.
    EXPECT_EQ(std::vector<uint8_t>(steps[1].bytes.begin(), steps[1].bytes.begin() + 10),
              (std::vector<uint8_t>{0xC0, 0x00, 0xB0, 0x06, 0x0C, 0x07, 0x64, 0xE0, 0x00, 0x40}));

    // The next step comes six ticks later, 767 samples on.
    EXPECT_EQ(steps[2].tick, 7u);
    EXPECT_EQ(steps[2].sample, 127u + 767u);
}

TEST(Lumbrevane, SectionSizes) {
    const SongWriter& song = piece();
    SongWriter::Layout layout{};
    const std::vector<uint8_t> rebuilt = song.build(&layout);
    ASSERT_EQ(rebuilt, std::vector<uint8_t>(kPieceImage, kPieceImage + kPieceImageSize));
    EXPECT_EQ(kPieceImageSize, 97156u);
    // The image ends right after the speech block.
    EXPECT_EQ(layout.end, kPieceImageSize);

    // The note events (5 bytes each) and controller 1 events (4 bytes each)
    // fill what the fixed parts leave.
    size_t notes = 0, streams = 0;
    for (const SongWriter::ChannelEvents& ch : song.channels) {
        notes += ch.notes.size();
        streams += ch.controllers[0].size();
    }
    EXPECT_EQ(5 * notes + 4 * streams, 95532u);

    EXPECT_EQ(readU32(kPieceImage + layout.globalSize), 22u);
    EXPECT_EQ(readU32(kPieceImage + layout.bankSize), 1020u);
    EXPECT_EQ(readU32(kPieceImage + layout.bankSize + 4), 40u);  // offset of program 0
    EXPECT_EQ(readU32(kPieceImage + layout.speechSize), 85u);
}

TEST(Lumbrevane, GlobalBlockAndSpeechText) {
    const SongWriter& song = piece();
    EXPECT_EQ(song.globals, (std::vector<uint8_t>{38, 112, 32, 63, 97, 80, 62, 66, 0, 0, 64, 12,
                                                  75, 2, 1, 1, 18, 65, 21, 0, 36, 64}));
    SongIndex index{};
    ASSERT_TRUE(parseSong(kPieceImage, index));
    ASSERT_NE(index.speechBlock, nullptr);
    EXPECT_EQ(readU32(index.speechBlock), 1u);      // one text
    EXPECT_EQ(readU32(index.speechBlock + 4), 8u);  // at offset 8
    EXPECT_STREQ(index.speechTexts[0],
                 "!DHAX_ !kwIH_k !br4AH_UHn !fAA_ks !jAH_mps !OW!vER_ !DHAX_ !lEY!zIY_ !dAA_g ");
    EXPECT_EQ(index.speechTexts[1], nullptr);
    // Nothing plays channel 16, so the text is never spoken.
    const SongWriter::ChannelEvents& speech = song.channels[kChannelCount - 1];
    EXPECT_TRUE(speech.notes.empty() && speech.programs.empty() && speech.bends.empty());
}

// Drive of the saturation at a drive byte v: 2^((v - 32) / 16).
double drive(double v) { return std::pow(2.0, (v - 32.0) / 16.0); }

TEST(Lumbrevane, PatchBank) {
    const SongWriter& song = piece();
    ASSERT_EQ(song.patches.size(), 10u);
    size_t entries = 0;
    std::set<int> voiceModes, channelModes;
    for (const SongWriter::PatchRecord& p : song.patches) {
        entries += p.mods.size();
        voiceModes.insert(p.bytes[PatchParam::distMode]);
        channelModes.insert(p.bytes[PatchParam::chDistMode]);
        EXPECT_GE(p.bytes[PatchParam::polyphony], 1) << "polyphony";
    }
    EXPECT_EQ(entries, 40u);
    EXPECT_EQ(voiceModes, (std::set<int>{0, 1, 4, 7}));
    EXPECT_EQ(channelModes, (std::set<int>{0, 1, 4}));

    // Program 0: a saturation whose drive envelope 2 sweeps from about 3.8
    // at the onset to below 1 within the first frames of a note.
    const SongWriter::PatchRecord& kick = song.patches[0];
    EXPECT_EQ(kick.bytes[PatchParam::distMode], 1);
    double depth = 0;  // drive bytes per unit of envelope 2's level
    for (const SongWriter::ModEntry& m : kick.mods)
        if (m.source == ModSource::envelope2 && m.destination == PatchParam::distDrive)
            depth += kick.bytes[PatchParam::envLevel2] / 128.0 * (m.amount - 64) / 64.0;
    const double base = kick.bytes[PatchParam::distDrive];
    EXPECT_NEAR(drive(base + 128 * depth), 3.8, 0.3);
    const double decay = 1 - std::pow(2.0, -11.0 * kick.bytes[PatchParam::envDecay2] / 128);
    int frames = 0;
    for (double level = 128; drive(base + level * depth) >= 1; level *= decay) ++frames;
    EXPECT_LE(frames, 12) << "frames until the drive falls below 1";

    // Program 2's channel distortion and program 4's voice distortion.
    EXPECT_EQ(song.patches[2].bytes[PatchParam::chDistMode], 1);
    EXPECT_EQ(song.patches[2].bytes[PatchParam::chDistDrive], 101);
    EXPECT_EQ(song.patches[2].bytes[PatchParam::chDistBias], 67);
    EXPECT_EQ(song.patches[4].bytes[PatchParam::distMode], 7);
    EXPECT_EQ(song.patches[4].bytes[PatchParam::distAmount], 3);
}

// The uses of the modulation matrix that the piece's patches keep to.
struct MatrixUse {
    const char* what;
    std::set<int> sources, destinations;
};
const MatrixUse kMatrixUses[] = {
    {"velocity on the voice level", {ModSource::velocity}, {PatchParam::envLevel1}},
    {"controller 7 on the channel volume", {7}, {PatchParam::channelVolume}},
    {"controller 1 on the level or LFO 1's amount", {1}, {PatchParam::envLevel1, PatchParam::lfoAmount1}},
    {"LFO 1 on the transpose (vibrato)", {ModSource::lfo1}, {PatchParam::transpose}},
    {"an LFO on a filter cutoff", {ModSource::lfo1, ModSource::lfo2},
     {PatchParam::filterCutoff1, PatchParam::filterCutoff2}},
    {"an LFO on an oscillator volume", {ModSource::lfo1, ModSource::lfo2},
     {PatchParam::oscVolume1, PatchParam::oscVolume2, PatchParam::oscVolume3}},
    {"an LFO on envelope 1's decay", {ModSource::lfo1, ModSource::lfo2}, {PatchParam::envDecay1}},
    {"envelope 2 on an oscillator's pitch", {ModSource::envelope2},
     {PatchParam::oscCoarse1, PatchParam::oscCoarse2}},
    {"envelope 2 on an oscillator volume", {ModSource::envelope2},
     {PatchParam::oscVolume1, PatchParam::oscVolume2, PatchParam::oscVolume3}},
    {"envelope 2 on the distortion drive", {ModSource::envelope2}, {PatchParam::distDrive}},
};

TEST(Lumbrevane, ModulationMatrixKeepsToItsUses) {
    const SongWriter& song = piece();
    std::vector<int> used(std::size(kMatrixUses), 0);
    for (size_t p = 0; p < song.patches.size(); ++p) {
        SCOPED_TRACE("program " + std::to_string(p));
        const SongWriter::PatchRecord& patch = song.patches[p];
        for (const SongWriter::ModEntry& m : patch.mods) {
            bool known = false;
            for (size_t u = 0; u < std::size(kMatrixUses); ++u)
                if (kMatrixUses[u].sources.count(m.source) && kMatrixUses[u].destinations.count(m.destination)) {
                    known = true;
                    ++used[u];
                }
            EXPECT_TRUE(known) << "source " << int(m.source) << " to byte " << int(m.destination);
            EXPECT_NE(m.amount, 64) << "an entry that does nothing";
        }
        // Every program follows velocity and takes its fader from controller 7.
        auto routes = [&patch](int source, int destination) {
            return std::any_of(patch.mods.begin(), patch.mods.end(), [&](const SongWriter::ModEntry& m) {
                return m.source == source && m.destination == destination && m.amount > 64;
            });
        };
        EXPECT_TRUE(routes(ModSource::velocity, PatchParam::envLevel1));
        EXPECT_TRUE(routes(7, PatchParam::channelVolume));
    }
    for (size_t u = 0; u < std::size(kMatrixUses); ++u) EXPECT_GT(used[u], 0) << kMatrixUses[u].what;
}

// ---------------------------------------------------------------- levels

// A render of the player's 175 seconds, converted as the audio output
// converts it: x 32768, rounded, clamped to +-32600.
struct Render {
    std::vector<int16_t> samples;  // interleaved stereo
    size_t clipped = 0;            // samples the clamp changed
};

Render render(const uint8_t* image) {
    auto offline = std::make_unique<OfflinePlayer>();
    Render r;
    if (!offline->open(image, 0)) return r;
    r.samples.reserve(2 * size_t{kPlayerFrames});
    std::vector<float> chunk(2 * 4096);
    for (uint32_t done = 0; done < kPlayerFrames;) {
        const uint32_t n = std::min<uint32_t>(4096, kPlayerFrames - done);
        offline->render(chunk.data(), n);
        for (uint32_t i = 0; i < 2 * n; ++i) {
            const double v = std::nearbyint(static_cast<double>(chunk[i]) * 32768.0);
            if (v > kClamp || v < -kClamp) ++r.clipped;
            r.samples.push_back(static_cast<int16_t>(std::clamp<double>(v, -kClamp, kClamp)));
        }
        done += n;
    }
    return r;
}

// Integrated loudness in LUFS (-HUGE_VAL for silence).
double loudness(const std::vector<int16_t>& samples) {
    ebur128_state* state = ebur128_init(2, kRate, EBUR128_MODE_I);
    if (!state) return NAN;
    ebur128_add_frames_short(state, samples.data(), samples.size() / 2);
    double lufs = NAN;
    if (ebur128_loudness_global(state, &lufs) != EBUR128_SUCCESS) lufs = NAN;
    ebur128_destroy(&state);
    return lufs;
}

class LumbrevaneLevels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mix_ = new Render(render(kPieceImage)); }
    static void TearDownTestSuite() {
        delete mix_;
        mix_ = nullptr;
    }
    static Render* mix_;
};
Render* LumbrevaneLevels::mix_ = nullptr;

TEST_F(LumbrevaneLevels, LoudnessAndClipping) {
    ASSERT_EQ(mix_->samples.size(), 2 * size_t{kPlayerFrames});
    const double lufs = loudness(mix_->samples);
    std::printf("integrated loudness %.2f LUFS, %zu of %zu samples clipped\n", lufs, mix_->clipped,
                mix_->samples.size());
    EXPECT_GE(lufs, -17.0);
    EXPECT_LE(lufs, -10.0);
    EXPECT_LT(mix_->clipped * 10000, mix_->samples.size()) << "more than 1 in 10,000 samples clipped";
}

TEST_F(LumbrevaneLevels, TheEndingRingsOutBeforeThePlayerStops) {
    // The last half second before 175 s is close to silence.
    const size_t from = 2 * size_t{kPlayerFrames - kRate / 2};
    int peak = 0;
    for (size_t i = from; i < mix_->samples.size(); ++i) peak = std::max(peak, std::abs(int{mix_->samples[i]}));
    EXPECT_LT(peak, 100) << "the last half second still sounds";
}

// The piece with only one channel's events kept.
std::vector<uint8_t> solo(int channel) {
    SongWriter song = piece();
    for (int c = 0; c < kChannelCount; ++c)
        if (c != channel) song.channels[c] = {};
    return song.build();
}

TEST_F(LumbrevaneLevels, EveryPlayingChannelIsAudible) {
    const double mix = loudness(mix_->samples);
    for (int c : kPlayingChannels) {
        SCOPED_TRACE("channel index " + std::to_string(c));
        const std::vector<uint8_t> image = solo(c);
        const Render alone = render(image.data());
        const double lufs = loudness(alone.samples);
        std::printf("channel index %d alone: %.2f LUFS\n", c, lufs);
        // Within 15 dB of the whole mix (the hats are the quietest) and not
        // louder than it.
        EXPECT_GE(lufs, mix - 15.0);
        EXPECT_LE(lufs, mix + 1.0);
    }
}

}  // namespace
}  // namespace orvel
