// The sequencer on crafted songs: message order and running status, timing,
// the buffer guard and long steps.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "sequencer/OfflinePlayer.h"
#include "synth/Synth.h"
#include "tests/support/Fixtures.h"

namespace orvel {
namespace {

struct Step {
    uint64_t sample;
    uint32_t tick;
    std::vector<uint8_t> bytes;  // without the end byte
};

void record(void* context, const SongPlayer& player, const uint8_t* buffer) {
    Step step{player.samplePosition, player.songTime, {}};
    for (const uint8_t* p = buffer; *p != kMidiBufferEnd; ++p) step.bytes.push_back(*p);
    static_cast<std::vector<Step>*>(context)->push_back(step);
}

// A song with the compiled-in song's timing (128 ticks per quarter, tempo
// 371519) and a plain patch; each test adds its events.
SongWriter baseSong() {
    SongWriter w;
    w.timeDivision = 128;
    w.addTempo(0, 371519);
    w.globals = testing::cleanGlobals();
    w.patches = {testing::plainPatch(), testing::plainPatch()};
    return w;
}

struct Played {
    std::vector<uint8_t> image;
    std::unique_ptr<OfflinePlayer> offline = std::make_unique<OfflinePlayer>();
    std::vector<Step> steps;

    explicit Played(const SongWriter& w) : image(w.build()) {
        offline->player.midiObserver = record;
        offline->player.observerContext = &steps;
        EXPECT_TRUE(offline->open(image.data(), 0));
    }
    void render(uint32_t samples) {
        std::vector<float> out(2 * 4096);
        while (samples > 0) {
            const uint32_t n = std::min<uint32_t>(samples, 4096);
            offline->render(out.data(), n);
            samples -= n;
        }
    }
};

TEST(SongPlayer, FirstStepsFollowChannelOrderAndRunningStatus) {
    SongWriter w = baseSong();
    for (int c : {0, 2}) {
        w.program(c, 0, static_cast<uint8_t>(c / 2));
        w.program(c, 1, static_cast<uint8_t>(c / 2));
        w.controller(c, 1, 6, 12);
        w.controller(c, 1, 7, 100);
        w.bend(c, 1, 0, 64);
    }
    w.note(2, 1, 59, 99);
    w.note(2, 1, 62, 90);
    w.note(2, 20, 59, 0);
    w.note(2, 20, 62, 0);
    w.note(0, 20, 40, 80);
    Played p(w);
    p.render(44100);
    ASSERT_GE(p.steps.size(), 3u);
    EXPECT_EQ(p.steps[0].bytes, (std::vector<uint8_t>{0xC0, 0, 0xC2, 1}));
    EXPECT_EQ(p.steps[1].sample, 127u);  // one tick: 127.9999 samples, truncated
    EXPECT_EQ(p.steps[1].bytes,
              (std::vector<uint8_t>{0xC0, 0, 0xB0, 6, 12, 7, 100, 0xE0, 0, 64,
                                    0xC2, 1, 0xB2, 6, 12, 7, 100, 0xE2, 0, 64, 0x92, 59, 99, 62, 90}));
    // Nineteen ticks later; note-offs go out as note messages with velocity 0.
    EXPECT_EQ(p.steps[2].tick, 20u);
    EXPECT_EQ(p.steps[2].bytes, (std::vector<uint8_t>{0x90, 40, 80, 0x92, 59, 0, 62, 0}));
}

TEST(SongPlayer, StepLengthsAndTheRemainderWrap) {
    // One-tick steps last 127 samples; the remainder sum (1279879 per step)
    // wraps past 2^32 after 3356 steps, and that step lasts 128.
    SongWriter w = baseSong();
    w.program(0, 0, 0);
    for (uint32_t t = 1; t <= 3400; ++t) w.note(0, t, 60, t % 2 ? 100 : 0);
    w.note(0, 3402, 61, 100);  // a two-tick step: 255 samples
    w.note(0, 3408, 62, 100);  // six ticks: 767 samples
    Played p(w);
    p.render(3420 * 128);
    ASSERT_EQ(p.steps.size(), 3403u);
    int longSteps = 0;
    for (size_t i = 1; i < 3400; ++i) {
        const uint64_t length = p.steps[i + 1].sample - p.steps[i].sample;
        if (length == 128) {
            ++longSteps;
            EXPECT_EQ(i, 3355u);  // steps 1..3356 are one-tick steps; the 3356th wraps
        } else {
            ASSERT_EQ(length, 127u) << i;
        }
    }
    EXPECT_EQ(longSteps, 1);
    EXPECT_EQ(p.steps[3401].sample - p.steps[3400].sample, 255u);
    EXPECT_EQ(p.steps[3402].sample - p.steps[3401].sample, 767u);
}

TEST(SongPlayer, SecondProgramChangeAtOneTimeGoesInItsOwnBuffer) {
    SongWriter w = baseSong();
    w.program(0, 5, 0);
    w.program(0, 5, 1);
    w.note(0, 5, 60, 100);
    Played p(w);
    p.render(4096);
    ASSERT_EQ(p.steps.size(), 3u);  // the tempo event at tick 0 makes a step of its own
    EXPECT_TRUE(p.steps[0].bytes.empty());
    EXPECT_EQ(p.steps[1].bytes, (std::vector<uint8_t>{0xC0, 0, 0x90, 60, 100}));
    EXPECT_EQ(p.steps[2].bytes, (std::vector<uint8_t>{0xC0, 1}));
    EXPECT_EQ(p.steps[1].sample, p.steps[2].sample);
    EXPECT_EQ(p.steps[2].tick, 5u);
}

TEST(SongPlayer, TempoEventDueWithNotesAppliesFirst) {
    SongWriter w;
    w.timeDivision = 100;
    w.addTempo(0, 500000);
    w.addTempo(10, 250000);
    w.globals = testing::cleanGlobals();
    w.patches = {testing::plainPatch()};
    w.note(0, 10, 60, 100);
    w.note(0, 20, 60, 0);
    Played p(w);
    p.render(44100);
    ASSERT_EQ(p.steps.size(), 3u);
    // 10 ticks at 500000 us per 100 ticks: 2205 samples; then 10 ticks at 250000: 1102.5.
    EXPECT_EQ(p.steps[1].sample, 2205u);
    EXPECT_EQ(p.steps[2].sample - p.steps[1].sample, 1102u);
}

TEST(SongPlayer, StepsThatDoNotFitTheBufferContinueInAnother) {
    SongWriter w = baseSong();
    for (int c = 0; c < 16; ++c) w.program(c, 0, 0);
    // 16 channels x 130 notes at one tick: about 4200 bytes of messages.
    for (int c = 0; c < 16; ++c) {
        for (int k = 0; k < 130; ++k) w.note(c, 3, static_cast<uint8_t>(k % 128), k < 128 ? 1 : 0);
    }
    Played p(w);
    p.render(2048);
    size_t notes = 0, buffers = 0;
    uint8_t status = 0;
    for (const Step& s : p.steps) {
        if (s.tick != 3) continue;
        ++buffers;
        EXPECT_LE(s.bytes.size() + 1, static_cast<size_t>(kMidiBufferSize));
        EXPECT_GE(s.bytes.front(), 0x80);  // each buffer starts with its status
        EXPECT_EQ(s.sample, p.steps.back().sample);
        for (size_t i = 0; i < s.bytes.size();) {
            if (s.bytes[i] & 0x80) status = s.bytes[i++];
            EXPECT_EQ(status & 0xF0, 0x90);
            i += 2;
            ++notes;
        }
    }
    EXPECT_GE(buffers, 2u);
    EXPECT_EQ(notes, 16u * 130u);
}

TEST(SongPlayer, StepLongerThan32BitsIsRenderedInChunks) {
    SongWriter w;
    w.timeDivision = 1;
    w.addTempo(0, 0xFFFFFFFFu);
    w.globals = testing::cleanGlobals();
    w.patches = {testing::plainPatch()};
    w.note(0, 0, 60, 100);
    w.note(0, 0xFFFFFF, 60, 0);
    Played p(w);
    p.render(1000);
    // tempoFactor = 0xFFFFFFFF * 441 kept to 32 bits; 2^24 - 1 ticks of it over 10000.
    const uint64_t factor = static_cast<uint32_t>(0xFFFFFFFFull * 441u);
    const uint64_t product = 0xFFFFFFull * factor;
    ASSERT_GT(product / 10000, 0xFFFFFFFFull);
    EXPECT_EQ(p.offline->player.samplesToNextEvent, product / 10000 - 1000);
    EXPECT_EQ(p.steps.size(), 1u);
    p.render(5000);
    EXPECT_EQ(p.offline->player.samplesToNextEvent, product / 10000 - 6000);
    EXPECT_EQ(p.offline->player.playing, 1);
}

TEST(SongPlayer, SongWithoutEventsEndsAtTheFirstStep) {
    SongWriter w;
    w.globals = testing::cleanGlobals();
    Played p(w);
    p.render(300);
    ASSERT_EQ(p.steps.size(), 1u);
    EXPECT_TRUE(p.steps[0].bytes.empty());
    EXPECT_EQ(p.offline->player.playing, 0);
    p.render(300000);
    EXPECT_EQ(p.steps.size(), 1u);
}

TEST(SongPlayer, OpenedSongIsSilentUntilPlayAndTailsRingAfterTheEnd) {
    SongWriter w = baseSong();
    w.program(0, 0, 0);
    w.note(0, 0, 60, 100);
    const std::vector<uint8_t> image = w.build();
    auto synth = std::make_unique<Synth>();
    SongPlayer player{};
    player.synth = synth.get();
    ASSERT_TRUE(player.open(image.data()));
    std::vector<float> out(2 * 512, 1.0f);
    player.render(out.data(), 512);
    for (float s : out) ASSERT_EQ(s, 0.0f);
    player.play();
    player.render(out.data(), 512);
    EXPECT_EQ(player.playing, 0);  // the only event was sent: the song has ended
    float peak = 0;
    player.render(out.data(), 512);  // the held note keeps sounding
    for (float s : out) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.01f);
}

TEST(SongPlayer, UnparsableSongStaysSilent) {
    SongWriter w = baseSong();
    std::vector<uint8_t> image = w.build();
    image[0] = image[1] = image[2] = image[3] = 0;  // time division 0
    auto synth = std::make_unique<Synth>();
    SongPlayer player{};
    player.synth = synth.get();
    EXPECT_FALSE(player.open(image.data()));
    player.play();
    std::vector<float> out(64, 1.0f);
    player.render(out.data(), 32);
    for (float s : out) ASSERT_EQ(s, 0.0f);
}

}  // namespace
}  // namespace orvel
