// The span driver's setting up, clearing up and bookkeeping; the growth itself is in
// scan_region.h, a template over what the tool does with each run.
#include "scan_region.h"

#include "test_hooks.h"

#include <atomic>

namespace regionlab::detail {

namespace {
std::atomic<std::size_t> SpanStoreLimit{0}; // 0: a quarter byte per pixel
} // namespace

ScanRegion::ScanRegion(TBitmap32& Bitmap, const TTest& Test, TRegionPlanes& Planes,
                       const TKernels& Kernels)
    : bmp_(Bitmap), test_(Test), planes_(Planes), w_(Bitmap.Width()), h_(Bitmap.Height()),
      classify_(Kernels.ClassifyWords), bitInstructions_(Kernels.BitInstructions) {
    const std::size_t pixels = std::size_t(w_) * std::size_t(h_);
    const std::size_t limit = SpanStoreLimit.load(std::memory_order_relaxed);
    capacity_ = limit ? limit : std::max<std::size_t>(4096, pixels / 4 / sizeof(Seed));
    planes_.Prepare(w_, h_);
    words_ = planes_.WordsPerRow();
    planesBase_ = planes_.Row(0);
    stride_ = planes_.Stride();

    classified_.assign(std::size_t(h_), Interval{});
    swept_.assign(std::size_t(h_), 0);
    // left uninitialised: only the entries in use are ever touched
    store_.reset(new Seed[capacity_]);
}

// Leaves the planes all clear again: only the words classified were ever written.
ScanRegion::~ScanRegion() {
    for (std::int32_t y = 0; y < std::int32_t(classified_.size()); ++y)
        if (const Interval c = classified_[std::size_t(y)]; c.First != c.Last)
            planes_.ClearWords(y, c.First, c.Last);
}

void ScanRegion::Dropped(std::int32_t y) noexcept {
    swept_[std::size_t(y)] = 1;
    sweepFirst_ = std::min(sweepFirst_, y);
    sweepLast_ = std::max(sweepLast_, y);
}

TBox ScanRegion::FindBox() const noexcept {
    TBox box;
    for (std::int32_t y = 0; y < h_; ++y) {
        const Interval c = classified_[std::size_t(y)];
        if (c.First == c.Last)
            continue;
        box.Top = std::min(box.Top, y);
        box.Bottom = y;
        box.Left = std::min(box.Left, std::int32_t(ColumnOf(c.First)));
        box.Right =
            std::max(box.Right, std::int32_t(std::min<std::int64_t>(ColumnOf(c.Last), w_) - 1));
    }
    return box;
}

} // namespace regionlab::detail

void regionlab::SetSpanStoreLimit(std::size_t Entries) noexcept {
    detail::SpanStoreLimit.store(Entries, std::memory_order_relaxed);
}
