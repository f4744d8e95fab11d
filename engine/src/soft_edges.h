// Soft edges: how much of each pixel along a grown region's border the region covers, and the
// fill's colour for it (the rule is stated in the public header, above TToolOptions).
//
// The pass reads the picture as it was before any recolouring and the region the growth left in
// the planes; it writes nothing itself. Only the pixels of the edge band are looked at closely:
// the band is found a word at a time from the region's bits, dilated and eroded by one pixel.
#pragma once

#include "planes.h"
#include "thresholds.h"

#include <vector>

namespace regionlab::detail {

// One pixel of the edge band whose coverage is not the hard fill's (inside the region below 1,
// outside it above 0), with the colour the soft fill gives it.
struct TSoftPixel {
    std::int32_t X, Y;
    bool Inside;       // a pixel of the region
    long double Alpha; // coverage, 0..1
    TColor32 Colour;   // p + Alpha * (M(A) - A); p itself when the mode writes nothing
};

// The soft pixels of the region held by Planes within Box (the growth's box), in row order.
// Test is the tool's test, SeedColor the fallback for the region's colour; FillColor, FillType
// and Strength the mode M. The caller holds a TNearestRounding. May throw bad_alloc.
std::vector<TSoftPixel> FindSoftPixels(const TBitmap32& Bitmap, const TRegionPlanes& Planes,
                                       const TBox& Box, const TTest& Test, TColor32 SeedColor,
                                       TColor32 FillColor, std::uint8_t FillType, double Strength);

} // namespace regionlab::detail
