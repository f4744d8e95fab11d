// EMF+ geometry: reading points, rectangles and transforms, composing transforms, and the page
// units.
#include "EmfPlusGeometry.h"

#include <cmath>

namespace regionlab::detail::emfplus {

// The order matters, since neither matrix undoes the other's effect: with m1 moving by (10, 0) and
// m2 doubling, e becomes 2 * 10 = 20, while the swapped call leaves it at 10.
Matrix Then(const Matrix& m1, const Matrix& m2) {
    return {m2.a * m1.a + m2.c * m1.b,        m2.b * m1.a + m2.d * m1.b,
            m2.a * m1.c + m2.c * m1.d,        m2.b * m1.c + m2.d * m1.d,
            m2.a * m1.e + m2.c * m1.f + m2.e, m2.b * m1.e + m2.d * m1.f + m2.f};
}
Matrix ReadMatrix(Cursor& c) {
    Matrix m;
    m.a = c.F32();
    m.b = c.F32();
    m.c = c.F32();
    m.d = c.F32();
    m.e = c.F32();
    m.f = c.F32();
    return m;
}

namespace {
// Relative coordinates: 7 bits in one byte, or 15 bits in two (big-endian, high bit set).
double ReadRelative(Cursor& c) {
    const std::uint8_t first = c.U8();
    // The shift left puts the seven-bit sign where int8 has its own, and the shift back spreads
    // it: 0x7F becomes 0xFE, which is -2, then -1.
    if (!(first & 0x80))
        return double(std::int8_t(first << 1) >> 1);
    const std::uint16_t v = std::uint16_t((first & 0x7F) << 8 | c.U8());
    return double(std::int16_t(std::uint16_t(v << 1)) >> 1);
}
} // namespace

std::vector<Point> ReadPoints(Cursor& c, std::uint32_t count, std::uint16_t flags) {
    // each point takes at least two bytes
    c.Need(std::size_t(count) * 2);
    std::vector<Point> pts(count);
    // Starts at (0, 0), so the first relative point is in effect absolute and each later one adds
    // to the point before it.
    Point last;
    for (Point& p : pts) {
        // Tested first, so relative storage wins when both flags are set.
        if (flags & FlagRelative) {
            p.x = last.x + ReadRelative(c);
            p.y = last.y + ReadRelative(c);
            last = p;
        } else if (flags & FlagInt16) {
            p.x = std::int16_t(c.U16());
            p.y = std::int16_t(c.U16());
        } else {
            p.x = c.F32();
            p.y = c.F32();
        }
    }
    return pts;
}

Rect ReadRect(Cursor& c, bool int16) {
    Rect r;
    if (int16) {
        r.x = std::int16_t(c.U16());
        r.y = std::int16_t(c.U16());
        r.w = std::int16_t(c.U16());
        r.h = std::int16_t(c.U16());
    } else {
        r.x = c.F32();
        r.y = c.F32();
        r.w = c.F32();
        r.h = c.F32();
    }
    return r;
}

// The angle is that of the ray from the centre, not the ellipse's parameter, and s is how far
// along that ray the outline lies. For w = 4, h = 2 at 45 degrees, s is about 1.265, giving an
// offset of (0.894, 0.894). A flat rectangle has s = 0 and yields its centre.
Point OnEllipse(const Rect& r, double degrees) {
    const double t = degrees * M_PI / 180, rx = r.w / 2, ry = r.h / 2;
    const double cx = r.x + rx, cy = r.y + ry;
    const double dx = std::cos(t), dy = std::sin(t);
    const double q = std::hypot(dx * ry, dy * rx);
    const double s = q > 0 ? rx * ry / q : 0;
    return {cx + s * dx, cy + s * dy};
}

double UnitToDevice(std::uint32_t unit, double dpi, bool video) {
    switch (unit) {
    case 1: // display
        return video ? 1 : dpi / 100;
    case 3:
        return dpi / 72;
    case 4:
        return dpi;
    case 5:
        return dpi / 300;
    case 6:
        return dpi / 25.4;
    default: // world, pixel
        return 1;
    }
}

} // namespace regionlab::detail::emfplus
