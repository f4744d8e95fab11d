// Drawing an SVG document onto a picture with librsvg.
#pragma once

#include "PictureCodecs.h"

#include <cstddef>

namespace regionlab::detail {

// Draws the SVG at its own size (the converter already scaled it to the picture) on white, as a
// width x height picture. InvalidPicture when librsvg refuses the document.
TBitmap32 DrawSvg(const char* svg, std::size_t length, int width, int height);

} // namespace regionlab::detail
