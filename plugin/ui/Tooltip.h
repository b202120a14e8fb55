// A control's reference text shown in a box near the pointer after it has
// rested on the control: the names and values on the first line, the
// meaning wrapped below, the box kept inside the window.
#pragma once

#include <string>

#include "plugin/ui/Painter.h"

namespace orvel {

struct Tooltip {
    std::string heading;  // "names: values"
    std::string meaning;

    void draw(Painter& p, float pointerX, float pointerY) const;
};

}  // namespace orvel
