// How the readers show the user's words in messages, and which names they
// suggest for a misspelling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/SourceError.h"

namespace orvel {
namespace {

using namespace std::string_literals;

TEST(Printable, EscapesWhatATerminalWouldNotShowAndCutsLongTexts) {
    const struct {
        std::string text;
        size_t maxBytes;
        std::string shown;
    } cases[] = {
        {"plain", 64, "plain"},
        {"a\0b"s, 64, "a\\0b"},
        {"tab\there\nnext\r", 64, "tab\\there\\nnext\\r"},
        {"bell\x07 esc\x1b del\x7f", 64, "bell\\x07 esc\\x1b del\\x7f"},
        {"back\\slash", 64, "back\\slash"},
        {"caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8e\xb5", 64, "caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8e\xb5"},
        {"stray \x80 lead \xc3 end", 64, "stray \\x80 lead \\xc3 end"},
        {"overlong \xc0\xaf", 64, "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", 64, "surrogate \\xed\\xa0\\x80"},
        {"cut short \xe2\x80", 64, "cut short \\xe2\\x80"},
        {"abcdefgh", 8, "abcdefgh"},
        {"abcdefghi", 8, "abcdefgh..."},
        {"abcdefg\xc3\xa9", 8, "abcdefg..."},  // no half character
        {std::string(1 << 20, 'x'), 64, std::string(64, 'x') + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.text, c.maxBytes), c.shown) << c.shown;
}

TEST(Printable, FormattedErrorsKeepEveryLineWhole) {
    SourceErrors errors;
    errors.add("song\0.score"s, 3, 7, "unknown word 'a\0b'"s);
    errors.add("song.score", 4, 0, "second\nline");
    EXPECT_EQ(errors.format(), "song\\0.score:3:7: unknown word 'a\\0b'\nsong.score:4: second\\nline\n");
    EXPECT_EQ(quoted("x\x01y"), "'x\\x01y'");
}

TEST(NearestName, SuggestsCloseNamesOnly) {
    const std::vector<std::string_view> names = {"cutoff", "resonance", "reverb", "reverbSend", "delay"};
    const struct {
        std::string name;
        const char* nearest;
    } cases[] = {
        {"cutof", "cutoff"},
        {"CUTOFF", "cutoff"},
        {"reverbsend", "reverbSend"},
        {"reverbSnd", "reverbSend"},
        {"resonanse", "resonance"},
        {"xyz", ""},
        {"d", ""},
        {"", ""},
        // Far longer than any candidate: no suggestion, and no search.
        {std::string(100000, 'a'), ""},
        {"cutoff" + std::string(kMaxSuggestedNameLength, 'f'), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(nearestName(c.name, names), c.nearest) << c.name.substr(0, 20);
    EXPECT_EQ(suggestion("delai", names), " (did you mean 'delay'?)");
    EXPECT_EQ(suggestion("zzzzzz", names), "");
    // A candidate of the user's is shown as their words are.
    EXPECT_EQ(suggestion("ab\x01", {"ab\x02"}), " (did you mean 'ab\\x02'?)");
}

// The search stops at the limit of the name's length, whatever the order of
// the edits, and keeps the first of the nearest.
TEST(NearestName, CountsEditsUpToTheLimit) {
    const struct {
        const char* name;
        std::vector<std::string_view> candidates;
        const char* nearest;
    } cases[] = {
        {"abcdefghi", {"xbcdefghi"}, "xbcdefghi"},        // a third of 9: up to 3 edits
        {"abcdefghi", {"xbcdexghx"}, "xbcdexghx"},
        {"abcdefghi", {"xbxdexghx"}, ""},                 // 4 edits
        {"abcdefghi", {"bcdefghi"}, "bcdefghi"},          // one dropped at the start
        {"abcdefghi", {"abcdefghijkl"}, "abcdefghijkl"},  // three added at the end
        {"abcdefghi", {"abcdefghijklm"}, "abcdefghijklm"},  // four added: the name cut short
        {"abcdefghi", {"abcdxxxxefghi"}, ""},             // four added inside
        {"abcdefghi", {"bacdefhgi"}, ""},                 // two swaps: 4 edits
        {"abcdefghi", {"abcdefgxx", "abcdefghx", "abcdefgyi"}, "abcdefghx"},
        {"abcdefghi", {"abcdefghx", "abcdefghy"}, "abcdefghx"},
        {"ab", {"xy", "ax"}, "ax"},                       // 1 edit for a short name
    };
    for (const auto& c : cases) EXPECT_EQ(nearestName(c.name, c.candidates), c.nearest) << c.name;
}

// A name that is part of a candidate and no misspelling of any is taken for
// that candidate cut short: the shortest that starts with it, else the
// shortest that holds it.
TEST(NearestName, TakesANameCutShortForTheCandidateHoldingIt) {
    const std::vector<std::string_view> params = {"oscVolume1",     "filterMode1",   "filterCutoff1",
                                                  "filterCutoff2",  "reverbSendLevel", "delaySendLevel"};
    const struct {
        std::string name;
        std::vector<std::string_view> candidates;
        const char* nearest;
    } cases[] = {
        {"reverbSend", params, "reverbSendLevel"},
        {"cutoff", params, "filterCutoff1"},  // the first of two as short
        {"CUTOFF2", params, "filterCutoff2"},
        {"SendLevel", params, "delaySendLevel"},
        {"send", params, "delaySendLevel"},
        {"filter", params, "filterMode1"},
        {"volume", params, "oscVolume1"},
        {"reverb", {"reverbSendLevel", "reverbs"}, "reverbs"},  // a misspelling comes first
        {"osc", params, ""},            // too short to mean one name
        {"cutoff3", params, ""},
        {"cutoff", {"xxxcutoff", "cutoffLonger"}, "cutoffLonger"},  // a start comes first
        // Partial matches that a naive scan would miss or take wrongly.
        {"aabaab", {"aabaaabaab"}, "aabaaabaab"},
        {"aabaab", {"aabaaaabaa"}, ""},
        // A candidate longer than a suggested name is not searched.
        {"abcd", {"abcd" + std::string(kMaxSuggestedNameLength, 'x')}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(nearestName(c.name, c.candidates), c.nearest) << c.name;
}

TEST(NearestName, NamesTheOtherPlaceOfANameWrittenInTheWrongOne) {
    const std::vector<std::string_view> here = {"reverbDecay", "masterLowCut"};
    const std::vector<std::string_view> there = {"channelVolume", "reverbSendLevel"};
    EXPECT_EQ(suggestion("reverbDecai", here, there, "elsewhere"), " (did you mean 'reverbDecay'?)");
    EXPECT_EQ(suggestion("reverbSend", here, there, "a program parameter"),
              " ('reverbSendLevel' is a program parameter)");
    EXPECT_EQ(suggestion("zzzzzz", here, there, "elsewhere"), "");
}

// A long list of candidates of a near length is searched up to
// kMaxSuggestionCandidates of them: the time per name stays bounded.
TEST(NearestName, SearchesABoundedNumberOfCandidates) {
    std::vector<std::string> far(kMaxSuggestionCandidates, "zzzzzzzz");
    std::vector<std::string_view> names(far.begin(), far.end());
    names.push_back("abcdefgh");
    EXPECT_EQ(nearestName("abcdefgx", names), "");
    names.insert(names.begin(), "short");  // of a far length: not counted
    names.erase(names.end() - 2);
    EXPECT_EQ(nearestName("abcdefgx", names), "abcdefgh");
    // The same bound for the candidates that may hold a name.
    std::vector<std::string> longer(kMaxSuggestionCandidates, "zzzzzzzzzzzz");
    std::vector<std::string_view> holding(longer.begin(), longer.end());
    holding.push_back("xxabcdefgxx");
    EXPECT_EQ(nearestName("abcdefg", holding), "");
    holding.erase(holding.begin());
    EXPECT_EQ(nearestName("abcdefg", holding), "xxabcdefgxx");
}

}  // namespace
}  // namespace orvel
