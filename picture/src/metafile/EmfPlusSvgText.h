// The SVG text the EMF+ player writes: numbers, transforms, colours and paints as attributes,
// path data of lines, curves and ellipses, text escaped for XML, and images as base64.
#pragma once

#include "EmfPlusGeometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace regionlab::detail::emfplus {

std::string Number(double v);
std::string MatrixText(const Matrix& m);
std::string ColourText(std::uint32_t argb);

// A paint: a colour, or the id of a gradient written in the defs.
struct Paint {
    std::uint32_t argb = 0xFF000000;
    std::string gradient; // the id of a <linearGradient>, when there is one
};
// The fill or stroke (what) attributes of a paint, with its opacity when it has one.
std::string PaintAttributes(const char* what, const Paint& p);

// The <defs> written so far, and the count that numbers their ids (gradients and clip paths
// share it).
struct SvgDefs {
    std::string text;
    std::size_t ids = 0;
};

// count UTF-16 units as UTF-8, escaped for XML; control characters become spaces
std::string ReadText(Cursor& c, std::uint32_t count);

std::string Base64(const std::uint8_t* p, std::size_t n);

std::string MoveTo(const Point& p);
std::string LineTo(const Point& p);
std::string RectPath(const Rect& r);
std::string PolyPath(const std::vector<Point>& pts, bool closed);
std::string BezierPath(const std::vector<Point>& pts);
// A cardinal spline through the points, as cubic Béziers; tension 0.5 is Catmull-Rom's.
std::string CurvePath(const std::vector<Point>& pts, double tension, bool closed,
                      std::size_t first = 0, std::size_t segments = SIZE_MAX);
std::string EllipsePath(const Rect& r);
std::string ArcPath(const Rect& r, double start, double sweep, bool pie);

} // namespace regionlab::detail::emfplus
