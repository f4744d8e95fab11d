// Growth by runs: its store of pending seeds and the rows to sweep when the store was full.
#include "grow_runs.h"

#include "test_hooks.h"

#include <algorithm>
#include <atomic>

namespace regionlab::detail {

namespace {
std::atomic<std::size_t> SpanStoreLimit{0};   // 0: a quarter byte per pixel
std::atomic<std::int64_t> TileSwitchSteps{0}; // 0: the default check
} // namespace

TRunGrowth::TRunGrowth(TGrowthState& State, TTileGrowth& Tiles)
    : state_(State), tiles_(Tiles), bmp_(State.Bitmap), w_(State.Width), h_(State.Height),
      words_(State.Words), planesBase_(State.PlanesBase), stride_(State.Stride),
      classified_(State.Classified.data()), bitInstructions_(State.BitInstructions),
      swept_(std::size_t(h_), 0) {
    const std::size_t pixels = std::size_t(w_) * std::size_t(h_);
    const std::size_t limit = SpanStoreLimit.load(std::memory_order_relaxed);
    capacity_ = limit ? limit : std::max<std::size_t>(4096, pixels / 4 / sizeof(Seed));
    const std::int64_t forced = TileSwitchSteps.load(std::memory_order_relaxed);
    forcedSwitch_ = forced != 0;
    switchSteps_ = forced != 0 ? forced : kSwitchSteps;
    stepsLeft_ = switchSteps_;
    // left uninitialised: only the entries in use are ever touched
    store_.reset(new Seed[capacity_]);
}

void TRunGrowth::Dropped(std::int32_t y) noexcept {
    swept_[std::size_t(y)] = 1;
    sweepFirst_ = std::min(sweepFirst_, y);
    sweepLast_ = std::max(sweepLast_, y);
}

} // namespace regionlab::detail

void regionlab::SetSpanStoreLimit(std::size_t Entries) noexcept {
    detail::SpanStoreLimit.store(Entries, std::memory_order_relaxed);
}

void regionlab::SetTileSwitch(std::int64_t Steps) noexcept {
    detail::TileSwitchSteps.store(Steps, std::memory_order_relaxed);
}
