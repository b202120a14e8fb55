/*
 * Each call sets its own colour on the shared NanoVG context before it draws, so none depends on
 * the colour a previous call left.
 */
#include "plugin/ui/Painter.h"

namespace orvel {

using DGL_NAMESPACE::Color;
using DGL_NAMESPACE::NanoVG;

void Painter::fill(Box box, const Color& color) {
    vg.beginPath();
    vg.rect(box.x, box.y, box.w, box.h);
    vg.fillColor(color);
    vg.fill();
}

void Painter::frame(Box box, const Color& color) {
    vg.beginPath();
    // Half a unit in, the 1-wide stroke stays inside the box: x 10 and w 20 paint from 10 to 30.
    vg.rect(box.x + 0.5f, box.y + 0.5f, box.w - 1.0f, box.h - 1.0f);
    vg.strokeColor(color);
    vg.strokeWidth(1.0f);
    vg.stroke();
}

void Painter::text(Box box, const std::string& line, const Color& color, bool centred) {
    vg.save();
    // Undone by the restore below; otherwise the cut would clip later drawing too.
    vg.intersectScissor(box.x, box.y, box.w, box.h);
    vg.fontSize(kTextSize);
    vg.fillColor(color);
    vg.textAlign((centred ? NanoVG::ALIGN_CENTER : NanoVG::ALIGN_LEFT) | NanoVG::ALIGN_MIDDLE);
    const float x = centred ? box.x + box.w / 2.0f : box.x + 4.0f;
    vg.text(x, box.y + box.h / 2.0f, line.c_str(), nullptr);
    vg.restore();
}

}  // namespace orvel
