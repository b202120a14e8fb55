// The engine frame, MIDI handling and voice allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "base/SimdPath.h"
#include "sequencer/OfflinePlayer.h"
#include "tests/support/Fixtures.h"
#include "tests/support/SongFixtures.h"

namespace orvel {
namespace {

using testing::EngineFixture;
using testing::plainPatch;

int voicesOn(const Synth& synth, int channel) {
    int32_t counts[17];
    synth.countVoices(counts);
    return counts[channel];
}

// ------------------------------------------------------------------ frames

TEST(SynthFrame, SingleSampleRequestsShareOneFrame) {
    EngineFixture a({plainPatch()}), b({plainPatch()});
    a.midi({0x90, 60, 100});
    b.midi({0x90, 60, 100});
    const std::vector<float> whole = b.render(128);
    std::vector<float> pieces;
    for (int i = 0; i < 128; ++i) {
        const std::vector<float> one = a.render(1);
        EXPECT_EQ(a.synth->frameRemaining, 127 - i);
        pieces.insert(pieces.end(), one.begin(), one.end());
    }
    EXPECT_EQ(pieces, whole);
}

TEST(SynthFrame, RequestOf300RendersThreeFramesAndKeeps84) {
    EngineFixture a({plainPatch()}), b({plainPatch()});
    a.midi({0x90, 60, 100});
    b.midi({0x90, 60, 100});
    const std::vector<float> first = a.render(300);
    EXPECT_EQ(a.synth->frameRemaining, 84);
    const std::vector<float> rest = a.render(84);
    EXPECT_EQ(a.synth->frameRemaining, 0);
    std::vector<float> joined = first;
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(joined, b.render(384));
}

TEST(SynthFrame, SplitOutputEqualsInterleavedAndAddsAsFloats) {
    EngineFixture a({plainPatch()}), b({plainPatch()}), c({plainPatch()});
    for (EngineFixture* f : {&a, &b, &c}) f->midi({0x90, 48, 100, 0x90, 55, 90});
    const uint32_t n = 1000;
    const std::vector<float> interleaved = a.render(n);
    std::vector<float> left(n, 0.0f), right(n, 0.0f);
    b.synth->render(left.data(), n, right.data(), false);
    std::vector<float> addLeft(n, 0.25f), addRight(n, -0.5f);
    c.synth->render(addLeft.data(), n, addRight.data(), true);
    float peak = 0;
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(left[i], interleaved[2 * i]) << i;
        ASSERT_EQ(right[i], interleaved[2 * i + 1]) << i;
        ASSERT_EQ(addLeft[i], 0.25f + interleaved[2 * i]) << i;
        ASSERT_EQ(addRight[i], -0.5f + interleaved[2 * i + 1]) << i;
        peak = std::max(peak, std::fabs(left[i]));
    }
    EXPECT_GT(peak, 0.01f);  // the comparison is not between silences
}

TEST(SynthFrame, ZeroSampleRequestDoesNothing) {
    EngineFixture a({plainPatch()});
    a.midi({0x90, 60, 100});
    a.synth->render(nullptr, 0);
    EXPECT_EQ(a.synth->frameRemaining, 0);
}

TEST(SynthFrame, RateConstantsAt44100) {
    const RateConstants rc = computeRateConstants(44100);
    EXPECT_EQ(rc.frameSize, 128);
    EXPECT_EQ(rc.pitchIncrement, 12740060.0f);
    EXPECT_EQ(rc.rateScale, 1.0f);
    EXPECT_EQ(rc.sin150, 0.021369752f);
    EXPECT_EQ(rc.cos150, 0.99977165f);
    EXPECT_EQ(computeRateConstants(48000).frameSize, 140);  // 139.3 + 0.5 rounds up
}

TEST(SynthFrame, CountVoicesAndPrograms) {
    EngineFixture a({plainPatch(), plainPatch()});
    int32_t counts[17];
    a.synth->countVoices(counts);
    for (int32_t c : counts) EXPECT_EQ(c, 0);
    a.midi({0x90, 60, 100, 62, 100, 0x93, 40, 100, 0xC5, 1});
    a.synth->countVoices(counts);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[3], 1);
    EXPECT_EQ(counts[16], 3);
    int32_t programs[16];
    a.synth->getPrograms(programs);
    EXPECT_EQ(programs[5], 1);
    EXPECT_EQ(programs[0], 0);
}

