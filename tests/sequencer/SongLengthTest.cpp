// The song's length from its tracks, against the sequencer's own step
// positions: each song is played to its end by the player, and the sample of
// its last step must be the computed one, to the sample.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sequencer/OfflinePlayer.h"
#include "sequencer/SongLength.h"
#include "song/SongValidator.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

constexpr uint32_t kMaxDelta = 0xFFFFFF;

void noteLastStep(void* context, const SongPlayer& player, const uint8_t*) {
    *static_cast<uint64_t*>(context) = player.samplePosition;
}

// Plays the image to the step that ends it; that step's sample position.
uint64_t playedEnd(const std::vector<uint8_t>& image) {
    auto offline = std::make_unique<OfflinePlayer>();
    uint64_t last = 0;
    offline->player.midiObserver = noteLastStep;
    offline->player.observerContext = &last;
    EXPECT_TRUE(offline->open(image.data(), 0));
    std::vector<float> out(2 * 65536);
    while (offline->player.playing) offline->render(out.data(), 65536);
    return last;
}

uint64_t computedEnd(const std::vector<uint8_t>& image) {
    std::string error;
    EXPECT_TRUE(validateSong(image.data(), image.size(), error)) << error;
    SongIndex index{};
    EXPECT_TRUE(parseSong(image.data(), index));
    return songEndFrame(index);
}

SongWriter silentSong(int32_t division) {
    SongWriter w;
    w.timeDivision = division;
    w.globals = testing::cleanGlobals();
    w.patches = {testing::plainPatch()};
    return w;
}

// Rewrites the stored deltas of a track of `image` (whose index points into
// it), for times that absolute ticks cannot give: past 2^32, where the
// sequencer's times wrap.
void setDeltas(std::vector<uint8_t>& image, const TrackRef& track, const std::vector<uint32_t>& deltas) {
    ASSERT_EQ(deltas.size(), static_cast<size_t>(track.count));
    const size_t n = deltas.size();
    uint8_t* column = image.data() + (track.data - image.data());
    for (size_t i = 0; i < n; ++i) {
        column[i] = static_cast<uint8_t>(deltas[i]);
        column[n + i] = static_cast<uint8_t>(deltas[i] >> 8);
        column[2 * n + i] = static_cast<uint8_t>(deltas[i] >> 16);
    }
}

// Note-offs (no voice sounds, so the play is quick) on channels 0, 1, ...,
// one list of stored deltas per channel.
// With `tempoDeltas`, the tempo track's deltas are replaced too.
std::vector<uint8_t> noteDeltas(SongWriter w, const std::vector<std::vector<uint32_t>>& channels,
                                const std::vector<uint32_t>& tempoDeltas = {}) {
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < channels[c].size(); ++i) w.noteOff(static_cast<int>(c), static_cast<uint32_t>(i), 60);
    std::vector<uint8_t> image = w.build();
    SongIndex index{};
    EXPECT_TRUE(parseSong(image.data(), index));
    for (size_t c = 0; c < channels.size(); ++c) setDeltas(image, index.channels[c].noteTrack, channels[c]);
    if (!tempoDeltas.empty()) setDeltas(image, TrackRef{index.tempoEventCount, index.tempoEvents}, tempoDeltas);
    return image;
}

