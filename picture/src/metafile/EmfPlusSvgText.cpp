// The SVG text the EMF+ player writes: numbers, attributes, path data, escaped text, base64.
#include "EmfPlusSvgText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace regionlab::detail::emfplus {

// Builds the pieces of SVG text that a drawing is put together from: attributes, path data,
// escaped text and base64. The functions keep no state and return new strings. Coordinates go
// through Number, which writes seven significant digits and turns a value that is not finite into
// 0, so the output holds no "inf" or "nan". The path functions return data in the coordinates they
// are given, with no transform applied. ReadText differs in that it moves the caller's cursor and
// can throw Bad.
std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", std::isfinite(v) ? v : 0.0);
    return buf;
}

std::string MatrixText(const Matrix& m) {
    return "matrix(" + Number(m.a) + " " + Number(m.b) + " " + Number(m.c) + " " + Number(m.d) +
           " " + Number(m.e) + " " + Number(m.f) + ")";
}

std::string ColourText(std::uint32_t argb) {
    // Holds exactly "#", six digits and the terminator. The mask drops the alpha byte, which would
    // otherwise need two more: 0x80FF0000 gives #ff0000.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", unsigned(argb & 0xFFFFFF));
    return buf;
}

std::string PaintAttributes(const char* what, const Paint& p) {
    std::string s = std::string(" ") + what + "=\"" +
                    (p.gradient.empty() ? ColourText(p.argb) : "url(#" + p.gradient + ")") + "\"";
    const unsigned alpha = p.argb >> 24;
    // SVG colours here carry no alpha, so it becomes a separate opacity, written only when not
    // opaque: 128 gives 0.5019608. With a gradient, argb is not used.
    if (p.gradient.empty() && alpha != 255)
        s += std::string(" ") + what + "-opacity=\"" + Number(alpha / 255.0) + "\"";
    return s;
}

namespace {
// Expects a code point, not half of a surrogate pair; ReadText replaces lone halves before the
// call. For example 0xE9 takes two bytes, C3 A9.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}
} // namespace

std::string ReadText(Cursor& c, std::uint32_t count) {
    // Checks the whole length first, so a text cut short is refused rather than returned in part.
    c.Need(std::size_t(count) * 2);
    std::string out;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t u = c.U16();
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
            const std::uint32_t low = c.U16();
            ++i;
            // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra ++i above keeps the count in step with the two units read.
            u = low >= 0xDC00 && low < 0xE000 ? 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)
                                              : 0xFFFD;
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        // A zero ends the text early, and the cursor then stands just after it, not after count
        // units.
        if (u == 0)
            break;
        switch (u) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            // XML 1.0 forbids most control characters even when escaped, and one would make the
            // document unreadable. A tab also becomes a space.
            if (u < 0x20 && u != '\n')
                out += ' ';
            else
                AppendUtf8(out, u);
        }
    }
    return out;
}

std::string Base64(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    for (std::size_t i = 0; i < n; i += 3) {
        // Packs three bytes into 24 bits, with zeros for those missing at the end. The single byte
        // 0x4D gives "TQ==".
        const std::uint32_t v = std::uint32_t(p[i]) << 16 |
                                (i + 1 < n ? std::uint32_t(p[i + 1]) << 8 : 0) |
                                (i + 2 < n ? p[i + 2] : 0);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < n ? digits[v >> 6 & 63] : '=';
        out += i + 2 < n ? digits[v & 63] : '=';
    }
    return out;
}

std::string MoveTo(const Point& p) {
    return "M" + Number(p.x) + " " + Number(p.y);
}
std::string LineTo(const Point& p) {
    return "L" + Number(p.x) + " " + Number(p.y);
}

std::string RectPath(const Rect& r) {
    // Width and height are relative moves, so a negative size simply draws the rectangle the other
    // way from its corner.
    return "M" + Number(r.x) + " " + Number(r.y) + "h" + Number(r.w) + "v" + Number(r.h) + "h" +
           Number(-r.w) + "Z";
}

std::string PolyPath(const std::vector<Point>& pts, bool closed) {
    if (pts.empty())
        return {};
    std::string d = MoveTo(pts[0]);
    for (std::size_t i = 1; i < pts.size(); ++i)
        d += LineTo(pts[i]);
    if (closed)
        d += "Z";
    return d;
}