// ------------------------------------------------------------------ MIDI stream

TEST(SynthMidi, RunningStatusWithinAndAcrossBuffers) {
    EngineFixture a({plainPatch()});
    a.midi({0x3C, 0x64});  // data before any status since init: ignored
    EXPECT_EQ(voicesOn(*a.synth, 0), 0);
    a.midi({0x90, 0x3C, 0x64, 0x3E, 0x64});
    EXPECT_EQ(voicesOn(*a.synth, 0), 2);
    a.midi({0x40, 0x64});  // continues the note-on status of the previous buffer
    EXPECT_EQ(voicesOn(*a.synth, 0), 3);
    EXPECT_EQ(a.synth->voices[2].key, 0x40);
}

TEST(SynthMidi, MessagesWithoutEffectConsumeTheirDataBytes) {
    EngineFixture a({plainPatch()});
    a.midi({0xE0, 0x00, 0x40, 0xD0, 0x10, 0xA0, 0x3C, 0x10, 0xB0, 121, 0, 0x90, 0x3C, 0x64});
    EXPECT_EQ(voicesOn(*a.synth, 0), 1);
    EXPECT_EQ(a.synth->voices[0].key, 0x3C);
    EXPECT_EQ(a.synth->channelControls[0][7], 127);
}

TEST(SynthMidi, MessageCutShortByTheEndByteIsDropped) {
    EngineFixture a({plainPatch()});
    a.midi({0x90, 0x3C});
    EXPECT_EQ(voicesOn(*a.synth, 0), 0);
}

TEST(SynthMidi, StrayDataAfterASystemStatusIsSkipped) {
    EngineFixture a({plainPatch()});
    a.midi({0xF8, 0x40, 0x41, 0x90, 0x3C, 0x64});
    EXPECT_EQ(voicesOn(*a.synth, 0), 1);
}

TEST(SynthMidi, SystemResetReturnsToInitAndEndsOnData) {
    EngineFixture a({plainPatch(), plainPatch()});
    a.midi({0x90, 60, 100, 0xB0, 7, 20, 0xC1, 1});
    a.render(256);
    a.midi({0xFF, 0x40, 0x90, 0x3C, 0x64});
    EXPECT_EQ(voicesOn(*a.synth, 16), 0);
    EXPECT_EQ(a.synth->channelControls[0][7], 127);
    EXPECT_EQ(a.synth->channelControls[1][0], 0);
    EXPECT_EQ(a.synth->runningStatus, 0);
    EXPECT_EQ(a.synth->frameRemaining, 0);
    // The global block is not applied again: the master filter is closed.
    EXPECT_EQ(a.synth->masterFilter.highCutCoeff, 0.0f);
}

// ------------------------------------------------------------------ allocation

TEST(SynthAllocation, LowestFreeVoiceEvenWhenAReleasedOneIsOlder) {
    EngineFixture a({plainPatch(8)});
    a.midi({0x90, 60, 100, 62, 100, 64, 100});  // voices 0, 1, 2
    a.midi({0x80, 62, 0});                      // voice 1 releases (stays assigned)
    a.midi({0x90, 66, 100});
    EXPECT_EQ(a.synth->voiceChannel[3], 0);
    EXPECT_EQ(a.synth->voices[3].key, 66);
    EXPECT_EQ(a.synth->voices[1].key, 62);
}

TEST(SynthAllocation, PolyphonyOneReusesTheChannelsVoice) {
    for (bool released : {false, true}) {
        EngineFixture a({plainPatch(1)});
        a.midi({0x90, 60, 100});
        if (released) a.midi({0x90, 60, 0});
        const uint32_t stamp = a.synth->voiceStamp[0];
        a.midi({0x90, 67, 100});
        EXPECT_EQ(voicesOn(*a.synth, 0), 1) << released;
        EXPECT_EQ(a.synth->voices[0].key, 67) << released;
        EXPECT_EQ(a.synth->voiceStamp[0], stamp + 1) << released;
        EXPECT_EQ(a.synth->voices[0].gate, 1) << released;
    }
}

