// The outline of a region: every region pixel with a 4-neighbour outside it, the picture's
// outermost rows and columns excepted.
#pragma once

#include "kernels.h"
#include "planes.h"

namespace regionlab::detail {

// The outline of the region a growth left on Planes, looking only within Box.
std::int32_t OutlineOfRegion(TBitmap32& Bitmap, TColor32 Color, const TRegionPlanes& Planes,
                             const TBox& Box, const TKernels& Kernels);
// The outline of the set flags of Grid, which is the size of Bitmap.
std::int32_t OutlineOfGrid(TBitmap32& Bitmap, TColor32 Color, const TBool2darray& Grid,
                           const TKernels& Kernels);

} // namespace regionlab::detail
