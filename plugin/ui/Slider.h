// A horizontal slider: the track, the part up to the value filled, a mark
// at the value. The value's range min..max maps onto the box as in
// EditorLayout.h (sliderX); the value's text is drawn by the caller.
#pragma once

#include "plugin/ui/Painter.h"

namespace orvel {

struct Slider {
    Box box;
    int value, min, max;
    bool hovered = false;

    void draw(Painter& p) const;
};

}  // namespace orvel
