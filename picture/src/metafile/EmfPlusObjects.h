// EMF+ objects: the brushes, pens, paths, regions, images, fonts and string formats a file
// defines in a table of 64 and later draws with, kept parsed. A damaged object is dropped.
#pragma once

#include "EmfPlusSvgText.h"

#include <array>
#include <string>
#include <vector>

namespace regionlab::detail::emfplus {

struct Pen {
    double width = 1;
    std::uint32_t unit = 0;
    Paint paint;
    std::string cap = "butt", join = "miter", dashCap = "butt";
    std::vector<double> dashes; // in pen widths
};

struct Font {
    double emSize = 12;
    std::uint32_t unit = 3, style = 0;
    std::string family;
};

struct Format {
    std::uint32_t flags = 0, align = 0, lineAlign = 0;
};

struct Image {
    std::string href; // a data URI
    double width = 0, height = 0;
};

struct Object {
    std::uint32_t type = 0;
    Paint brush;
    Pen pen;
    std::string path; // SVG path data in world coordinates
    Font font;
    Format format;
    Image image;
    // an object sent in pieces
    std::vector<std::uint8_t> pending;
    std::size_t expected = 0;
};

// The brush object in c; a linear gradient is written to defs.
Paint ReadBrush(Cursor& c, SvgDefs& defs);

// The objects a file defines, by their ids.
class ObjectTable {
public:
    // The object of id (which may be empty); Bad past the table.
    Object& At(std::uint32_t id);
    // The object of id, which must be of type; Bad otherwise.
    const Object& Typed(std::uint32_t id, std::uint32_t type);
    // Takes an object record, or one piece of an object sent in several; gradients go to defs.
    void Define(std::uint16_t flags, Cursor& c, SvgDefs& defs);

private:
    std::array<Object, 64> objects_;
};

} // namespace regionlab::detail::emfplus
