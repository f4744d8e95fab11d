// The shared state's setting up and clearing up, and the classification of rows, with the
// row-ahead classifier's cold entry points.
#include "growth_state.h"

#include "row_ahead.h"
#include "two_threads.h"

namespace regionlab::detail {

namespace {
std::int32_t PreparedWords(TRegionPlanes& Planes, std::int32_t Width, std::int32_t Height) {
    Planes.Prepare(Width, Height);
    return Planes.WordsPerRow();
}
} // namespace

TGrowthState::TGrowthState(TBitmap32& Bitmap, const TTest& Test, TRegionPlanes& Planes,
                           const TKernels& Kernels, TReach Reach)
    : Bitmap(Bitmap), Test(Test), Planes(Planes), Width(Bitmap.Width()), Height(Bitmap.Height()),
      Words(PreparedWords(Planes, Width, Height)), ClassifyKernel(Kernels.ClassifyWords),
      Pixels3(reinterpret_cast<const TPixel3*>(Bitmap.Bytes3())),
      Classify3Kernel(Kernels.ClassifyWords3), BitInstructions(Kernels.BitInstructions),
      PlanesBase(Planes.Row(0)), Stride(Planes.Stride()), Classified(std::size_t(Height)),
      Reach(Reach) {
    aheadAt_ = ForcedSharing() >= 0 ? 0 : TwoCores() ? TRowAhead::kAheadWords : INT64_MAX;
}

// Leaves the planes all clear again: only the words classified were ever written.
TGrowthState::~TGrowthState() {
    StopAhead(); // a tool's exception may leave it running
    for (std::int32_t y = rowsFirst_; y <= rowsLast_; ++y)
        if (const Interval c = Classified[std::size_t(y)]; c.First != c.Last)
            Planes.ClearWords(y, c.First, c.Last);
}

void TGrowthState::ClassifyMissing(std::int32_t y, std::int32_t first, std::int32_t last) {
    const Interval& c = Classified[std::size_t(y)];
    if (c.First == c.Last && ahead_ && ahead_->ClassifiedAhead(y) && c.Holds(first, last))
        return;
    ClassifyOwn(y, first, last);
    if (classifiedWords_ >= aheadAt_) [[unlikely]]
        StartAhead();
}

void TGrowthState::ClassifyOwn(std::int32_t y, std::int32_t first, std::int32_t last) {
    Interval& c = Classified[std::size_t(y)];
    // Whole aligned chunks: a growth that wanders reaches the rest of a chunk soon, and reading
    // it now, in one sequential stretch, is cheaper than coming back for it.
    first &= ~(kChunkWords - 1);
    last = std::min(last | (kChunkWords - 1), Words - 1);
    if (c.First == c.Last) {
        ClassifyWords(y, first, last);
        c = {first, last + 1};
        rowsFirst_ = std::min(rowsFirst_, y);
        rowsLast_ = std::max(rowsLast_, y);
        return;
    }
    if (first < c.First) {
        ClassifyWords(y, first, c.First - 1);
        c.First = first;
    }
    if (last >= c.Last) {
        ClassifyWords(y, c.Last, last);
        c.Last = last + 1;
    }
}

void TGrowthState::ClassifyWords(std::int32_t y, std::int32_t first, std::int32_t last) {
    // A row is classified when a run next to it is taken, so the growth reaches the rows two
    // away soon after, and reads the same columns of them. Rows lie far apart in memory and each
    // stretch is short, too short for the hardware to see a stream in it; asking for them now
    // overlaps their reading with the work until then. A row whose columns are classified
    // already is not read again: on a flat region, the one behind.
    for (const std::int32_t ahead : {y - 2, y + 2})
        if (ahead >= 0 && ahead < Height && !Classified[std::size_t(ahead)].Holds(first, last))
            PrefetchWords(ahead, first, last);
    ClassifyRow(y, Row(y), first, last);
    classifiedWords_ += last - first + 1;
    if (first < spanFirst_ || last > spanLast_) [[unlikely]] {
        spanFirst_ = std::min(spanFirst_, first);
        spanLast_ = std::max(spanLast_, last);
        if (ahead_)
            ahead_->PublishSpan(spanFirst_, spanLast_);
    }
}

void TGrowthState::StartAhead() noexcept {
    // The growth may widen; a span too narrow is looked at again later.
    if (ForcedSharing() < 0 && spanLast_ - spanFirst_ + 1 < TRowAhead::kAheadMinWords) {
        aheadAt_ = classifiedWords_ + TRowAhead::kAheadWords;
        return;
    }
    aheadAt_ = INT64_MAX; // once per growth, whether it starts or not
    try {
        ahead_ = std::make_unique<TRowAhead>(*this, spanFirst_, spanLast_);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!ahead_->Running())
        ahead_.reset();
}

void TGrowthState::StopAhead() noexcept {
    if (!ahead_)
        return;
    ahead_->Stop();
    ahead_.reset();
}

void TGrowthState::AddClassifiedTo(TBox& Box) const noexcept {
    for (std::int32_t y = rowsFirst_; y <= rowsLast_; ++y) {
        const Interval c = Classified[std::size_t(y)];
        if (c.First == c.Last)
            continue;
        Box.Top = std::min(Box.Top, y);
        Box.Bottom = std::max(Box.Bottom, y);
        Box.Left = std::min(Box.Left, std::int32_t(ColumnOf(c.First)));
        Box.Right =
            std::max(Box.Right, std::int32_t(std::min<std::int64_t>(ColumnOf(c.Last), Width) - 1));
    }
}

} // namespace regionlab::detail
