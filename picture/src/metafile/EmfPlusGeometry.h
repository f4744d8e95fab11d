// EMF+ geometry: points, rectangles and affine transforms as the records store them, and the
// sizes of the page units.
#pragma once

#include "EmfPlusRecords.h"

#include <vector>

namespace regionlab::detail::emfplus {

struct Point {
    double x = 0, y = 0;
};

// x' = a x + c y + e, y' = b x + d y + f
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
// first, then second
Matrix Then(const Matrix& m1, const Matrix& m2);
Matrix ReadMatrix(Cursor& c);

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
};
Rect ReadRect(Cursor& c, bool int16);

// count points, stored as flags say: relative, 16-bit integers or floats.
std::vector<Point> ReadPoints(Cursor& c, std::uint32_t count, std::uint16_t flags);

// The point of the ellipse in r at angle degrees, clockwise from three o'clock.
Point OnEllipse(const Rect& r, double degrees);

// Reference-device pixels per unit (a pen's, a font's or the page's) at dpi; video: the
// display unit is the pixel.
double UnitToDevice(std::uint32_t unit, double dpi, bool video);

} // namespace regionlab::detail::emfplus
