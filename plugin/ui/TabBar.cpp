/*
 * Both drawing and hit testing walk the page indices and take each box from pageTab, so a click
 * lands on the tab drawn there; setting `selected` is left to the caller.
 */
#include "plugin/ui/TabBar.h"

namespace orvel {

void TabBar::draw(Painter& p, float px, float py) const {
    for (int i = 0; i < kPageCount; ++i) {
        const Page page = static_cast<Page>(i);
        const Box tab = pageTab(page);
        const bool on = page == selected;
        p.fill(tab, on ? theme::selected : tab.contains(px, py) ? theme::hover : theme::control);
        p.text(tab, pageTitle(page), on ? theme::text : theme::dim, true);
    }
}

bool TabBar::pageAt(float x, float y, Page& page) {
    for (int i = 0; i < kPageCount; ++i)
        if (pageTab(static_cast<Page>(i)).contains(x, y)) {
            page = static_cast<Page>(i);
            return true;
        }
    // `page` keeps its old value here.
    return false;
}

}  // namespace orvel
