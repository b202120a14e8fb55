// The left side: the 16 channels with the program each plays by name, and
// the bank's programs by number and name from a scroll position, the
// selected program lit in both.
#pragma once

#include "plugin/ui/EditorModel.h"
#include "plugin/ui/Painter.h"

namespace orvel {

struct ProgramList {
    int scroll = 0;  // the program shown in the list's top row

    void draw(Painter& p, const EditorModel& model, float pointerX, float pointerY) const;
    // The largest scroll position for `programs` programs.
    static int maxScroll(int programs);
    // The channel (0..15) or the program under (x, y); -1 when none.
    static int channelAt(float x, float y);
    int programAt(float x, float y, int programs) const;
};

}  // namespace orvel
