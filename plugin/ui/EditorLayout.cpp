/*
 * Computes boxes from fixed measures and holds no state, so drawing and hit testing that ask for
 * the same box get the same answer. pageLayout turns a page's units of bytes into headings and
 * controls in columns, and programControl and globalControl search its result. The modulation rows
 * and the opened lists are computed from a row or item number instead, and the slider functions
 * convert between a value and an x.
 */
#include "plugin/ui/EditorLayout.h"

#include <algorithm>
#include <cmath>

#include "authoring/sound/SoundNames.h"
#include "base/GlobalParams.h"
#include "base/PatchParams.h"

namespace orvel {

namespace {

namespace P = PatchParam;

constexpr float kMargin = 10.0f;
constexpr float kLeftWidth = 290.0f;
constexpr float kRowHeight = 18.0f;
constexpr float kRightX = 312.0f;
constexpr float kTabY = 40.0f;
constexpr float kTabWidth = 78.0f;
constexpr float kTabStep = 80.0f;
constexpr float kPageTop = 74.0f;
constexpr float kPageBottom = 606.0f;
constexpr float kControlRow = 22.0f;
constexpr float kColumnWidth = 318.0f;
constexpr float kLabelWidth = 124.0f;
constexpr float kControlWidth = 140.0f;
constexpr float kValueWidth = 48.0f;

constexpr const char* kPageTitles[kPageCount] = {"oscillators", "filters", "distortion", "envelopes",
                                                 "LFOs",        "modulation", "channel", "globals"};

// A run of bytes under one title.
struct Unit {
    int first, end;
    const char* title;
};

// The units on a page, in byte order.
std::vector<Unit> unitsOf(Page page) {
    std::vector<Unit> units;
    if (page == Page::globals) {
        for (const Group& g : globalGroups()) units.push_back({g.first, g.end, g.title});
        return units;
    }
    if (page == Page::modulation) return units;
    // A group goes whole to the page of its first byte, so a group must not cross the limits in
    // pageOfProgramParam.
    for (const Group& g : patchGroups())
        if (pageOfProgramParam(g.first) == page) units.push_back({g.first, g.end, g.title});
    if (page == Page::channel) units.push_back({P::polyphony, P::polyphony + 1, "voices"});
    return units;
}

Box rowBox(float x, float y) { return {x, y, kColumnWidth - 4.0f, kControlRow}; }

}  // namespace

const char* pageTitle(Page page) { return kPageTitles[static_cast<int>(page)]; }

Box pathBox() { return {kMargin, 6.0f, 810.0f, 24.0f}; }
Box fileButton() { return {830.0f, 6.0f, 120.0f, 24.0f}; }
Box statusLine() { return {0.0f, 614.0f, kEditorWidth, 26.0f}; }

Box channelHeading() { return {kMargin, kTabY, kLeftWidth, kRowHeight}; }
Box channelRow(int channel) { return {kMargin, 58.0f + channel * kRowHeight, kLeftWidth, kRowHeight}; }
Box programHeading() { return {kMargin, 352.0f, kLeftWidth, kRowHeight}; }
Box programRow(int row) { return {kMargin, 372.0f + row * kRowHeight, kLeftWidth, kRowHeight}; }

Box pageTab(Page page) { return {kRightX + static_cast<int>(page) * kTabStep, kTabY, kTabWidth, 24.0f}; }
Box pageArea() { return {kRightX, kPageTop, kEditorWidth - kRightX - kMargin, kPageBottom - kPageTop}; }

// The limits are tested in byte order, each test relying on the ones before it. phaseReset lies
// past the LFO bytes and is taken out first, or it would fall through to the channel page.
Page pageOfProgramParam(int p) {
    if (p < P::filterMode1 || p == P::phaseReset) return Page::oscillators;
    if (p < P::distMode) return Page::filters;
    if (p < P::envAttack1) return Page::distortion;
    if (p < P::lfoWave1) return Page::envelopes;
    if (p < P::phaseReset) return Page::lfos;
    return Page::channel;
}

PageLayout pageLayout(Page page) {
    PageLayout layout;
    // A height of 532 over rows of 22 gives 24 whole rows.
    const int rows = static_cast<int>((kPageBottom - kPageTop) / kControlRow);
    int column = 0, row = 0;
    for (const Unit& unit : unitsOf(page)) {
        const int needed = 1 + (unit.end - unit.first);
        // Keeps a unit in one column: with 20 rows taken, a unit of 5 bytes needs 6 and moves on,
        // since 26 is over 24. At row 0 it stays even when too tall, as a new column would hold no
        // more.
        if (row > 0 && row + needed > rows) {
            ++column;
            row = 0;
        }
        const float x = kRightX + column * kColumnWidth;
        layout.headings.push_back({unit.title, rowBox(x, kPageTop + row * kControlRow)});
        ++row;
        for (int param = unit.first; param < unit.end; ++param, ++row) {
            const float y = kPageTop + row * kControlRow;
            layout.controls.push_back({param,
                                       {x, y, kLabelWidth, kControlRow},
                                       {x + kLabelWidth, y + 2.0f, kControlWidth, kControlRow - 4.0f},
                                       {x + kLabelWidth + kControlWidth + 4.0f, y, kValueWidth, kControlRow}});
        }
    }
    return layout;
}

namespace {
Box controlOn(Page page, int param) {
    for (const ControlSlot& slot : pageLayout(page).controls)
        if (slot.param == param) return slot.control;
    // A box of no size contains no point, so a byte that is not on the page cannot be hit.
    return {0.0f, 0.0f, 0.0f, 0.0f};
}
}  // namespace

Box programControl(int patchParam) { return controlOn(pageOfProgramParam(patchParam), patchParam); }
Box globalControl(int globalParam) { return controlOn(Page::globals, globalParam); }

namespace {
// Row 0 starts one row down, at 96, to leave room for the heading.
float modRowY(int row) { return kPageTop + kControlRow * (row + 1); }
}  // namespace

Box modHeading() { return {kRightX, kPageTop, pageArea().w, kControlRow}; }
Box modSource(int row) { return {kRightX, modRowY(row) + 2.0f, 130.0f, kControlRow - 4.0f}; }
Box modAmount(int row) { return {kRightX + 140.0f, modRowY(row) + 2.0f, 220.0f, kControlRow - 4.0f}; }
Box modAmountValue(int row) { return {kRightX + 364.0f, modRowY(row), 40.0f, kControlRow}; }
Box modDestination(int row) { return {kRightX + 410.0f, modRowY(row) + 2.0f, 160.0f, kControlRow - 4.0f}; }
Box modRemove(int row) { return {kRightX + 580.0f, modRowY(row) + 2.0f, 56.0f, kControlRow - 4.0f}; }
Box modAdd() { return {kRightX, modRowY(kModRows) + 4.0f, 130.0f, kControlRow - 2.0f}; }

Box choiceList(Box control, int count) {
    // Rounds up: 30 names at 24 a column need (30 + 23) / 24 = 2 columns. An empty list still gets
    // the room of one item.
    const int columns = std::max(1, (count + kChoiceRows - 1) / kChoiceRows);
    const int rows = std::min(std::max(count, 1), kChoiceRows);
    const float w = std::max(control.w, kChoiceMinWidth);
    const float h = rows * kRowHeight;
    Box list{control.x, control.y + control.h, w * columns, h};
    // Without room below, the list's bottom meets the control's top; a list taller than the space
    // above starts at 0 instead.
    if (list.y + h > kEditorHeight) list.y = std::max(0.0f, control.y - h);
    list.x = std::max(0.0f, std::min(list.x, kEditorWidth - list.w));
    return list;
}

Box choiceItem(Box control, int count, int item) {
    const Box list = choiceList(control, count);
    // Must be the same item width as in choiceList, or the items would leave the box around them.
    // Item 25 is in column 1, row 1.
    const float w = std::max(control.w, kChoiceMinWidth);
    return {list.x + (item / kChoiceRows) * w, list.y + (item % kChoiceRows) * kRowHeight, w, kRowHeight};
}

int sliderValue(Box slider, float x, int min, int max) {
    const float t = std::clamp((x - slider.x) / slider.w, 0.0f, 1.0f);
    return static_cast<int>(std::lround(min + t * (max - min)));
}

float sliderX(Box slider, int value, int min, int max) {
    // Avoids a division by zero for an empty range. Otherwise, for 0..128 in a box 140 wide, 32 is
    // marked 35 from the left edge.
    if (max <= min) return slider.x;
    return slider.x + slider.w * static_cast<float>(value - min) / static_cast<float>(max - min);
}

}  // namespace orvel
