// The copy of an enhanced metafile's records that libemf2svg converts, with the device
// context followed record by record so that what the converter loses can be stated again
// (see EmfMends.h for the list).
#include "EmfMends.h"

#include "EmfOpenPaths.h"
#include "EmfPlacement.h"
#include "EmfText.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace regionlab::detail::emf {
namespace {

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

constexpr double MaxFontPixels = 16384;

} // namespace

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

} // namespace regionlab::detail::emf
