// The outline, 64 pixels a step: a pixel is on it when it is set and not all of left, right,
// above and below are. Three rows of the region read per row painted; the painting itself is the
// kernel of the processor's level.
#include "outline.h"

#include "kernel_common.h"
#include "outline_common.h"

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
    const TOutlineJob job{Bitmap.Bits(),
                          Bitmap.Width(),
                          Bitmap.Height(),
                          Planes.RegionRow(0),
                          Planes.Stride(),
                          TRegionPlanes::Step,
                          Box};
    return std::int32_t(Kernels.Outline(Color, job));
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
