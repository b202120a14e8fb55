// The patch bank and the modulation matrix at voice and channel level.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "synth/Patch.h"
#include "tests/support/Fixtures.h"

namespace orvel {
namespace {

// A record of 86 + 3 M bytes with every parameter byte set to `fill`.
std::vector<uint8_t> record(uint8_t fill, std::vector<std::array<uint8_t, 3>> mods) {
    // The fill also lands on the polyphony and entry count bytes, so both are overwritten
    // afterwards. A count left at a fill of 127 would announce 127 entries that the record does
    // not hold.
    std::vector<uint8_t> p(kPatchFixedSize, fill);
    p[kPatchPolyphony] = 4;
    p[kPatchModCount] = static_cast<uint8_t>(mods.size());
    for (const auto& m : mods) p.insert(p.end(), m.begin(), m.end());
    return p;
}

// Indexed by source number, so source 5 reads 50 and source 7 reads 127. Source 0 is the velocity
// at voice level and does not read the first value.
const uint8_t kControls[8] = {0, 10, 20, 30, 40, 50, 60, 127};
// In order: velocity, envelope 1, envelope 2, LFO 1, LFO 2 and key. The values differ from each
// other, so an entry reading the wrong source gives a wrong sum.
const VoiceSources kSources{100.0f, 64.0f, 32.0f, 10.0f, -20.0f, 60};

// Each case evaluates a record with a single entry and looks at one parameter. The depth is
// (amount - 64) / 64, so 96 is one half and 0 is -1. Sums of small whole numbers and 64ths are
// exact in a float, which is why plain equality works here.
TEST(ModulationMatrix, VoiceEntriesTable) {
    const struct {
        const char* what;
        uint8_t fill;
        std::array<uint8_t, 3> entry;
        int index;
        float expected;
    } cases[] = {
        {"127 + 10 clamps at 128", 127, {ModSource::velocity, 70, 5}, 5, 128.0f},    // 100 * 6/64 = 9.375
        {"5 - 10 clamps at 0", 5, {1, 0, 5}, 5, 0.0f},                            // controller 1 (10), depth -1
        {"amount 64 adds nothing", 77, {9, 64, 3}, 3, 77.0f},
        {"amount 127 adds 63/64", 0, {7, 127, 2}, 2, 127.0f * 63.0f / 64.0f},
        {"envelope 1", 10, {8, 96, 20}, 20, 10.0f + 64.0f * 0.5f},
        {"envelope 2", 10, {9, 96, 20}, 20, 10.0f + 32.0f * 0.5f},
        {"LFO 1", 10, {10, 96, 20}, 20, 15.0f},
        {"LFO 2 negative", 50, {11, 96, 20}, 20, 40.0f},
        {"key 60 gives 24", 10, {12, 96, 20}, 20, 22.0f},
        {"every source above 12 is the key", 10, {255, 96, 20}, 20, 22.0f},
        {"destination 59 is for the channel", 10, {ModSource::velocity, 127, 59}, 58, 10.0f},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> p = record(c.fill, {c.entry});
        float params[kVoiceParamCount];
        evaluateVoiceParams(p.data(), kControls, kSources, params);
        EXPECT_EQ(params[c.index], c.expected) << c.what;
    }
}

TEST(ModulationMatrix, KeyBelow48IsNegative) {
    VoiceSources low = kSources;
    low.key = 40;
    const std::vector<uint8_t> p = record(100, {{{12, 127, 0}}});
    float params[kVoiceParamCount];
    evaluateVoiceParams(p.data(), kControls, low, params);
    EXPECT_EQ(params[0], 100.0f - 16.0f * 63.0f / 64.0f);
}

TEST(ModulationMatrix, ClampFollowsEveryEntrySoOrderMatters) {
    // Controller 5 is 50: +50 then -50 from 100 gives 78; the reverse gives 100.
    float params[kVoiceParamCount];
    // Amounts 128 and 0 are depths +1 and -1. Here 150 is cut to 128 before 50 is taken away;
    // clamping only once at the end would give 100 in both orders.
    const std::vector<uint8_t> upFirst = record(100, {{{5, 128, 9}}, {{5, 0, 9}}});
    evaluateVoiceParams(upFirst.data(), kControls, kSources, params);
    EXPECT_EQ(params[9], 78.0f);
    const std::vector<uint8_t> downFirst = record(100, {{{5, 0, 9}}, {{5, 128, 9}}});
    evaluateVoiceParams(downFirst.data(), kControls, kSources, params);
    EXPECT_EQ(params[9], 100.0f);
}

TEST(ModulationMatrix, UntouchedBytesAboveRangeStayUnclamped) {
    // Amount 64 adds 0, so parameters 10 and 11 start equal and differ only in whether an entry
    // names them.
    std::vector<uint8_t> p = record(20, {{{3, 64, 11}}});
    p[10] = 200;
    p[11] = 200;
    float params[kVoiceParamCount];
    evaluateVoiceParams(p.data(), kControls, kSources, params);
    EXPECT_EQ(params[10], 200.0f);
    EXPECT_EQ(params[11], 128.0f);  // an entry adding 0 still clamps
}

TEST(ModulationMatrix, ChannelLevelEntries) {
    // Controller 7 (127) on the volume with amount 127: 0 + 127 * 63/64.
    // Envelope, LFO and key sources are skipped; destination 84 goes nowhere;
    // source 0 reads the channel's reverb send level.
    std::vector<uint8_t> p = record(0, {{{7, 127, 59}}, {{8, 127, 60}}, {{12, 127, 61}},
                                        {{ModSource::velocity, 0, 62}}, {{1, 127, 84}}, {{2, 127, 30}}});
    // Gives the send entry a base to subtract from. Its amount 0 is depth -1 and the send level is
    // 0.25, so destination 62, which is index 3 counted from 59, becomes 1 - 0.25 = 0.75.
    p[62] = 1;
    float params[kChannelParamCount];
    evaluateChannelParams(p.data(), kControls, 0.25f, params);
    EXPECT_EQ(params[0], 125.015625f);
    EXPECT_EQ(params[1], 0.0f);
    EXPECT_EQ(params[2], 0.0f);
    EXPECT_EQ(params[3], 0.75f);
    EXPECT_EQ(p[kPatchPolyphony], 4);
    float voice[kVoiceParamCount];
    // The same record at voice level: the entry for destination 30, which the channel pass left
    // alone, now adds controller 2 (20) times 63/64.
    evaluateVoiceParams(p.data(), kControls, kSources, voice);
    EXPECT_EQ(voice[30], 20.0f * 63.0f / 64.0f);
}

TEST(PatchMap, ProgramCountFromTheOffsetTable) {
    SongWriter w;
    for (int i = 0; i < 10; ++i) w.patches.push_back(testing::plainPatch());
    const std::vector<uint8_t> bank = w.buildBank();
    PatchMap map{};
    map.attach(bank.data(), static_cast<uint32_t>(bank.size()));
    EXPECT_EQ(map.programCount, 10u);
    // Program 9 is the last of the ten, and the next index has to give null instead of reading
    // beyond the offset table.
    EXPECT_NE(map.find(9), nullptr);
    EXPECT_EQ(map.find(10), nullptr);
    // Attaching nothing must also forget the earlier bank; otherwise find(0) would still return a
    // program of it.
    map.attach(nullptr, 0);
    EXPECT_EQ(map.programCount, 0u);
    EXPECT_EQ(map.find(0), nullptr);
}

}  // namespace
}  // namespace orvel
