// Enhanced metafiles: checked record by record with libuemf, converted to SVG by libemf2svg and
// drawn by librsvg (which honours the converter's clip paths) on white. libemf2svg trusts the
// file (it reads past the buffer on damaged files and converts files with a wrong signature), so
// it only ever sees a file whose every record lies inside it and has a sane size, ending in
// EMR_EOF, followed by zero padding. That copy is also where the converter's misreadings of a
// sound file are put right before it sees them (see PrepareForConverter).
#include "EmfPlusSvg.h"
#include "PictureCodecs.h"
#include "TextEncoding.h"

#include <algorithm>
#include <bit>
#include <cairo.h>
#include <cerrno>
#include <cmath>
#include <emf2svg.h>
#include <initializer_list>
#include <librsvg/rsvg.h>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <uemf_safe.h>

namespace regionlab::detail {
namespace {

constexpr std::uint32_t EmrHeader = 1, EmrSetWindowExtEx = 9, EmrSetWindowOrgEx = 10,
                        EmrSetViewportExtEx = 11, EmrSetViewportOrgEx = 12, EmrEof = 14,
                        EmrSetMapMode = 17, EmrSetPolyFillMode = 19, EmrSetBkColor = 25,
                        EmrRectangle = 43, EmrCreateBrushIndirect = 39, EmrDeleteObject = 40,
                        EmrCreateMonoBrush = 93, EmrCreateDibPatternBrushPt = 94,
                        EmrScaleViewportExtEx = 31, EmrScaleWindowExtEx = 32, EmrSaveDc = 33,
                        EmrRestoreDc = 34, EmrSetWorldTransform = 35, EmrModifyWorldTransform = 36,
                        EmrSelectObject = 37, EmrCreatePen = 38, EmrExtCreateFontIndirectW = 82,
                        EmrExtTextOutA = 83, EmrExtTextOutW = 84, EmrExtCreatePen = 95,
                        EmrOffsetClipRgn = 26, EmrExcludeClipRect = 29, EmrIntersectClipRect = 30,
                        EmrExtSelectClipRgn = 75, EmrBeginPath = 59;
constexpr std::uint32_t MmIsotropic = 7, MmAnisotropic = 8;
constexpr std::uint32_t StockWhiteBrush = 0x80000000, StockBlackPen = 0x80000007,
                        StockNullPen = 0x80000008;
constexpr std::uint32_t Alternate = 1, EtoOpaque = 2, RgnCopy = 5;
constexpr std::uint32_t PenStyleMask = 0xFF, PsNull = 5, PsUserStyle = 7, PsGeometric = 0x10000,
                        PsEndcapMask = 0xF00, PsEndcapFlat = 0x200;
constexpr std::uint32_t EmfSignature = 0x464D4520; // " EMF"
constexpr std::size_t MinHeaderSize = 88;          // the header without its optional tail
constexpr std::size_t Padding = 64;
// librsvg draws into cairo image surfaces, which take at most 32767 pixels a side; larger
// pictures, and large ones generally, are drawn tile by tile so the scratch stays small.
constexpr int TileSide = 4096;

// Record types whose layout libuemf knows. For the others it checks no more than the size we
// checked already, and prints a warning on stderr while doing so.
bool LibuemfChecks(std::uint32_t type) {
    constexpr std::uint32_t unchecked[] = {69,  96,  97,  102, 103, 105, 106, 107, 109,
                                           110, 111, 112, 113, 117, 119, 120, 121};
    return type >= 1 && type <= 122 &&
           std::find(std::begin(unchecked), std::end(unchecked), type) == std::end(unchecked);
}

// Pixels at 96 dpi for a length in 0.01 mm.
std::int64_t FrameToPixels(std::int64_t hundredthsOfMm) {
    return std::llround(double(hundredthsOfMm) * 96.0 / 2540.0);
}

void PutLe32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = char(v >> (8 * i));
}

// What the records have set of the mapping from logical units to the maker's device pixels.
struct Mapping {
    std::uint32_t mode = 1;                                              // MM_TEXT
    std::int32_t windowX = 1, viewportX = 1, windowY = 1, viewportY = 1; // extents
    double pixelsPerMm = 1;

    // Device pixels per logical unit along x, the axis by which pens are measured.
    double Scale() const {
        switch (mode) {
        case 2:
            return pixelsPerMm * 0.1; // MM_LOMETRIC
        case 3:
            return pixelsPerMm * 0.01; // MM_HIMETRIC
        case 4:
            return pixelsPerMm * 0.254; // MM_LOENGLISH
        case 5:
            return pixelsPerMm * 0.0254; // MM_HIENGLISH
        case 6:
            return pixelsPerMm * 25.4 / 1440; // MM_TWIPS
        case MmIsotropic:
        case MmAnisotropic:
            return windowX != 0 ? std::fabs(double(viewportX) / windowX) : 1;
        default:
            return 1;
        }
    }
    // The same along y, by which fonts are measured.
    double ScaleY() const {
        switch (mode) {
        case MmIsotropic:
        case MmAnisotropic:
            return windowY != 0 ? std::fabs(double(viewportY) / windowY) : 1;
        default:
            return 1;
        }
    }
};

// A world transform: x' = x * m[0] + y * m[2] + m[4], y' = x * m[1] + y * m[3] + m[5].
struct Transform {
    float m[6] = {1, 0, 0, 1, 0, 0};

