// The outline's walk over a region, written once over the way a word's outline pixels are
// written: every source that includes it gets its own copy with internal linkage, built for its
// own instruction-set level.
#pragma once

#include "kernels.h"

namespace regionlab::detail {
namespace {

// Paints the outline of Job's region within its box (clipped to the interior) and returns the
// number of pixels painted. Paint(p, edge) writes the colour at p[i] for every bit i of edge.
template <class Pixel, class F>
[[gnu::always_inline]] inline std::int64_t WalkOutline(const TOutlineOf<Pixel>& Job, F&& Paint) {
    const std::int32_t w = Job.Width, h = Job.Height;
    const TBox& box = Job.Box;
    const std::int32_t top = box.Top > 1 ? box.Top : 1;
    const std::int32_t bottom = box.Bottom < h - 2 ? box.Bottom : h - 2;
    const std::int32_t left = box.Left > 1 ? box.Left : 1;
    const std::int32_t right = box.Right < w - 2 ? box.Right : w - 2;
    if (top > bottom || left > right)
        return 0;
    const std::int32_t words = WordsFor(w);
    const std::int32_t wf = WordOf(left), wl = WordOf(right);
    const std::size_t k = Job.Step;
    std::int64_t painted = 0;
    for (std::int32_t y = top; y <= bottom; ++y) {
        const Word* up = Job.Rows + std::size_t(y - 1) * Job.RowStride;
        const Word* row = up + Job.RowStride;
        const Word* down = row + Job.RowStride;
        Pixel* pixels = Job.Pixels + std::size_t(y) * std::size_t(w);
        for (std::int32_t wd = wf; wd <= wl; ++wd) {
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
            if (edge == 0)
                continue;
            painted += BitCount(edge);
            Paint(pixels + ColumnOf(wd), edge);
        }
    }
    return painted;
}

} // namespace
} // namespace regionlab::detail
