#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "speech/SpeechSynth.h"

namespace orvel {
namespace {

constexpr int kWaitOn = -1;   // the reader stopped at "!"
constexpr int kWaitOff = -2;  // the reader stopped at "_"

// One stretch of the reader's output: an element and the number of frames
// it was spoken for, or a stop at a marker (frames 0).
struct Segment {
    int element;
    int frames;
    bool operator==(const Segment&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Segment& s) {
    return os << "{" << s.element << ", " << s.frames << "}";
}

struct Reader : ::testing::Test {
    SpeechSynth s{};
    const char* texts[256] = {};

    void start(const char* text, int stepControl = 0) {
        texts[0] = text;
        s.setSampleRate(44100);
        s.init();
        s.setTexts(texts);
        if (stepControl) s.controlChange(4, stepControl);
    }

    // Ticks until `count` segments are seen; a stop at a marker is recorded
    // and then released at once with the note it waits for.
    std::vector<Segment> speak(size_t count) {
        std::vector<Segment> out;
        bool fresh = true;  // the next frame spoken starts a new element
        for (int guard = 0; guard < 100000; ++guard) {
            s.tick();
            if (s.waitNoteOn || s.waitNoteOff) {
                if (out.size() == count) break;
                out.push_back({s.waitNoteOn ? kWaitOn : kWaitOff, 0});
                if (s.waitNoteOn) s.noteOn();
                else s.noteOff();
                fresh = true;
                continue;
            }
            if (fresh) {
                if (out.size() == count) break;
                out.push_back({s.curElement, 0});
            }
            ++out.back().frames;
            fresh = s.elementStepsLeft == 0 && s.stepFramesLeft == 0;
        }
        return out;
    }