    // This transform followed by b.
    Transform Then(const Transform& b) const {
        Transform r;
        r.m[0] = m[0] * b.m[0] + m[1] * b.m[2];
        r.m[1] = m[0] * b.m[1] + m[1] * b.m[3];
        r.m[2] = m[2] * b.m[0] + m[3] * b.m[2];
        r.m[3] = m[2] * b.m[1] + m[3] * b.m[3];
        r.m[4] = m[4] * b.m[0] + m[5] * b.m[2] + b.m[4];
        r.m[5] = m[4] * b.m[1] + m[5] * b.m[3] + b.m[5];
        return r;
    }
    static Transform Read(const std::uint8_t* p) {
        Transform t;
        for (int i = 0; i < 6; ++i)
            t.m[i] = std::bit_cast<float>(Le32(p + 4 * i));
        return t;
    }
};

// What places a logical point on the maker's device.
struct Placement {
    Mapping mapping;
    std::int32_t windowOrgX = 0, windowOrgY = 0, viewportOrgX = 0, viewportOrgY = 0;
    Transform world;
};

// A record that narrowed or moved the clip region, with the placement its coordinates were
// given under: the clip is fixed on the device when it is set.
struct ClipStep {
    std::size_t at;
    std::uint32_t size;
    Placement placement;
};
// Clip records kept per device context; a file that narrows the clip more often than this
// without resetting it keeps the first ones.
constexpr std::size_t MaxClipSteps = 64;

// The part of a device context that places and clips what is drawn, and the character set of
// its font: what EMR_SAVEDC saves and EMR_RESTOREDC brings back.
struct DcState : Placement {
    std::vector<ClipStep> clip; // since the clip was last reset
    std::uint8_t charset = 0;   // of the selected font (a stock font, or none, is Western)
    bool symbolFace = false;    // the selected font is Symbol, with its own encoding
    std::uint32_t pen = StockBlackPen, brush = StockWhiteBrush; // selected
    std::uint32_t background = 0xFFFFFF;                        // COLORREF
};

// What an object handle of the file names, as far as selecting it changes the pen or brush.
enum class ObjectKind : std::uint8_t { Pen, Brush, Other };
ObjectKind KindOfStock(std::uint32_t handle) {
    if (handle <= 0x80000005 || handle == 0x80000012) // the stock brushes and DC_BRUSH
        return ObjectKind::Brush;
    if (handle <= 0x80000008 || handle == 0x80000013) // the stock pens and DC_PEN
        return ObjectKind::Pen;
    return ObjectKind::Other;
}

// A pen's width in the maker's device pixels, for a width in logical units: at least `thinnest`,
// the width of one pixel of the picture, as GDI draws the thinnest pens (and every pen of width
// 0) one pixel wide on the device it plays to, however fine the maker's device was.
std::uint32_t PenWidth(std::uint32_t logical, const Mapping& mapping, double thinnest) {
    const double width = std::max(std::round(double(logical) * mapping.Scale()), thinnest);
    return width < 1e6 ? std::uint32_t(width) : 1000000u;
}

bool Dashed(std::uint32_t style) {
    return (style & PenStyleMask) >= 1 && (style & PenStyleMask) <= 4;
}

// libemf2svg draws a pen of the user's own dashes (PS_USERSTYLE) solid; it knows the four
// predefined patterns. The nearest of them, by how many dashes the pattern has and which of
// them are long (over one and a half widths): PS_DASH, PS_DOT, PS_DASHDOT or PS_DASHDOTDOT.
std::uint32_t NearestDashStyle(const std::uint8_t* entries, std::uint32_t count,
                               std::uint32_t width) {
    int longDashes = 0, shortDashes = 0;
    for (std::uint32_t i = 0; i < count; i += 2) // on, off, on, off...
        (Le32(entries + 4 * i) * 2 > 3 * std::uint64_t(std::max(width, 1u)) ? longDashes
                                                                            : shortDashes)++;
    if (count == 0)
        return 0; // solid
    if (longDashes == 0)
        return 2;
    if (shortDashes == 0)
        return 1;
    return shortDashes == 1 ? 3 : 4;
}

void AppendRecord(std::vector<char>& out, std::initializer_list<std::uint32_t> words) {
    for (const std::uint32_t w : words) {
        char bytes[4];
        PutLe32(bytes, w);
        out.insert(out.end(), bytes, bytes + 4);
    }
}

// A path of lines and Bézier curves, from EMR_BEGINPATH to EMR_ENDPATH, stroked by the
// EMR_STROKEPATH right after it. libemf2svg closes every figure of a path, so an open one
// (a line, an arrow's shaft, a curve) gains a side back to its start. Such a path becomes
// EMR_POLYLINE and EMR_POLYBEZIER records for its open figures, which draw them open, and a
// path of its own for each closed one. Returns false, and writes nothing, for any other path.
bool AppendOpenStroke(const std::uint8_t* d, std::size_t begin, std::size_t end,
                      std::vector<char>& out, std::uint32_t& added, std::size_t& next) {
    constexpr std::uint32_t PolyBezier = 2, PolyLine = 4, PolyBezierTo = 5, PolyLineTo = 6,
                            MoveToEx = 27, LineTo = 54, BeginPath = 59, EndPath = 60,
                            CloseFigure = 61, StrokePath = 64, PolyBezierTo16 = 88,
                            PolyLineTo16 = 89;
    struct Point {
        std::int32_t x, y;
    };
    struct Run {
        bool bezier;
        std::vector<Point> points; // after the one it starts from
    };
    struct Figure {
        Point start{};
        std::vector<Run> runs;
        bool closed = false;
        std::size_t from = 0, to = 0; // its records
    };
    std::vector<Figure> figures;
    std::size_t p = begin + Le32(d + begin + 4), records = 1;
    Point at{};
    const auto add = [&](bool bezier, Point point) {
        if (figures.empty())
            figures.push_back({at, {}, false, p, p});
        Figure& f = figures.back();
        if (f.runs.empty() || f.runs.back().bezier != bezier)
            f.runs.push_back({bezier, {}});
        f.runs.back().points.push_back(point);
    };
    for (bool ended = false; !ended; ++records) {
        if (p >= end || records > 100000)
            return false;
        const std::uint32_t type = Le32(d + p), size = Le32(d + p + 4);
        const auto point32 = [&](std::size_t q) { return Point{LeS32(d + q), LeS32(d + q + 4)}; };
        const auto point16 = [&](std::size_t q) {
            return Point{std::int16_t(Le16(d + q)), std::int16_t(Le16(d + q + 2))};
        };
        if (type == MoveToEx && size >= 16) {
            at = point32(p + 8);
            if (!figures.empty())
                figures.back().to = p;
            figures.push_back({at, {}, false, p, p});
        } else if (type == LineTo && size >= 16) {
            add(false, at = point32(p + 8));
        } else if ((type == PolyLineTo || type == PolyBezierTo || type == PolyLineTo16 ||
                    type == PolyBezierTo16) &&
                   size >= 28) {
            const bool wide = type == PolyLineTo || type == PolyBezierTo;
            const std::uint32_t count = Le32(d + p + 24);
            if (count > (size - 28) / (wide ? 8 : 4))
                return false;
            for (std::uint32_t i = 0; i < count; ++i)
                add(type == PolyBezierTo || type == PolyBezierTo16,
                    at = wide ? point32(p + 28 + 8 * i) : point16(p + 28 + 4 * i));
        } else if (type == CloseFigure && !figures.empty()) {
            figures.back().closed = true;
            at = figures.back().start;
        } else if (type == EndPath) {
            if (!figures.empty())
                figures.back().to = p;
            ended = true;
        } else {
            return false;
        }
        p += size;
    }
    if (p >= end || Le32(d + p) != StrokePath || Le32(d + p + 4) < 24)
        return false;
    const std::size_t stroke = p;
    if (std::all_of(figures.begin(), figures.end(), [](const Figure& f) { return f.closed; }))
        return false;
    // a Bézier run is whole curves of three points
    for (const Figure& f : figures)
        for (const Run& r : f.runs)
            if (r.bezier && r.points.size() % 3 != 0)
                return false;

    std::uint32_t written = 0;
    for (const Figure& f : figures) {
        if (f.closed) {
            AppendRecord(out, {BeginPath, 8});
            if (Le32(d + f.from) != MoveToEx)
                AppendRecord(out,
                             {MoveToEx, 16, std::uint32_t(f.start.x), std::uint32_t(f.start.y)});
            out.insert(out.end(), d + f.from, d + f.to);
            AppendRecord(out, {EndPath, 8});
            AppendRecord(out, {StrokePath, 24, Le32(d + stroke + 8), Le32(d + stroke + 12),
                               Le32(d + stroke + 16), Le32(d + stroke + 20)});
            written += 4;
            continue;
        }
        Point from = f.start;
        for (const Run& r : f.runs) {
            const std::uint32_t count = std::uint32_t(r.points.size()) + 1;
            AppendRecord(out, {r.bezier ? PolyBezier : PolyLine, 28 + 8 * count, 0, 0, 0xFFFFFFFF,
                               0xFFFFFFFF, count, std::uint32_t(from.x), std::uint32_t(from.y)});
            for (const Point& q : r.points)
                AppendRecord(out, {std::uint32_t(q.x), std::uint32_t(q.y)});
            from = r.points.back();
            ++written;
        }
    }
    AppendRecord(out, {MoveToEx, 16, std::uint32_t(at.x), std::uint32_t(at.y)});
    added += written + 1 - std::uint32_t(records + 1); // the path's records and its stroke
    next = stroke + Le32(d + stroke + 4);
    return true;
}

// States the whole placement; returns the number of records written.
std::uint32_t AppendPlacement(std::vector<char>& out, const Placement& place) {
    const auto u = [](std::int32_t v) { return std::uint32_t(v); };
    AppendRecord(out, {EmrSetMapMode, 12, place.mapping.mode});
    AppendRecord(out, {EmrSetWindowOrgEx, 16, u(place.windowOrgX), u(place.windowOrgY)});
    AppendRecord(out, {EmrSetViewportOrgEx, 16, u(place.viewportOrgX), u(place.viewportOrgY)});
    std::uint32_t added = 3;
    if (place.mapping.mode == MmIsotropic || place.mapping.mode == MmAnisotropic) {
        AppendRecord(out,
                     {EmrSetWindowExtEx, 16, u(place.mapping.windowX), u(place.mapping.windowY)});
        AppendRecord(
            out, {EmrSetViewportExtEx, 16, u(place.mapping.viewportX), u(place.mapping.viewportY)});
        added += 2;
    }
    const float* m = place.world.m;
    AppendRecord(out, {EmrSetWorldTransform, 32, std::bit_cast<std::uint32_t>(m[0]),
                       std::bit_cast<std::uint32_t>(m[1]), std::bit_cast<std::uint32_t>(m[2]),
                       std::bit_cast<std::uint32_t>(m[3]), std::bit_cast<std::uint32_t>(m[4]),
                       std::bit_cast<std::uint32_t>(m[5])});
    return added + 1;
}

// Whether a LOGFONTW face name (32 UTF-16 units) names the Symbol font.
bool IsSymbolFace(const std::uint8_t* faceName) {
    constexpr char16_t symbol[] = u"symbol";
    for (std::size_t i = 0; i < 7; ++i) {
        const char16_t c = char16_t(Le16(faceName + 2 * i));
        if ((c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c) != symbol[i])
            return false;
    }
    return true;
}

// Text that EMR_EXTTEXTOUTW draws in the Symbol font names its characters by the font's codes,
// as they are or moved up to U+F020..U+F0FF; they become the Unicode characters they draw, which
// the fonts that stand in for Symbol have.
void MapSymbolText(char* record, std::uint32_t size) {
    const std::uint32_t chars = Le32(reinterpret_cast<const std::uint8_t*>(record) + 44);
    const std::uint32_t offString = Le32(reinterpret_cast<const std::uint8_t*>(record) + 48);
    if (offString > size || chars > (size - offString) / 2)
        return;
    for (std::uint32_t i = 0; i < chars; ++i) {
        auto* unit = reinterpret_cast<std::uint8_t*>(record + offString + 2 * i);
        const std::uint32_t code = Le16(unit);
        const char16_t c = FromSymbol(code >= 0xF020 && code <= 0xF0FF ? code - 0xF000 : code);
        if (c != 0) {
            unit[0] = std::uint8_t(c);
            unit[1] = std::uint8_t(c >> 8);
        }
    }
}

// EMR_EXTTEXTOUTW for an EMR_EXTTEXTOUTA: libemf2svg draws every byte above 0x7F of the 8-bit
// form as a space. The layout stays that of the original; the advances are summed over the
// bytes of each character.
void AppendWideText(std::vector<char>& out, const std::uint8_t* r, std::uint32_t size,
                    const char* codePage, Decoder& decoder) {
    constexpr std::uint32_t EtoNoRect = 0x100, EtoPdy = 0x2000;
    const std::uint32_t chars = Le32(r + 44), offString = Le32(r + 48), options = Le32(r + 52);
    const std::uint32_t dxField = options & EtoNoRect ? 56 : 72;
    const std::uint32_t perChar = options & EtoPdy ? 2 : 1;
    if (size < dxField + 4 || offString > size || chars > size - offString) {
        out.insert(out.end(), r, r + size);
        return;
    }
    const std::uint32_t offDx = Le32(r + dxField);
    const bool dx =
        offDx >= dxField + 4 && offDx <= size && std::uint64_t(chars) * 4 * perChar <= size - offDx;
    std::vector<std::uint16_t> units;
    std::vector<std::uint8_t> spans;
    decoder.Decode(r + offString, chars, codePage, units, spans);

    const std::uint32_t stringAt = dxField + 4;
    const std::uint32_t dxAt = (stringAt + 2 * std::uint32_t(units.size()) + 3) / 4 * 4;
    const std::uint32_t newSize = dxAt + 4 * perChar * std::uint32_t(units.size());
    const std::size_t at = out.size();
    out.resize(at + newSize, 0);
    char* w = out.data() + at;
    std::copy(r, r + dxField, w);
    PutLe32(w, EmrExtTextOutW);
    PutLe32(w + 4, newSize);
    PutLe32(w + 44, std::uint32_t(units.size()));
    PutLe32(w + 48, stringAt);
    PutLe32(w + dxField, dxAt);
    std::uint32_t byte = 0;
    for (std::size_t u = 0; u < units.size(); ++u) {
        w[stringAt + 2 * u] = char(units[u]);
        w[stringAt + 2 * u + 1] = char(units[u] >> 8);
        for (std::uint32_t k = 0; k < perChar; ++k) {
            std::uint32_t sum = 0;
            for (std::uint32_t b = 0; dx && b < spans[u]; ++b)
                sum += Le32(r + offDx + 4 * ((byte + b) * perChar + k));
            PutLe32(w + dxAt + 4 * (u * perChar + k), sum);
        }
        byte += spans[u];
    }
}

// libemf2svg writes a font's face name into the SVG as it stands: a name with a word that is
// not a CSS name ("Wingdings 2") is dropped by librsvg for its default serif, and one with a
// quote or an angle bracket spoils the whole SVG. Names are quoted, without such characters.
void QuoteFaceName(char* faceName) {
    constexpr std::size_t Units = 32;
    std::u16string name;
    for (std::size_t i = 0; i < Units; ++i) {
        const char16_t c =
            char16_t(std::uint8_t(faceName[2 * i]) | (std::uint8_t(faceName[2 * i + 1]) << 8));
        if (c == 0)
            break;
        if (c >= 0x20 && c != u'"' && c != u'\'' && c != u'&' && c != u'<' && c != u'>' &&
            c != u'\\')
            name += c;
    }
    if (name.empty() || name.size() + 2 >= Units)
        return;
    name = u"'" + name + u"'";
    for (std::size_t i = 0; i < Units; ++i) {
        const char16_t c = i < name.size() ? name[i] : 0;
        faceName[2 * i] = char(c);
        faceName[2 * i + 1] = char(c >> 8);
    }
}

// The frame's size in the maker's device pixels, which the converter's drawn box takes; the
// drawn box itself when the header gives no device size.
struct DeviceBox {
    std::int64_t width, height;
    bool rewritten;
};
DeviceBox DeviceBoxOf(const std::uint8_t* d) {
    const std::int64_t frameWidth = std::int64_t(LeS32(d + 32)) - LeS32(d + 24);
    const std::int64_t frameHeight = std::int64_t(LeS32(d + 36)) - LeS32(d + 28);
    const std::int32_t deviceX = LeS32(d + 72), deviceY = LeS32(d + 76);
    const std::int32_t millimetresX = LeS32(d + 80), millimetresY = LeS32(d + 84);
    if (deviceX > 0 && deviceY > 0 && millimetresX > 0 && millimetresY > 0) {
        // Makers often state a screen's millimetres as 320 x 240 whatever its pixels, so the
        // two axes disagree on the pixel's size; drawings are made with square pixels, whose
        // best estimate takes both axes together.
        const double pixelsPerHundredthMm =
            (double(deviceX) + deviceY) / (100.0 * (double(millimetresX) + millimetresY));
        return {std::max<std::int64_t>(1, std::llround(double(frameWidth) * pixelsPerHundredthMm)),
                std::max<std::int64_t>(1, std::llround(double(frameHeight) * pixelsPerHundredthMm)),
                true};
    }
    return {std::max<std::int64_t>(1, std::int64_t(LeS32(d + 16)) - LeS32(d + 8)),
            std::max<std::int64_t>(1, std::int64_t(LeS32(d + 20)) - LeS32(d + 12)), false};
}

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
constexpr double MaxFontPixels = 16384;
std::vector<char> PrepareForConverter(const std::uint8_t* d, std::size_t end, std::int64_t width,
                                      std::int64_t height, bool& winding) {
    winding = false;
    const DeviceBox box = DeviceBoxOf(d);
    const double pixelsPerDevicePixel =
        std::max(double(width) / double(box.width), double(height) / double(box.height));
    const double thinnest =
        std::round(std::clamp(1 / std::max(pixelsPerDevicePixel, 1e-9), 1.0, 1e6));
    std::vector<char> out;
    out.reserve(end + Padding + 64);
    std::uint32_t added = 0;
    DcState dc;
    if (LeS32(d + 72) > 0 && LeS32(d + 80) > 0)
        dc.mapping.pixelsPerMm = double(LeS32(d + 72)) / LeS32(d + 80);
    std::vector<DcState> saved;
    struct FontTraits {
        std::uint8_t charset;
        bool symbolFace;
    };
    std::map<std::uint32_t, FontTraits> fonts;      // of the table's fonts
    std::map<std::uint32_t, ObjectKind> objects;    // pens and brushes of the table
    const std::uint32_t spareHandle = Le16(d + 56); // nHandles: the first past the file's
    bool spareUsed = false;
    // Bytes that restating clips after EMR_RESTOREDC may add: at most the file's own size again
    // (and a megabyte), however the file nests and repeats its clips.
    std::size_t clipBudget = std::max<std::size_t>(end, std::size_t(1) << 20);
    Decoder decoder;
    const auto i32 = [&](std::size_t at) { return LeS32(d + at); };
    for (std::size_t p = 0; p < end;) {
        const std::uint32_t type = Le32(d + p), size = Le32(d + p + 4);
        if (type == EmrBeginPath && AppendOpenStroke(d, p, end, out, added, p))
            continue;
        if ((type == EmrExtTextOutA || type == EmrExtTextOutW) && size >= 72 &&
            (Le32(d + p + 52) & EtoOpaque) != 0 && spareHandle < 0xFFFF) {
            const std::int32_t l = i32(p + 56), t = i32(p + 60), r = i32(p + 64), b = i32(p + 68);
            if (r > l && b > t) {
                const std::uint32_t h = spareHandle;
                spareUsed = true;
                AppendRecord(out, {EmrCreateBrushIndirect, 24, h, 0, dc.background, 0});
                AppendRecord(out, {EmrSelectObject, 12, h});
                AppendRecord(out, {EmrSelectObject, 12, StockNullPen});
                AppendRecord(out, {EmrRectangle, 24, std::uint32_t(l), std::uint32_t(t),
                                   std::uint32_t(r), std::uint32_t(b)});
                AppendRecord(out, {EmrSelectObject, 12, dc.pen});
                AppendRecord(out, {EmrSelectObject, 12, dc.brush});
                AppendRecord(out, {EmrDeleteObject, 12, h});
                added += 7;
            }
        }
        if ((type == EmrExtTextOutA || type == EmrExtTextOutW) && size >= 48 &&
            Le32(d + p + 44) == 0) {
            // Text without characters draws nothing but its opaque rectangle, drawn above;
            // the converter would give each an empty text element, whose layout is slow.
            --added;
            p += size;
            continue;
        }
        if (type == EmrExtTextOutA) {
            AppendWideText(out, d + p, size,
                           dc.symbolFace ? SymbolCodePage : CodePageOf(dc.charset), decoder);
            p += size;
            continue;
        }
        const std::size_t at = out.size();
        out.insert(out.end(), d + p, d + p + size);
        if (type == EmrExtTextOutW && dc.symbolFace && size >= 52)
            MapSymbolText(out.data() + at, size);
        if ((type == EmrCreatePen || type == EmrExtCreatePen || type == EmrCreateBrushIndirect ||
             type == EmrCreateMonoBrush || type == EmrCreateDibPatternBrushPt) &&
            size >= 12)
            objects[Le32(d + p + 8)] = type == EmrCreatePen || type == EmrExtCreatePen
                                           ? ObjectKind::Pen
                                           : ObjectKind::Brush;
        if (type == EmrExtCreateFontIndirectW && size >= 12 + 92) {
            fonts[Le32(d + p + 8)] = {d[p + 35], IsSymbolFace(d + p + 40)};
            const std::int32_t height = i32(p + 12);
            const double limit =
                MaxFontPixels / (std::max(dc.mapping.Scale(), dc.mapping.ScaleY()) *
                                 std::max(pixelsPerDevicePixel, 1e-9));
            if (std::fabs(double(height)) > limit) // false for nan
                PutLe32(out.data() + at + 12,
                        std::uint32_t(std::int32_t(height < 0 ? -limit : limit)));
            QuoteFaceName(out.data() + at + 40);
        } else if (type == EmrSelectObject && size >= 12) {
            const std::uint32_t handle = Le32(d + p + 8);
            const auto object = objects.find(handle);
            const ObjectKind kind = handle >= 0x80000000      ? KindOfStock(handle)
                                    : object != objects.end() ? object->second
                                                              : ObjectKind::Other;
            if (kind == ObjectKind::Pen)
                dc.pen = handle;
            else if (kind == ObjectKind::Brush)
                dc.brush = handle;
            const auto font = fonts.find(handle);
            if (font != fonts.end()) {
                dc.charset = font->second.charset;
                dc.symbolFace = font->second.symbolFace;
            } else if (handle >= 0x8000000A && handle <= 0x80000011) { // stock fonts
                dc.charset = handle == 0x8000000A ? 255 : 0;           // OEM_FIXED_FONT: OEM
                dc.symbolFace = false;
            }
        } else if (type == EmrSaveDc) {
            if (saved.size() < 4096)
                saved.push_back(dc);
        } else if (type == EmrRestoreDc && size >= 12) {
            // relative (-1: the last saved) or absolute (1: the first saved)
            const std::int64_t which = i32(p + 8);
            const std::int64_t index = which < 0 ? std::int64_t(saved.size()) + which : which - 1;
            if (index >= 0 && index < std::int64_t(saved.size())) {
                dc = std::move(saved[std::size_t(index)]);
                saved.resize(std::size_t(index));
                // The clip is set again from nothing, each step under its own placement, while
                // the copies stay within the budget.
                std::size_t cost = 16;
                for (const ClipStep& step : dc.clip)
                    cost += step.size + 120;
                if (cost <= clipBudget) {
                    clipBudget -= cost;
                    AppendRecord(out, {EmrExtSelectClipRgn, 16, 0, RgnCopy});
                    ++added;
                    for (const ClipStep& step : dc.clip) {
                        added += AppendPlacement(out, step.placement);
                        out.insert(out.end(), d + step.at, d + step.at + step.size);
                        ++added;
                    }
                }
                added += AppendPlacement(out, dc);
            }
        } else if (type == EmrHeader) {
            AppendRecord(out, {EmrSelectObject, 12, StockWhiteBrush});
            AppendRecord(out, {EmrSelectObject, 12, StockBlackPen});
            added += 2;
        } else if (type == EmrExtSelectClipRgn && size >= 16) {
            if (Le32(d + p + 12) == RgnCopy) // the converter resets the clip on any region
                dc.clip.clear();
        } else if (type == EmrIntersectClipRect || type == EmrExcludeClipRect ||
                   type == EmrOffsetClipRgn) {
            if (dc.clip.size() < MaxClipSteps)
                dc.clip.push_back({p, size, dc});
        } else if (type == EmrSetPolyFillMode && size >= 12) {
            if (Le32(d + p + 8) != Alternate)
                winding = true;
        } else if (type == EmrSetBkColor && size >= 12) {
            dc.background = Le32(d + p + 8);
        } else if (type == EmrSetWindowExtEx && size >= 16) {
            dc.mapping.windowX = i32(p + 8);
            dc.mapping.windowY = i32(p + 12);
        } else if (type == EmrSetViewportExtEx && size >= 16) {
            dc.mapping.viewportX = i32(p + 8);
            dc.mapping.viewportY = i32(p + 12);
        } else if ((type == EmrScaleWindowExtEx || type == EmrScaleViewportExtEx) && size >= 24) {
            const std::int64_t xNum = i32(p + 8), xDenom = i32(p + 12), yNum = i32(p + 16),
                               yDenom = i32(p + 20);
            const bool window = type == EmrScaleWindowExtEx;
            std::int32_t& x = window ? dc.mapping.windowX : dc.mapping.viewportX;
            std::int32_t& y = window ? dc.mapping.windowY : dc.mapping.viewportY;
            const auto scaled = [](std::int32_t v, std::int64_t num, std::int64_t denom) {
                const std::int64_t r = denom != 0 ? std::int64_t(v) * num / denom : v;
                return std::int32_t(std::clamp<std::int64_t>(r, INT32_MIN, INT32_MAX));
            };
            x = scaled(x, xNum, xDenom);
            y = scaled(y, yNum, yDenom);
        } else if (type == EmrSetWindowOrgEx && size >= 16) {
            dc.windowOrgX = i32(p + 8);
            dc.windowOrgY = i32(p + 12);
        } else if (type == EmrSetViewportOrgEx && size >= 16) {
            dc.viewportOrgX = i32(p + 8);
            dc.viewportOrgY = i32(p + 12);
        } else if (type == EmrSetWorldTransform && size >= 32) {
            dc.world = Transform::Read(d + p + 8);
        } else if (type == EmrModifyWorldTransform && size >= 36) {
            const Transform t = Transform::Read(d + p + 8);
            switch (Le32(d + p + 32)) {
            case 1: // MWT_IDENTITY
                dc.world = Transform{};
                break;
            case 2: // MWT_LEFTMULTIPLY
                dc.world = t.Then(dc.world);
                break;
            case 3: // MWT_RIGHTMULTIPLY
                dc.world = dc.world.Then(t);
                break;
            case 4: // MWT_SET
                dc.world = t;
                break;
            default:
                break;
            }
        } else if (type == EmrSetMapMode && size >= 12) {
            dc.mapping.mode = Le32(d + p + 8);
            if (dc.mapping.mode == MmIsotropic || dc.mapping.mode == MmAnisotropic) {
                AppendRecord(out, {EmrSetViewportExtEx, 16, std::uint32_t(dc.mapping.viewportX),
                                   std::uint32_t(dc.mapping.viewportY)});
                ++added;
            }
        } else if (type == EmrCreatePen && size >= 28) {
            char* pen = out.data() + at;
            const std::uint32_t style = Le32(d + p + 12);
            if ((style & PenStyleMask) != PsNull) {
                // such pens are cosmetic: their dashes have square ends
                PutLe32(pen + 12, style | PsGeometric | (Dashed(style) ? PsEndcapFlat : 0));
                PutLe32(pen + 16, PenWidth(Le32(d + p + 16), dc.mapping, thinnest));
            }
        } else if (type == EmrExtCreatePen && size >= 52) {
            char* pen = out.data() + at;
            std::uint32_t style = Le32(d + p + 28);
            const std::uint32_t width = Le32(d + p + 32);
            if ((style & PenStyleMask) == PsUserStyle) {
                const std::uint32_t entries = Le32(d + p + 48);
                if (entries <= (size - 52) / 4)
                    style = (style & ~PenStyleMask) |
                            NearestDashStyle(d + p + 52, entries,
                                             (style & PsGeometric) != 0 ? width : 1);
            }
            // a cosmetic pen is one pixel wide, and its dashes have square ends
            if ((style & PsGeometric) == 0 && (style & PenStyleMask) != PsNull)
                style =
                    (Dashed(style) ? (style & ~PsEndcapMask) | PsEndcapFlat : style) | PsGeometric;
            PutLe32(pen + 28, style);
            if ((style & PsGeometric) != 0)
                PutLe32(pen + 32, PenWidth((Le32(d + p + 28) & PsGeometric) != 0 ? width : 0,
                                           dc.mapping, thinnest));
        }
        p += size;
    }
    char* header = out.data();
    PutLe32(header + 48, std::uint32_t(out.size())); // nBytes
    PutLe32(header + 52, Le32(d + 52) + added);      // nRecords
    if (spareUsed) {
        header[56] = char(spareHandle + 1); // nHandles
        header[57] = char((spareHandle + 1) >> 8);
    }

    const std::int64_t left = LeS32(d + 8), top = LeS32(d + 12);
    if (box.rewritten && left + box.width <= INT32_MAX && top + box.height <= INT32_MAX) {
        PutLe32(header + 16, std::uint32_t(std::int32_t(left + box.width)));
        PutLe32(header + 20, std::uint32_t(std::int32_t(top + box.height)));
    }
    out.resize(out.size() + Padding, 0);
    return out;
}

struct GObjectDeleter {
    void operator()(void* object) const { g_object_unref(object); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// Draws the SVG at its own size (the converter already scaled it to the picture) on white.
TBitmap32 DrawSvg(const char* svg, std::size_t length, int width, int height) {
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectDeleter> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), gsize(length), &error));
    if (error)
        g_error_free(error);
    if (!handle)
        Fail();
    rsvg_handle_set_dpi(handle.get(), 96);

