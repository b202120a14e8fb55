// The editor's drawing vocabulary over NanoVG: its colours and the few shapes
// every widget is made of (a filled box, a framed box, a line of text in a
// box, cut at the box's right edge). Coordinates are the layout's, at scale 1.
#pragma once

#include <string>

#include <NanoVG.hpp>
#include "plugin/ui/EditorLayout.h"

namespace orvel {

namespace theme {
inline const DGL_NAMESPACE::Color background(24, 26, 30);
inline const DGL_NAMESPACE::Color panel(34, 37, 43);
inline const DGL_NAMESPACE::Color control(48, 52, 60);
inline const DGL_NAMESPACE::Color hover(64, 70, 82);
inline const DGL_NAMESPACE::Color accent(230, 150, 60);
inline const DGL_NAMESPACE::Color selected(70, 90, 130);
inline const DGL_NAMESPACE::Color text(222, 224, 228);
inline const DGL_NAMESPACE::Color dim(140, 146, 156);
inline const DGL_NAMESPACE::Color error(240, 110, 100);
inline const DGL_NAMESPACE::Color frame(80, 86, 98);
}  // namespace theme

constexpr float kTextSize = 13.0f;

struct Painter {
    DGL_NAMESPACE::NanoVG& vg;

    void fill(Box box, const DGL_NAMESPACE::Color& color);
    void frame(Box box, const DGL_NAMESPACE::Color& color);
    // `text` in `box`, vertically centred, left aligned 4 units in (or
    // centred), cut at the box's right edge.
    void text(Box box, const std::string& text, const DGL_NAMESPACE::Color& color, bool centred = false);
};

}  // namespace orvel
