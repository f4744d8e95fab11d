// EMF+ records to SVG. The records travel in EMF comment records; each draws in world
// coordinates, which the world transform, the page unit and scale take to the pixels of the
// reference device (at the header's dpi), and the frame then to the picture. Every element is
// written with that whole transform, so librsvg scales pens, text and images alike. Objects
// (brushes, pens, paths, regions, images, fonts, string formats) live in a table of 64 and are
// kept parsed; a damaged object or record is dropped, never trusted.
#include "EmfPlusSvg.h"

#include "PictureCodecs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace regionlab::detail {
namespace {

constexpr std::uint32_t EmrComment = 70, EmrHeaderType = 1;
constexpr std::uint32_t EmfPlusIdent = 0x2B464D45; // "EMF+"

enum : std::uint16_t {
    PlusHeader = 0x4001,
    PlusClear = 0x4009,
    PlusFillRects = 0x400A,
    PlusDrawRects = 0x400B,
    PlusFillPolygon = 0x400C,
    PlusDrawLines = 0x400D,
    PlusFillEllipse = 0x400E,
    PlusDrawEllipse = 0x400F,
    PlusFillPie = 0x4010,
    PlusDrawPie = 0x4011,
    PlusDrawArc = 0x4012,
    PlusFillRegion = 0x4013,
    PlusFillPath = 0x4014,
    PlusDrawPath = 0x4015,
    PlusFillClosedCurve = 0x4016,
    PlusDrawClosedCurve = 0x4017,
    PlusDrawCurve = 0x4018,
    PlusDrawBeziers = 0x4019,
    PlusDrawImage = 0x401A,
    PlusDrawImagePoints = 0x401B,
    PlusDrawString = 0x401C,
    PlusSave = 0x4025,
    PlusRestore = 0x4026,
    PlusBeginContainer = 0x4027,
    PlusBeginContainerNoParams = 0x4028,
    PlusEndContainer = 0x4029,
    PlusSetWorldTransform = 0x402A,
    PlusResetWorldTransform = 0x402B,
    PlusMultiplyWorldTransform = 0x402C,
    PlusTranslateWorldTransform = 0x402D,
    PlusScaleWorldTransform = 0x402E,
    PlusRotateWorldTransform = 0x402F,
    PlusSetPageTransform = 0x4030,
    PlusResetClip = 0x4031,
    PlusSetClipRect = 0x4032,
    PlusSetClipPath = 0x4033,
    PlusSetClipRegion = 0x4034,
    PlusOffsetClip = 0x4035,
    PlusDrawDriverString = 0x4036,
    PlusObject = 0x4008,
};
// record flags
constexpr std::uint16_t FlagArgb = 0x8000, FlagInt16 = 0x4000, FlagAppend = 0x2000,
                        FlagClosed = 0x2000, FlagWinding = 0x2000, FlagRelative = 0x0800;
// Ceiling on the total size, 256 MiB, that an object sent in pieces may declare. DefineObject
// compares it with the declared total before it stores any of the piece.
constexpr std::size_t MaxObjectBytes = std::size_t(1) << 28;
// MaxSavedStates bounds the stack in Save. MaxClips bounds both the list of clips in force and the
// parts of one union, since each clip in force adds a group around what is drawn.
constexpr std::size_t MaxSavedStates = 1024, MaxClips = 32;
constexpr double MaxTextPixels = 16384;

struct Bad {}; // a record or object that does not hold what it says

// Little-endian reads within [p, p + n).
class Cursor {
public:
    // Only borrows the bytes, so they must outlive the cursor. Need runs before at_ moves, which
    // keeps at_ at or below n_ and stops Left from wrapping round.
    Cursor(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    std::size_t Left() const { return n_ - at_; }
    // Written as a comparison with what is left, not as at_ + k against n_, so that a huge k read
    // from the file cannot overflow the sum.
    void Need(std::size_t k) const {
        if (Left() < k)
            throw Bad{};
    }
    std::uint8_t U8() {
        Need(1);
        return p_[at_++];
    }
    std::uint16_t U16() {
        Need(2);
        const std::uint16_t v = std::uint16_t(p_[at_] | p_[at_ + 1] << 8);
        at_ += 2;
        return v;
    }
    std::uint32_t U32() {
        Need(4);
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | p_[at_ + std::size_t(i)];
        at_ += 4;
        return v;
    }
    std::int32_t S32() { return std::int32_t(U32()); }
    // The bits are copied rather than cast, which avoids aliasing and alignment trouble.
    // Infinities and NaN are refused here, so the geometry code starts from finite numbers.
    double F32() {
        const std::uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        if (!std::isfinite(f))
            throw Bad{};
        return f;
    }
    void Skip(std::size_t k) {
        Need(k);
        at_ += k;
    }
    const std::uint8_t* Here() const { return p_ + at_; }

private:
    const std::uint8_t* p_;
    std::size_t n_, at_ = 0;
};

// Collects what a picture writer writes.
class VectorSink : public ByteSink {
public:
    bool Write(const void* from, std::size_t n) override {
        const auto* p = static_cast<const std::uint8_t*>(from);
        bytes.insert(bytes.end(), p, p + n);
        return true;
    }
    Bytes bytes;
};

// GDI+ pixels (rows top down, Stride bytes apart; indexed formats after their palette) as a
// picture, for the formats GDI+ writes into metafiles.
TBitmap32 ReadPixels(Cursor& c, std::int32_t width, std::int32_t height, std::uint32_t stride,
                     std::uint32_t format) {
    // Bits 8 to 15 of the format hold the bits per pixel. They are checked against the stride in
    // 64 bits, so the width times the bits cannot wrap: 10 pixels of 4 bits need (40 + 7) / 8 = 5
    // bytes a row.
    const std::uint32_t bits = format >> 8 & 0xFF;
    const bool indexed = (format & 0x00010000) != 0;
    if (!SizeAllowed(width, height) || stride < (std::uint64_t(width) * bits + 7) / 8 ||
        (indexed ? bits != 1 && bits != 4 && bits != 8 : bits != 16 && bits != 24 && bits != 32))
        throw Bad{};
    std::vector<std::uint32_t> palette;
    if (indexed) {
        c.U32();
        const std::uint32_t count = c.U32();
        // Checked before the loop, so a damaged count fails at once instead of growing the palette
        // until the data runs out.
        c.Need(std::size_t(count) * 4);
        for (std::uint32_t i = 0; i < count; ++i)
            palette.push_back(c.U32());
    }
    // This one check covers the raw row pointers below. Together with the stride test above, it
    // keeps each row's reads inside the data, because a row holds at least the bytes its pixels
    // need.
    c.Need(std::size_t(stride) * std::size_t(height));
    const std::uint8_t* data = c.Here();
    TBitmap32 bmp;
    bmp.SetSize(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = data + std::size_t(y) * stride;
        TColor32* out = bmp.ScanLine(y);
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t argb = 0xFF000000;
            if (indexed) {
                // Packed pixels run from the high bits of a byte to the low ones. With 4 bits and
                // x = 3, bit is 12, so byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is the
                // index.
                const std::size_t bit = std::size_t(x) * bits;
                const std::uint32_t index =
                    row[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
                // An index past the end of a short palette gives opaque black rather than a read
                // outside the vector.
                argb = index < palette.size() ? palette[index] : 0xFF000000;
            } else if (bits == 32) {
                argb = Le32(row + 4 * std::size_t(x));
                if (!(format & 0x00040000)) // no alpha
                    argb |= 0xFF000000;
            } else if (bits == 24) {
                const std::uint8_t* p = row + 3 * std::size_t(x);
                argb = 0xFF000000 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            } else if (bits == 16) {
                const std::uint32_t v = Le16(row + 2 * std::size_t(x));
                if (format == 0x00101004) { // grey
                    argb = 0xFF000000 | (v >> 8) * 0x010101u;
                } else if (format == 0x00021006) { // 5-6-5
                    // Each channel is stretched to 0..255 by its own maximum, so full intensity
                    // stays full: 31 * 255 / 31 = 255, and 16 gives 131. Multiplication binds
                    // tighter than the shift, so the scaling is done before the channel is moved
                    // into place.
                    argb = 0xFF000000 | (v >> 11 & 31) * 255 / 31 << 16 |
                           (v >> 5 & 63) * 255 / 63 << 8 | (v & 31) * 255 / 31;
                } else { // 5-5-5
                    argb = 0xFF000000 | (v >> 10 & 31) * 255 / 31 << 16 |
                           (v >> 5 & 31) * 255 / 31 << 8 | (v & 31) * 255 / 31;
                }
            }
            out[x] = argb;
        }
    }
    return bmp;
}

struct Point {
    double x = 0, y = 0;
};

// x' = a x + c y + e, y' = b x + d y + f
struct Matrix {
    // The defaults form the identity, so Matrix{} serves both as the reset value and as the start
    // for partial fills.
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
// first, then second
Matrix Then(const Matrix& m1, const Matrix& m2) {
    // The order matters. Doubling first and then moving by 10 gives e = 10, so x = 5 lands on 20;
    // moving first and then doubling gives e = 20, and x = 5 lands on 30.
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

std::string Number(double v) {
    char buf[32];
    // Products of finite inputs can still overflow, and "inf" or "nan" would spoil an SVG
    // attribute, so those become 0. Seven significant digits are about what the file's 32-bit
    // floats carry, and the longest result fits the buffer easily.
    std::snprintf(buf, sizeof buf, "%.7g", std::isfinite(v) ? v : 0.0);
    return buf;
}

std::string MatrixText(const Matrix& m) {
    return "matrix(" + Number(m.a) + " " + Number(m.b) + " " + Number(m.c) + " " + Number(m.d) +
           " " + Number(m.e) + " " + Number(m.f) + ")";
}

std::string ColourText(std::uint32_t argb) {
    // Exactly room for the hash, six digits and the terminator. The alpha is masked off here and
    // written by PaintAttributes or in the gradient's stops.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", unsigned(argb & 0xFFFFFF));
    return buf;
}

// A paint: a colour, or the id of a gradient written in the defs.
struct Paint {
    std::uint32_t argb = 0xFF000000;
    std::string gradient; // the id of a <linearGradient>, when there is one
};

// what is the attribute to write, "fill" or "stroke". The opacity is written only for a plain
// colour that is not opaque, for example 128 / 255 = 0.5019608; a gradient carries its alpha in
// its stops, and applying it here as well would fade it twice.
std::string PaintAttributes(const char* what, const Paint& p) {
    std::string s = std::string(" ") + what + "=\"" +
                    (p.gradient.empty() ? ColourText(p.argb) : "url(#" + p.gradient + ")") + "\"";
    const unsigned alpha = p.argb >> 24;
    if (p.gradient.empty() && alpha != 255)
        s += std::string(" ") + what + "-opacity=\"" + Number(alpha / 255.0) + "\"";
    return s;
}

struct Pen {
    double width = 1;
    std::uint32_t unit = 0;
    Paint paint;
    std::string cap = "butt", join = "miter", dashCap = "butt";
    // Empty means a solid line. Emit multiplies the entries by the final stroke width.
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

// One slot of the object table. The type says which of the fields is meaningful, and 0 marks an
// empty slot: 1 brush, 2 pen, 3 path, 4 region, 5 image, 6 font, 7 format. Paths and regions share
// the path field and differ only in type.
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
    // The total size announced by the pieces now being collected, or 0 when no collection is under
    // way.
    std::size_t expected = 0;
};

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

// count UTF-16 units as UTF-8, escaped for XML; control characters become spaces
std::string ReadText(Cursor& c, std::uint32_t count) {
    // The whole length is required first, but reading stops at a zero unit, which can leave the
    // cursor short of the end of the string. Callers therefore either read nothing after it or ask
    // for one unit at a time, as DriverText does.
    c.Need(std::size_t(count) * 2);
    std::string out;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t u = c.U16();
        // A high surrogate is joined with the unit after it. D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. A surrogate without its partner becomes U+FFFD, since it has no
        // valid UTF-8 form.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
            const std::uint32_t low = c.U16();
            ++i;
            u = low >= 0xDC00 && low < 0xE000 ? 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)
                                              : 0xFFFD;
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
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
            // Line feeds are kept because Text splits the string at them. Other control characters
            // are mostly not allowed in XML, and one of them could make the whole picture
            // unparsable.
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
        // Missing bytes at the end count as zero and their digits become padding. A single byte
        // 0x4D gives v = 0x4D0000, which is written as "TQ==".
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

// Relative coordinates: 7 bits in one byte, or 15 bits in two (big-endian, high bit set).
double ReadRelative(Cursor& c) {
    // Shifting left and then right again as a signed value copies bit 6 into the sign: 0x3F gives
    // 63, 0x40 gives -64 and 0x7F gives -1. The two-byte form does the same with bit 14, so 0x81
    // 0x00 gives 256 and 0xFF 0xFF gives -1.
    const std::uint8_t first = c.U8();
    if (!(first & 0x80))
        return double(std::int8_t(first << 1) >> 1);
    const std::uint16_t v = std::uint16_t((first & 0x7F) << 8 | c.U8());
    return double(std::int16_t(std::uint16_t(v << 1)) >> 1);
}

std::vector<Point> ReadPoints(Cursor& c, std::uint32_t count, std::uint16_t flags) {
    // each point takes at least two bytes
    c.Need(std::size_t(count) * 2);
    // Allocated only after the check above, so the memory is at most a small multiple of the bytes
    // really present, whatever count the record claims.
    std::vector<Point> pts(count);
    Point last;
    for (Point& p : pts) {
        // Relative takes precedence over the 16-bit flag when both are set. Each point is an
        // offset from the one before it, and the first is an offset from (0, 0).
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

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
};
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

std::string MoveTo(const Point& p) {
    return "M" + Number(p.x) + " " + Number(p.y);
}
std::string LineTo(const Point& p) {
    return "L" + Number(p.x) + " " + Number(p.y);
}

std::string RectPath(const Rect& r) {
    // Drawn with relative steps from the given corner, so a negative width or height simply runs
    // the other way. The direction matters where rectangles are joined under the nonzero rule.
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
    // One start point, then three points a segment. Leftover points that do not make a full
    // segment are ignored: of 6 points, 1 to 3 make a curve and 4 and 5 are dropped.
    for (std::size_t i = 1; i + 2 < pts.size(); i += 3)
        d += "C" + Number(pts[i].x) + " " + Number(pts[i].y) + " " + Number(pts[i + 1].x) + " " +
             Number(pts[i + 1].y) + " " + Number(pts[i + 2].x) + " " + Number(pts[i + 2].y);
    return d;
}

// A cardinal spline through the points, as cubic Béziers; tension 0.5 is Catmull-Rom's.
std::string CurvePath(const std::vector<Point>& pts, double tension, bool closed,
                      std::size_t first = 0, std::size_t segments = SIZE_MAX) {
    const std::size_t n = pts.size();
    if (n < 2 || first >= n)
        return {};
    // The tangent at a point is tension times the distance between its neighbours, and a Bézier's
    // control point lies a third of the tangent away. For x = 0, 6, 12 at tension 0.5, k is 1/6
    // and the first segment's control points are at 1 and 4.
    const double k = tension / 3;
    // Neighbours past the ends: a closed curve wraps round, so -1 becomes n - 1, while an open one
    // repeats its end point. The double remainder is there because % keeps the sign of a negative
    // index in C++.
    const auto at = [&](std::ptrdiff_t i) {
        if (closed)
            return pts[std::size_t((i % std::ptrdiff_t(n) + std::ptrdiff_t(n)) %
                                   std::ptrdiff_t(n))];
        return pts[std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1))];
    };
    const std::size_t last = closed ? n : n - 1;
    // A closed curve has n segments, an open one n - 1. The requested run is cut to those that
    // remain after first: 5 points from offset 1 leave 3, even when the record asks for 9.
    segments = std::min(segments, last - std::min(first, last));
    std::string d = MoveTo(pts[first]);
    for (std::size_t s = 0; s < segments; ++s) {
        const std::ptrdiff_t i = std::ptrdiff_t(first + s);
        const Point p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        d += "C" + Number(p1.x + k * (p2.x - p0.x)) + " " + Number(p1.y + k * (p2.y - p0.y)) + " " +
             Number(p2.x - k * (p3.x - p1.x)) + " " + Number(p2.y - k * (p3.y - p1.y)) + " " +
             Number(p2.x) + " " + Number(p2.y);
    }
    if (closed)
        d += "Z";
    return d;
}

// The point of the ellipse in r at angle degrees, clockwise from three o'clock.
Point OnEllipse(const Rect& r, double degrees) {
    const double t = degrees * M_PI / 180, rx = r.w / 2, ry = r.h / 2;
    const double cx = r.x + rx, cy = r.y + ry;
    const double dx = std::cos(t), dy = std::sin(t);
    // The ray at the given angle is cut with the ellipse, which is not the same as using the angle
    // as the ellipse's parameter. For a 20 by 10 box at 45 degrees, s is about 6.32 and the offset
    // (4.47, 4.47), and 4.47²/100 + 4.47²/25 is 1. A box without area gives its centre instead of
    // dividing by zero.
    const double q = std::hypot(dx * ry, dy * rx);
    const double s = q > 0 ? rx * ry / q : 0;
    return {cx + s * dx, cy + s * dy};
}

std::string EllipsePath(const Rect& r) {
    const double rx = r.w / 2, ry = r.h / 2;
    const std::string radii = Number(std::fabs(rx)) + " " + Number(std::fabs(ry));
    // Two half turns, left to right and back, because SVG draws nothing for an arc that ends where
    // it starts. The radii are made positive as the box may have negative sides.
    return "M" + Number(r.x) + " " + Number(r.y + ry) + "A" + radii + " 0 1 1 " +
           Number(r.x + r.w) + " " + Number(r.y + ry) + "A" + radii + " 0 1 1 " + Number(r.x) +
           " " + Number(r.y + ry) + "Z";
}

std::string ArcPath(const Rect& r, double start, double sweep, bool pie) {
    // A full turn would start and end at the same point and vanish as an SVG arc, so it becomes
    // the whole ellipse, and a full pie has no line to its centre.
    if (std::fabs(sweep) >= 360)
        return EllipsePath(r);
    const Point a = OnEllipse(r, start), b = OnEllipse(r, start + sweep);
    const std::string radii = Number(std::fabs(r.w / 2)) + " " + Number(std::fabs(r.h / 2));
    std::string d = pie ? MoveTo({r.x + r.w / 2, r.y + r.h / 2}) + LineTo(a) : MoveTo(a);
    // The two flags choose among the four arcs SVG allows between the points: the larger one
    // beyond 180 degrees, and clockwise for a positive sweep. A sweep of 270 gives "1 1" and one
    // of -90 gives "0 0".
    d += "A" + radii + " 0 " + (std::fabs(sweep) > 180 ? "1 " : "0 ") + (sweep > 0 ? "1 " : "0 ") +
         Number(b.x) + " " + Number(b.y);
    if (pie)
        d += "Z";
    return d;
}

// An EMF+ path object as SVG path data.
std::string ReadPath(Cursor& c) {
    c.U32(); // version
    const std::uint32_t count = c.U32();
    const std::uint32_t flags = c.U32();
    // The low 16 bits of the path's flags use the same bits as a record's for 16-bit and relative
    // points, so ReadPoints can take them as they are.
    const std::vector<Point> pts = ReadPoints(c, count, std::uint16_t(flags));
    std::vector<std::uint8_t> types;
    types.reserve(count);
    if (flags & 0x1000) { // run-length types
        // Each pair is a run length in the low six bits and the type shared by that many points.
        // The last run is cut to what is missing, so types ends with exactly one entry for each
        // point, which the loop below relies on.
        while (types.size() < count) {
            const std::uint8_t run = c.U8() & 0x3F, type = c.U8();
            if (run == 0)
                throw Bad{};
            types.insert(types.end(), std::min<std::size_t>(run, count - types.size()), type);
        }
    } else {
        c.Need(count);
        for (std::uint32_t i = 0; i < count; ++i)
            types.push_back(c.U8());
    }
    std::string d;
    for (std::size_t i = 0; i < pts.size();) {
        // The low three bits give the kind: 0 starts a figure, 3 is a Bézier point, and the rest
        // are drawn as lines. The first point is a move whatever it says, as path data must begin
        // with one, and a Bézier with fewer than two points after it falls back to lines.
        const std::uint8_t kind = types[i] & 0x07;
        if (kind == 0 || i == 0) {
            d += MoveTo(pts[i]);
            ++i;
        } else if (kind == 3 && i + 2 < pts.size()) {
            d += "C" + Number(pts[i].x) + " " + Number(pts[i].y) + " " + Number(pts[i + 1].x) +
                 " " + Number(pts[i + 1].y) + " " + Number(pts[i + 2].x) + " " +
                 Number(pts[i + 2].y);
            i += 3;
        } else {
            d += LineTo(pts[i]);
            ++i;
        }
        // The closing bit belongs to the last point used, and i has already moved past it. After a
        // curve that is its third point, its end point.
        if (types[i - 1] & 0x80)
            d += "Z";
    }
    return d;
}

// A region's outline as path data: rectangles and paths joined; the combinations other than a
// union are drawn as their first part (SVG paths have no intersection).
std::string ReadRegionNode(Cursor& c, int depth) {
    // Nodes nest as deeply as the file says, so the depth is capped to keep damaged data from
    // exhausting the stack.
    if (depth > 64)
        throw Bad{};
    const std::uint32_t type = c.U32();
    switch (type) {
    case 0x10000000: // rectangle
        return RectPath(ReadRect(c, false));
    case 0x10000001: { // path
        const std::uint32_t size = c.U32();
        c.Need(size);
        // The path is read through a cursor of its own, so it cannot run into the next node. The
        // outer cursor moves by the stated size, however much of it the path uses.
        Cursor inner(c.Here(), size);
        c.Skip(size);
        return ReadPath(inner);
    }
    case 0x10000002: // empty
        return {};
    case 0x10000003: // infinite
        return "M-1e6 -1e6h2e6v2e6h-2e6Z";
    case 1: // and
    case 4: // exclude
    {
        // The second child is parsed even though its outline is dropped: only reading it moves the
        // cursor to whatever follows this node in an enclosing combination.
        std::string left = ReadRegionNode(c, depth + 1);
        ReadRegionNode(c, depth + 1);
        return left;
    }
    case 5: { // complement: the right part
        ReadRegionNode(c, depth + 1);
        return ReadRegionNode(c, depth + 1);
    }
    case 2: // or
    case 3: // xor
    {
        // Read in a statement of its own because both calls move the same cursor, and C++ does not
        // fix which operand of + is evaluated first.
        std::string left = ReadRegionNode(c, depth + 1);
        return left + ReadRegionNode(c, depth + 1);
    }
    default:
        throw Bad{};
    }
}

// Pixels of the reference device in one unit. At 96 dpi a point (3) is 1.333 pixels and a
// millimetre (6) about 3.78; a display unit is one pixel on a video device but 6 pixels on a
// printer of 600 dpi. World units also give 1, so callers that must leave them unscaled test for
// unit 0 first.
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

// Plays the records into SVG text. Header comes first where there is one, then Record for each
// record in file order, then Finish once. Drawing appends to out_, while gradients and clip paths
// go to defs_, which Finish puts in front, so what is drawn can refer to them by id.
class Player {
public:
    Player(std::int64_t width, std::int64_t height, std::size_t budget)
        : width_(width), height_(height), budget_(budget) {}

