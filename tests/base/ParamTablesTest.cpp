// The patch and global tables: the byte of each name where the stored
// formats put it, and names that the song tools can look up one to one.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/GlobalParams.h"
#include "base/PatchParams.h"

namespace orvel {
namespace {

// The index that the lookup returns is the byte offset in the stored patch, so inserting or
// reordering a name moves every later parameter.
TEST(PatchParams, NamesSitAtTheirBytes) {
    const struct {
        const char* name;
        int byte;
    } cases[] = {
        {"pan", 0},           {"oscMode1", 2},       {"oscVolume3", 19},   {"filterCutoff2", 24},
        {"filterRouting", 26}, {"distBias", 31},      {"envAttack1", 32},   {"envLevel2", 43},
        {"lfoWave2", 51},     {"lfoAmount2", 57},    {"phaseReset", 58},   {"channelVolume", 59},
        {"bassBoost", 63},    {"chDistDrive", 65},   {"delayMix", 68},     {"delayLfoPhase", 74},
        {"compMode", 75},     {"compRatio", 80},     {"compOutputGain", 83}, {"polyphony", 84},
        {"modCount", 85},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findParamName(kPatchParamNames, kPatchFixedSize, c.name), c.byte) << c.name;
    }
    // The constant and the name table must agree on the offset: the list above finds the same name
    // at 24. The size is one past modCount, the last name, at 85.
    EXPECT_EQ(PatchParam::filterCutoff2, 24);
    EXPECT_EQ(kPatchFixedSize, 86);
}

// Some names stand in both tables at different bytes, such as delayMix at 4 here and at 68 in a
// patch, so a lookup must be given the right table.
TEST(GlobalParams, NamesSitAtTheirBytes) {
    const struct {
        const char* name;
        int byte;
    } cases[] = {
        {"reverbDecay", 0},    {"reverbInputGain", 3}, {"delayMix", 4},    {"delayLfoPhase", 10},
        {"masterLowCut", 11},  {"masterHighCut", 12},  {"compMode", 13},   {"compOutputGain", 21},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findParamName(kGlobalParamNames, kGlobalParamCount, c.name), c.byte) << c.name;
    }
}

TEST(ParamNames, AreUniqueAndUnknownNamesAreNotFound) {
    const struct {
        const char* const* names;
        int count;
    } lists[] = {{kPatchParamNames, kPatchFixedSize}, {kGlobalParamNames, kGlobalParamCount}};
    for (const auto& list : lists) {
        std::set<std::string> seen;
        for (int k = 0; k < list.count; ++k) {
            // The set holds strings rather than pointers, so two equal names at different
            // addresses still count as a duplicate.
            EXPECT_TRUE(seen.insert(list.names[k]).second) << list.names[k];
            EXPECT_EQ(findParamName(list.names, list.count, list.names[k]), k) << list.names[k];
        }
        // Only a whole name in the right case may match: a name cut short, one with an extra digit
        // or letter, a capital and the empty string must each give -1.
        for (const char* unknown : {"", "oscMode", "oscMode10", "Pan", "masterLowCutX"}) {
            EXPECT_EQ(findParamName(list.names, list.count, unknown), -1) << unknown;
        }
    }
}

}  // namespace
}  // namespace orvel