TEST(SynthAllocation, AtTheLimitTheOldestReleasedThenTheOldestOfTheChannel) {
    EngineFixture a({plainPatch(3), plainPatch(8)});
    a.midi({0xC1, 1, 0x91, 30, 100});              // another channel's voice 0
    a.midi({0x90, 60, 100, 61, 100, 62, 100});     // channel 0: voices 1, 2, 3
    a.midi({0x80, 62, 0, 61, 0});                  // voices 3 and 2 release
    a.midi({0x90, 70, 100});                       // oldest released of the channel: voice 2
    EXPECT_EQ(a.synth->voices[2].key, 70);
    a.midi({0x90, 71, 100});                       // then voice 3
    EXPECT_EQ(a.synth->voices[3].key, 71);
    a.midi({0x90, 72, 100});                       // all held: the oldest of the channel, voice 1
    EXPECT_EQ(a.synth->voices[1].key, 72);
    EXPECT_EQ(a.synth->voices[0].key, 30);         // the other channel is never touched
}

TEST(SynthAllocation, WithoutFreeVoicesTheOldestReleasedThenTheOldestOfAll) {
    EngineFixture a({plainPatch(32)});
    std::vector<uint8_t> fill = {0x91};
    for (int k = 0; k < 32; ++k) {
        fill.push_back(static_cast<uint8_t>(20 + k));
        fill.push_back(100);
    }
    a.midi(fill);
    EXPECT_EQ(voicesOn(*a.synth, 1), 32);
    a.midi({0x92, 40, 100});  // channel 2 below its limit, every voice held: voice 0 is taken
    EXPECT_EQ(a.synth->voiceChannel[0], 2);
    a.midi({0x81, 45, 0, 0x81, 30, 0});  // voices 25 and 10 release
    a.midi({0x92, 41, 100});             // the older released one, voice 10
    EXPECT_EQ(a.synth->voiceChannel[10], 2);
    EXPECT_EQ(a.synth->voices[10].key, 41);
}

TEST(SynthAllocation, NoteOffReleasesOnlyTheLowestMatchingHeldVoice) {
    EngineFixture a({plainPatch(8)});
    a.midi({0x90, 60, 100, 60, 100});
    a.midi({0x80, 60, 0});
    EXPECT_EQ(a.synth->voices[0].gate, 0);
    EXPECT_EQ(a.synth->voices[1].gate, 1);
    a.midi({0x90, 60, 0});  // velocity 0 is a note off too
    EXPECT_EQ(a.synth->voices[1].gate, 0);
}

TEST(SynthAllocation, AbsentProgramOrZeroPolyphonyPlaysNothing) {
    // Program 0 has no polyphony; in both engines channel 1 plays program 1.
    EngineFixture a({plainPatch(0), plainPatch()}), b({plainPatch(0), plainPatch()});
    for (EngineFixture* f : {&a, &b}) f->midi({0xC1, 1, 0x91, 64, 100});
    a.midi({0x90, 60, 100});
    EXPECT_EQ(voicesOn(*a.synth, 0), 0);
    a.midi({0xC0, 9, 0x90, 60, 100});  // program 9 does not exist
    EXPECT_EQ(voicesOn(*a.synth, 0), 0);
    EXPECT_EQ(voicesOn(*a.synth, 16), 1);
    // Evaluating a channel with no such program is harmless: the mix is
    // channel 1's alone, with the same bits as where channel 0 got nothing.
    const std::vector<float> out = a.render(512);
    EXPECT_EQ(out, b.render(512));
    float peak = 0;
    for (float x : out) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.01f);  // the comparison is not between silences
}

