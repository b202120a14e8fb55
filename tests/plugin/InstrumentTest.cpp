// The instrument behind the plug-in, without a host: the master volume
// scales the engine's samples and nothing else, mutes silence their channels
// only, and a rate the engine refuses gives silence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <unistd.h>

#include "plugin/Instrument.h"
#include "sequencer/OfflinePlayer.h"
#include "tests/plugin/GoldenEvents.h"
#include "tests/support/Golden.h"

namespace orvel {
namespace {

using testing::TimedMessage;

constexpr int kRate = 44100;
constexpr uint32_t kBlock = 256;

class InstrumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ORVEL_GOLDEN_DIRECTORY_OR_END(dir_);
        ASSERT_TRUE(testing::readFile(dir_ + "/voice_basics.bin", image_));
        frames_ = 3 * kRate;
        messages_ = testing::songMessages(image_, frames_);
        ASSERT_FALSE(messages_.empty());
        soundPath_ = testing::temporaryPath("orvel-instrument.toml");
        ASSERT_TRUE(testing::writeSoundFile(image_, soundPath_));
    }

    // Renders the messages through an instrument set up by `prepare`;
    // `between(instrument, frame)` runs before each block.
    template <typename Prepare>
    std::vector<float> render(double rate, Prepare prepare) {
        return render(rate, prepare, [](Instrument&, uint64_t) {});
    }
    template <typename Prepare, typename Between>
    std::vector<float> render(double rate, Prepare prepare, Between between) {
        auto instrument = std::make_unique<Instrument>();
        auto sounds = std::make_unique<SoundSet>();
        std::string error;
        EXPECT_TRUE(loadSoundFile(soundPath_, *sounds, error)) << error;
        instrument->offer(std::move(sounds));
        prepare(*instrument);
        started_ = instrument->start(rate, atHostRate_);
        std::vector<float> left(kBlock), right(kBlock), out;
        size_t next = 0;
        for (uint64_t done = 0; done < frames_; done += kBlock) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, frames_ - done));
            between(*instrument, done);
            instrument->beginBlock(left.data(), right.data(), n);
            for (; next < messages_.size() && messages_[next].position < done + n; ++next) {
                const TimedMessage& m = messages_[next];
                instrument->event(static_cast<uint32_t>(m.position - done), m.bytes.data(),
                                  static_cast<uint32_t>(m.bytes.size()));
            }
            instrument->endBlock();
            for (uint32_t i = 0; i < n; ++i) {
                out.push_back(left[i]);
                out.push_back(right[i]);
            }
        }
        return out;
    }

    void TearDown() override {
        if (!soundPath_.empty()) std::remove(soundPath_.c_str());
    }

    std::string dir_, soundPath_;
    std::vector<uint8_t> image_;
    uint32_t frames_ = 0;
    std::vector<TimedMessage> messages_;
    bool started_ = false;
    bool atHostRate_ = false;
};

bool silent(const std::vector<float>& samples) {
    for (float s : samples)
        if (s != 0.0f) return false;
    return true;
}

