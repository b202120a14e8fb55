/*
 * Draws a choice box, closed or with its list open, and finds the item under a point. Drawing and
 * hit testing both take their rectangles from choiceItem, so they agree.
 */
#include "plugin/ui/ChoiceList.h"

namespace orvel {

void ChoiceList::drawClosed(Painter& p, const std::string& shown, bool hovered) const {
    p.fill(box, hovered ? theme::hover : theme::control);
    p.text(box, shown, theme::text);
    // A small mark at the right edge says the box opens a list.
    p.text({box.x + box.w - 14.0f, box.y, 14.0f, box.h}, "v", theme::dim, true);
}

void ChoiceList::drawOpen(Painter& p, int pointed) const {
    const int count = static_cast<int>(names.size());
    const Box list = choiceList(box, count);
    // One unit larger on each side and drawn first, so the panel leaves just a border of it.
    p.fill({list.x - 1.0f, list.y - 1.0f, list.w + 2.0f, list.h + 2.0f}, theme::frame);
    p.fill(list, theme::panel);
    for (int i = 0; i < count; ++i) {
        const Box item = choiceItem(box, count, i);
        // Tested before current, so pointing at the current item shows the hover colour.
        if (i == pointed)
            p.fill(item, theme::hover);
        else if (i == current)
            p.fill(item, theme::selected);
        p.text(item, names[i], theme::text);
    }
}

int ChoiceList::itemAt(float x, float y) const {
    const int count = static_cast<int>(names.size());
    for (int i = 0; i < count; ++i)
        if (choiceItem(box, count, i).contains(x, y)) return i;
    return -1;
}

}  // namespace orvel
