// The fill in place: when every pixel the fill recolours fails the test afterwards (a fill colour
// unlike the region's, the usual case), the picture itself tells a taken pixel from an open one,
// so the growth keeps no bit planes. It takes a run, recolours it at once and goes on from the
// spans of the rows above and below it that the run reaches; what it keeps is those pending
// spans and the test bits of the rows it looked at last.
//
// Each span remembers the run it came from, so the rows it goes back into are looked at only
// beyond that run (whose pixels are taken): a region of long runs then classifies each row about
// once. Every pending span was pushed by a taken run, two at most each, and the runs of a row are
// at least one pixel apart, so the spans never number more than one for every pixel of the
// picture: that much address space is asked for before any pixel is written, and where the
// system refuses it the caller grows the region on the planes instead. The stack only touches
// the memory it comes to use (a few kilobytes on a plain picture).
//
// A run at a time costs tens of nanoseconds, where the planes' growth takes a word's short runs
// in a few operations: a region whose runs turn out short is handed over, with the spans still
// pending, to the planes' growth, which the pixels taken so far bound like any failing pixel.
#pragma once

#include "kernels.h"
#include "neighbours.h"
#include "scan_region.h"
#include "thresholds.h"

#include <functional>

namespace regionlab::detail {

class TRecolour;

// Grows the rest of a region from the spans a growth in place leaves (the planes' growth,
// ScanRegion::RunFrom), recolouring it; returns its count and box.
using THandOver = std::function<TGrowth(const TOpenSpan* Spans, std::size_t Count)>;

// Grows the region of Test from the seed (X, Y) inside Bitmap by the neighbour rule Reach, or
// every passing pixel when Global, recolouring it by Recolour as it goes. Where Recolour's new
// colours may pass Test (not TRecolour::AllFail), each run's are checked before it counts as
// taken. A region of short runs, or one with a new colour that passes, is handed over, once,
// with the spans left, to HandOver. Returns false, having read and written nothing, when the
// address space for its work cannot be had, or for a global growth whose new colours may pass
// (it has nothing to hand over); the growth's box is the tight box of the pixels taken in
// place, with the box HandOver returns.
bool GrowInPlace(TBitmap32& Bitmap, const TTest& Test, const TKernels& Kernels, TRecolour& Recolour,
                 TReach Reach, bool Global, std::int32_t X, std::int32_t Y,
                 const THandOver& HandOver, TGrowth& Growth);

} // namespace regionlab::detail
