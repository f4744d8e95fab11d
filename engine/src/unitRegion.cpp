// The entry operations. Each tool is a test, a growth from the seed and what the tool does with
// the region: the fill recolours it while and after it grows, the magnet only outlines it.
#include "color.h"
#include "outline.h"
#include "recolour.h"
#include "scan_region.h"

namespace regionlab {

using namespace detail;

std::int32_t FillRegion(TBitmap32& Bitmap, std::int32_t X, std::int32_t Y, TColor32 FillColor,
                        TColor32 SeedColor, double Tolerance, std::uint8_t FillType,
                        double Strength) {
    if (!Bitmap.Contains(X, Y))
        return 0;
    const TNearestRounding nearest;
    const TKernels& kernels = ActiveKernels();
    const TTest test(SeedColor, FillMaxDifference(Tolerance));
    ScanRegion scan(Bitmap, test, ThreadPlanes(), kernels);
    if (!RecolorWrites(FillType)) {
        TNoAction none;
        return std::int32_t(scan.Run(X, Y, none).Count);
    }
    TRecolour recolour(kernels, FillColor, FillType, Strength);
    const TGrowth region = scan.Run(X, Y, recolour);
    // a region of long runs, flat, was recoloured as it grew: no need to look for pixels left
    if (region.Count > recolour.Dealt())
        recolour.RecolourLeft(Bitmap, scan.Planes(), region.Box);
    return std::int32_t(region.Count);
}

std::int32_t MagnetRegion(TBitmap32& Bitmap, std::int32_t X, std::int32_t Y, TColor32 FillColor,
                          TColor32 SeedColor, double Tolerance, bool Outline,
                          std::int32_t& OutlineCount) {
    if (!Bitmap.Contains(X, Y)) {
        if (Outline)
            OutlineCount = 0;
        return 0;
    }
    const TTest test(SeedColor, MagnetMaxDifference(Tolerance));
    const TKernels& kernels = ActiveKernels();
    ScanRegion scan(Bitmap, test, ThreadPlanes(), kernels);
    TNoAction none;
    const TGrowth region = scan.Run(X, Y, none);
    if (Outline)
        OutlineCount = OutlineOfRegion(Bitmap, FillColor, scan.Planes(), region.Box, kernels);
    return std::int32_t(region.Count);
}

std::int32_t PaintOutline(TBitmap32& Bitmap, TColor32 Color, const TBool2darray& Grid) {
    if (Grid.Columns() != Bitmap.Width() || Grid.Rows() != Bitmap.Height())
        return 0;
    return OutlineOfGrid(Bitmap, Color, Grid, ActiveKernels());
}

} // namespace regionlab
