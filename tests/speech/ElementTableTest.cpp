/*
 * Checks the two constant tables behind the speech code: the numeric elements that
 * buildElementTable fills in, and the phoneme rows that name them. The element tests compare the
 * built table with a literal copy and then check that rebuilding changes nothing. The phoneme
 * tests check the order and spelling of the names and the lists of element numbers, which are
 * indexes into that same element table. Each test stands alone and shares only read-only
 * constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "speech/ElementTable.h"

namespace orvel {
namespace {

// The element values column by column (frequencies and bandwidths in Hz,
// levels, duration, weight), as the table must hold them.
constexpr int kExpected[kElementCount][kElementColumns] = {
    {490, 60, 1480, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 64, 47, 40, -16, -1, 4, 2},  // 0
    {790, 130, 1780, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 61, 52, 45, -16, -1, 5, 2},  // 1
    {640, 60, 1600, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 59, 49, 43, -16, -1, 6, 2},  // 2
    {640, 60, 2020, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 56, 52, 45, -16, -1, 6, 2},  // 3
    {790, 60, 880, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 63, 43, 36, -16, -1, 15, 2},  // 4
    {490, 60, 820, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 59, 36, 31, -16, -1, 10, 2},  // 5
    {190, 60, 760, 90, 2500, 150, 270, 62, 0, 0, -19, 38, -16, -16, -16, -16, -1, 12, 26},  // 6
    {190, 60, 760, 90, 2500, 150, 270, 62, 0, 0, -19, 38, 63, 57, 52, -16, -1, 1, 29},  // 7
    {190, 60, 760, 90, 2500, 150, 270, 62, 0, 0, -19, -16, -16, -16, -16, -16, -1, 0, 26},  // 8
    {190, 60, 1780, 90, 2680, 150, 270, 0, 60, 60, -19, -16, -16, -16, -16, -16, 45, 4, 23},  // 9
    {400, 60, 2020, 90, 2560, 150, 270, 0, 60, 60, -19, -16, 45, 56, 45, -16, 35, 8, 18},  // 10
    {190, 60, 1780, 90, 2680, 150, 270, 62, 0, 0, -19, 45, -16, -16, -16, -16, 35, 8, 26},  // 11
    {280, 60, 1600, 90, 2560, 150, 270, 36, 0, 60, 51, 43, 45, 40, 42, -16, 45, 4, 20},  // 12
    {280, 60, 1600, 90, 2560, 150, 270, 62, 0, 0, -19, 43, 45, 40, 42, -16, 25, 4, 20},  // 13
    {190, 60, 1780, 90, 2680, 150, 270, 62, 0, 0, -19, 52, 52, 49, 59, -16, 15, 1, 29},  // 14
    {190, 60, 1780, 90, 2680, 150, 270, 62, 0, 0, -19, 52, 42, 38, 49, -16, -1, 1, 26},  // 15
    {640, 60, 2020, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 56, 52, 45, -16, -1, 4, 2},  // 16
    {250, 60, 2320, 90, 3200, 150, 270, 62, 0, 0, -19, 64, 47, 50, 45, -16, -1, 7, 2},  // 17
    {490, 60, 1480, 90, 2500, 150, 270, 0, 0, 0, -19, -16, -16, -16, -16, -16, -1, 5, 31},  // 18
    {580, 60, 1420, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 59, 47, 40, -16, -1, 16, 2},  // 19
    {400, 60, 1420, 90, 2560, 150, 270, 0, 32, 54, 51, -16, 14, 14, -16, -16, 45, 12, 18},  // 20
    {190, 60, 1480, 90, 2620, 150, 270, 62, 0, 0, -19, 49, -16, -16, -16, -16, -1, 12, 26},  // 21
    {190, 60, 1480, 90, 2620, 150, 270, 62, 0, 0, -19, 49, 59, 54, 38, -16, -1, 1, 29},  // 22
    {190, 60, 1480, 90, 2620, 150, 270, 62, 0, 0, -19, 49, 49, 43, 28, -16, -1, 2, 26},  // 23
    {490, 60, 1480, 90, 2500, 150, 270, 0, 60, 60, -19, 49, 50, 40, 36, -16, 25, 5, 9},  // 24
    {400, 60, 2080, 90, 2560, 150, 270, 62, 0, 0, -19, 64, 50, 49, 43, -16, -1, 6, 2},  // 25
    {310, 60, 2200, 90, 2920, 150, 270, 62, 0, 0, -19, 64, 49, 50, 45, -16, -1, 6, 2},  // 26
    {490, 60, 1480, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 64, 47, 40, -16, -1, 6, 2},  // 27
    {790, 60, 880, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 63, 43, 36, -16, -1, 6, 2},  // 28
    {190, 60, 1780, 90, 2680, 150, 270, 62, 0, 0, -19, 45, -16, -16, -16, -16, 25, 4, 26},  // 29
    {280, 60, 2020, 90, 2560, 150, 270, 62, 0, 0, -19, 43, 40, 50, 40, -16, 15, 3, 20},  // 30
    {190, 60, 1480, 90, 2620, 150, 270, 0, 60, 60, -19, -16, -16, -16, -16, -16, 25, 8, 23},  // 31
    {190, 60, 1480, 90, 2620, 150, 270, 0, 60, 60, -19, -16, 64, 64, 43, -16, 25, 1, 29},  // 32
    {190, 60, 1480, 90, 2620, 150, 270, 0, 60, 60, -19, -16, 54, 54, 33, -16, 15, 4, 23},  // 33
    {460, 60, 1480, 90, 2500, 150, 270, 62, 0, 0, -19, 50, 40, 40, 35, -16, -1, 8, 11},  // 34
    {460, 60, 940, 90, 2500, 150, 270, 62, 0, 0, -19, 50, 40, 40, 35, -16, -1, 8, 11},  // 35
    {480, 40, 1000, 170, 2200, 120, 360, 62, 0, 0, -19, 40, 44, 47, -16, 56, -1, 8, 11},  // 36
    {480, 40, 1780, 300, 2620, 260, 450, 62, 0, 0, -19, 49, 49, 49, 34, 56, -1, 8, 11},  // 37
    {480, 160, 820, 150, 2800, 100, 360, 52, 0, 0, -19, 34, 44, 49, 14, 56, -1, 8, 11},  // 38
    {610, 60, 880, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 61, 36, 29, -16, -1, 6, 2},  // 39
    {490, 60, 1480, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 64, 47, 40, -16, -1, 6, 2},  // 40
    {490, 60, 820, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 59, 36, 31, -16, -1, 6, 2},  // 41
    {370, 60, 1000, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 56, 42, 36, -16, -1, 4, 2},  // 42
    {370, 60, 1000, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 56, 42, 36, -16, -1, 6, 2},  // 43
    {490, 60, 820, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 59, 36, 31, -16, -1, 6, 2},  // 44
    {790, 60, 1300, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 61, 49, 42, -16, -1, 6, 2},  // 45
    {370, 60, 1000, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 56, 42, 36, -16, -1, 6, 2},  // 46
    {190, 60, 760, 90, 2500, 150, 270, 0, 60, 60, -19, -16, -16, -16, -16, -16, -1, 8, 23},  // 47
    {190, 60, 760, 90, 2500, 150, 270, 0, 60, 60, -19, 38, 63, 57, 52, -16, -1, 1, 29},  // 48
    {190, 60, 760, 90, 2500, 150, 270, 0, 60, 60, -19, 38, 52, 47, 42, -16, -1, 2, 23},  // 49
    {490, 60, 1480, 90, 2500, 150, 270, 0, 0, 0, -19, -16, -16, -16, -16, -16, -1, 6, 29},  // 50
    {280, 60, 1420, 90, 2560, 150, 270, 62, 0, 0, -19, 43, 54, 50, 47, 40, -1, 0, 30},  // 51
    {490, 60, 1180, 90, 1600, 150, 270, 62, 0, 0, -19, 56, 49, 49, -16, -16, -1, 11, 10},  // 52
    {490, 60, 1180, 90, 1600, 70, 270, 50, 0, 0, -19, 56, 49, 49, -16, -16, -1, 10, 10},  // 53
    {400, 200, 1720, 90, 2620, 220, 270, 0, 32, 60, -19, -16, 42, 42, 54, 50, 45, 12, 18},  // 54
    {400, 60, 2200, 90, 2560, 150, 270, 0, 60, 60, -19, -16, 45, 56, 45, 40, 25, 12, 18},  // 55
    {190, 60, 1780, 90, 2680, 150, 270, 0, 60, 60, -19, -16, -16, -16, -16, 50, 35, 6, 23},  // 56
    {400, 60, 1780, 90, 2680, 150, 270, 0, 60, 60, -19, -16, 40, 42, 36, 40, 25, 15, 18},  // 57
    {190, 60, 1780, 90, 2680, 150, 270, 0, 60, 60, -19, -16, -16, 52, 64, 40, -1, 1, 29},  // 58
    {190, 60, 1780, 90, 2680, 150, 270, 0, 60, 60, -19, -16, -16, 42, 54, 30, -1, 2, 23},  // 59
    {700, 60, 1360, 90, 2500, 150, 270, 62, 0, 0, -19, 64, 57, 45, 38, -16, -1, 6, 2},  // 60
    {250, 60, 880, 90, 2200, 150, 270, 62, 0, 0, -19, 64, 52, 31, 24, -16, -1, 9, 2},  // 61
    {280, 60, 1420, 90, 2560, 150, 270, 62, 0, 0, -19, 43, 54, 50, 47, 40, -1, 4, 20},  // 62
    {190, 60, 760, 90, 2020, 150, 270, 62, 0, 0, -19, 57, 42, 35, -16, -16, -1, 8, 10},  // 63
    {190, 60, 1480, 90, 2620, 150, 270, 0, 60, 60, -19, -16, 54, 54, 33, 30, -1, 12, 18},  // 64
    {250, 60, 2500, 90, 2980, 150, 270, 62, 0, 0, -19, 64, 47, 52, 45, -16, -1, 7, 10},  // 65
    {280, 60, 1720, 90, 2560, 150, 270, 40, 20, 60, -19, 43, 38, 38, 50, 50, -1, 4, 20},  // 66
    {280, 60, 2020, 90, 2560, 150, 270, 62, 0, 0, -19, 43, 40, 50, 40, 30, 25, 4, 20},  // 67
    {280, 60, 1720, 90, 2560, 150, 270, 62, 0, 0, -19, 43, 38, 38, 50, 30, 25, 4, 20},  // 68
};

// Maps a column number to the struct field that holds it, so one loop can walk the literal table
// and the built structs together. The order here must match the column order of kExpected: column
// 4 is f3Freq, so element 9 must hold 2680 there, and column 17 is duration, so it must hold 4.
// Swapping two entries makes the comparison read the wrong field.
constexpr float SpeechElement::*kColumns[kElementColumns] = {
    &SpeechElement::f1Freq,         &SpeechElement::f1Bandwidth, &SpeechElement::f2Freq,
    &SpeechElement::f2Bandwidth,    &SpeechElement::f3Freq,      &SpeechElement::f3Bandwidth,
    &SpeechElement::nasalFreq,      &SpeechElement::voiceLevel,  &SpeechElement::aspirationLevel,
    &SpeechElement::fricationLevel, &SpeechElement::bypassLevel, &SpeechElement::f1Level,
    &SpeechElement::f2Level,        &SpeechElement::f3Level,     &SpeechElement::f4Level,
    &SpeechElement::nasalLevel,     &SpeechElement::highLevel,   &SpeechElement::duration,
    &SpeechElement::weight,
};

// Every value of every element. The first element of each column depends on
// the sum carried over from the last element of the column before, so a
// decoder that restarts the sum per column fails here from column 1 on.
TEST(ElementTable, DecodesEveryValueWithTheSumCarriedAcrossColumns) {
    // Starting from zeros makes a field the builder leaves unwritten show up as a mismatch
    // wherever the expected value is not 0.
    ElementTable table{};
    buildElementTable(table);
    // Columns form the outer loop because the sum runs down one column and on into the next.
    // Failures are therefore reported in decoding order, and the first one printed is the closest
    // to where the sum went wrong.
    for (int c = 0; c < kElementColumns; ++c) {
        for (int e = 0; e < kElementCount; ++e) {
            // Exact comparison is right here: the expected values are small whole numbers, which a
            // float holds without rounding. EXPECT rather than ASSERT lets the loop go on, so the
            // pattern of wrong cells is visible.
            EXPECT_EQ(table.elements[e].*kColumns[c], static_cast<float>(kExpected[e][c]))
                << "element " << e << " column " << c;
        }
    }
}

TEST(ElementTable, BuildingTwiceGivesTheSameBits) {
    ElementTable first{}, second{};
    buildElementTable(first);
    buildElementTable(second);
    // The second build runs over a table that is already filled. A builder that added to what it
    // found, or kept its running sum between calls, would leave different values here than in the
    // table built once.
    buildElementTable(second);
    // Comparing bytes is stricter than comparing floats, as it also tells 0 from -0.
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

// Row order decides which name the reader takes: a longer name must come
// before every shorter name that is a prefix of it.
TEST(PhonemeTable, LongerNamesPrecedeTheirPrefixes) {
    // The pause row is left out because its name is a single space and the other names are
    // lowercase letters, so neither can be a prefix of the other. Both facts are checked in the
    // next test.
    for (int i = 0; i < kPauseRow; ++i) {
        const std::string longer = kPhonemeTable.rows[i].name;
        for (int j = 0; j < i; ++j) {
            const std::string earlier = kPhonemeTable.rows[j].name;
            // For example, "a" in an earlier row and "ar" in a later one fails: 1 < 2 and the
            // first character matches, so the longer name could not be reached. Two equal names
            // pass, since the size test is strict; the set of names in the next test catches
            // those.
            EXPECT_FALSE(earlier.size() < longer.size() && longer.compare(0, earlier.size(), earlier) == 0)
                << "row " << j << " \"" << earlier << "\" shadows row " << i << " \"" << longer << "\"";
        }
    }
}

TEST(PhonemeTable, RowsAreWellFormed) {
    std::set<std::string> names;
    std::set<int> spoken;
    for (int i = 0; i < kPhonemeRows; ++i) {
        const PhonemeEntry& row = kPhonemeTable.rows[i];
        // The bounded length keeps a name without a terminator from being read past its field.
        // Such a name gives 4 and stops the test at the upper limit below, before the name is used
        // as an ordinary C string.
        const size_t length = strnlen(row.name, sizeof row.name);
        ASSERT_GE(length, 1u) << "row " << i;
        ASSERT_LE(length, 3u) << "row " << i;  // zero-padded in its 4-byte field
        // The second member of the insert result is false when the name was already in the set.
        EXPECT_TRUE(names.insert(row.name).second) << "duplicate name in row " << i;
        for (size_t k = 0; k < length && i != kPauseRow; ++k)
            EXPECT_TRUE(row.name[k] >= 'a' && row.name[k] <= 'z') << "row " << i;

        ASSERT_NE(row.elements[0], -1) << "row " << i << " speaks nothing";
        // The element list ends at the first -1 or at the end of the array. Once the flag is set
        // only more -1 values may follow: 12, -1, -1 passes, while 12, -1, 14 fails at the 14.
        bool ended = false;
        for (int8_t e : row.elements) {
            if (e == -1) {
                ended = true;
                continue;
            }
            EXPECT_FALSE(ended) << "row " << i << " has an element after its end";
            // The number is used as an index into the element table, so it must lie below
            // kElementCount.
            EXPECT_TRUE(e >= 0 && e < kElementCount) << "row " << i;
            // Gathers the elements of all rows, the pause row included, for the coverage check at
            // the end. Being a set, it counts an element used by several rows as 1.
            spoken.insert(e);
        }
    }
    EXPECT_STREQ(kPhonemeTable.rows[kPauseRow].name, " ");
    EXPECT_EQ(kPhonemeTable.rows[kPauseRow].elements[0], kRestElement);
    // Every element is spoken by some row except 44 and 64.
    for (int e = 0; e < kElementCount; ++e)
        EXPECT_EQ(spoken.count(e), (e == 44 || e == 64) ? 0u : 1u) << "element " << e;
}

}  // namespace
}  // namespace orvel
