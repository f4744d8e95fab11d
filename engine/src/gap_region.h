// A run's region with close gaps, left on the thread's planes as a growth leaves its region (test
// and region bits set for each of its pixels, within the box), so that the fill's recolour, the
// magnet's outline and the selection read it as they read any other. Either grown and closed
// here, or, when the caller's TGapCache holds the same picture and settings, taken from it.
#pragma once

#include "close_gaps.h"
#include "scan_region.h"

#include <mutex>
#include <optional>

namespace regionlab {

struct TGapCache::TImpl {
    std::mutex Lock;
    bool Valid = false;
    const void* Pixels = nullptr; // the first pixel, of four bytes or three
    std::int32_t Width = 0, Height = 0;
    TColor32 SeedColor = 0;
    int Threshold = 0, Gap = 0;
    detail::TReach Reach = detail::TReach::Four;
    detail::TGapField Field;

    // The field's storage stays for the next run: fresh memory costs a page fault per 4 KiB.
    void Drop() noexcept {
        Valid = false;
        Field.SeedCoreAt = -1;
    }
};

namespace detail {

class TGapRegion {
public:
    // Threshold is the test's largest difference (the cache's key, with the other settings).
    TGapRegion(TBitmap32& Bitmap, const TTest& Test, int Threshold, TColor32 SeedColor,
               std::int32_t X, std::int32_t Y, int Gap, TReach Reach, TGapCache* Cache,
               const TKernels& Kernels);
    ~TGapRegion();
    TGapRegion(const TGapRegion&) = delete;
    TGapRegion& operator=(const TGapRegion&) = delete;

    const TRegionPlanes& Planes() const noexcept { return planes_; }
    TRegionPlanes& Planes() noexcept { return planes_; }
    const TGrowth& Growth() const noexcept { return growth_; }
    // The picture is about to change: what the cache keeps no longer holds.
    void DropCache() noexcept {
        if (cache_ != nullptr)
            cache_->Drop();
    }

private:
    bool FromCache(const TBitmap32& Bitmap, std::int32_t X, std::int32_t Y);

    TRegionPlanes& planes_;
    TGapCache::TImpl* cache_ = nullptr;
    std::unique_lock<std::mutex> hold_;
    std::optional<ScanRegion> scan_;
    TGrowth growth_;
    bool loaded_ = false; // the planes were written here, not by a growth
};

} // namespace detail
} // namespace regionlab