    TBitmap32 out;
    out.SetSize(width, height);
    for (int y0 = 0; y0 < height; y0 += TileSide) {
        for (int x0 = 0; x0 < width; x0 += TileSide) {
            const int w = std::min(TileSide, width - x0), h = std::min(TileSide, height - y0);
            std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
                cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
            if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
                throw std::bad_alloc();
            std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
            cairo_set_source_rgb(cr.get(), 1, 1, 1);
            cairo_paint(cr.get());
            cairo_translate(cr.get(), -x0, -y0);
            // The viewport is the whole picture; the tile is where cairo clips it.
            const RsvgRectangle viewport{0, 0, double(width), double(height)};
            double svgWidth = 0, svgHeight = 0;
            RsvgRectangle document = viewport;
            if (rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &svgWidth, &svgHeight) &&
                svgWidth > 0 && svgHeight > 0)
                document = RsvgRectangle{0, 0, svgWidth, svgHeight};
            cairo_rectangle(cr.get(), 0, 0, viewport.width, viewport.height);
            cairo_clip(cr.get());
            if (!rsvg_handle_render_document(handle.get(), cr.get(), &document, &error)) {
                if (error)
                    g_error_free(error);
                Fail();
            }
            cairo_surface_flush(surface.get());
            const unsigned char* data = cairo_image_surface_get_data(surface.get());
            const int stride = cairo_image_surface_get_stride(surface.get());
            for (int y = 0; y < h; ++y) {
                const auto* line = reinterpret_cast<const std::uint32_t*>(data + y * stride);
                TColor32* dst = out.ScanLine(y0 + y) + x0;
                for (int x = 0; x < w; ++x)
                    dst[x] = line[x] | 0xFF000000u; // cairo's RGB24 is TColor32's layout
            }
        }
    }
    return out;
}

} // namespace

