/*
 * Holds the cairo work common to the pictures: channel colours, labels, PNG encoding and the
 * release of process-wide caches. setColour and drawLabel leave their source, font and current
 * point set on the context, so each caller sets its colour before it draws. pngBytes comes after
 * the drawing, and releasePictureLibraries only once no cairo object is left.
 */
#include "tools/song/Picture.h"

#include <fontconfig/fontconfig.h>

namespace orvel {

namespace {

// Hues 0..1 spaced by the golden ratio's fraction, so that neighbouring
// channels (which often play together) get far-apart colours.
constexpr double kHueStep = 0.618033988749895;

Rgb fromHsv(double h, double s, double v) {
    const double f = h * 6.0;
    // The remainder brings a hue of exactly 1 back to sector 0.
    const int sector = static_cast<int>(f) % 6;
    const double t = f - static_cast<int>(f);
    const double p = v * (1 - s), q = v * (1 - s * t), u = v * (1 - s * (1 - t));
    switch (sector) {
    case 0: return {v, u, p};
    case 1: return {q, v, p};
    case 2: return {p, v, u};
    case 3: return {p, q, v};
    case 4: return {u, p, v};
    default: return {v, p, q};
    }
}

// cairo hands over the PNG in pieces, so each is added at the end.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* png = static_cast<std::vector<uint8_t>*>(closure);
    png->insert(png->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Rgb channelColour(int channel) {
    double hue = 0.02 + channel * kHueStep;
    // Keeps the fraction only: channel 5 has 0.02 + 3.09 = 3.11, so its hue is 0.11.
    hue -= static_cast<int>(hue);
    // Every other channel a little lighter and less saturated.
    return channel % 2 == 0 ? fromHsv(hue, 0.75, 1.0) : fromHsv(hue, 0.55, 0.9);
}

void setColour(cairo_t* cr, Rgb colour, double alpha) {
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
}

void drawLabel(cairo_t* cr, double x, double y, const std::string& text, bool alignRight) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    if (alignRight) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, text.c_str(), &extents);
        // Moves the start left by the text's advance, so that it ends at x.
        x -= extents.x_advance;
    }
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

void releasePictureLibraries() {
    // cairo's font caches hold fontconfig patterns: they go first.
    cairo_debug_reset_static_data();
    FcFini();
}

bool pngBytes(cairo_surface_t* surface, std::vector<uint8_t>& png, std::string& error) {
    cairo_surface_flush(surface);
    png.clear();
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &png);
    if (status == CAIRO_STATUS_SUCCESS) return true;
    error = std::string("cannot make the picture: ") + cairo_status_to_string(status);
    return false;
}

}  // namespace orvel