    // Reads up to byte 40 without a check of its own, so the caller must make sure that much is
    // there. The frame is kept because a later EMF+ header may change the dpi and UpdateDevice
    // then needs it again.
    void Header(const std::uint8_t* emfHeader) {
        frameLeft_ = std::int32_t(Le32(emfHeader + 24));
        frameTop_ = std::int32_t(Le32(emfHeader + 28));
        frameRight_ = std::int32_t(Le32(emfHeader + 32));
        frameBottom_ = std::int32_t(Le32(emfHeader + 36));
        UpdateDevice();
    }

    void Record(std::uint16_t type, std::uint16_t flags, Cursor c) {
        // Tested between records, so one record can still carry the output past the budget. After
        // that the rest are skipped, those that only change state included.
        if (out_.size() + defs_.size() > budget_)
            return;
        // A damaged record ends here and the next one is played as usual. What it changed before
        // the throw stays: a container whose state was saved, for example, remains on the stack.
        try {
            Play(type, flags, c);
        } catch (const Bad&) {
        }
    }

    std::string Finish() {
        // Groups opened for clipping may still be open, and without their end tags the SVG would
        // not be well formed.
        CloseClips();
        std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
                          std::to_string(width_) + "\" height=\"" + std::to_string(height_) +
                          "\" viewBox=\"0 0 " + std::to_string(width_) + " " +
                          std::to_string(height_) + "\" xml:space=\"preserve\"><defs>" + defs_ +
                          "</defs>" + out_ + "</svg>";
        return svg;
    }

private:
    // A clip path: the union of its parts.
    struct ClipPart {
        // Shared, because Save copies the whole state and unions and offsets copy the parts. A
        // long path is then held once, however many states refer to it.
        std::shared_ptr<const std::string> d; // in world coordinates under m
        // The transform in force when the clip was set. Keeping it with the part means that later
        // changes to the world or page do not move the clip.
        Matrix m;
        bool winding;
    };
    struct Clip {
        std::string id;
        std::vector<ClipPart> parts;
    };
    struct State {
        Matrix world;
        std::uint32_t pageUnit = 1;
        double pageScale = 1;
        // The entries intersect one another, while the parts within an entry are united. The
        // groups in out_ mirror this list, so CloseClips must run before any change to it.
        std::vector<Clip> clips; // all in force
    };

