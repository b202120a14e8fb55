// The page tabs over the right side (pageTab of EditorLayout.h), the
// selected page's tab lit.
#pragma once

#include "plugin/ui/Painter.h"

namespace orvel {

struct TabBar {
    Page selected = Page::oscillators;

    void draw(Painter& p, float pointerX, float pointerY) const;
    // The tab at (x, y); false when there is none.
    static bool pageAt(float x, float y, Page& page);
};

}  // namespace orvel