TEST(SynthAllocation, ProgramsOutsideTheBankAreAbsent) {
    // Program 0 is a whole record; program 1's offset points past the bank;
    // program 2's record begins inside it but its modulation list runs out.
    SongWriter::PatchRecord patch = testing::plainPatch();
    std::vector<uint8_t> bank(12, 0);
    auto put32 = [&bank](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bank[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, 12);
    put32(4, 0x7FFFFFF0u);
    bank.insert(bank.end(), patch.bytes, patch.bytes + kPatchModCount);
    bank.push_back(0);  // no modulation entries
    put32(8, static_cast<uint32_t>(bank.size()));
    bank.insert(bank.end(), patch.bytes, patch.bytes + kPatchModCount);
    bank.push_back(20);  // 20 entries announced, none stored
    auto synth = std::make_unique<Synth>();
    synth->timestamps.reproducible = 1;
    synth->init(bank.data(), static_cast<uint32_t>(bank.size()), 44100);
    synth->setGlobals(testing::cleanGlobals().data());
    EXPECT_EQ(synth->patchMap.programCount, 3u);
    const uint8_t notes[] = {0x90, 60, 100, 0xC1, 1, 0x91, 60, 100, 0xC2, 2, 0x92, 60, 100, 0xFD};
    synth->processMidi(notes);
    EXPECT_EQ(voicesOn(*synth, 0), 1);
    EXPECT_EQ(voicesOn(*synth, 1), 0);
    EXPECT_EQ(voicesOn(*synth, 2), 0);
    std::vector<float> out(2 * 256);
    synth->render(out.data(), 256);
    // The channels on the absent programs add nothing: the render has the
    // bits of the same bank playing channel 0's note alone.
    auto alone = std::make_unique<Synth>();
    alone->timestamps.reproducible = 1;
    alone->init(bank.data(), static_cast<uint32_t>(bank.size()), 44100);
    alone->setGlobals(testing::cleanGlobals().data());
    const uint8_t note[] = {0x90, 60, 100, 0xFD};
    alone->processMidi(note);
    std::vector<float> expected(2 * 256);
    alone->render(expected.data(), 256);
    EXPECT_EQ(out, expected);
    float peak = 0;
    for (float x : out) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.01f);  // the comparison is not between silences
}

// ------------------------------------------------------------------ controllers and programs

TEST(SynthControllers, ProgramChangeClearsControllersAndFreesOnlyOnAnotherProgram) {
    EngineFixture a({plainPatch(), plainPatch()});
    a.midi({0x90, 60, 100, 0xB0, 1, 50, 0xB0, 6, 9, 0xB0, 7, 33});
    a.midi({0xC0, 0});  // the same program
    EXPECT_EQ(voicesOn(*a.synth, 0), 1);
    EXPECT_EQ(a.synth->channelControls[0][1], 0);
    EXPECT_EQ(a.synth->channelControls[0][6], 0);
    EXPECT_EQ(a.synth->channelControls[0][7], 33);
    a.midi({0xB0, 2, 5, 0xC0, 0x81});  // program 1 (the data byte's low 7 bits)
    EXPECT_EQ(voicesOn(*a.synth, 0), 0);
    EXPECT_EQ(a.synth->channelControls[0][0], 1);
    EXPECT_EQ(a.synth->channelControls[0][2], 0);
}

TEST(SynthControllers, AllSoundOffFreesAndAllNotesOffReleases) {
    EngineFixture a({plainPatch()});
    a.midi({0x90, 60, 100, 62, 100, 0x91, 50, 100});
    a.midi({0xB0, 123, 0});
    EXPECT_EQ(voicesOn(*a.synth, 0), 2);
    EXPECT_EQ(a.synth->voices[0].gate, 0);
    EXPECT_EQ(a.synth->voices[1].gate, 0);
    EXPECT_EQ(a.synth->voices[2].gate, 1);
    a.midi({0xB0, 120, 0});
    EXPECT_EQ(voicesOn(*a.synth, 0), 0);
    EXPECT_EQ(voicesOn(*a.synth, 1), 1);
}

TEST(SynthControllers, ResetVoiceContinuesTheSeedCount) {
    EngineFixture a({plainPatch()}, 100);
    // Voice v of init got seeds 100 + 5v .. 100 + 5v + 4; controller 120 resets voice 0 next.
    EXPECT_EQ(a.synth->voices[31].lfo[1].randomSeed, 100u + 5 * 31 + 4);
    EXPECT_EQ(a.synth->voices[0].osc[0].noiseSeed, 100u);
    a.midi({0x90, 60, 100, 0xB0, 120, 0});
    EXPECT_EQ(a.synth->voices[0].osc[0].noiseSeed, 100u + 160);
    EXPECT_EQ(a.synth->voices[0].lfo[1].randomSeed, 100u + 164);
}