    void UpdateDevice() {
        // the frame, in reference-device pixels, fills the picture
        const double toDevice = dpi_ / 2540.0;
        const double fw = (double(frameRight_) - frameLeft_) * toDevice,
                     fh = (double(frameBottom_) - frameTop_) * toDevice;
        // Without a usable frame the transform stays the identity and device pixels are taken as
        // picture pixels. The subtraction is done in double, since the difference of two 32-bit
        // edges may not fit an int.
        device_ = Matrix{};
        if (fw > 0 && fh > 0) {
            device_.a = double(width_) / fw;
            device_.d = double(height_) / fh;
            device_.e = -double(frameLeft_) * toDevice * device_.a;
            device_.f = -double(frameTop_) * toDevice * device_.d;
        }
    }

    double PageFactor() const {
        return UnitToDevice(state_.pageUnit, dpi_, video_) * state_.pageScale;
    }
    // world coordinates to the picture's pixels
    Matrix Total() const {
        // World, then page, then device. Pens and fonts given in other units are divided by this
        // page factor again, because the whole transform is put on their element.
        const double page = PageFactor();
        return Then(Then(state_.world, Matrix{page, 0, 0, page, 0, 0}), device_);
    }

    Object& Obj(std::uint32_t id) {
        if (id > 63)
            throw Bad{};
        return objects_[id];
    }
    // The way to an object for drawing. An empty slot has type 0 and so fails like one of the
    // wrong kind, which drops the record that asked for it.
    const Object& Typed(std::uint32_t id, std::uint32_t type) {
        Object& o = Obj(id);
        if (o.type != type)
            throw Bad{};
        return o;
    }

