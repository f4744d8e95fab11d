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

namespace {

// The outline of the region's rows within Box, by the kernel for the picture's pixels.
std::int64_t Paint(TBitmap32& Bitmap, TColor32 Color, const Word* Rows, std::size_t RowStride,
                   std::size_t Step, const TBox& Box, const TKernels& Kernels) {
    if (std::uint8_t* bytes = Bitmap.Bytes3(); bytes != nullptr)
        return Kernels.Outline3(Color,
                                TOutlineJob3{reinterpret_cast<TPixel3*>(bytes), Bitmap.Width(),
                                             Bitmap.Height(), Rows, RowStride, Step, Box});
    return Kernels.Outline(Color, TOutlineJob{Bitmap.Bits(), Bitmap.Width(), Bitmap.Height(), Rows,
                                              RowStride, Step, Box});
}

} // namespace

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
                  painted[half] = Paint(Bitmap, Color, Planes.RegionRow(0), Planes.Stride(),
                                        TRegionPlanes::Step, rows, Kernels);
              });
    return std::int32_t(painted[0] + painted[1]);
}

std::int32_t OutlineOfGrid(TBitmap32& Bitmap, TColor32 Color, const TBool2darray& Grid,
                           const TKernels& Kernels) {
    return std::int32_t(Paint(Bitmap, Color, Grid.Row(0), std::size_t(Grid.WordsPerRow()), 1,
                              TBox{0, Bitmap.Height() - 1, 0, Bitmap.Width() - 1}, Kernels));
}

} // namespace regionlab::detail
