/*
 * Measures both wrapped texts, sizes and places the box from the result, then paints the box and
 * the texts over it.
 */
#include "plugin/ui/Tooltip.h"

#include <algorithm>

namespace orvel {

namespace {
constexpr float kWidth = 360.0f;
constexpr float kPad = 6.0f;
}  // namespace

void Tooltip::draw(Painter& p, float px, float py) const {
    auto& vg = p.vg;
    vg.fontSize(kTextSize);
    vg.textLineHeight(1.2f);
    vg.textAlign(DGL_NAMESPACE::NanoVG::ALIGN_LEFT | DGL_NAMESPACE::NanoVG::ALIGN_TOP);
    // Filled as xmin, ymin, xmax, ymax, so [3] - [1] is the wrapped height; it depends on the
    // size, line height and alignment set above.
    float head[4], body[4];
    vg.textBoxBounds(0.0f, 0.0f, kWidth, heading.c_str(), nullptr, head);
    vg.textBoxBounds(0.0f, 0.0f, kWidth, meaning.c_str(), nullptr, body);
    const float headH = head[3] - head[1];
    const float h = headH + 4.0f + (body[3] - body[1]) + 2.0f * kPad;
    const float w = kWidth + 2.0f * kPad;
    // Below and right of the pointer, or moved to stay in the window.
    float x = std::min(px + 12.0f, kEditorWidth - w - 2.0f);
    float y = py + 18.0f;
    // Without room below, the box goes above the pointer, but its top stays at 2 or lower.
    if (y + h > kEditorHeight) y = std::max(2.0f, py - h - 6.0f);
    x = std::max(x, 2.0f);
    // One unit larger on each side, it remains visible as a border around the panel.
    p.fill({x - 1.0f, y - 1.0f, w + 2.0f, h + 2.0f}, theme::accent);
    p.fill({x, y, w, h}, theme::panel);
    vg.fillColor(theme::accent);
    vg.textBox(x + kPad, y + kPad, kWidth, heading.c_str(), nullptr);
    vg.fillColor(theme::text);
    vg.textBox(x + kPad, y + kPad + headH + 4.0f, kWidth, meaning.c_str(), nullptr);
}

}  // namespace orvel