    Paint ReadBrush(Cursor& c) {
        c.U32(); // version
        const std::uint32_t type = c.U32();
        Paint p;
        switch (type) {
        case 0: // solid
            p.argb = c.U32();
            break;
        case 1: { // hatch: the two colours mixed
            c.U32();
            const std::uint32_t fore = c.U32(), back = c.U32();
            // Averages each channel on its own, alpha included. Opaque black and opaque white give
            // (0 + 255) / 2 = 127 a colour channel and 255 for alpha, that is 0xFF7F7F7F.
            p.argb = 0;
            for (int shift = 0; shift < 32; shift += 8)
                p.argb |= (((fore >> shift & 255) + (back >> shift & 255)) / 2) << shift;
            break;
        }
        case 3: // path gradient: its centre colour
            c.U32();
            c.U32();
            p.argb = c.U32();
            break;
        case 4: { // linear gradient, along its rectangle's width
            c.U32();
            c.U32();
            const Rect r = ReadRect(c, false);
            const std::uint32_t from = c.U32(), to = c.U32();
            // The gradient is written once, when the brush is read, and each later use refers to
            // its id. ids_ also numbers the clip paths and is not reset, so a redefined slot does
            // not disturb what was already drawn with the old brush.
            p.gradient = "g" + std::to_string(++ids_);
            // With userSpaceOnUse the rectangle stays in world coordinates, and the transform on
            // the element that uses the gradient takes it to the picture along with the shape.
            defs_ += "<linearGradient id=\"" + p.gradient +
                     "\" gradientUnits=\"userSpaceOnUse\" x1=\"" + Number(r.x) + "\" y1=\"" +
                     Number(r.y) + "\" x2=\"" + Number(r.x + r.w) + "\" y2=\"" + Number(r.y) +
                     "\"><stop offset=\"0\" stop-color=\"" + ColourText(from) +
                     "\" stop-opacity=\"" + Number((from >> 24) / 255.0) +
                     "\"/><stop offset=\"1\" stop-color=\"" + ColourText(to) +
                     "\" stop-opacity=\"" + Number((to >> 24) / 255.0) + "\"/></linearGradient>";
            p.argb = from;
            break;
        }
        default: // texture: a light grey
            p.argb = 0xFFC0C0C0;
            break;
        }
        return p;
    }

    Pen ReadPen(Cursor& c) {
        c.U32(); // version
        c.U32(); // type
        // The flags say which optional fields follow, in a fixed order. Each one present must be
        // read even when it is not used, or the later fields and the brush at the end would be
        // read from the wrong place.
        const std::uint32_t flags = c.U32();
        Pen pen;
        pen.unit = c.U32();
        pen.width = c.F32();
        if (flags & 0x0001)
            c.Skip(24); // transform
        // The & 3 on the value read keeps it inside the table of four, here and for the joins.
        static const char* const caps[] = {"butt", "square", "round", "butt"};
        if (flags & 0x0002)
            pen.cap = caps[c.U32() & 3];
        if (flags & 0x0004)
            c.U32();
        static const char* const joins[] = {"miter", "bevel", "round", "miter"};
        if (flags & 0x0008)
            pen.join = joins[c.U32() & 3];
        if (flags & 0x0010)
            c.U32();
        std::uint32_t style = 0;
        if (flags & 0x0020)
            style = c.U32();
        if (flags & 0x0040) // the ends of dashes: flat unless round (triangles drawn flat)
            pen.dashCap = c.U32() == 2 ? "round" : "butt";
        if (flags & 0x0080)
            c.U32();
        std::vector<double> custom;
        if (flags & 0x0100) {
            const std::uint32_t n = c.U32();
            c.Need(std::size_t(n) * 4);
            // Negative lengths are raised to 0, because SVG treats a negative entry as an error in
            // the dash list.
            for (std::uint32_t i = 0; i < n; ++i)
                custom.push_back(std::max(0.0, c.F32()));
        }
        // A custom pattern counts only with style 5. Other values, and a pen without the style
        // field, leave dashes empty and the line solid.
        switch (style) {
        case 1:
            pen.dashes = {3, 1};
            break;
        case 2:
            pen.dashes = {1, 1};
            break;
        case 3:
            pen.dashes = {3, 1, 1, 1};
            break;
        case 4:
            pen.dashes = {3, 1, 1, 1, 1, 1};
            break;
        case 5:
            pen.dashes = custom;
            break;
        default:
            break;
        }
        if (flags & 0x0200)
            c.U32();
        if (flags & 0x0400) {
            const std::uint32_t n = c.U32();
            c.Skip(std::size_t(n) * 4);
        }
        if (flags & 0x0800)
            c.Skip(c.U32());
        if (flags & 0x1000)
            c.Skip(c.U32());
        pen.paint = ReadBrush(c);
        return pen;
    }

    Font ReadFont(Cursor& c) {
        c.U32();
        Font f;
        f.emSize = c.F32();
        f.unit = c.U32();
        f.style = c.U32();
        c.U32();
        const std::uint32_t length = c.U32();
        std::string family = ReadText(c, length);
        // kept to the characters a CSS family name may hold unquoted within our quotes
        for (char ch : family)
            if (ch != '&' && ch != ';' && ch != '\'' && ch != '"' && ch != '\n')
                f.family += ch;
        return f;
    }