TEST(SynthFrame, SilentChannelSendsNothingWhileTheReverbRings) {
    SongWriter::PatchRecord wet = plainPatch();
    wet.bytes[PatchParam::reverbSendLevel] = 127;  // reverb send
    EngineFixture a({wet});
    std::vector<uint8_t> globals = testing::cleanGlobals();
    globals[0] = 100;  // a long reverb
    globals[1] = 40;
    globals[3] = 127;
    a.synth->setGlobals(globals.data());
    a.midi({0x90, 60, 100});
    a.render(128 * 20);
    a.midi({0xB0, 120, 0});  // the channel stops at once
    a.render(128);
    ASSERT_EQ(voicesOn(*a.synth, 16), 0);
    const std::vector<float> tail = a.render(128);
    float ring = 0;
    for (float s : tail) ring = std::max(ring, std::fabs(s));
    EXPECT_GT(ring, 1e-4f);  // the reverb keeps ringing
    for (int i = 0; i < 128; ++i) EXPECT_EQ(a.synth->reverbSend[i], 0.0f) << i;  // no send any more
}

TEST(SynthFrame, VoiceIsRetiredWhenItsEnvelopeEnds) {
    EngineFixture a({plainPatch()});
    a.midi({0x90, 60, 100});
    a.render(128 * 4);
    a.midi({0x80, 60, 0});
    for (int frame = 0; frame < 2000 && voicesOn(*a.synth, 0) > 0; ++frame) a.render(128);
    EXPECT_EQ(voicesOn(*a.synth, 0), 0);
}

// ------------------------------------------------------------------ silenced outputs

struct MaskedRender {
    std::vector<float> samples;
    std::vector<int32_t> voiceCounts;  // the 17 counts after every frame
};

MaskedRender renderMasked(const std::vector<uint8_t>& image, uint32_t silenced, uint32_t frames) {
    auto offline = std::make_unique<OfflinePlayer>();
    offline->synth.silencedOutputs = silenced;
    EXPECT_TRUE(offline->open(image.data(), 3));
    MaskedRender r;
    r.samples.resize(2 * size_t{frames});
    for (uint32_t done = 0; done < frames; done += 128) {
        offline->render(r.samples.data() + 2 * size_t{done}, std::min(128u, frames - done));
        int32_t counts[17];
        offline->synth.countVoices(counts);
        r.voiceCounts.insert(r.voiceCounts.end(), counts, counts + 17);
    }
    return r;
}

// Each channel rendered alone, with all others silenced, adds up to the
// whole mix through a linear global chain; the voices are allocated as in
// the full render; silencing every channel leaves silence. On every path.
TEST(SynthSilencedOutputs, ChannelsAloneAddUpToTheMixWithTheSameVoices) {
    const std::vector<uint8_t> image = testing::linearMixSong().build();
    const uint32_t frames = 3 * 44100;
    const SimdPath widest = activeSimdPath();
    for (const SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
        if (static_cast<int>(path) > static_cast<int>(widestSimdPath())) continue;
        SCOPED_TRACE(simdPathName(path));
        useSimdPath(path);
        const MaskedRender full = renderMasked(image, 0, frames);
        std::vector<double> sum(full.samples.size(), 0.0);
        int sounding = 0;
        for (int c = 0; c < kSynthChannels; ++c) {
            const MaskedRender alone = renderMasked(image, 0xFFFFu & ~(1u << c), frames);
            EXPECT_EQ(alone.voiceCounts, full.voiceCounts) << "channel " << c;
            float peak = 0;
            for (size_t i = 0; i < sum.size(); ++i) {
                sum[i] += alone.samples[i];
                peak = std::max(peak, std::fabs(alone.samples[i]));
            }
            sounding += peak > 1e-3f;
        }
        EXPECT_GE(sounding, 12);  // the sum is not that of a few channels
        double worst = 0, fullPeak = 0;
        for (size_t i = 0; i < sum.size(); ++i) {
            worst = std::max(worst, std::fabs(sum[i] - full.samples[i]));
            fullPeak = std::max(fullPeak, std::fabs(double{full.samples[i]}));
        }
        EXPECT_LT(worst, 1e-5);
        EXPECT_GT(fullPeak, 0.05);
        const MaskedRender none = renderMasked(image, 0xFFFFu, frames);
        EXPECT_EQ(none.voiceCounts, full.voiceCounts);
        EXPECT_EQ(std::count(none.samples.begin(), none.samples.end(), 0.0f),
                  static_cast<std::ptrdiff_t>(none.samples.size()));
    }
    useSimdPath(widest);
}

}  // namespace
}  // namespace orvel
