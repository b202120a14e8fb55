/*
 * The filled strip and the mark both take their x from sliderX, so they meet at the value.
 */
#include "plugin/ui/Slider.h"

namespace orvel {

void Slider::draw(Painter& p) const {
    p.fill(box, hovered ? theme::hover : theme::control);
    const float x = sliderX(box, value, min, max);
    p.fill({box.x, box.y + box.h - 4.0f, x - box.x, 4.0f}, theme::accent);
    p.fill({x - 1.5f, box.y, 3.0f, box.h}, theme::text);
}

}  // namespace orvel
