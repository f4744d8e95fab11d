// SelectRegion: the region a tool would take, grown by the tools' own driver and handed out as
// bits in its box, the picture untouched.
#include "color.h"
#include "gap_region.h"
#include "scan_region.h"
#include "soft_edges.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace regionlab {

using namespace detail;

namespace {

// The smallest box of the region bits that the growth left within Box (its classified words).
// One pass over those words: the region is usually a small part of them only at its edges.
TRegion TightBox(const TRegionPlanes& Planes, const TBox& Box) {
    TRegion r;
    r.Left = INT32_MAX;
    r.Top = INT32_MAX;
    constexpr std::int32_t k = TRegionPlanes::Step;
    const std::int32_t wf = WordOf(Box.Left), wl = WordOf(Box.Right);
    for (std::int32_t y = Box.Top; y <= Box.Bottom; ++y) {
        const Word* row = Planes.RegionRow(y);
        std::int32_t first = wf;
        while (first <= wl && row[first * k] == 0)
            ++first;
        if (first > wl)
            continue;
        std::int32_t last = wl;
        while (row[last * k] == 0)
            --last;
        r.Top = std::min(r.Top, y);
        r.Bottom = y;
        r.Left = std::min(r.Left, std::int32_t(ColumnOf(first) + std::countr_zero(row[first * k])));
        r.Right = std::max(r.Right, std::int32_t(ColumnOf(last) + kWordBits - 1 -
                                                 std::countl_zero(row[last * k])));
    }
    return r;
}

// Copies the region bits of the box into R.Bits, shifted so that column Left is bit 0.
void CopyBits(const TRegionPlanes& Planes, TRegion& R) {
    constexpr std::int32_t k = TRegionPlanes::Step;
    const std::int32_t columns = R.Right - R.Left + 1;
    R.Bits = TBool2darray(columns, R.Bottom - R.Top + 1);
    const std::int32_t words = R.Bits.WordsPerRow(), planeWords = Planes.WordsPerRow();
    const int shift = BitOf(R.Left);
    const Word lastMask = kAll >> ((kWordBits - columns % kWordBits) % kWordBits);
    for (std::int32_t y = R.Top; y <= R.Bottom; ++y) {
        const Word* in = Planes.RegionRow(y);
        Word* out = R.Bits.Row(y - R.Top);
        std::int32_t wd = WordOf(R.Left);
        for (std::int32_t i = 0; i < words; ++i, ++wd) {
            Word v = in[wd * k] >> shift;
            if (shift != 0 && wd + 1 < planeWords)
                v |= in[(wd + 1) * k] << (kWordBits - shift);
            out[i] = v;
        }
        out[words - 1] &= lastMask;
    }
}

// Widens R to the band's outside pixels the soft fill may change, sets their bits and gives
// every pixel of the box its coverage.
void AddSoftEdges(const TRegionPlanes& Planes, const std::vector<TSoftPixel>& Soft, TRegion& R) {
    for (const TSoftPixel& p : Soft) {
        R.Left = std::min(R.Left, p.X);
        R.Right = std::max(R.Right, p.X);
        R.Top = std::min(R.Top, p.Y);
        R.Bottom = std::max(R.Bottom, p.Y);
    }
    CopyBits(Planes, R);
    const std::size_t columns = std::size_t(R.Right - R.Left + 1);
    R.Coverage.assign(columns * std::size_t(R.Bottom - R.Top + 1), 0);
    for (std::int32_t y = 0; y <= R.Bottom - R.Top; ++y)
        for (std::int32_t x = 0; x <= R.Right - R.Left; ++x)
            if (R.Bits.Get(x, y))
                R.Coverage[std::size_t(y) * columns + std::size_t(x)] = 255;
    for (const TSoftPixel& p : Soft) {
        const std::int32_t x = p.X - R.Left, y = p.Y - R.Top;
        std::uint8_t c = std::uint8_t(std::llrint(p.Alpha * 255));
        if (!p.Inside) {
            R.Bits.Set(x, y);
            c = std::max(c, std::uint8_t(1)); // set bits beyond the region are never 0
        }
        R.Coverage[std::size_t(y) * columns + std::size_t(x)] = c;
    }
}

// The region a growth left in Planes, as bits in its box (and the soft fill's band).
TRegion Found(const TBitmap32& Bitmap, const TRegionPlanes& Planes, const TGrowth& Growth,
              const TTest& Test, TColor32 SeedColor, TRegionRule Rule,
              const TToolOptions& Options) {
    TRegion found;
    if (Growth.Count == 0)
        return found;
    found = TightBox(Planes, Growth.Box);
    if (Options.SoftEdges && Rule == TRegionRule::Fill)
        AddSoftEdges(Planes,
                     FindSoftPixels(Bitmap, Planes, Growth.Box, Test, SeedColor, 0, fmNone, 0),
                     found);
    else
        CopyBits(Planes, found);
    return found;
}

} // namespace

std::int32_t SelectRegion(const TBitmap32& Bitmap, std::int32_t X, std::int32_t Y,
                          TColor32 SeedColor, double Tolerance, TRegionRule Rule, TRegion& Region,
                          const TToolOptions& Options, TGapCache* GapCache) {
    const TReach reach = ReachOf(Options);
    if (!Bitmap.Contains(X, Y)) {
        Region = TRegion{};
        return 0;
    }
    const TNearestRounding nearest;
    const int threshold =
        Rule == TRegionRule::Fill ? FillMaxDifference(Tolerance) : MagnetMaxDifference(Tolerance);
    const TTest test(SeedColor, threshold);
    if (Options.CloseGaps != 0 && !Options.Global) {
        const TGapRegion gaps(const_cast<TBitmap32&>(Bitmap), test, threshold, SeedColor, X, Y,
                              Options.CloseGaps, reach, GapCache, ActiveKernels());
        TRegion found;
        Region = Found(Bitmap, gaps.Planes(), gaps.Growth(), test, SeedColor, Rule, Options);
        return std::int32_t(gaps.Growth().Count);
    }
    // The driver reads the picture only: with an action that takes no run, nothing writes it.
    ScanRegion scan(const_cast<TBitmap32&>(Bitmap), test, ThreadPlanes(), ActiveKernels(), reach);
    TNoAction none;
    const TGrowth growth = Options.Global ? scan.RunGlobal(none) : scan.Run(X, Y, none);
    Region = Found(Bitmap, scan.Planes(), growth, test, SeedColor, Rule, Options);
    return std::int32_t(growth.Count);
}

} // namespace regionlab