    Image ReadImage(Cursor& c) {
        c.U32();          // version
        if (c.U32() != 1) // bitmaps only; metafiles within are not drawn
            throw Bad{};
        Image img;
        const std::int32_t width = c.S32(), height = c.S32();
        const std::uint32_t stride = c.U32(), format = c.U32();
        // 0 stands for a size the object does not give, and DrawImage then works one out from the
        // source rectangle.
        img.width = std::max(0, width);
        img.height = std::max(0, height);
        if (c.U32() == 0) { // pixels
            const TBitmap32 bmp = ReadPixels(c, width, height, stride, format);
            // Raw pixels are encoded again as PNG, since an SVG image needs a file format that its
            // reader can decode.
            VectorSink png;
            EncodePng(bmp, png);
            img.href = "data:image/png;base64," + Base64(png.bytes.data(), png.bytes.size());
            return img;
        }
        // compressed, in a file format; the size may be left to the file
        const std::uint8_t* data = c.Here();
        const std::size_t n = c.Left();
        // The format is told from the first bytes, as the data URI needs its type. Data of another
        // kind is refused, so the slot stays empty and records that draw it are dropped.
        const char* mime = nullptr;
        if (n >= 8 && std::memcmp(data, "\x89PNG", 4) == 0)
            mime = "image/png";
        else if (n >= 3 && data[0] == 0xFF && data[1] == 0xD8)
            mime = "image/jpeg";
        else if (n >= 6 && std::memcmp(data, "GIF8", 4) == 0)
            mime = "image/gif";
        else if (n >= 2 && data[0] == 'B' && data[1] == 'M')
            mime = "image/bmp";
        if (!mime)
            throw Bad{};
        img.href = std::string("data:") + mime + ";base64," + Base64(data, n);
        return img;
    }

    Format ReadFormat(Cursor& c) {
        c.U32();
        Format f;
        f.flags = c.U32();
        c.U32();
        f.align = c.U32();
        f.lineAlign = c.U32();
        return f;
    }

    void DefineObject(std::uint16_t flags, Cursor& c) {
        Object& o = Obj(flags & 0xFF);
        const std::uint32_t type = flags >> 8 & 0x7F;
        // In this record the top flag bit marks a piece, and each such piece starts with the size
        // of the whole object. A different total or type from the one being collected means a new
        // object, so the old pieces are thrown away.
        if (flags & 0x8000) { // one piece of an object sent in several
            const std::uint32_t total = c.U32();
            if (total > MaxObjectBytes)
                throw Bad{};
            if (o.expected != total || o.type != type) {
                o.pending.clear();
                o.expected = total;
            }
            o.type = type;
            // Takes no more than is still missing. With a total of 100 and 60 bytes held, a piece
            // of 60 adds 40 and completes the object; before that the record returns and waits for
            // more.
            const std::size_t take =
                std::min(c.Left(), total - std::min<std::size_t>(total, o.pending.size()));
            o.pending.insert(o.pending.end(), c.Here(), c.Here() + take);
            if (o.pending.size() < total)
                return;
        } else if (!o.pending.empty() && o.type == type && o.expected != 0) {
            // the last piece
            o.pending.insert(o.pending.end(), c.Here(), c.Here() + c.Left());
        } else {
            o.pending.assign(c.Here(), c.Here() + c.Left());
        }
        // The bytes are taken out and the slot marked empty before parsing. If parsing throws,
        // later records find no object there rather than the one it was meant to replace.
        std::vector<std::uint8_t> data;
        data.swap(o.pending);
        o.expected = 0;
        o.type = 0;
        Cursor body(data.data(), data.size());
        Object parsed;
        switch (type) {
        case 1:
            parsed.brush = ReadBrush(body);
            break;
        case 2:
            parsed.pen = ReadPen(body);
            break;
        case 3:
            parsed.path = ReadPath(body);
            break;
        case 4:
            body.U32();
            body.U32();
            parsed.path = ReadRegionNode(body, 0);
            break;
        case 5:
            parsed.image = ReadImage(body);
            break;
        case 6:
            parsed.font = ReadFont(body);
            break;
        case 7:
            parsed.format = ReadFormat(body);
            break;
        default:
            return;
        }
        // Set only once parsing has succeeded. The slot is then replaced whole, so nothing of the
        // earlier object or its pieces is left in it.
        parsed.type = type;
        o = std::move(parsed);
    }

    // The value is either a colour itself or the number of a brush in the table, and the record's
    // flag decides which. A number without a brush behind it throws, and the shape is not drawn.
    Paint BrushOf(std::uint16_t flags, std::uint32_t value) {
        if (flags & FlagArgb)
            return Paint{value, {}};
        return Typed(value, 1).brush;
    }

    // Writes one path element. fill is the fill rule, used only with a paint; a null paint writes
    // no fill and a null pen no stroke. The path and the stroke width are in the coordinates that
    // m maps to the picture.
    void Emit(const std::string& d, const char* fill, const Paint* paint, const Pen* pen,
              const Matrix& m) {
        if (d.empty())
            return;
        OpenClips();
        std::string e = "<path transform=\"" + MatrixText(m) + "\" d=\"" + d + "\"";
        if (paint) {
            e += PaintAttributes("fill", *paint);
            e += std::string(" fill-rule=\"") + fill + "\"";
        } else {
            e += " fill=\"none\"";
        }
        if (pen) {
            // at least one picture pixel wide, as GDI+ draws its thinnest pens
            const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
            double width = pen->width;
            // A width in another unit is turned into device pixels and then back into world units,
            // because m includes the page factor. With the page in points at 96 dpi, a pen of 3
            // pixels becomes 3 / 1.333 = 2.25.
            if (pen->unit != 0)
                width =
                    width * UnitToDevice(pen->unit, dpi_, video_) / std::max(1e-9, PageFactor());
            if (scale > 0)
                width = std::max(width, 1 / scale);
            e += PaintAttributes("stroke", pen->paint);
            // SVG has a single cap for the ends of a line and of its dashes, so a dashed line uses
            // the dashes' cap throughout.
            e += " stroke-width=\"" + Number(width) + "\" stroke-linecap=\"" +
                 (pen->dashes.empty() ? pen->cap : pen->dashCap) + "\" stroke-linejoin=\"" +
                 pen->join + "\"";
            if (!pen->dashes.empty()) {
                std::string list;
                double sum = 0;
                for (double v : pen->dashes) {
                    // Dashes use the width after it was raised to one pixel, so a very thin pen
                    // keeps the proportions of its pattern. A list that sums to 0 is left out,
                    // which draws a solid line as SVG itself would.
                    list += (list.empty() ? "" : " ") + Number(v * width);
                    sum += v;
                }
                if (sum > 0)
                    e += " stroke-dasharray=\"" + list + "\"";
            }
        }
        out_ += e + "/>";
    }
    void Fill(const std::string& d, const Paint& p, bool winding = false) {
        Emit(d, winding ? "nonzero" : "evenodd", &p, nullptr, Total());
    }
    void Stroke(const std::string& d, std::uint32_t penId) {
        const Pen& pen = Typed(penId, 2).pen;
        Emit(d, "nonzero", nullptr, &pen, Total());
    }

