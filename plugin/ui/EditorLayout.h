// Where everything of the editor window is: pure geometry, in window
// coordinates at scale 1 (x to the right, y down, from the top left corner),
// in float, with no drawing and no window.
//
// Scale: the window is drawn at kEditorWidth x kEditorHeight times a scale
// s = window width / kEditorWidth that the host or the desktop may set; a
// point (x, y) here is (x * s, y * s) in the window's own pixels, and the
// editor divides the pointer's position by s before it asks this layout.
//
// The window, from the top: a bar with the sound file's path and the button
// that opens the file chooser; below it on the left the 16 channels and the
// bank's programs, on the right the page tabs over the selected page's
// controls; at the bottom the status line.
//
// A slider's value under the pointer at x, for a byte of range min..max:
//   t = clamp((x - box.x) / box.w, 0, 1),  value = lround(min + t * (max - min))
// (lround: halves away from zero), so the left edge gives min, the right
// edge max, and a click outside the box gives the nearer end. Plain
// parameter bytes run 0..128, polyphony 0..255, a modulation amount is
// shown -64..191 (its byte 0..255).
#pragma once

#include <vector>

namespace orvel {

constexpr float kEditorWidth = 960.0f;
constexpr float kEditorHeight = 640.0f;

struct Box {
    float x, y, w, h;
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

enum class Page { oscillators, filters, distortion, envelopes, lfos, modulation, channel, globals };
constexpr int kPageCount = 8;
// The tab's title: "oscillators", "filters", ..., "globals".
const char* pageTitle(Page page);

// The top bar: the path's text and the button that opens the file chooser.
Box pathBox();
Box fileButton();
// The status line along the bottom edge.
Box statusLine();

// The 16 channels' rows, channel 0..15 from the top, under their heading.
Box channelHeading();
Box channelRow(int channel);
// The program list: its heading and its visible rows; row 0 is the top row,
// which shows the program at the list's scroll position (0 when not
// scrolled). kProgramRows rows are visible; the wheel scrolls the rest.
constexpr int kProgramRows = 13;
Box programHeading();
Box programRow(int row);

Box pageTab(Page page);
// Where the selected page's controls are drawn.
Box pageArea();

// The page that shows byte `patchParam` of a patch record (0..84: every
// parameter and polyphony): pan, transpose, the oscillators and phaseReset
// on oscillators; the filters and their routing on filters; the voice's
// distortion; the envelopes; the LFOs; the channel chain (bytes 59..83) and
// polyphony on channel.
Page pageOfProgramParam(int patchParam);

// One control of a page: the byte it edits (a PatchParam, or a GlobalParam
// on the globals page), its name's box, the slider's or choice's box and
// the box of the value's text to its right.
struct ControlSlot {
    int param;
    Box label, control, value;
};
// A unit's title over its controls.
struct HeadingSlot {
    const char* title;
    Box box;
};
// A page's headings and controls: the units of the page in byte order, each
// a heading row then a row per byte, filled down the first column and then
// the second; a unit that does not fit below the last one starts the next
// column. Empty for the modulation page, which has rows of its own.
struct PageLayout {
    std::vector<HeadingSlot> headings;
    std::vector<ControlSlot> controls;
};
PageLayout pageLayout(Page page);

// The slider or choice of byte `patchParam` (0..84) on its page, and of
// global byte `globalParam` (0..21) on the globals page.
Box programControl(int patchParam);
Box globalControl(int globalParam);

// The modulation page: a row per entry from the page's scroll position,
// kModRows visible, each with the source choice, the amount slider, the
// amount's text, the destination choice and the remove button; the add
// button under the rows.
constexpr int kModRows = 21;
Box modHeading();
Box modSource(int row);
Box modAmount(int row);
Box modAmountValue(int row);
Box modDestination(int row);
Box modRemove(int row);
Box modAdd();

// An opened choice's list of `count` names for the control at `control`:
// item `item`'s box. The items run down from just below the control (above
// it when there is no room below) in columns of at most kChoiceRows, as
// wide as the control and at least kChoiceMinWidth, moved left as far as
// needed to stay inside the window.
constexpr int kChoiceRows = 24;
constexpr float kChoiceMinWidth = 130.0f;
Box choiceItem(Box control, int count, int item);
// The box around all the items.
Box choiceList(Box control, int count);

// A slider's value under the pointer at x (the formula above), and the x of
// a value's mark (min at the left edge, max at the right).
int sliderValue(Box slider, float x, int min, int max);
float sliderX(Box slider, int value, int min, int max);

}  // namespace orvel
