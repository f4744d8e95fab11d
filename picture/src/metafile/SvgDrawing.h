// Drawing an SVG document onto a picture with librsvg.
#pragma once

#include "PictureCodecs.h"

#include <cstddef>

namespace regionlab::detail {

// Draws the SVG at its own size (the converter already scaled it to the picture) on white, or on
// nothing (transparent: alpha where the drawing leaves it), as a width x height picture.
// InvalidPicture when librsvg refuses the document.
TBitmap32 DrawSvg(const char* svg, std::size_t length, int width, int height,
                  bool transparent = false);

// An SVG file as a picture of its own size (its width and height in pixels at 96 an inch,
// rounded; its view box's when it gives none; with neither, what it draws from the origin),
// drawn by librsvg on nothing. InvalidPicture for a document librsvg refuses, one that draws
// nothing and gives no size, or one larger than a painter's side or the memory available.
TBitmap32 DecodeSvg(const Bytes& file);

} // namespace regionlab::detail
