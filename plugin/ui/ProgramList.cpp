/*
 * Draws the channel rows and a scrolled window of programs, and finds which of them lies under a
 * point. Drawing and hit testing take their boxes from the same channelRow and programRow and stop
 * at the same bounds, so the row shown is the row hit. `scroll` is only read here; the caller
 * keeps it within 0..maxScroll.
 */
#include "plugin/ui/ProgramList.h"

#include <algorithm>

namespace orvel {

void ProgramList::draw(Painter& p, const EditorModel& model, float px, float py) const {
    p.text(channelHeading(), "channels", theme::dim);
    for (int c = 0; c < kEditorChannels; ++c) {
        const Box row = channelRow(c);
        const int program = model.channelProgram(c);
        if (row.contains(px, py)) p.fill(row, theme::hover);
        // The channels that play the selected program show it in the accent.
        p.text({row.x, row.y, 28.0f, row.h}, std::to_string(c + 1), theme::dim);
        p.text({row.x + 28.0f, row.y, row.w - 28.0f, row.h}, model.programLabel(program),
               program == model.selected() ? theme::accent : theme::text);
    }
    const int count = model.programCount();
    p.text(programHeading(), "programs (" + std::to_string(count) + ")", theme::dim);
    for (int r = 0; r < kProgramRows && scroll + r < count; ++r) {
        const Box row = programRow(r);
        // Selection is tested first, so the selected row keeps its colour under the pointer.
        if (scroll + r == model.selected())
            p.fill(row, theme::selected);
        else if (row.contains(px, py))
            p.fill(row, theme::hover);
        p.text(row, model.programLabel(scroll + r), theme::text);
    }
    if (count > kProgramRows) {
        // Where the visible rows are in the whole list.
        const Box top = programRow(0);
        const float h = kProgramRows * top.h;
        // Offset and length are both shares of `count`, so at scroll = count - kProgramRows the
        // bar ends exactly at the bottom of the rows.
        const float y = top.y + h * scroll / count;
        p.fill({top.x + top.w - 4.0f, y, 4.0f, h * kProgramRows / count}, theme::frame);
    }
}

// 0 when the whole list fits, never negative.
int ProgramList::maxScroll(int programs) { return std::max(programs - kProgramRows, 0); }

int ProgramList::channelAt(float x, float y) {
    for (int c = 0; c < kEditorChannels; ++c)
        if (channelRow(c).contains(x, y)) return c;
    return -1;
}

int ProgramList::programAt(float x, float y, int programs) const {
    for (int r = 0; r < kProgramRows && scroll + r < programs; ++r)
        if (programRow(r).contains(x, y)) return scroll + r;
    return -1;
}

}  // namespace orvel