TEST(SongLength, EqualsTheSequencersLastStep) {
    SongWriter empty = silentSong(96);

    SongWriter tempoOnly = silentSong(96);
    tempoOnly.addTempo(0, 400000);
    tempoOnly.addTempo(700, 123457);

    SongWriter noTempo = silentSong(96);  // T = 0: 120 quarter notes a minute throughout
    noTempo.noteOff(0, 5, 60);
    noTempo.noteOff(0, 333, 61);
    noTempo.controller(0, 900, 7, 10);

    // Tempo changes between and on the events, two at one tick, the last
    // after every note; zero deltas on the program track; a controller on
    // another channel after the notes.
    SongWriter tempos = silentSong(96);
    tempos.addTempo(0, 371519);
    tempos.addTempo(50, 654321);
    tempos.addTempo(50, 99999);
    tempos.addTempo(301, 1000001);
    tempos.addTempo(400, 7);
    tempos.addTempo(1500, 500000);
    for (uint32_t t = 0; t < 600; t += 37) tempos.noteOff(0, t, 60);
    tempos.program(0, 100, 0);
    tempos.program(0, 100, 0);
    tempos.program(0, 100, 0);
    tempos.noteOff(3, 3, 64);
    tempos.controller(3, 1200, 1, 3);
    tempos.bend(3, 1200, 0, 64);

    // The remainder sum wraps past 2^32 after 3356 one-tick steps and adds a sample.
    SongWriter remainders = silentSong(128);
    remainders.addTempo(0, 371519);
    for (uint32_t t = 0; t <= 3400; ++t) remainders.noteOff(0, t, 60);

    // A tempo of 0 makes its ticks take no samples.
    SongWriter zeroTempo = silentSong(96);
    zeroTempo.addTempo(0, 0);
    zeroTempo.addTempo(5000, 250000);
    zeroTempo.addTempo(5100, 0);
    for (uint32_t t = 0; t < 6000; t += 500) zeroTempo.noteOff(0, t, 60);
    zeroTempo.noteOff(0, 12000000, 60);

    // The far tick: an event near the end of the 32-bit times, reached
    // through events a whole 24-bit delta apart.
    SongWriter farTick = silentSong(429496);
    farTick.addTempo(0, 1000);
    for (uint64_t t = 0; t < 0xFFFFFFF0u; t += kMaxDelta) farTick.noteOff(0, static_cast<uint32_t>(t), 60);
    farTick.noteOff(0, 0xFFFFFFF0u, 60);

    // The slowest tempi: the largest tempo whose factor (x 441) fits 32
    // bits, and all ones, whose factor the sequencer keeps to 32 bits
    // (4294966855, slower still).
    SongWriter slowest = silentSong(429496);
    slowest.addTempo(0, 9739023);
    slowest.addTempo(300000, 0xFFFFFFFFu);
    slowest.noteOff(0, 1, 60);
    slowest.noteOff(0, 300001, 60);
    slowest.noteOff(0, 900000, 60);
    SongWriter slowestCoarse = silentSong(1);  // 429496.7 samples a tick
    slowestCoarse.addTempo(0, 0xFFFFFFFFu);
    slowestCoarse.noteOff(0, 0, 60);
    slowestCoarse.noteOff(0, 7, 60);

    SongWriter fast = silentSong(429496);
    fast.addTempo(0, 1);
    // Past 2^32 ticks: 300 whole deltas wrap channel 1's times while
    // channel 2 waits for tick 2^32 - 2, so that the steps go back in time
    // and the one to channel 2's event lasts the wrapped difference.
    const std::vector<uint32_t> wrapping(300, kMaxDelta);
    std::vector<uint32_t> waiting(255, kMaxDelta);
    waiting.push_back(0xFFFFFD);
    // An event due at all ones (256 whole deltas and 255) counts as none:
    // the song ends at the step before it, and the events after it never
    // play. The tempo turns slow at that step (a tempo event 256 whole
    // deltas on), so that the events after it would take samples.
    const std::vector<uint32_t> upToAllOnes(256, kMaxDelta);
    std::vector<uint32_t> allOnes = upToAllOnes;
    allOnes.push_back(255);
    allOnes.push_back(1);
    allOnes.push_back(1);
    SongWriter slowAtTheEnd = silentSong(429496);
    std::vector<uint32_t> tempoDeltas(257, kMaxDelta);
    tempoDeltas[0] = 0;
    for (uint32_t i = 0; i < 257; ++i) slowAtTheEnd.addTempo(i, i < 256 ? 1 : 9739023);

    const struct {
        const char* name;
        std::vector<uint8_t> image;
    } cases[] = {
        {"no events", empty.build()},
        {"tempo events only", tempoOnly.build()},
        {"no tempo track", noTempo.build()},
        {"several tempo changes", tempos.build()},
        {"remainder wrap", remainders.build()},
        {"tempo 0", zeroTempo.build()},
        {"the far tick", farTick.build()},
        {"the slowest tempo", slowest.build()},
        {"the slowest tempo, one tick a quarter", slowestCoarse.build()},
        {"times wrap past 2^32", noteDeltas(fast, {wrapping, waiting})},
        {"an event at all ones", noteDeltas(slowAtTheEnd, {allOnes}, tempoDeltas)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(computedEnd(c.image), playedEnd(c.image));
    }
    // The cases reach what they are meant to: a song that ends early at the
    // all-ones time, and lengths that are not a whole number of ticks.
    EXPECT_EQ(computedEnd(cases[10].image), computedEnd(noteDeltas(slowAtTheEnd, {upToAllOnes}, tempoDeltas)));
    EXPECT_EQ(computedEnd(cases[8].image), uint64_t{7} * 4294966855u / 10000u);
}

// Songs of random events, tempi and time divisions, each against the sequencer.
TEST(SongLength, EqualsTheSequencerOnRandomSongs) {
    std::mt19937 random(20240521);
    auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    for (int song = 0; song < 40; ++song) {
        SCOPED_TRACE(song);
        SongWriter w = silentSong(static_cast<int32_t>(96 + below(1000)));
        const uint32_t tempoCount = below(5);
        for (uint32_t i = 0; i < tempoCount; ++i)
            w.addTempo(below(4) == 0 ? 0 : below(500), below(8) == 0 ? 0 : 1 + below(1000000));
        for (int c = 0; c < 3; ++c) {
            const uint32_t notes = 1 + below(20);
            for (uint32_t i = 0; i < notes; ++i) w.noteOff(c * 5, below(500), static_cast<uint8_t>(below(128)));
            for (uint32_t i = below(4); i > 0; --i) w.program(c * 5, below(500), 0);
            for (uint32_t i = below(4); i > 0; --i) w.controller(c * 5, below(600), 1 + static_cast<int>(below(7)), 1);
            for (uint32_t i = below(3); i > 0; --i) w.bend(c * 5, below(600), 0, 64);
        }
        const std::vector<uint8_t> image = w.build();
        EXPECT_EQ(computedEnd(image), playedEnd(image));
    }
}

// The golden songs' step traces come from an independent implementation;
// their last line ("sample N tick T: ...") is the step that ends the song.
TEST(SongLength, EqualsTheLastStepOfTheGoldenTraces) {
    std::string dir;
    ORVEL_GOLDEN_DIRECTORY_OR_END(dir);
    for (const testing::GoldenSong& song : testing::goldenSongs()) {
        SCOPED_TRACE(song.name);
        std::vector<uint8_t> image;
        ASSERT_TRUE(testing::readFile(dir + "/" + song.name + ".bin", image));
        std::ifstream trace(dir + "/" + song.name + ".steps.txt");
        std::string line, last;
        while (std::getline(trace, line))
            if (line.rfind("sample ", 0) == 0) last = line;
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(computedEnd(image), std::stoull(last.substr(7)));
    }
}

TEST(SongLength, ZeroTickScaleIsNoLength) {
    SongIndex index{};
    index.tickScale = 0;
    EXPECT_EQ(songEndFrame(index), 0u);
}

}  // namespace
}  // namespace orvel
