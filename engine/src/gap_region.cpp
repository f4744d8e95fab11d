// Close gaps for a run: the growth, the field and the cell, or the cache's copy of them.
#include "gap_region.h"

namespace regionlab {

TGapCache::TGapCache() : impl_(std::make_unique<TImpl>()) {}
TGapCache::~TGapCache() = default;

void TGapCache::Clear() noexcept {
    const std::lock_guard<std::mutex> hold(impl_->Lock);
    impl_->Drop();
}

namespace detail {

namespace {

// The field of a run without a cache, kept for the thread's next run as the planes are.
TGapField& ThreadField() noexcept {
    thread_local TGapField field;
    return field;
}

// The picture's first pixel, part of the cache's key.
const void* PixelsOf(const TBitmap32& Bitmap) noexcept {
    return Bitmap.Bytes3() != nullptr ? static_cast<const void*>(Bitmap.Bytes3())
                                      : static_cast<const void*>(Bitmap.Bits());
}

} // namespace

TGapRegion::TGapRegion(TBitmap32& Bitmap, const TTest& Test, int Threshold, TColor32 SeedColor,
                       std::int32_t X, std::int32_t Y, int Gap, TReach Reach, TGapCache* Cache,
                       const TKernels& Kernels)
    : planes_(ThreadPlanes()) {
    if (Cache != nullptr) {
        cache_ = &Cache->Impl();
        hold_ = std::unique_lock<std::mutex>(cache_->Lock);
        TGapCache::TImpl& c = *cache_;
        if (c.Valid && c.Pixels == PixelsOf(Bitmap) && c.Width == Bitmap.Width() &&
            c.Height == Bitmap.Height() && c.SeedColor == SeedColor && c.Threshold == Threshold &&
            c.Gap == Gap && c.Reach == Reach && FromCache(Bitmap, X, Y))
            return;
        c.Drop();
    }
    scan_.emplace(Bitmap, Test, planes_, Kernels, Reach);
    TNoAction none;
    growth_ = scan_->Run(X, Y, none);
    if (growth_.Count == 0)
        return;
    TBox box = growth_.Box; // the seed too, where the walk to the nearest core starts
    box.Left = std::min(box.Left, X);
    box.Right = std::max(box.Right, X);
    box.Top = std::min(box.Top, Y);
    box.Bottom = std::max(box.Bottom, Y);
    TGapField& field = cache_ != nullptr ? cache_->Field : ThreadField();
    BuildGapField(field, planes_, box, Gap);
    TakeCell(field, NearestCore(field, X, Y, Reach), Reach);
    DropUntaken(field, planes_);
    growth_.Count = field.Count;
    growth_.Box = field.Taken;
    if (cache_ != nullptr) {
        TGapCache::TImpl& c = *cache_;
        c.Valid = true;
        c.Pixels = PixelsOf(Bitmap);
        c.Width = Bitmap.Width();
        c.Height = Bitmap.Height();
        c.SeedColor = SeedColor;
        c.Threshold = Threshold;
        c.Gap = Gap;
        c.Reach = Reach;
    }
}

// The cache's field serves a seed in its R0 (whose region without the option is then that
// same R0); the cell is taken again when the seed's nearest core lies in another one.
bool TGapRegion::FromCache(const TBitmap32& Bitmap, std::int32_t X, std::int32_t Y) {
    TGapField& f = cache_->Field;
    if (!f.Holds(X, Y) || !f.Has(f.Pixel(X, Y), &TGapWord::InR0))
        return false;
    const std::int64_t from = NearestCore(f, X, Y, cache_->Reach);
    // a core pixel taken is the seed's cell's: every other is the other cells'
    if (from != f.SeedCoreAt && (from < 0 || !f.IsTaken(from)))
        TakeCell(f, from, cache_->Reach);
    planes_.Prepare(Bitmap.Width(), Bitmap.Height());
    loaded_ = true;
    growth_.Box = f.Taken;
    growth_.Count = f.Count;
    LoadTaken(f, planes_);
    return true;
}

TGapRegion::~TGapRegion() {
    if (!loaded_)
        return;
    const TBox& b = growth_.Box;
    for (std::int32_t y = b.Top; y <= b.Bottom; ++y)
        planes_.ClearWords(y, WordOf(b.Left), WordOf(b.Right) + 1);
}

} // namespace detail
} // namespace regionlab
