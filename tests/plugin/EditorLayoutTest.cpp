// The editor's geometry: every byte of a program and of the global block has
// a control of its own on its page, inside the page and the window, none
// over another; the slider's value under the pointer follows the stated
// formula at its edges, its middle and outside; an opened choice's list
// stays inside the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/GlobalParams.h"
#include "base/PatchParams.h"
#include "plugin/ui/EditorLayout.h"

namespace orvel {
namespace {

namespace P = PatchParam;

// Edges count as inside, so a box that exactly fills the outer one passes. The comparison is
// exact, with no tolerance for rounding in the layout's floats.
bool inside(const Box& inner, const Box& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// The comparisons are strict, so boxes that merely share an edge do not overlap: one spanning 0 to
// 10 and one starting at 10 fail the test 10 < 10.
bool overlap(const Box& a, const Box& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::string numbered(const char* what, int n) {
    std::string s = what;
    s += ' ';
    s += std::to_string(n);
    return s;
}

// Prints a box as {x, y, w, h} for failure messages; std::to_string gives each float six decimals,
// so 100 appears as 100.000000.
std::string describe(const Box& b) {
    std::string s = "{";
    for (float v : {b.x, b.y, b.w, b.h}) {
        // The string holds more than the opening brace once a number has been added, so the first
        // number gets no comma before it.
        if (s.size() > 1) s += ", ";
        s += std::to_string(v);
    }
    s += '}';
    return s;
}

// A sample of bytes from each page that holds program bytes. The next test covers the whole range,
// but takes pageOfProgramParam's word for the page, so a byte moved to a wrong page consistently
// would be noticed only here.
TEST(EditorLayout, PagesOfProgramBytes) {
    const struct {
        int param;
        Page page;
    } cases[] = {
        {P::pan, Page::oscillators},          {P::transpose, Page::oscillators},
        {P::oscVolume3, Page::oscillators},   {P::phaseReset, Page::oscillators},
        {P::filterMode1, Page::filters},      {P::filterBalance, Page::filters},
        {P::distMode, Page::distortion},      {P::distBias, Page::distortion},
        {P::envAttack1, Page::envelopes},     {P::envLevel2, Page::envelopes},
        {P::lfoWave1, Page::lfos},            {P::lfoAmount2, Page::lfos},
        {P::channelVolume, Page::channel},    {P::compOutputGain, Page::channel},
        {P::polyphony, Page::channel},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pageOfProgramParam(c.param), c.page) << kPatchParamNames[c.param];
}

// Works in two passes: first the geometry of each page by itself, then a count over the pages that
// each program byte appears exactly once and where programControl and pageOfProgramParam say it
// does.
TEST(EditorLayout, EveryByteHasOneControlOnItsPageAndNoneOverlap) {
    const Box area = pageArea();
    for (int i = 0; i < kPageCount; ++i) {
        const Page page = static_cast<Page>(i);
        const PageLayout layout = pageLayout(page);
        for (size_t a = 0; a < layout.controls.size(); ++a) {
            const ControlSlot& s = layout.controls[a];
            EXPECT_TRUE(inside(s.label, area) && inside(s.control, area) && inside(s.value, area))
                << pageTitle(page) << " byte " << s.param << " at " << describe(s.control);
            // Starting at a + 1 visits each pair once and never compares a control with itself.
            // Labels and value boxes are not part of this comparison, just the controls.
            for (size_t b = a + 1; b < layout.controls.size(); ++b)
                EXPECT_FALSE(overlap(s.control, layout.controls[b].control))
                    << pageTitle(page) << ": bytes " << s.param << " and " << layout.controls[b].param;
            for (const HeadingSlot& h : layout.headings)
                EXPECT_FALSE(overlap(s.control, h.box)) << pageTitle(page) << ": byte " << s.param << " under "
                                                        << h.title;
        }
    }
    // polyphony is itself a program byte and the last one counted, hence one more slot than its
    // index and the inclusive bounds below.
    std::vector<int> seen(kPatchPolyphony + 1, 0);
    // The globals page is left out because its param numbers count global bytes from 0 and would
    // be mistaken for program bytes.
    for (int i = 0; i < kPageCount; ++i)
        if (static_cast<Page>(i) != Page::globals)
            for (const ControlSlot& s : pageLayout(static_cast<Page>(i)).controls) {
                // These two must be ASSERTs: the number is used as an index into seen right after.
                ASSERT_GE(s.param, 0);
                ASSERT_LE(s.param, kPatchPolyphony);
                ++seen[s.param];
            }
    for (int p = 0; p <= kPatchPolyphony; ++p) {
        // A count of 0 means the byte has no control, 2 that it is drawn twice.
        EXPECT_EQ(seen[p], 1) << kPatchParamNames[p];
        const Box c = programControl(p);
        EXPECT_GT(c.w, 0.0f) << kPatchParamNames[p];
        // programControl and pageLayout are two ways to the same position, and both must give the
        // same x and y, or a click aimed by one would miss what the other places.
        bool found = false;
        for (const ControlSlot& s : pageLayout(pageOfProgramParam(p)).controls)
            found = found || (s.param == p && s.control.x == c.x && s.control.y == c.y);
        EXPECT_TRUE(found) << kPatchParamNames[p] << " is not on its page";
    }
    const PageLayout globals = pageLayout(Page::globals);
    // The size is asserted first because the loop indexes controls by global byte number, relying
    // on the slots being in byte order.
    ASSERT_EQ(globals.controls.size(), static_cast<size_t>(kGlobalParamCount));
    for (int g = 0; g < kGlobalParamCount; ++g) {
        EXPECT_EQ(globals.controls[g].param, g);
        EXPECT_EQ(globalControl(g).y, globals.controls[g].control.y) << kGlobalParamNames[g];
    }
    // The rows of modulation entries have their own functions, such as modSource and modAmount,
    // and so do not appear as control slots.
    EXPECT_TRUE(pageLayout(Page::modulation).controls.empty());
}

TEST(EditorLayout, FixedPartsLieInsideTheWindowApart) {
    const Box window{0, 0, kEditorWidth, kEditorHeight};
    // The order matters to the pair loop below: "page" has to come before "add entry" for their
    // exemption to apply.
    std::vector<std::pair<std::string, Box>> parts = {
        {"path", pathBox()}, {"file button", fileButton()}, {"status", statusLine()},
        {"page", pageArea()}, {"add entry", modAdd()}};
    for (int i = 0; i < kPageCount; ++i) parts.push_back({pageTitle(static_cast<Page>(i)), pageTab(static_cast<Page>(i))});
    for (int c = 0; c < 16; ++c) parts.push_back({numbered("channel", c), channelRow(c)});
    for (int r = 0; r < kProgramRows; ++r) parts.push_back({numbered("program row", r), programRow(r)});
    for (size_t a = 0; a < parts.size(); ++a) {
        EXPECT_TRUE(inside(parts[a].second, window)) << parts[a].first;
        // The button that adds an entry lies within the page area, so that one pair may overlap;
        // it is still compared with the other parts.
        for (size_t b = a + 1; b < parts.size(); ++b)
            if (parts[b].first != "add entry" || parts[a].first != "page") {
                EXPECT_FALSE(overlap(parts[a].second, parts[b].second)) << parts[a].first << " / " << parts[b].first;
            }
    }
    const Box area = pageArea();
    for (int r = 0; r < kModRows; ++r)
        for (const Box& b : {modSource(r), modAmount(r), modAmountValue(r), modDestination(r), modRemove(r)})
            EXPECT_TRUE(inside(b, area)) << "modulation row " << r << " " << describe(b);
    EXPECT_TRUE(inside(modAdd(), area));
    // The button must keep clear of the last modulation row, the one that would collide first if
    // rows grew taller.
    EXPECT_FALSE(overlap(modAdd(), modSource(kModRows - 1)));
}

TEST(EditorLayout, SliderValueUnderThePointer) {
    // The box is 128 pixels wide and spans x 100 to 228, so with the range 0 to 128 one pixel is
    // one step: x 164 is 64 pixels in and gives 64.
    const Box box{100.0f, 10.0f, 128.0f, 16.0f};
    const struct {
        float x;
        int min, max, value;
    } cases[] = {
        {100.0f, 0, 128, 0},      // the left edge
        {228.0f, 0, 128, 128},    // the right edge
        {164.0f, 0, 128, 64},     // the middle
        {100.5f, 0, 128, 1},      // a half step rounds away from zero
        {100.49f, 0, 128, 0},
        {20.0f, 0, 128, 0},       // left of the box: the lower end
        {500.0f, 0, 128, 128},    // right of it: the upper end
        {164.0f, -64, 191, 64},   // a modulation amount: -64 + 127.5 rounds up
        {100.0f, -64, 191, -64},
        {228.0f, 0, 255, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sliderValue(box, c.x, c.min, c.max), c.value) << "x " << c.x << " in " << c.min << ".." << c.max;
    // The mark of every value gives back the value.
    for (int v = 0; v <= 128; ++v) EXPECT_EQ(sliderValue(box, sliderX(box, v, 0, 128), 0, 128), v);
}

TEST(EditorLayout, OpenChoiceListsStayInsideTheWindow) {
    const Box window{0, 0, kEditorWidth, kEditorHeight};
    const struct {
        Box control;
        int count;
    } cases[] = {
        {programControl(P::oscMode1), 6},
        {programControl(P::compStereo), 2},
        {modDestination(kModRows - 1), kPatchPolyphony},  // near the bottom right, in four columns
        {modSource(0), 13},
    };
    for (const auto& c : cases) {
        // choiceList and choiceItem each work from the control's box and the number of items, so
        // both must be given the same pair for the items to fall in the list.
        const Box list = choiceList(c.control, c.count);
        EXPECT_TRUE(inside(list, window)) << describe(list);
        for (int i = 0; i < c.count; ++i) {
            const Box item = choiceItem(c.control, c.count, i);
            EXPECT_TRUE(inside(item, list)) << "item " << i << " " << describe(item);
            if (i > 0) {
                // Each item is compared with the one before it, not with items further away in the
                // list.
                EXPECT_FALSE(overlap(item, choiceItem(c.control, c.count, i - 1))) << "item " << i;
            }
        }
    }
}

}  // namespace
}  // namespace orvel