TEST_F(InstrumentTest, PlaysTheSongAsTheSequencer) {
    const std::vector<float> ours = render(kRate, [](Instrument&) {});
    auto offline = std::make_unique<OfflinePlayer>();
    ASSERT_TRUE(offline->open(image_.data(), kInstrumentSeed));
    std::vector<float> expected(2 * frames_);
    offline->render(expected.data(), frames_);
    const std::string difference = testing::compareRenderBits(ours, expected, kRate, "instrument", "sequencer");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(InstrumentTest, VolumeScalesTheEngineOutputOnly) {
    const std::vector<float> unity = render(kRate, [](Instrument&) {});
    ASSERT_FALSE(silent(unity));
    // Powers of two scale exactly, so every sample must be the product (with
    // the output guard off: doubled, the song peaks above full scale).
    for (const float gain : {1.0f, 0.5f, 2.0f, 0.25f, 0.0f}) {
        const std::vector<float> scaled = render(kRate, [gain](Instrument& i) {
            i.setVolume(gain);
            i.setGuard(false);
        });
        ASSERT_EQ(scaled.size(), unity.size());
        for (size_t k = 0; k < unity.size(); ++k)
            ASSERT_EQ(scaled[k], unity[k] * gain) << "gain " << gain << ", value " << k;
    }
}

TEST_F(InstrumentTest, MutesSilenceTheirChannelsOnly) {
    std::set<int> used;
    for (const TimedMessage& m : messages_)
        if ((m.bytes[0] >> 4) == 0x9 && m.bytes[2] != 0) used.insert(m.bytes[0] & 0x0F);
    ASSERT_FALSE(used.empty());
    const std::vector<float> all = render(kRate, [](Instrument&) {});
    struct Case {
        const char* what;
        std::set<int> muted;
        bool expectSilent, expectSame;
    };
    std::set<int> unused;
    for (int c = 0; c < kInstrumentChannels; ++c)
        if (!used.count(c)) unused.insert(c);
    const Case cases[] = {
        {"nothing muted", {}, false, true},
        {"only channels without notes", unused, false, true},
        {"every channel with notes", used, true, false},
        {"the first channel with notes", {*used.begin()}, used.size() == 1, false},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = render(kRate, [&](Instrument& i) {
            for (int channel : c.muted) i.setMuted(channel, true);
        });
        EXPECT_EQ(silent(out), c.expectSilent) << c.what;
        EXPECT_EQ(out == all, c.expectSame) << c.what;
    }
}

// Sum of squares of the stereo samples in frames [from, to).
double energy(const std::vector<float>& samples, uint64_t from, uint64_t to) {
    double sum = 0;
    for (uint64_t i = 2 * from; i < 2 * to && i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
    return sum;
}

// Muting while a note is held releases it: what follows dies away, while
// the same note unmuted goes on sounding. Unmuting does not bring it back.
TEST_F(InstrumentTest, MutingReleasesAHeldNote) {
    // Program 0 of the song's sounds holds its sustain level while the key is down.
    messages_ = {{0, {0xC0, 0}}, {0, {0x90, 60, 100}}};
    const uint64_t muteAt = kRate / 2, unmuteAt = 2 * kRate;
    const std::vector<float> held = render(kRate, [](Instrument&) {});
    const std::vector<float> muted = render(
        kRate, [](Instrument&) {},
        [&](Instrument& i, uint64_t frame) { i.setMuted(0, frame >= muteAt && frame < unmuteAt); });
    ASSERT_EQ(muted.size(), held.size());
    // Identical up to the block in which the mute takes effect.
    const uint64_t firstMuted = (muteAt + kBlock - 1) / kBlock * kBlock;
    EXPECT_TRUE(std::equal(muted.begin(), muted.begin() + 2 * firstMuted, held.begin()));
    struct Window {
        const char* what;
        uint64_t from, to;
    };
    const Window windows[] = {{"before unmuting", unmuteAt - kRate / 4, unmuteAt},
                              {"after unmuting", frames_ - kRate / 4, frames_}};
    for (const Window& w : windows) {
        const double reference = energy(held, w.from, w.to);
        ASSERT_GT(reference, 0.0) << w.what;
        EXPECT_LT(energy(muted, w.from, w.to), reference * 1e-3) << w.what << ": the muted note went on sounding";
    }
}

// The messages of one offset are put in the sequencer's order, but only
// among the kinds it sends: "all notes off" (controller 123) keeps its place,
// so a note sent after it at the same offset sounds and one sent before it
// is released with the rest.
TEST_F(InstrumentTest, AllNotesOffKeepsItsPlaceAmongTheMessagesOfAnOffset) {
    const uint64_t at = kRate / 2;
    const std::vector<TimedMessage> start = {{0, {0xC0, 0}}, {0, {0x90, 60, 100}}};
    struct Case {
        const char* what;
        std::vector<TimedMessage> then;
        bool sounds;  // a note sounds at the end
    };
    const Case cases[] = {
        {"a note after all notes off", {{at, {0xB0, 123, 0}}, {at, {0x90, 64, 100}}}, true},
        {"a note before all notes off", {{at, {0x90, 64, 100}}, {at, {0xB0, 123, 0}}}, false},
    };
    for (const Case& c : cases) {
        messages_ = start;
        messages_.insert(messages_.end(), c.then.begin(), c.then.end());
        const std::vector<float> out = render(kRate, [](Instrument&) {});
        const double before = energy(out, at - kRate / 4, at);
        ASSERT_GT(before, 0.0) << c.what;
        const double end = energy(out, frames_ - kRate / 4, frames_);
        if (c.sounds) {
            EXPECT_GT(end, before * 0.1) << c.what << ": the note did not sound";
        } else {
            EXPECT_LT(end, before * 1e-3) << c.what << ": a note went on sounding";
        }
    }
}

// Converted from 44.1 kHz, any rate the resampler takes plays (a ratio of
// at most 4096 phases); the engine itself runs at 44.1 to 192 kHz only.
TEST_F(InstrumentTest, RatesThatCannotBeServedGiveSilence) {
    struct Case {
        double rate;
        bool atHostRate, accepted;
    };
    const Case cases[] = {{22050, false, true},  {44099, false, false}, {44100, false, true}, {48000, false, true},
                          {384000, false, true}, {7999, false, false},  {22050, true, false}, {44099, true, false},
                          {44100, true, true},   {96000, true, true},   {192000, true, true}, {192001, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.atHostRate ? " at the host's rate" : " converted"));
        atHostRate_ = c.atHostRate;
        const std::vector<float> out = render(c.rate, [](Instrument&) {});
        EXPECT_EQ(started_, c.accepted);
        EXPECT_EQ(silent(out), !c.accepted);
        for (float s : out) ASSERT_TRUE(std::isfinite(s));
    }
}

// The output guard: on by default it clamps as the player does (its count
// of held samples is what the status reports); off, the engine's floats
// pass as they are. The song block golden song peaks at 3.5 times full scale.
TEST(InstrumentGuard, ClampsAsThePlayerAndCountsWhatItHeld) {
    std::string dir;
    ORVEL_GOLDEN_DIRECTORY_OR_END(dir);
    std::vector<uint8_t> image;
    ASSERT_TRUE(testing::readFile(dir + "/song_block.bin", image));
    const uint32_t frames = 4 * kRate;
    const std::vector<TimedMessage> messages = testing::songMessages(image, frames);
    auto offline = std::make_unique<OfflinePlayer>();
    ASSERT_TRUE(offline->open(image.data(), kInstrumentSeed));
    std::vector<float> raw(2 * frames);
    offline->render(raw.data(), frames);
    std::vector<float> clamped = raw;
    testing::guardLikeThePlugin(clamped);
    uint64_t held = 0;
    for (size_t i = 0; i < raw.size(); ++i) held += std::memcmp(&raw[i], &clamped[i], sizeof(float)) != 0;
    ASSERT_GT(held, 0u) << "the song stays within full scale";

    const std::string sounds = testing::temporaryPath("orvel-guard.toml");
    ASSERT_TRUE(testing::writeSoundFile(image, sounds));
    for (const bool guard : {true, false}) {
        SCOPED_TRACE(guard ? "guard on" : "guard off");
        auto instrument = std::make_unique<Instrument>();
        EXPECT_TRUE(instrument->guard()) << "the guard is not on by default";
        auto set = std::make_unique<SoundSet>();
        std::string error;
        ASSERT_TRUE(loadSoundFile(sounds, *set, error)) << error;
        instrument->offer(std::move(set));
        instrument->setGuard(guard);
        ASSERT_TRUE(instrument->start(kRate));
        std::vector<float> left(kBlock), right(kBlock), out;
        size_t next = 0;
        for (uint64_t done = 0; done < frames; done += kBlock) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, frames - done));
            instrument->beginBlock(left.data(), right.data(), n);
            for (; next < messages.size() && messages[next].position < done + n; ++next)
                instrument->event(static_cast<uint32_t>(messages[next].position - done), messages[next].bytes.data(),
                                  static_cast<uint32_t>(messages[next].bytes.size()));
            instrument->endBlock();
            for (uint32_t i = 0; i < n; ++i) {
                out.push_back(left[i]);
                out.push_back(right[i]);
            }
        }
        EXPECT_EQ(testing::compareRenderBits(out, guard ? clamped : raw, kRate, "instrument", "render"), "");
        EXPECT_EQ(instrument->guardedSamples(), guard ? held : 0u);
    }
    std::remove(sounds.c_str());
}

}  // namespace
}  // namespace orvel
