// A test's comparison of the sound sections of two songs (globals, programs
// with their entries and names, speech texts, raw sections, and the bank and
// speech block they build), each difference reported with its program and
// entry.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"
#include "base/PatchParams.h"

namespace orvel::testing {

inline void expectSameSections(const SongWriter& got, const SongWriter& want) {
    EXPECT_EQ(got.globals, want.globals);
    ASSERT_EQ(got.patches.size(), want.patches.size());
    for (size_t k = 0; k < want.patches.size(); ++k) {
        SCOPED_TRACE("program " + std::to_string(k));
        const SongWriter::PatchRecord& a = got.patches[k];
        const SongWriter::PatchRecord& b = want.patches[k];
        EXPECT_EQ(std::vector<uint8_t>(a.bytes, a.bytes + kPatchModCount),
                  std::vector<uint8_t>(b.bytes, b.bytes + kPatchModCount));
        ASSERT_EQ(a.mods.size(), b.mods.size());
        for (size_t m = 0; m < b.mods.size(); ++m) {
            EXPECT_EQ(a.mods[m].source, b.mods[m].source) << "entry " << m;
            EXPECT_EQ(a.mods[m].amount, b.mods[m].amount) << "entry " << m;
            EXPECT_EQ(a.mods[m].destination, b.mods[m].destination) << "entry " << m;
        }
        EXPECT_EQ(a.name, b.name);
    }
    EXPECT_EQ(got.texts, want.texts);
    EXPECT_EQ(got.rawBank, want.rawBank);
    EXPECT_EQ(got.rawSpeech, want.rawSpeech);
    EXPECT_EQ(got.buildBank(), want.buildBank());
    EXPECT_EQ(got.buildSpeech(), want.buildSpeech());
}

}  // namespace orvel::testing