std::string BezierPath(const std::vector<Point>& pts) {
    if (pts.empty())
        return {};
    std::string d = MoveTo(pts[0]);
    // One start point, then three points for each curve: seven points give two curves. A last
    // group of fewer than three is left out.
    for (std::size_t i = 1; i + 2 < pts.size(); i += 3)
        d += "C" + Number(pts[i].x) + " " + Number(pts[i].y) + " " + Number(pts[i + 1].x) + " " +
             Number(pts[i + 1].y) + " " + Number(pts[i + 2].x) + " " + Number(pts[i + 2].y);
    return d;
}

// A cardinal spline through the points, as cubic Béziers; tension 0.5 is Catmull-Rom's.
std::string CurvePath(const std::vector<Point>& pts, double tension, bool closed, std::size_t first,
                      std::size_t segments) {
    const std::size_t n = pts.size();
    if (n < 2 || first >= n)
        return {};
    // At tension 0 the control points fall on the ends and the segments are straight.
    const double k = tension / 3;
    const auto at = [&](std::ptrdiff_t i) {
        // A closed curve wraps round; the second modulo handles -1, which becomes n - 1. An open
        // one repeats its end points instead.
        if (closed)
            return pts[std::size_t((i % std::ptrdiff_t(n) + std::ptrdiff_t(n)) %
                                   std::ptrdiff_t(n))];
        return pts[std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1))];
    };
    const std::size_t last = closed ? n : n - 1;
    // Limits the count to the segments that exist from first on: four open points with first = 1
    // allow 3 - 1 = 2, however many are asked for.
    segments = std::min(segments, last - std::min(first, last));
    std::string d = MoveTo(pts[first]);
    for (std::size_t s = 0; s < segments; ++s) {
        const std::ptrdiff_t i = std::ptrdiff_t(first + s);
        const Point p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        // For open points at x = 0, 6, 12 and tension 0.5, the first segment has its controls at 0
        // + 6/6 = 1 and 6 - 12/6 = 4.
        d += "C" + Number(p1.x + k * (p2.x - p0.x)) + " " + Number(p1.y + k * (p2.y - p0.y)) + " " +
             Number(p2.x - k * (p3.x - p1.x)) + " " + Number(p2.y - k * (p3.y - p1.y)) + " " +
             Number(p2.x) + " " + Number(p2.y);
    }
    if (closed)
        d += "Z";
    return d;
}

std::string EllipsePath(const Rect& r) {
    const double rx = r.w / 2, ry = r.h / 2;
    // The rectangle may have a negative size, but radii are lengths.
    const std::string radii = Number(std::fabs(rx)) + " " + Number(std::fabs(ry));
    // Two half arcs, left to right and back, because SVG leaves out an arc whose ends coincide.
    return "M" + Number(r.x) + " " + Number(r.y + ry) + "A" + radii + " 0 1 1 " +
           Number(r.x + r.w) + " " + Number(r.y + ry) + "A" + radii + " 0 1 1 " + Number(r.x) +
           " " + Number(r.y + ry) + "Z";
}

std::string ArcPath(const Rect& r, double start, double sweep, bool pie) {
    // A full turn would bring both ends together and the arc would vanish, so the whole ellipse is
    // drawn, for a pie too.
    if (std::fabs(sweep) >= 360)
        return EllipsePath(r);
    const Point a = OnEllipse(r, start), b = OnEllipse(r, start + sweep);
    const std::string radii = Number(std::fabs(r.w / 2)) + " " + Number(std::fabs(r.h / 2));
    std::string d = pie ? MoveTo({r.x + r.w / 2, r.y + r.h / 2}) + LineTo(a) : MoveTo(a);
    // The two flags choose the longer arc and the direction: a sweep of 270 writes "1 1", one of
    // -90 writes "0 0".
    d += "A" + radii + " 0 " + (std::fabs(sweep) > 180 ? "1 " : "0 ") + (sweep > 0 ? "1 " : "0 ") +
         Number(b.x) + " " + Number(b.y);
    if (pie)
        d += "Z";
    return d;
}

} // namespace regionlab::detail::emfplus