    // Clipping: every clip path in force wraps what is drawn in a group of its own, so that
    // they intersect.
    void OpenClips() {
        // Groups are opened only when something is drawn and stay open for what follows, so a run
        // of records under the same clips shares one set and clips that nothing uses add no
        // groups.
        if (clipsOpen_)
            return;
        for (const Clip& clip : state_.clips)
            out_ += "<g clip-path=\"url(#" + clip.id + ")\">";
        clipsOpen_ = true;
        // CloseClips must write as many end tags as were opened, so the number is kept here rather
        // than taken from the list later.
        openCount_ = state_.clips.size();
    }
    void CloseClips() {
        if (!clipsOpen_)
            return;
        for (std::size_t i = 0; i < openCount_; ++i)
            out_ += "</g>";
        clipsOpen_ = false;
    }
    void SetClip(const std::string& d, std::uint16_t flags, bool winding) {
        CloseClips();
        // Modes, as handled here: 0 replaces, 1 intersects, 2 unites, 3 is xor, 4 and 5 leave the
        // clips as they are.
        const std::uint32_t mode = flags >> 8 & 0xF;
        if (mode == 4 || mode == 5) // exclusion and complement are not drawn
            return;
        const ClipPart part{std::make_shared<const std::string>(d), Total(), winding};
        // With a single entry the union can be exact: the new part joins that entry. Several
        // entries form an intersection, which a further part in any one of them could not widen as
        // a whole.
        if (mode == 2 && state_.clips.size() == 1 &&
            state_.clips[0].parts.size() < MaxClips) { // a union with one clip path
            std::vector<ClipPart> parts = state_.clips[0].parts;
            parts.push_back(part);
            state_.clips[0] = DefineClip(std::move(parts));
            return;
        }
        // An intersection adds an entry, which becomes one more nested group. Beyond MaxClips it
        // is not added, and the clips already there stay in force.
        if (mode != 1) // replace, or a union or xor with several taken as a replacement
            state_.clips.clear();
        if (state_.clips.size() < MaxClips)
            state_.clips.push_back(DefineClip({part}));
    }
    Clip DefineClip(std::vector<ClipPart> parts) {
        // Each change gets a new id instead of an edit of the old definition, since groups already
        // written still refer to that one.
        Clip clip{"c" + std::to_string(++ids_), std::move(parts)};
        defs_ += "<clipPath id=\"" + clip.id + "\" clipPathUnits=\"userSpaceOnUse\">";
        // The children of a clipPath are united by SVG, which is how the parts add up. An empty
        // outline is written as a path without area, so an empty region hides everything drawn
        // under it.
        for (const ClipPart& p : clip.parts)
            defs_ += "<path transform=\"" + MatrixText(p.m) + "\" d=\"" +
                     (p.d->empty() ? "M0 0Z" : *p.d) + "\" clip-rule=\"" +
                     (p.winding ? "nonzero" : "evenodd") + "\"/>";
        defs_ += "</clipPath>";
        return clip;
    }
    // Moves the clip by (dx, dy) world units.
    void OffsetClips(double dx, double dy) {
        CloseClips();
        const Matrix t = Total();
        // The offset goes through the linear part of the transform only, as it is a distance and
        // not a position: at a scale of 2, dx = 5 moves the clip by 10 picture pixels. It is
        // applied after each part's own matrix because the move is then in picture pixels.
        const Matrix move{1, 0, 0, 1, t.a * dx + t.c * dy, t.b * dx + t.d * dy};
        for (Clip& clip : state_.clips) {
            std::vector<ClipPart> parts = clip.parts;
            for (ClipPart& p : parts)
                p.m = Then(p.m, move);
            clip = DefineClip(std::move(parts));
        }
    }

    // The font's em in world units under total, or 0 when nothing can be drawn.
    double EmOf(const Font& font, const Matrix& total) const {
        double em = font.emSize;
        if (font.unit != 0)
            em = em * UnitToDevice(font.unit, dpi_, video_) / std::max(1e-9, PageFactor());
        // Measured along the axis that is stretched most, so the limit holds in both directions.
        // With a stretch of 2 the em is held to 16384 / 2 = 8192 world units. The negated tests
        // catch NaN as well as zero.
        const double stretch = std::max(std::hypot(total.a, total.b), std::hypot(total.c, total.d));
        if (!(em > 0) || !(stretch > 0))
            return 0;
        // FreeType cannot scale a font of millions of pixels, and librsvg then aborts: such text
        // is drawn at the tallest size the enhanced metafiles' own text is drawn at
        return std::min(em, MaxTextPixels / stretch);
    }
    // The opening of a text element; the caller adds its positions and characters.
    std::string TextElement(const Font& font, double em, const Paint& paint, const char* anchor,
                            const Matrix& total) {
        // The start tag is left open, so that DriverText can add its lists of positions before
        // closing it while Text closes it straight away.
        std::string e = "<text transform=\"" + MatrixText(total) + "\" font-size=\"" + Number(em) +
                        "\" font-family=\"'" +
                        (font.family.empty() ? std::string("sans-serif") : font.family) +
                        "'\" text-anchor=\"" + anchor + "\"" + PaintAttributes("fill", paint);
        if (font.style & 1)
            e += " font-weight=\"bold\"";
        if (font.style & 2)
            e += " font-style=\"italic\"";
        if (font.style & 12)
            e += std::string(" text-decoration=\"") + (font.style & 4 ? "underline" : "") +
                 (font.style & 8 ? " line-through" : "") + "\"";
        return e;
    }

    void Text(std::uint16_t flags, Cursor& c) {
        const Paint paint = BrushOf(flags, c.U32());
        const std::uint32_t formatId = c.U32();
        const std::uint32_t length = c.U32();
        const Rect box = ReadRect(c, false);
        const std::string text = ReadText(c, length);
        const Font& font = Typed(flags & 0xFF, 6).font;
        // A format number outside the table, or one that names no format, is not an error: the
        // text is then set from the top left of its box.
        Format format;
        if (formatId < 64 && objects_[formatId].type == 7)
            format = objects_[formatId].format;
        const Matrix total = Total();
        const double em = EmOf(font, total);
        if (em == 0 || text.empty())
            return;
        // GDI+ keeps a sixth of an em clear on either side of a line
        const double pad = em / 6;
        double x = box.x + pad;
        const char* anchor = "start";
        if (format.align == 1) {
            x = box.x + box.w / 2;
            anchor = "middle";
        } else if (format.align == 2) {
            x = box.x + box.w - pad;
            anchor = "end";
        }
        // Only line feeds break lines; the width of the box serves for alignment. The text is
        // already escaped, which does no harm as no entity contains a line feed. At least one line
        // results, so lines.size() - 1 below cannot wrap.
        std::vector<std::string> lines;
        for (std::size_t from = 0;;) {
            const std::size_t nl = text.find('\n', from);
            lines.push_back(text.substr(from, nl == std::string::npos ? nl : nl - from));
            if (nl == std::string::npos)
                break;
            from = nl + 1;
        }
        // SVG places text by its baseline, so the first line sits one ascent below the top. For
        // two lines at em 10 the block is 11.5 + 9.05 + 2.12 = 22.67; centred in a box 40 high,
        // the first baseline is at 8.665 + 9.05 = 17.715.
        const double lineHeight = em * 1.15, ascent = em * 0.905, descent = em * 0.212;
        const double block = lineHeight * double(lines.size() - 1) + ascent + descent;
        double y = box.y + ascent;
        if (format.lineAlign == 1)
            y = box.y + (box.h - block) / 2 + ascent;
        else if (format.lineAlign == 2)
            y = box.y + box.h - block + ascent;
        OpenClips();
        std::string e = TextElement(font, em, paint, anchor, total) + ">";
        for (const std::string& line : lines) {
            e += "<tspan x=\"" + Number(x) + "\" y=\"" + Number(y) + "\">" + line + "</tspan>";
            y += lineHeight;
        }
        out_ += e + "</text>";
    }

    // Characters at positions of their own (glyph indices, without the font's own tables, are
    // not drawn).
    void DriverText(std::uint16_t flags, Cursor& c) {
        const Paint paint = BrushOf(flags, c.U32());
        const std::uint32_t options = c.U32(), hasMatrix = c.U32(), count = c.U32();
        // Two bytes for each character and eight for each position, checked before anything is
        // stored. The characters come first, then the positions, then the matrix if there is one.
        c.Need(std::size_t(count) * 10);
        std::vector<std::string> glyphs;
        for (std::uint32_t i = 0; i < count; ++i)
            glyphs.push_back(ReadText(c, 1));
        const std::vector<Point> at = ReadPoints(c, count, 0);
        Matrix total = Total();
        // The matrix applies to the text before the world transform. It must be in total before
        // EmOf is called, so that the limit on the size sees the real stretch.
        if (hasMatrix)
            total = Then(ReadMatrix(c), total);
        const Font& font = Typed(flags & 0xFF, 6).font;
        const double em = EmOf(font, total);
        if (!(options & 1) || em == 0 || count == 0)
            return;
        std::string text, xs, ys;
        for (std::uint32_t i = 0; i < count; ++i) {
            // A character that came out empty still takes its place as a space, because SVG
            // matches the x and y lists to the characters one by one.
            text += glyphs[i].empty() ? " " : glyphs[i];
            if (i == 0 || !(options & 4)) { // otherwise the font's own advances
                xs += (xs.empty() ? "" : " ") + Number(at[i].x);
                ys += (ys.empty() ? "" : " ") + Number(at[i].y);
            }
        }
        OpenClips();
        out_ += TextElement(font, em, paint, "start", total) + " x=\"" + xs + "\" y=\"" + ys +
                "\">" + text + "</text>";
    }

