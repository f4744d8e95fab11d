// The entry operations. Each tool is a test, a growth from the seed and what the tool does with
// the region: the fill recolours it while and after it grows, the magnet only outlines it.
#include "color.h"
#include "gap_region.h"
#include "grow_in_place.h"
#include "outline.h"
#include "recolour.h"
#include "scan_region.h"
#include "soft_edges.h"
#include "soft_growth.h"

#include <algorithm>

namespace regionlab {

using namespace detail;

namespace {

void SetBox(TToolResult& Result, const TBox& Box) noexcept {
    Result.Left = Box.Left;
    Result.Top = Box.Top;
    Result.Right = Box.Right;
    Result.Bottom = Box.Bottom;
}

// The soft fill's end, once the region is grown: the band pass writes the band, then the pixels
// of the region no run recoloured are, all but the band's. Throws nothing: the growth may have
// written already.
TToolResult SoftRecolour(TBitmap32& Bitmap, TRegionPlanes& Planes, const TGrowth& region,
                         TSoftBand& Band, TRecolour& Recolour, std::int64_t Dealt) {
    TToolResult result;
    result.Count = std::int32_t(region.Count);
    if (region.Count == 0)
        return result;
    Band.Fill(Bitmap, Planes, region.Box);
    if (region.Count > Dealt)
        Recolour.RecolourLeft(Planes, region.Box);
    // the band's outer pixels lie one step beyond the region
    TBox box = region.Box;
    box.Left = std::max(box.Left - 1, 0);
    box.Top = std::max(box.Top - 1, 0);
    box.Right = std::min(box.Right + 1, Bitmap.Width() - 1);
    box.Bottom = std::min(box.Bottom + 1, Bitmap.Height() - 1);
    SetBox(result, box);
    return result;
}

TToolResult Fill(TBitmap32& Bitmap, const TToolRun& Run, TReach Reach) {
    TToolResult result;
    const TNearestRounding nearest;
    const TKernels& kernels = ActiveKernels();
    const TTest test(Run.SeedColor, FillMaxDifference(Run.Tolerance));
    if (!RecolorWrites(Run.FillType)) {
        ScanRegion scan(Bitmap, test, ThreadPlanes(), kernels, Reach);
        TNoAction none;
        result.Count = std::int32_t(
            (Run.Options.Global ? scan.RunGlobal(none) : scan.Run(Run.X, Run.Y, none)).Count);
        return result;
    }
    TRecolour recolour(Bitmap, kernels, Run.FillColor, Run.FillType, Run.Strength);
    // Every allocation before the first pixel is written: the growth in place may hand a
    // ragged region over to the planes. Their pages are touched only once they are written.
    TRegionPlanes& planes = ThreadPlanes();
    ScanRegion scan(Bitmap, test, planes, kernels, Reach);
    TGrowth region;
    // In place, the planes are not needed as long as the new colours fail the test: the picture
    // tells what was taken.
    if (!Run.Options.SoftEdges) {
        const auto rest = [&](const TOpenSpan* Spans, std::size_t Count) {
            const TGrowth g = scan.RunFrom(Spans, Count, recolour);
            if (g.Count > recolour.Dealt())
                recolour.RecolourLeft(scan.Planes(), g.Box);
            return g;
        };
        if (GrowInPlace(Bitmap, test, kernels, recolour, Reach, Run.Options.Global, Run.X, Run.Y,
                        rest, region)) {
            result.Count = std::int32_t(region.Count);
            if (region.Count != 0)
                SetBox(result, region.Box);
            return result;
        }
    }
    if (Run.Options.SoftEdges) {
        TSoftBand band(Bitmap, test, Run.SeedColor, Run.FillColor, Run.FillType, Run.Strength);
        TSoftGrowth soft(scan, planes, recolour, Bitmap.Width(), Bitmap.Height());
        region = Run.Options.Global ? scan.RunGlobal(soft) : scan.Run(Run.X, Run.Y, soft);
        soft.ReturnKept(planes);
        return SoftRecolour(Bitmap, planes, region, band, recolour, soft.Dealt());
    }
    region = Run.Options.Global ? scan.RunGlobal(recolour) : scan.Run(Run.X, Run.Y, recolour);
    // a region of long runs, flat, was recoloured as it grew: no need to look for pixels left
    if (region.Count > recolour.Dealt())
        recolour.RecolourLeft(scan.Planes(), region.Box);
    result.Count = std::int32_t(region.Count);
    if (region.Count != 0)
        SetBox(result, region.Box);
    return result;
}

// Both tools with close gaps: the region is found first, then recoloured or outlined whole.
TToolResult ClosingGaps(TBitmap32& Bitmap, const TToolRun& Run, TReach Reach) {
    TToolResult result;
    const TNearestRounding nearest;
    const TKernels& kernels = ActiveKernels();
    const bool fill = Run.Tool == TTool::Fill;
    const int threshold =
        fill ? FillMaxDifference(Run.Tolerance) : MagnetMaxDifference(Run.Tolerance);
    const TTest test(Run.SeedColor, threshold);
    TGapRegion gaps(Bitmap, test, threshold, Run.SeedColor, Run.X, Run.Y, Run.Options.CloseGaps,
                    Reach, Run.GapCache, kernels);
    const TGrowth& region = gaps.Growth();
    result.Count = std::int32_t(region.Count);
    if (fill) {
        if (region.Count == 0 || !RecolorWrites(Run.FillType))
            return result;
        gaps.DropCache();
        TRecolour recolour(Bitmap, kernels, Run.FillColor, Run.FillType, Run.Strength);
        if (Run.Options.SoftEdges) {
            TSoftBand band(Bitmap, test, Run.SeedColor, Run.FillColor, Run.FillType, Run.Strength);
            return SoftRecolour(Bitmap, gaps.Planes(), region, band, recolour, 0);
        }
        recolour.RecolourLeft(gaps.Planes(), region.Box);
        SetBox(result, region.Box);
    } else if (Run.Outline) {
        result.OutlineCount =
            OutlineOfRegion(Bitmap, Run.FillColor, gaps.Planes(), region.Box, kernels);
        if (result.OutlineCount != 0) {
            gaps.DropCache();
            SetBox(result, region.Box);
        }
    }
    return result;
}

TToolResult Magnet(TBitmap32& Bitmap, const TToolRun& Run, TReach Reach) {
    TToolResult result;
    const TTest test(Run.SeedColor, MagnetMaxDifference(Run.Tolerance));
    const TKernels& kernels = ActiveKernels();
    ScanRegion scan(Bitmap, test, ThreadPlanes(), kernels, Reach);
    TNoAction none;
    const TGrowth region = Run.Options.Global ? scan.RunGlobal(none) : scan.Run(Run.X, Run.Y, none);
    result.Count = std::int32_t(region.Count);
    if (Run.Outline) {
        result.OutlineCount =
            OutlineOfRegion(Bitmap, Run.FillColor, scan.Planes(), region.Box, kernels);
        if (result.OutlineCount != 0)
            SetBox(result, region.Box);
    }
    return result;
}

} // namespace

TToolResult RunTool(TBitmap32& Bitmap, const TToolRun& Run) {
    const TReach reach = ReachOf(Run.Options); // refused before anything, whatever the seed
    if (!Bitmap.Contains(Run.X, Run.Y))
        return {};
    if (Run.Options.CloseGaps != 0 && !Run.Options.Global)
        return ClosingGaps(Bitmap, Run, reach);
    return Run.Tool == TTool::Magnet ? Magnet(Bitmap, Run, reach) : Fill(Bitmap, Run, reach);
}

std::int32_t FillRegion(TBitmap32& Bitmap, std::int32_t X, std::int32_t Y, TColor32 FillColor,
                        TColor32 SeedColor, double Tolerance, std::uint8_t FillType,
                        double Strength) {
    TToolRun run;
    run.X = X;
    run.Y = Y;
    run.FillColor = FillColor;
    run.SeedColor = SeedColor;
    run.Tolerance = Tolerance;
    run.FillType = FillType;
    run.Strength = Strength;
    return RunTool(Bitmap, run).Count;
}

std::int32_t MagnetRegion(TBitmap32& Bitmap, std::int32_t X, std::int32_t Y, TColor32 FillColor,
                          TColor32 SeedColor, double Tolerance, bool Outline,
                          std::int32_t& OutlineCount) {
    TToolRun run;
    run.Tool = TTool::Magnet;
    run.X = X;
    run.Y = Y;
    run.FillColor = FillColor;
    run.SeedColor = SeedColor;
    run.Tolerance = Tolerance;
    run.Outline = Outline;
    const TToolResult result = RunTool(Bitmap, run);
    if (Outline)
        OutlineCount = result.OutlineCount;
    return result.Count;
}

std::int32_t PaintOutline(TBitmap32& Bitmap, TColor32 Color, const TBool2darray& Grid) {
    if (Grid.Columns() != Bitmap.Width() || Grid.Rows() != Bitmap.Height())
        return 0;
    return OutlineOfGrid(Bitmap, Color, Grid, ActiveKernels());
}

} // namespace regionlab
