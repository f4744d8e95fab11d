// Soft edges: how much of each pixel along a grown region's border the region covers, and the
// fill's colour for it (the rule is stated in the public header, above TToolOptions).
//
// The pass reads the region the growth left in the planes and the picture as it was before any
// recolouring, but only at the pixels of the edge band and, of the region, those within
// kSoftReach of a pixel outside it: a fill may recolour the rest before the pass. Only the pixels
// of the band are looked at closely: the band is found a word at a time from the region's bits,
// dilated and eroded by one pixel, and only the words that hold any are visited. A row's windows
// are summed from the last one's; answers for windows whose means are whole colours are kept
// and given again (exactly the same arithmetic on the same numbers).
#pragma once

#include "planes.h"
#include "thresholds.h"

#include <memory>
#include <vector>

namespace regionlab::detail {

// A band pixel's colours A and B are read from the 7 x 7 pixels around it, and a band pixel lies
// next to a pixel outside the region or is one: of the region, the pass reads the pixels within
// kSoftReach of a pixel outside it, across and down (both at once, as the corners of a square).
constexpr std::int32_t kSoftWindow = 3;
constexpr std::int32_t kSoftReach = kSoftWindow + 1;

// One pixel of the edge band whose coverage is not the hard fill's (inside the region below 1,
// outside it above 0), with the colour the soft fill gives it.
struct TSoftPixel {
    std::int32_t X, Y;
    bool Inside;       // a pixel of the region
    long double Alpha; // coverage, 0..1
    TColor32 Colour;   // p + Alpha * (M(A) - A); p itself when the mode writes nothing
};

// The band pass over a picture. Test is the tool's test, SeedColor the fallback for the region's
// colour; FillColor, FillType and Strength the mode M. The caller holds a TNearestRounding.
class TSoftBand {
public:
    // The work area, which depends on the picture's width only (rings of 16 rows of bits and
    // word indices, column sums, and a fixed 24 KiB of kept answers): taken here, before the
    // growth, so that lack of memory surfaces before any pixel changes. May throw bad_alloc.
    TSoftBand(const TBitmap32& Bitmap, const TTest& Test, TColor32 SeedColor, TColor32 FillColor,
              std::uint8_t FillType, double Strength);
    ~TSoftBand();
    TSoftBand(const TSoftBand&) = delete;
    TSoftBand& operator=(const TSoftBand&) = delete;

    // The soft pixels of the region held by Planes within Box (the growth's box), in row order.
    // May throw bad_alloc.
    std::vector<TSoftPixel> Find(const TRegionPlanes& Planes, const TBox& Box);

    // The soft fill of the band, for a mode that writes: each soft pixel's colour goes into the
    // picture at once (the pass never reads a band pixel's colour once past it), and the
    // region's soft pixels go off the test plane, so that RecolourLeft, run afterwards, leaves
    // them as they are. A large region's rows are shared with a second thread, whose work area is
    // taken here; without a thread or its memory this one does them all.
    void Fill(TBitmap32& Bitmap, TRegionPlanes& Planes, const TBox& Box) noexcept;

    struct TImpl;

private:
    std::unique_ptr<TImpl> impl_;
};

// A TSoftBand's Find, for the selection. May throw bad_alloc.
std::vector<TSoftPixel> FindSoftPixels(const TBitmap32& Bitmap, const TRegionPlanes& Planes,
                                       const TBox& Box, const TTest& Test, TColor32 SeedColor,
                                       TColor32 FillColor, std::uint8_t FillType, double Strength);

} // namespace regionlab::detail
