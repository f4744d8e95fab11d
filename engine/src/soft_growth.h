// The soft fill's recolouring while the region grows. The hard fill recolours each long run as it
// is taken, while its row is still in the cache; a second pass over the region afterwards reads
// it all from memory again, which cost the soft fill as much as the growth itself. The band pass
// (soft_edges.h) must read the picture as it was, but of the region only its pixels within
// kSoftReach of a pixel outside it. So each long run is recoloured at once but for those pixels,
// which are kept, as spans of their row, and left to the recolour of the rest after the band pass.
//
// The pixels outside the region are found by the failing ones: on a path from a region pixel to
// one outside, down its column and then along the other's row, the first pixel outside the
// region is next to a pixel of it, so fails the test (or it would have joined, whatever the
// connectivity; with Global every pixel outside fails). Both lie in the box between the two. So a
// region pixel with no failing pixel within kSoftReach, across and down, has no pixel outside
// the region that near either. Not for close gaps, whose region stops short of passing pixels:
// that fill grows without writing, then recolours the region in one pass.
//
// The failing pixels are those of the classified words that neither pass nor are taken (the
// driver takes the test bits of the runs a tool dealt with off the test plane); the rows around a
// run that the growth has not come to yet are classified here, which it would do itself a few
// rows later.
#pragma once

#include "recolour.h"
#include "scan_region.h"

#include <vector>

namespace regionlab::detail {

class TSoftGrowth {
public:
    // For the growth of Scan, on Planes; the spans' first store is taken here, so may throw
    // bad_alloc before any pixel changes.
    TSoftGrowth(ScanRegion& Scan, const TRegionPlanes& Planes, TRecolour& Recolour,
                std::int32_t Width, std::int32_t Height);

    // The driver's action on a run taken (ScanRegion's contract). A run shorter than a word is
    // left to RecolourLeft, as the hard fill leaves it.
    bool operator()(std::int32_t y, std::int32_t first, std::int32_t last) noexcept {
        return last - first + 1 >= kWordBits && Take(y, first, last);
    }
    // Pixels recoloured so far by runs, those kept not counted.
    std::int64_t Dealt() const noexcept { return dealt_; }

    // Gives the kept pixels their test bits back: RecolourLeft then recolours them with the
    // region's other pixels left, once the band pass has read them.
    void ReturnKept(TRegionPlanes& Planes) const noexcept;

private:
    struct TSpan {
        std::int32_t y, First, Last;
    };

    bool Take(std::int32_t y, std::int32_t first, std::int32_t last) noexcept;
    // Room in kept_ for n more spans; false without memory, the run then left whole.
    bool Room(std::size_t n) noexcept;

    ScanRegion& scan_;
    const TRegionPlanes& planes_;
    TRecolour& recolour_;
    const std::int32_t width_, height_, words_;
    std::vector<Word> near_; // per word of a run's row: failing pixels near, then its kept bits
    std::vector<TSpan> kept_;
    std::int64_t dealt_ = 0;
};

} // namespace regionlab::detail