    SpeechParams elementTarget(int a, int b, float t) const {
        SpeechParams p{};
        s.loadTarget(a, b, t, p);
        return p;
    }
    static bool same(const SpeechParams& x, const SpeechParams& y) {
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
};

// ---------------------------------------------------------------- timing

TEST_F(Reader, ElementTiming) {
    struct Case {
        const char* text;
        int stepControl;  // controller 4 value, 0 for the default 3 frames per step
        std::vector<Segment> expected;
    };
    const Case cases[] = {
        // Markers wait; the restart at a leading "!" speaks a 13-frame pause first.
        {"!DHAX_", 0,
         {{kWaitOn, 0}, {12, 12}, {51, 3}, {13, 12}, {0, 12}, {kWaitOff, 0}, {18, 13}, {kWaitOn, 0}, {12, 12}}},
        // After the restart the first step lasts one frame: 34 instead of 36.
        {"br4AH", 0, {{6, 36}, {7, 3}, {8, 3}, {52, 33}, {60, 72}, {6, 34}}},
        {"AA", 0, {{4, 45}, {4, 43}, {4, 43}}},
        {"0AA", 0, {{4, 45}, {4, 43}}},
        {"aA", 0, {{4, 45}, {4, 43}}},
        {"12AA", 0, {{4, 540}, {4, 538}}},
        {"", 0, {{18, 13}, {18, 13}, {18, 13}}},
        // "I" alone begins no name: a pause of 5 steps.
        {"SI", 0, {{54, 36}, {18, 15}, {54, 34}}},
        {"sil", 0, {{50, 18}, {50, 16}}},
        {"SIL", 0, {{50, 18}}},
        {"NG", 0, {{38, 24}}},
        {"T", 0, {{56, 18}, {58, 3}, {59, 6}, {56, 16}}},
        {"CH", 0, {{9, 12}, {10, 24}, {9, 10}}},
        {"J", 0, {{29, 12}, {30, 9}, {51, 3}, {30, 9}, {29, 10}}},  // the one four-element row
        {"C", 0, {{18, 15}, {18, 13}}},
        // Digits apply to a skipped character's pause.
        {"3x", 0, {{18, 45}, {18, 43}}},
        // Digits before a marker: the marker is skipped as a pause, no wait.
        {"2!AA", 0, {{18, 30}, {4, 45}, {18, 28}, {4, 45}}},
        // A digit run at the very end: a pause of 7 * 5 steps, then the restart.
        {"AA7", 0, {{4, 45}, {18, 105}, {4, 43}}},
        {"AA", 64, {{4, 15}, {4, 15}}},
        {"AA", 63, {{4, 15}}},  // 63 would mean 0 frames per step; taken as 1
        {"AA", 127, {{4, 960}, {4, 897}}},
    };
    for (const Case& c : cases) {
        start(c.text, c.stepControl);
        EXPECT_EQ(speak(c.expected.size()), c.expected) << '"' << c.text << "\" control " << c.stepControl;
    }
}

TEST_F(Reader, FirstTickAtTheSongsTextWaitsAtRest) {
    start("!DHAX_ !kwIH_k ");
    const SpeechParams rest = s.target;
    for (int i = 0; i < 10; ++i) s.tick();
    EXPECT_TRUE(s.waitNoteOn);
    EXPECT_EQ(s.curElement, kRestElement);
    EXPECT_TRUE(same(s.target, rest));
}

TEST_F(Reader, GlidePositionFallsToZeroOnTheLastFrame) {
    start("AA");
    const int frames = 45;  // element 4: 15 steps of 3 frames
    for (int f = 1; f <= frames; ++f) {
        s.tick();
        const int remaining = s.elementStepsLeft * s.stepFrames + s.stepFramesLeft;
        EXPECT_EQ(remaining, frames - f) << f;
    }
    EXPECT_TRUE(same(s.target, elementTarget(4, 4, 0.0f)));
}

// ---------------------------------------------------------------- transitions

// With x the part of the element still ahead (frames left / its frames), the
// glide starts from the previous element with t = x^(from weight / to
// weight), or jumps. The values of t were computed once from the float x and
// weight ratio by a power in double precision rounded once to float, and are
// written here as hex floats.
TEST_F(Reader, TransitionWeights) {
    struct Case {
        const char* text;
        int ticks;
        int from, to;
        bool jumps;
        float t;
    };
    const Case cases[] = {
        // First frame of the first element, weights 31 and 20.
        {"DH", 1, kRestElement, 12, true, 0},
        // First frame of the second element: x = (3N - 1) / 3N for N steps.
        {"AAIY", 46, 4, 17, false, 0x1.e79e7ap-1f},  // 20/21 ^ 1: weights 2 and 2, a straight line
        {"AAR", 46, 4, 52, false, 0x1.fcdbd2p-1f},   // 32/33 ^ 0.2: weights 2 and 10, 8 apart
        {"AAS", 46, 4, 54, true, 0},                 // weights 2 and 18
        {"RAA", 34, 52, 4, false, 0x1.c9957ep-1f},   // 44/45 ^ 5: the larger weight first
        // Late frames of doubled elements, where a single-precision pow can
        // miss the correctly rounded t by one ulp and the target shows it:
        // 5 of 72 frames left after NG, x = 0x1.1c71c8p-4, weights 11 and 18
        // (a power just below a halfway point between two floats) ...
        {"NG2S", 24 + 67, 38, 54, false, 0x1.914652p-3f},
        // ... and 87 of 96 frames left after W, x = 0x1.dp-1, weights 10 and 2.
        {"W2ER", 24 + 9, 63, 19, false, 0x1.38f9acp-1f},
    };
    for (const Case& c : cases) {
        start(c.text);
        for (int i = 0; i < c.ticks; ++i) s.tick();
        ASSERT_EQ(s.prevElement, c.from) << c.text;
        ASSERT_EQ(s.curElement, c.to) << c.text;
        const SpeechParams expected =
            c.jumps ? elementTarget(c.to, c.to, 0.0f) : elementTarget(c.to, c.from, c.t);
        EXPECT_TRUE(same(s.target, expected)) << c.text;
    }
}

// A raise of the step length in the middle of a glide would put the glide
// position above 1 and extrapolate past the previous element; it is held at
// the previous element's values instead.
TEST_F(Reader, RaisingTheStepLengthMidGlideDoesNotExtrapolate) {
    start("AAIY");
    for (int i = 0; i < 45 + 5; ++i) s.tick();  // five frames into element 17
    ASSERT_EQ(s.curElement, 17);
    s.controlChange(4, 127);  // 64 frames per step from now on
    s.tick();
    EXPECT_TRUE(same(s.target, elementTarget(17, 4, 1.0f)));
    for (int k = 0; k < kSpeechResonators; ++k) {
        const ResonatorCoeffs& r = s.target.resonators[k];
        EXPECT_LT(r.b * r.b + 4 * r.c, 0.0f) << k;  // complex poles ...
        EXPECT_LT(-r.c, 1.0f) << k;                  // ... inside the unit circle
    }
}

// ---------------------------------------------------------------- markers

TEST_F(Reader, EarlyNotesAreNotRemembered) {
    struct Case {
        const char* text;
        bool waitsForOn;
    };
    const Case cases[] = {{"AA!AA", true}, {"AA_AA", false}};
    for (const Case& c : cases) {
        start(c.text);
        for (int i = 0; i < 10; ++i) s.tick();
        s.noteOn();  // while speaking: forgotten
        s.noteOff();
        for (int i = 0; i < 36; ++i) s.tick();  // to the marker
        ASSERT_EQ(c.waitsForOn ? s.waitNoteOn : s.waitNoteOff, 1) << c.text;
        const SpeechParams held = s.target;
        ASSERT_TRUE(same(held, elementTarget(4, 4, 0.0f))) << c.text;

        // The other note changes nothing; the reader holds the sound reached.
        if (c.waitsForOn) s.noteOff();
        else s.noteOn();
        for (int i = 0; i < 20; ++i) s.tick();
        EXPECT_EQ(c.waitsForOn ? s.waitNoteOn : s.waitNoteOff, 1) << c.text;
        EXPECT_TRUE(same(s.target, held)) << c.text;

        // The awaited note releases it, and the next tick reads on.
        if (c.waitsForOn) s.noteOn();
        else s.noteOff();
        s.tick();
        EXPECT_FALSE(s.waitNoteOn || s.waitNoteOff) << c.text;
        EXPECT_EQ(s.curElement, 4) << c.text;
        EXPECT_EQ(s.elementStepsLeft * 3 + s.stepFramesLeft, 44) << c.text;
    }
}

// ---------------------------------------------------------------- texts and controllers

TEST_F(Reader, ControllerFourSelectsTextsAndResets) {
    texts[1] = "AA";
    texts[62] = "S";
    start("!AA");
    s.tick();
    ASSERT_TRUE(s.waitNoteOn);

    struct Case {
        int value;
        Segment first;
    };
    const Case cases[] = {{62, {54, 36}}, {1, {4, 45}}, {2, {18, 13}}};  // text 2 is missing
    for (const Case& c : cases) {
        s.controlChange(4, c.value);
        EXPECT_FALSE(s.waitNoteOn || s.waitNoteOff) << c.value;
        EXPECT_EQ(s.curElement, kRestElement) << c.value;
        EXPECT_TRUE(same(s.target, elementTarget(kRestElement, kRestElement, 0.0f))) << c.value;
        EXPECT_EQ(speak(1), std::vector<Segment>{c.first}) << c.value;
        s.controlChange(4, 10);  // an empty slot, to leave the reader mid-element
    }
    EXPECT_EQ(s.stepFrames, 3);  // selecting a text keeps the rate
}

TEST_F(Reader, SetTextsKeepsTheFirst64AndDoesNotReset) {
    start("AA");
    for (int i = 0; i < 10; ++i) s.tick();
    const int left = s.elementStepsLeft;
    const char* songTexts[256] = {};
    songTexts[0] = "S";
    songTexts[63] = "T";
    songTexts[64] = "NG";
    s.setTexts(songTexts);
    EXPECT_EQ(s.texts[63], songTexts[63]);
    EXPECT_EQ(s.cursor, songTexts[0]);
    EXPECT_EQ(s.curElement, 4);  // the element being spoken goes on ...
    EXPECT_EQ(s.elementStepsLeft, left);
    for (int i = 0; i < 35; ++i) s.tick();
    s.tick();  // ... and the next one comes from the new text
    EXPECT_EQ(s.curElement, 54);

    s.controlChange(4, 63);  // a rate, not a text: entry 63 cannot be selected
    EXPECT_EQ(s.curElement, 54);
    EXPECT_EQ(s.stepFrames, 1);
}

TEST_F(Reader, AbsurdDigitRunsSaturate) {
    start("99999999999999999999AA");
    s.tick();
    EXPECT_EQ(s.durationFactor, INT32_MAX);
    EXPECT_EQ(s.curElement, 4);
    EXPECT_EQ(s.elementStepsLeft, INT32_MAX - 1);
    EXPECT_GT(s.invElementFrames, 0.0f);
    // From the rest element (weight 31) to element 4 (weight 2) the values
    // jump, whatever the glide position.
    for (int i = 0; i < 5; ++i) s.tick();
    EXPECT_TRUE(same(s.target, elementTarget(4, 4, 0.0f)));
    const int64_t remaining = static_cast<int64_t>(s.elementStepsLeft) * 3 + s.stepFramesLeft;
    EXPECT_EQ(remaining, 3 * static_cast<int64_t>(INT32_MAX) - 6);
}

}  // namespace
}  // namespace orvel
