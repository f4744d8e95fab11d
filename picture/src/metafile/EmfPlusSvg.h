// The drawing of an enhanced metafile made of EMF+ records alone (GDI+ metafiles that carry no
// GDI copy of their drawing), as SVG for librsvg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace regionlab::detail {

// Whether the records d[0..end), a checked enhanced metafile, hold EMF+ records only: an EMF+
// header not marked dual, so the GDI records draw nothing of the picture.
bool EmfPlusOnly(const std::uint8_t* d, std::size_t end);

// The SVG of the EMF+ records of d[0..end) for a picture of width x height pixels showing the
// header's frame. Records or objects that are damaged, or of kinds not drawn, are left out; the
// output grows at most by a bounded multiple of the input.
std::string EmfPlusToSvg(const std::uint8_t* d, std::size_t end, std::int64_t width,
                         std::int64_t height);

} // namespace regionlab::detail
