// The outline, 64 pixels a step: a pixel is on it when it is set and not all of left, right,
// above and below are. Three rows of the region read per row painted; the painting itself is the
// kernel of the processor's level.
#include "outline.h"

#include "kernel_common.h"
#include "outline_common.h"
#include "two_threads.h"

namespace regionlab::detail {

std::int64_t OutlineBaseline(TColor32 Color, const TOutlineJob& Job) {
    return WalkOutline(Job, [&](TColor32* p, Word edge) {
        while (edge != 0) {
            p[LowestBit(edge)] = Color;
            edge &= edge - 1;
        }
    });
}

std::int32_t OutlineOfRegion(TBitmap32& Bitmap, TColor32 Color, const TRegionPlanes& Planes,
                             const TBox& Box, const TKernels& Kernels) {
    // Each half paints its own rows only, reading the region's rows around them.
    std::int64_t painted[2] = {0, 0};
    SplitRows(Box.Top, Box.Bottom,
              SplitsRows(Box.Top, Box.Bottom, BoxPixels(Box.Top, Box.Bottom, Box.Left, Box.Right)),
              [&](std::int32_t first, std::int32_t last, int half) {
                  TBox rows = Box;
                  rows.Top = first;
                  rows.Bottom = last;
                  const TOutlineJob job{Bitmap.Bits(),
                                        Bitmap.Width(),
                                        Bitmap.Height(),
                                        Planes.RegionRow(0),
                                        Planes.Stride(),
                                        TRegionPlanes::Step,
                                        rows};
                  painted[half] = Kernels.Outline(Color, job);
              });
    return std::int32_t(painted[0] + painted[1]);
}

std::int32_t OutlineOfGrid(TBitmap32& Bitmap, TColor32 Color, const TBool2darray& Grid,
                           const TKernels& Kernels) {
    const TOutlineJob job{Bitmap.Bits(),
                          Bitmap.Width(),
                          Bitmap.Height(),
                          Grid.Row(0),
                          std::size_t(Grid.WordsPerRow()),
                          1,
                          TBox{0, Bitmap.Height() - 1, 0, Bitmap.Width() - 1}};
    return std::int32_t(Kernels.Outline(Color, job));
}

} // namespace regionlab::detail
