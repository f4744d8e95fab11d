// libwmf's gd device with our checks in front of it (see WmfDevice.h): the memory budget, and
// the cost of each drawing estimated before gd is let do it.
#include "WmfDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <malloc.h>
#include <type_traits>

namespace regionlab::detail::wmf {

void* BudgetRealloc(void* context, void* mem, std::size_t size) {
    auto& budget = *static_cast<Budget*>(context);
    const std::size_t old = mem ? malloc_usable_size(mem) : 0;
    if (size > old && size - old > MaxLibwmfBytes - std::min(budget.live, MaxLibwmfBytes))
        return nullptr;
    void* more = std::realloc(mem, size ? size : 1);
    if (!more)
        return nullptr;
    budget.live = budget.live - std::min(budget.live, old) + malloc_usable_size(more);
    return more;
}

void* BudgetMalloc(void* context, std::size_t size) {
    return BudgetRealloc(context, nullptr, size);
}

void BudgetFree(void* context, void* mem) {
    if (!mem)
        return;
    auto& budget = *static_cast<Budget*>(context);
    budget.live -= std::min(budget.live, malloc_usable_size(mem));
    std::free(mem);
}

Session& SessionOf(wmfAPI* api) {
    return *static_cast<Session*>(api->user_data);
}

// Device pixels per unit of the player's coordinates, as gd maps them.
double ScaleX(wmfAPI* api) {
    const wmf_gd_t& gd = *WMF_GD_GetData(api);
    return gd.width / (double(gd.bbox.BR.x) - gd.bbox.TL.x);
}
double ScaleY(wmfAPI* api) {
    const wmf_gd_t& gd = *WMF_GD_GetData(api);
    return gd.height / (double(gd.bbox.BR.y) - gd.bbox.TL.y);
}

namespace {

// gd copies a pattern brush's bitmap into a true-colour tile of its own, four bytes a pixel,
// before the first fill with it; the bitmap's header may claim 65535 x 65535 pixels, or a side
// of 0, by which gd then divides.
constexpr std::int64_t MaxPatternPixels = std::int64_t(4096) * 4096;

bool BrushAllowed(const wmfDC* dc) {
    const wmfBrush* brush = WMF_DC_BRUSH(dc);
    if (!brush || WMF_BRUSH_STYLE(brush) != BS_DIBPATTERN || !brush->bmp.data)
        return true;
    const std::int64_t width = brush->bmp.width, height = brush->bmp.height;
    return width > 0 && height > 0 && width * height <= MaxPatternPixels;
}

// Length in device pixels of the way from a to b, an upper bound of the points gd draws.
double Span(wmfAPI* api, const wmfD_Coord& a, const wmfD_Coord& b) {
    return std::fabs(double(a.x) - b.x) * std::fabs(ScaleX(api)) +
           std::fabs(double(a.y) - b.y) * std::fabs(ScaleY(api));
}

double PathLength(wmfAPI* api, const wmfD_Coord* pt, unsigned count, bool closed) {
    double length = 0;
    for (unsigned i = 1; i < count; ++i)
        length += Span(api, pt[i - 1], pt[i]);
    return closed && count > 1 ? length + Span(api, pt[count - 1], pt[0]) : length;
}

// gd draws with a pen wider than a pixel by stamping a nib of the pen's size at every point of
// the line, so a line costs its length times the nib's area, 3 to 8 ns each: at a large scale
// that is minutes (a 1-unit pen round a rectangle of 44 Mpx took 17 s). The play is refused once
// its pens have cost more than a few seconds' work.
constexpr double MaxNibWrites = 1024.0 * 1024 * 1024;

bool NibAllowed(wmfAPI* api, const wmfDC* dc, double length) {
    const wmfPen* pen = WMF_DC_PEN(dc);
    if (!pen || WMF_PEN_STYLE(pen) == PS_NULL)
        return true;
    const double width = std::max(1.0, std::ceil(WMF_PEN_WIDTH(pen) * ScaleX(api)));
    const double height = std::max(1.0, std::ceil(WMF_PEN_HEIGHT(pen) * ScaleY(api)));
    if (width * height <= 1)
        return true; // a plain line
    double& writes = SessionOf(api).nibWrites;
    writes += (length + 1) * width * height;
    return writes <= MaxNibWrites; // false for nan
}

// gd walks every row between a filled polygon's top and bottom, rows off the picture included.
// Scan and play agree on where a sound file draws, so rows far outside the picture come from a
// damaged one (one had gd walk four thousand million rows behind a line of text).
bool RowAllowed(wmfAPI* api, float y) {
    const wmf_gd_t& gd = *WMF_GD_GetData(api);
    const double row = (double(y) - gd.bbox.TL.y) * ScaleY(api);
    return row >= -double(gd.height) && row <= 2.0 * gd.height; // false for nan
}

// An opaque background is a polygon of the clip zone, or of the estimated surround when the
// zone is empty: the same choice as gd's.
bool TextAllowed(wmfAPI* api, const wmfDrawText_t* text) {
    if (!WMF_DC_OPAQUE(text->dc))
        return true;
    if (text->BR.x > text->TL.x && text->BR.y > text->TL.y)
        return RowAllowed(api, text->TL.y) && RowAllowed(api, text->BR.y);
    return RowAllowed(api, text->bbox.TL.y) && RowAllowed(api, text->bbox.TR.y) &&
           RowAllowed(api, text->bbox.BR.y) && RowAllowed(api, text->bbox.BL.y);
}

using Entries = wmfFunctionReference;

template <typename Draw, void (*Entries::*Entry)(wmfAPI*, Draw*)>
bool Allowed(wmfAPI* api, const Draw* draw) {
    if constexpr (std::is_same_v<Draw, wmfDrawLine_t>) {
        return NibAllowed(api, draw->dc, Span(api, draw->from, draw->to));
    } else if constexpr (std::is_same_v<Draw, wmfPolyLine_t>) {
        if constexpr (Entry == &Entries::poly_line) {
            return NibAllowed(api, draw->dc, PathLength(api, draw->pt, draw->count, false));
        } else {
            for (unsigned i = 0; i < draw->count; ++i)
                if (!RowAllowed(api, draw->pt[i].y))
                    return false;
            return BrushAllowed(draw->dc) &&
                   NibAllowed(api, draw->dc, PathLength(api, draw->pt, draw->count, true));
        }
    } else if constexpr (std::is_same_v<Draw, wmfDrawArc_t> ||
                         std::is_same_v<Draw, wmfDrawRectangle_t>) {
        // an ellipse's outline is no longer than its box's
        return BrushAllowed(draw->dc) &&
               NibAllowed(api, draw->dc, 2 * Span(api, draw->TL, draw->BR));
    } else if constexpr (std::is_same_v<Draw, wmfDrawText_t>) {
        return TextAllowed(api, draw);
    } else {
        return BrushAllowed(draw->dc);
    }
}

template <typename Draw, void (*Entries::*Entry)(wmfAPI*, Draw*)>
void Checked(wmfAPI* api, Draw* draw) {
    if (!Allowed<Draw, Entry>(api, draw)) {
        api->err = wmf_E_Glitch; // stops the play; the file is refused
        return;
    }
    if constexpr (std::is_same_v<Draw, wmfDrawText_t>)
        if (DrawDecodedText(api, draw))
            return;
    (SessionOf(api).gd.*Entry)(api, draw);
}

// libwmf skips a bitmap header's bytes past the 40 it knows one by one, and takes any size but
// 12 for such a header: a size below 40 has it skip four thousand million bytes. A bitmap whose
// header it would misread is dropped, as libwmf drops a bitmap it cannot read.
void CheckedBmpRead(wmfAPI* api, wmfBMP_Read_t* read) {
    if (read->buffer && read->length >= 4) {
        const std::uint32_t size = Le32(read->buffer);
        if (size == 12 || (size >= 40 && size <= std::uint64_t(read->length))) {
            SessionOf(api).gd.bmp_read(api, read);
            return;
        }
    } else if (!read->buffer) {
        SessionOf(api).gd.bmp_read(api, read); // read from the file, not a record: left to libwmf
        return;
    }
    read->bmp.width = read->width;
    read->bmp.height = read->height;
    read->bmp.data = nullptr;
}

// An entry the device leaves empty stays empty: the player has its own way round it.
template <typename Draw, void (*Entries::*Entry)(wmfAPI*, Draw*)> void Guard(Entries& entries) {
    if (entries.*Entry)
        entries.*Entry = Checked<Draw, Entry>;
}

} // namespace

// The gd device, with checks before every drawing that may fill with a pattern or a polygon or
// draw with a wide pen.
void CheckedGdFunction(wmfAPI* api) {
    wmf_gd_function(api);
    if (api->err != wmf_E_None)
        return;
    auto* entries = static_cast<Entries*>(api->function_reference);
    auto* session = static_cast<Session*>(wmf_malloc(api, sizeof(Session)));
    if (!session)
        return;
    *session = Session{*entries, 0, 0};
    api->user_data = session;
    using F = Entries;
    Guard<wmfFlood_t, &F::flood_interior>(*entries);
    Guard<wmfFlood_t, &F::flood_exterior>(*entries);
    Guard<wmfDrawArc_t, &F::draw_pie>(*entries);
    Guard<wmfDrawArc_t, &F::draw_chord>(*entries);
    Guard<wmfDrawArc_t, &F::draw_arc>(*entries);
    Guard<wmfDrawArc_t, &F::draw_ellipse>(*entries);
    Guard<wmfDrawLine_t, &F::draw_line>(*entries);
    Guard<wmfPolyLine_t, &F::poly_line>(*entries);
    Guard<wmfPolyLine_t, &F::draw_polygon>(*entries);
    Guard<wmfPolyPoly_t, &F::draw_polypolygon>(*entries);
    Guard<wmfDrawRectangle_t, &F::draw_rectangle>(*entries);
    Guard<wmfPolyRectangle_t, &F::region_frame>(*entries);
    Guard<wmfPolyRectangle_t, &F::region_paint>(*entries);
    Guard<wmfDrawText_t, &F::draw_text>(*entries);
    if (entries->bmp_read)
        entries->bmp_read = CheckedBmpRead;
}

} // namespace regionlab::detail::wmf