TBitmap32 DecodeEmf(const Bytes& file) {
    const std::uint8_t* d = file.data();
    const std::size_t n = file.size();
    if (n < MinHeaderSize || Le32(d) != EmrHeader || Le32(d + 40) != EmfSignature)
        Fail();

    // The natural size comes from rclFrame: rclBounds is in device pixels of the maker's
    // screen, which need not be ours.
    const std::int64_t left = LeS32(d + 24), top = LeS32(d + 28);
    const std::int64_t right = LeS32(d + 32), bottom = LeS32(d + 36);
    if (right <= left || bottom <= top)
        Fail();
    const std::int64_t width = FrameToPixels(right - left), height = FrameToPixels(bottom - top);
    if (!SizeAllowed(width, height))
        Fail();

    std::size_t end = 0;
    for (bool eof = false; !eof;) {
        if (n - end < 8)
            Fail();
        const std::uint32_t type = Le32(d + end), size = Le32(d + end + 4);
        if (size < 8 || size % 4 != 0 || size > n - end || (end == 0) != (type == EmrHeader))
            Fail();
        if (end == 0 && size < MinHeaderSize)
            Fail();
        if (LibuemfChecks(type) && !U_emf_record_safe(reinterpret_cast<const char*>(d + end)))
            Fail();
        eof = type == EmrEof;
        end += size;
    }

    // GDI+ metafiles without a GDI copy of their drawing are drawn from their EMF+ records;
    // the converter draws nothing of them.
    if (EmfPlusOnly(d, end)) {
        const std::string svg = EmfPlusToSvg(d, end, width, height);
        return DrawSvg(svg.data(), svg.size(), int(width), int(height));
    }

    bool winding = false;
    std::vector<char> records = PrepareForConverter(d, end, width, height, winding);
    generatorOptions options{};
    options.nameSpace = const_cast<char*>("");
    options.svgDelimiter = true;
    options.emfplus = true;
    options.imgWidth = double(width);
    options.imgHeight = double(height);
    char* svg = nullptr;
    std::size_t svgLength = 0;
    const int ok = emf2svg(records.data(), records.size() - Padding, &svg, &svgLength, &options);
    const std::unique_ptr<char, decltype(&std::free)> svgOwner(svg, &std::free);
    if (!ok || !svg || svgLength == 0)
        Fail();
    // Inherited by everything from the root: alternation, unless the file asked for winding,
    // and text's spaces as they stand (GDI draws leading and repeated spaces, which librsvg
    // would collapse: labels set out from a common point by leading spaces bunched up).
    std::string text(svg, svgLength);
    const std::size_t root = text.find("<svg");
    if (root == std::string::npos)
        return DrawSvg(svg, svgLength, int(width), int(height));
    text.insert(root + 4, winding ? " xml:space=\"preserve\""
                                  : " xml:space=\"preserve\" fill-rule=\"evenodd\"");
    return DrawSvg(text.data(), text.size(), int(width), int(height));
}

} // namespace regionlab::detail

// libemf2svg shuts fontconfig down (FcFini) after matching the font of a text record. That state
// is process-wide: librsvg's fonts and Qt's font database go on using it, and FcFini aborts on an
// assertion when any cache is still referenced, which a damaged file can bring about. Defining
// the symbol in the program makes every caller resolve to this no-op; the process exit releases
// the memory.
extern "C" void FcFini(void) {}