    void DrawImage(std::uint32_t id, const Rect& src, const Point& p0, const Point& p1,
                   const Point& p2) {
        const Image& img = Typed(id, 5).image;
        // Also guards the divisions below. Sides that are zero or negative draw nothing.
        if (!(src.w > 0 && src.h > 0))
            return;
        const double imageWidth = img.width > 0 ? img.width : src.x + src.w,
                     imageHeight = img.height > 0 ? img.height : src.y + src.h;
        // Maps the source rectangle to the parallelogram with p0, p1 and p2 as its top left, top
        // right and bottom left. A source of 100 by 50 drawn 200 wide and 100 high at (10, 10)
        // gives a = d = 2 and e = f = 10; with src.x = 20, e is 10 - 40 = -30, so that x = 20
        // still lands on 10.
        Matrix m;
        m.a = (p1.x - p0.x) / src.w;
        m.b = (p1.y - p0.y) / src.w;
        m.c = (p2.x - p0.x) / src.h;
        m.d = (p2.y - p0.y) / src.h;
        m.e = p0.x - m.a * src.x - m.c * src.y;
        m.f = p0.y - m.b * src.x - m.d * src.y;
        OpenClips();
        // The inner svg has the source rectangle both as its place and as its viewBox. It
        // therefore does not scale anything but cuts the image to that part, and the image keeps
        // its own pixel coordinates.
        out_ += "<g transform=\"" + MatrixText(Then(m, Total())) + "\"><svg x=\"" + Number(src.x) +
                "\" y=\"" + Number(src.y) + "\" width=\"" + Number(src.w) + "\" height=\"" +
                Number(src.h) + "\" viewBox=\"" + Number(src.x) + " " + Number(src.y) + " " +
                Number(src.w) + " " + Number(src.h) +
                "\" preserveAspectRatio=\"none\"><image width=\"" + Number(imageWidth) +
                "\" height=\"" + Number(imageHeight) +
                "\" preserveAspectRatio=\"none\" xlink:href=\"" + img.href + "\"/></svg></g>";
    }

    void Transform(std::uint16_t flags, const Matrix& m) {
        // Appended, the new matrix acts after the world transform; otherwise it acts on the
        // coordinates first. A move under a scale of 2 thus goes as far as given when appended,
        // and twice as far when not.
        state_.world = flags & FlagAppend ? Then(state_.world, m) : Then(m, state_.world);
    }

    void Play(std::uint16_t type, std::uint16_t flags, Cursor& c) {
        switch (type) {
        case PlusHeader:
            c.U32();
            video_ = (c.U32() & 1) != 0;
            // A dpi of 0 or one out of range keeps the value in force, 96 at the start.
            // UpdateDevice must follow, as the frame's size in device pixels depends on it.
            if (const std::uint32_t dpi = c.U32(); dpi > 0 && dpi < 100000)
                dpi_ = dpi;
            UpdateDevice();
            break;
        case PlusObject:
            DefineObject(flags, c);
            break;
        case PlusClear: {
            const std::uint32_t argb = c.U32();
            OpenClips();
            // Fills the picture in its own pixels, so it takes no transform, but the clips in
            // force still apply.
            out_ += "<rect width=\"" + std::to_string(width_) + "\" height=\"" +
                    std::to_string(height_) + "\"" + PaintAttributes("fill", Paint{argb, {}}) +
                    "/>";
            break;
        }
        case PlusFillRects: {
            const Paint p = BrushOf(flags, c.U32());
            const std::uint32_t n = c.U32();
            // Eight bytes is the smaller of the two rectangle forms. The check bounds the count
            // before the loop, and the larger form is checked again by its own reads.
            c.Need(std::size_t(n) * 8);
            std::string d;
            for (std::uint32_t i = 0; i < n; ++i)
                d += RectPath(ReadRect(c, flags & FlagInt16));
            // The rectangles form a single path, and the nonzero rule keeps overlaps filled where
            // the even-odd rule would leave holes.
            Fill(d, p, true);
            break;
        }
        case PlusDrawRects: {
            const std::uint32_t n = c.U32();
            c.Need(std::size_t(n) * 8);
            std::string d;
            for (std::uint32_t i = 0; i < n; ++i)
                d += RectPath(ReadRect(c, flags & FlagInt16));
            Stroke(d, flags & 0xFF);
            break;
        }
        case PlusFillPolygon: {
            const Paint p = BrushOf(flags, c.U32());
            const std::uint32_t n = c.U32();
            Fill(PolyPath(ReadPoints(c, n, flags), true), p);
            break;
        }
        case PlusDrawLines: {
            const std::uint32_t n = c.U32();
            Stroke(PolyPath(ReadPoints(c, n, flags), flags & FlagClosed), flags & 0xFF);
            break;
        }
        case PlusFillEllipse: {
            const Paint p = BrushOf(flags, c.U32());
            Fill(EllipsePath(ReadRect(c, flags & FlagInt16)), p);
            break;
        }
        case PlusDrawEllipse:
            Stroke(EllipsePath(ReadRect(c, flags & FlagInt16)), flags & 0xFF);
            break;
        case PlusFillPie: {
            const Paint p = BrushOf(flags, c.U32());
            const double start = c.F32(), sweep = c.F32();
            Fill(ArcPath(ReadRect(c, flags & FlagInt16), start, sweep, true), p);
            break;
        }
        case PlusDrawPie:
        case PlusDrawArc: {
            const double start = c.F32(), sweep = c.F32();
            Stroke(ArcPath(ReadRect(c, flags & FlagInt16), start, sweep, type == PlusDrawPie),
                   flags & 0xFF);
            break;
        }
        case PlusFillPath: {
            const Paint p = BrushOf(flags, c.U32());
            Fill(Typed(flags & 0xFF, 3).path, p);
            break;
        }
        case PlusDrawPath: {
            const std::uint32_t pen = c.U32();
            Stroke(Typed(flags & 0xFF, 3).path, pen);
            break;
        }
        case PlusFillRegion: {
            const Paint p = BrushOf(flags, c.U32());
            Fill(Typed(flags & 0xFF, 4).path, p, true);
            break;
        }
        case PlusDrawBeziers: {
            const std::uint32_t n = c.U32();
            Stroke(BezierPath(ReadPoints(c, n, flags)), flags & 0xFF);
            break;
        }
        case PlusDrawCurve: {
            const double tension = c.F32();
            const std::uint32_t offset = c.U32(), segments = c.U32(), n = c.U32();
            Stroke(CurvePath(ReadPoints(c, n, flags), tension, false, offset, segments),
                   flags & 0xFF);
            break;
        }
        case PlusDrawClosedCurve: {
            const double tension = c.F32();
            const std::uint32_t n = c.U32();
            Stroke(CurvePath(ReadPoints(c, n, flags), tension, true), flags & 0xFF);
            break;
        }
        case PlusFillClosedCurve: {
            const Paint p = BrushOf(flags, c.U32());
            const double tension = c.F32();
            const std::uint32_t n = c.U32();
            Fill(CurvePath(ReadPoints(c, n, flags), tension, true), p, flags & FlagWinding);
            break;
        }
        case PlusDrawImage: {
            c.U32(); // image attributes
            c.U32(); // source unit: pixels
            const Rect src = ReadRect(c, false);
            const Rect dst = ReadRect(c, flags & FlagInt16);
            // An upright target is given as three corners, so that both image records share
            // DrawImage.
            DrawImage(flags & 0xFF, src, {dst.x, dst.y}, {dst.x + dst.w, dst.y},
                      {dst.x, dst.y + dst.h});
            break;
        }
        case PlusDrawImagePoints: {
            c.U32();
            c.U32();
            const Rect src = ReadRect(c, false);
            if (c.U32() != 3)
                throw Bad{};
            const std::vector<Point> pts = ReadPoints(c, 3, flags);
            DrawImage(flags & 0xFF, src, pts[0], pts[1], pts[2]);
            break;
        }
        case PlusDrawString:
            Text(flags, c);
            break;
        case PlusDrawDriverString:
            DriverText(flags, c);
            break;
        case PlusOffsetClip: {
            const double dx = c.F32(), dy = c.F32();
            OffsetClips(dx, dy);
            break;
        }
        case PlusSave:
        case PlusBeginContainerNoParams:
            Save(c.U32());
            break;
        case PlusBeginContainer: {
            const Rect dst = ReadRect(c, false), src = ReadRect(c, false);
            // Saved before the world changes, so that the end of the container brings back the
            // outer transform along with its clips and page settings.
            Save(c.U32());
            if (src.w != 0 && src.h != 0) {
                // Maps src to dst within the outer world. A source of 50 by 50 at the origin and a
                // target 200 by 100 at (100, 0) give scales of 4 and 2 and a shift of 100 in x.
                const Matrix m{dst.w / src.w,
                               0,
                               0,
                               dst.h / src.h,
                               dst.x - src.x * dst.w / src.w,
                               dst.y - src.y * dst.h / src.h};
                state_.world = Then(m, state_.world);
            }
            break;
        }
        case PlusRestore:
        case PlusEndContainer:
            Restore(c.U32());
            break;
        case PlusSetWorldTransform:
            state_.world = ReadMatrix(c);
            break;
        case PlusResetWorldTransform:
            state_.world = Matrix{};
            break;
        case PlusMultiplyWorldTransform:
            Transform(flags, ReadMatrix(c));
            break;
        case PlusTranslateWorldTransform: {
            const double dx = c.F32(), dy = c.F32();
            Transform(flags, Matrix{1, 0, 0, 1, dx, dy});
            break;
        }
        case PlusScaleWorldTransform: {
            const double sx = c.F32(), sy = c.F32();
            Transform(flags, Matrix{sx, 0, 0, sy, 0, 0});
            break;
        }
        case PlusRotateWorldTransform: {
            const double t = c.F32() * M_PI / 180;
            Transform(flags, Matrix{std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0});
            break;
        }
        case PlusSetPageTransform: {
            const double scale = c.F32();
            // A scale of 0 or less would collapse or mirror the page and spoil the divisions by
            // PageFactor, so the record is ignored as a whole, its unit included.
            if (scale > 0) {
                state_.pageUnit = flags & 0xFF;
                state_.pageScale = scale;
            }
            break;
        }
        case PlusResetClip:
            CloseClips();
            state_.clips.clear();
            break;
        case PlusSetClipRect:
            SetClip(RectPath(ReadRect(c, false)), flags, true);
            break;
        case PlusSetClipPath:
            SetClip(Typed(flags & 0xFF, 3).path, flags, false);
            break;
        case PlusSetClipRegion:
            SetClip(Typed(flags & 0xFF, 4).path, flags, true);
            break;
        default:
            break; // settings of quality and hints, comments, and what is not drawn
        }
    }

