// The outline, 64 pixels a step: a pixel is on it when it is set and not all of left, right,
// above and below are. Three rows of the region read per row painted.
#include "outline.h"

#include <algorithm>
#include <bit>

namespace regionlab::detail {

namespace {

// A TBool2darray seen as the rows of a region plane.
struct TGridRows {
    static constexpr std::int32_t Step = 1;
    const TBool2darray& Grid;
    const Word* RegionRow(std::int32_t y) const noexcept { return Grid.Row(y); }
    std::int32_t WordsPerRow() const noexcept { return Grid.WordsPerRow(); }
};

// Over rows top..bottom and columns left..right (clipped to the interior).
template <class Planes>
std::int32_t PaintOutlineBox(TBitmap32& Bitmap, TColor32 Color, const Planes& Grid, TBox box) {
    const std::int32_t w = Bitmap.Width(), h = Bitmap.Height();
    const std::int32_t top = std::max(box.Top, 1), bottom = std::min(box.Bottom, h - 2);
    const std::int32_t left = std::max(box.Left, 1), right = std::min(box.Right, w - 2);
    if (top > bottom || left > right)
        return 0;
    const std::int32_t words = Grid.WordsPerRow();
    const std::int32_t wf = WordOf(left), wl = WordOf(right);
    std::int64_t painted = 0;
    for (std::int32_t y = top; y <= bottom; ++y) {
        const Word* up = Grid.RegionRow(y - 1);
        const Word* row = Grid.RegionRow(y);
        const Word* down = Grid.RegionRow(y + 1);
        TColor32* pixels = Bitmap.ScanLine(y);
        for (std::int32_t wd = wf; wd <= wl; ++wd) {
            constexpr std::int32_t k = Planes::Step;
            const Word c = row[wd * k];
            if (c == 0)
                continue;
            const Word fromLeft = (c << 1) | (wd > 0 ? row[(wd - 1) * k] >> (kWordBits - 1) : 0);
            const Word fromRight =
                (c >> 1) | (wd + 1 < words ? row[(wd + 1) * k] << (kWordBits - 1) : 0);
            Word edge = c & ~(up[wd * k] & down[wd * k] & fromLeft & fromRight);
            if (wd == wf)
                edge &= kAll << BitOf(left);
            if (wd == wl)
                edge &= kAll >> (kWordBits - 1 - BitOf(right));
            painted += BitCount(edge);
            TColor32* p = pixels + ColumnOf(wd);
            while (edge != 0) {
                p[std::countr_zero(edge)] = Color;
                edge &= edge - 1;
            }
        }
    }
    return std::int32_t(painted);
}

} // namespace

std::int32_t OutlineOfRegion(TBitmap32& Bitmap, TColor32 Color, const TRegionPlanes& Planes,
                             const TBox& Box) {
    return PaintOutlineBox(Bitmap, Color, Planes, Box);
}

std::int32_t OutlineOfGrid(TBitmap32& Bitmap, TColor32 Color, const TBool2darray& Grid) {
    return PaintOutlineBox(Bitmap, Color, TGridRows{Grid},
                           TBox{0, Bitmap.Height() - 1, 0, Bitmap.Width() - 1});
}

} // namespace regionlab::detail
