// What the song pictures share: PNG bytes from a cairo surface, the colour
// of each channel, and the size limits of a picture.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

// A picture's width and height in pixels, each within these limits (so a
// picture is at most 64 MiB of pixels before it is compressed).
constexpr int kMinPictureSide = 200;
constexpr int kMaxPictureSide = 4096;

struct Rgb {
    double r, g, b;  // 0..1
};

// The colour of channel index 0..15: sixteen hues that stay apart on a dark
// background, the same in every picture.
Rgb channelColour(int channel);

// Sets `cr`'s source to `colour` with opacity `alpha` (0..1).
void setColour(cairo_t* cr, Rgb colour, double alpha = 1.0);

// `text` drawn with its left end at x (right end when `alignRight`) and
// its baseline at y, in the picture's small sans-serif face.
void drawLabel(cairo_t* cr, double x, double y, const std::string& text, bool alignRight = false);

// Frees what cairo and fontconfig keep for the whole process (the fonts
// found and their caches), so that a leak check at the exit finds nothing
// of theirs. Called once, after the last picture.
void releasePictureLibraries();

// The surface as a PNG file. False with `error` when cairo fails (out of
// memory, say).
bool pngBytes(cairo_surface_t* surface, std::vector<uint8_t>& png, std::string& error);

}  // namespace orvel