    void Save(std::uint32_t index) {
        // When the stack is full the oldest state goes, as the newest ones are those most likely
        // to be restored next.
        if (saved_.size() >= MaxSavedStates)
            saved_.erase(saved_.begin());
        saved_.emplace_back(index, state_);
    }
    void Restore(std::uint32_t index) {
        // Searches from the newest entry down, as an index may occur more than once. The match and
        // all states saved after it are dropped: with 1, 2 and 3 saved, restoring 2 leaves only 1.
        // An unknown index changes nothing.
        for (std::size_t i = saved_.size(); i-- > 0;)
            if (saved_[i].first == index) {
                // Must come before the state is replaced, because the open groups belong to the
                // clips that are about to go.
                CloseClips();
                state_ = saved_[i].second;
                saved_.resize(i);
                return;
            }
    }

    const std::int64_t width_, height_;
    const std::size_t budget_;
    std::int32_t frameLeft_ = 0, frameTop_ = 0, frameRight_ = 0, frameBottom_ = 0;
    double dpi_ = 96;
    bool video_ = true;
    Matrix device_;
    State state_;
    std::vector<std::pair<std::uint32_t, State>> saved_;
    std::array<Object, 64> objects_;
    std::string defs_, out_;
    // ids_ is the source of both gradient and clip ids. openCount_ is meaningful only while
    // clipsOpen_ is true.
    std::size_t ids_ = 0, openCount_ = 0;
    bool clipsOpen_ = false;
};

// Calls f(type, flags, cursor) for each EMF+ record in the comments of d[0..end).
template <class F> void EachPlusRecord(const std::uint8_t* d, std::size_t end, F&& f) {
    for (std::size_t at = 0; at + 8 <= end;) {
        const std::uint32_t type = Le32(d + at), size = Le32(d + at + 4);
        // A size below 8 could not hold its own header, and 0 would keep the loop in place for
        // ever. Comparing with end - at instead of adding avoids overflow.
        if (size < 8 || size > end - at)
            return;
        if (type == EmrComment && size >= 16 && Le32(d + at + 12) == EmfPlusIdent) {
            // The stated data size is cut to the record that holds it, then reduced by the four
            // identifying bytes it includes. A record of 44 bytes that states 32 leaves 28, which
            // is exactly bytes 16 to 43.
            const std::size_t dataSize = std::min<std::size_t>(Le32(d + at + 8), size - 12);
            const std::uint8_t* p = d + at + 16;
            std::size_t left = dataSize >= 4 ? dataSize - 4 : 0;
            while (left >= 12) {
                const std::uint16_t ptype = std::uint16_t(p[0] | p[1] << 8),
                                    pflags = std::uint16_t(p[2] | p[3] << 8);
                const std::uint32_t psize = Le32(p + 4), pdata = Le32(p + 8);
                // A bad EMF+ record ends only this comment; the walk goes on with the next EMF
                // record. The cursor handed out covers the stated data alone, while p moves on by
                // the full size with any padding.
                if (psize < 12 || psize > left || pdata > psize - 12)
                    break;
                f(ptype, pflags, Cursor(p + 12, pdata));
                p += psize;
                left -= psize;
            }
        }
        at += size;
    }
}

} // namespace

// True when the EMF+ part is what should be drawn: the file is not marked dual, or its other
// records draw nothing themselves.
bool EmfPlusOnly(const std::uint8_t* d, std::size_t end) {
    bool plus = false, dual = false, first = true;
    EachPlusRecord(d, end, [&](std::uint16_t type, std::uint16_t flags, Cursor) {
        // The header counts only as the very first EMF+ record. Its flag bit 0 marks a file that
        // carries the same drawing in plain EMF records too.
        if (first && type == PlusHeader) {
            plus = true;
            dual = (flags & 1) != 0;
        }
        first = false;
    });
    if (!plus)
        return false;
    if (!dual)
        return true;
    // A file marked dual whose GDI records only set state draws nothing without its EMF+ part.
    constexpr std::uint32_t setting[] = {1,  9,  10, 11, 12, 14, 16, 17, 18, 19, 20, 21, 22,
                                         24, 25, 28, 33, 34, 35, 36, 37, 40, 70, 98, 115};
    for (std::size_t at = 0; at + 8 <= end;) {
        const std::uint32_t type = Le32(d + at), size = Le32(d + at + 4);
        // One type outside the list is enough to prefer the plain records. A damaged size gives
        // the same answer, since the rest of the file cannot then be judged.
        if (std::find(std::begin(setting), std::end(setting), type) == std::end(setting))
            return false;
        if (size < 8 || size > end - at)
            return false;
        at += size;
    }
    return true;
}

std::string EmfPlusToSvg(const std::uint8_t* d, std::size_t end, std::int64_t width,
                         std::int64_t height) {
    // What a sound file writes is a few times its size (points as decimals, images in base64);
    // a file that draws its objects over and over is cut off there.
    Player player(width, height, 16 * end + (std::size_t(1) << 24));
    // The 40 bytes are what Header reads. Without a header record the frame stays empty, and the
    // device transform is the identity.
    if (end >= 40 && Le32(d) == EmrHeaderType)
        player.Header(d);
    EachPlusRecord(d, end, [&](std::uint16_t type, std::uint16_t flags, Cursor c) {
        player.Record(type, flags, c);
    });
    return player.Finish();
}

} // namespace regionlab::detail
