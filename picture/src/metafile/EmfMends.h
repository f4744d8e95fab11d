// The copy of an enhanced metafile's records that libemf2svg converts, with the converter's
// misreadings of a sound file put right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace regionlab::detail::emf {

// The records up to EMR_EOF (already checked), zero-padded, with these mends for libemf2svg:
// - It scales the drawing so that rclBounds (the drawn box, in the maker's device pixels) fills
//   the picture, which loses the frame's margins and, when the two boxes differ in shape,
//   distorts it. The bounds keep their corner but take the frame's size in device pixels, so
//   one uniform scale maps the frame onto the picture.
// - Switching to an isotropic or anisotropic mapping leaves the viewport extent as the device
//   context has it, (1,1) unless the file set another; libemf2svg takes an extent the file
//   never set as 0 and draws nothing. The extent in force is written out after each switch.
// - A device context starts with a white brush and a black pen; libemf2svg starts with a black
//   fill. The stock objects are selected first.
// - Polygons are filled by alternation unless the file asks for winding; libemf2svg writes no
//   fill rule, so SVG's winding applies. Winding is set true when the file ever asks for it;
//   otherwise the caller makes alternation the SVG's default.
// - libemf2svg leaves out the rectangle that EMR_EXTTEXTOUT fills with the background colour
//   when asked to (ETO_OPAQUE), a common way to fill a rectangle; it is drawn before the text
//   by a rectangle of its own, with a brush of that colour in a handle past the file's. The
//   record itself is left out when it has no characters.
// - Pen widths are in logical units, which libemf2svg takes for device pixels, and it draws
//   every pen made by EMR_CREATEPEN one pixel wide. Widths are converted to device pixels
//   under the mapping in force where the pen is made, and such pens marked geometric.
// - 8-bit text becomes UTF-16 by the code page of the selected font's character set, text in
//   the Symbol font the Unicode characters it draws, and face names are quoted (see
//   AppendWideText, MapSymbolText and QuoteFaceName).
// - EMR_RESTOREDC does not bring back every setting that places what is drawn after it (a
//   drawing that saves its state, draws a panel under a world transform in MM_TEXT and
//   restores lands everything after it in the wrong place), nor the clip region (what follows
//   stays clipped to the last panel's box). The mapping mode, extents, origins and world
//   transform restored are stated again after it, and the clip is reset and its narrowing
//   records restored are given again, each under the placement it was first given under.
//
// A font drawn taller than MaxFontPixels in the picture (width x height) is drawn at that
// height: librsvg aborts the process on a font FreeType cannot scale (two million pixels).
std::vector<char> PrepareForConverter(const std::uint8_t* d, std::size_t end, std::int64_t width,
                                      std::int64_t height, bool& winding);

} // namespace regionlab::detail::emf
