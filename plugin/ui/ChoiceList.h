// A choice among named values: closed, a box that shows the current value's
// name; opened, the list of every name (placed by choiceItem of
// EditorLayout.h) over the page, the current one marked and the one under
// the pointer lit.
#pragma once

#include <string>
#include <vector>

#include "plugin/ui/Painter.h"

namespace orvel {

struct ChoiceList {
    Box box;
    std::vector<std::string> names;
    int current = 0;  // the index into names of the value; -1 when it has no name

    // The closed box with `shown` (the current name, or the value's number).
    void drawClosed(Painter& p, const std::string& shown, bool hovered) const;
    // The opened list; `pointed` is the item under the pointer or -1.
    void drawOpen(Painter& p, int pointed) const;
    // The item at (x, y) of the opened list, or -1.
    int itemAt(float x, float y) const;
};

}  // namespace orvel
