// The row-ahead classifier's thread and its hand-over of rows to the growth.
#include "row_ahead.h"

#include "two_threads.h"

namespace regionlab::detail {

TRowAhead::TRowAhead(TGrowthState& State, std::int32_t First, std::int32_t Last)
    : state_(State), words_(std::make_unique<Interval[]>(std::size_t(State.Height))),
      owner_(std::make_unique<std::atomic<std::uint8_t>[]>(std::size_t(State.Height))) {
    PublishSpan(First, Last);
    for (std::int32_t y = 0; y < state_.Height; ++y) {
        const Interval c = state_.Classified[std::size_t(y)];
        owner_[std::size_t(y)].store(c.First == c.Last ? kRowFree : kRowOwn,
                                     std::memory_order_relaxed);
    }
    thread_ = TryThread([this] { ClassifyRows(); });
}

bool TRowAhead::ClassifiedAhead(std::int32_t y) {
    lastRow_.store(y, std::memory_order_relaxed);
    std::atomic<std::uint8_t>& owner = owner_[std::size_t(y)];
    std::uint8_t was = kRowFree;
    if (owner.compare_exchange_strong(was, kRowOwn, std::memory_order_acquire))
        return false;
    while (was == kRowAhead) { // the other thread is at it: a row's worth of work
        __builtin_ia32_pause();
        was = owner.load(std::memory_order_acquire);
    }
    if (was != kRowDone)
        return false; // the growth's already
    state_.TakeOverRow(y, words_[std::size_t(y)]);
    return true;
}

void TRowAhead::Stop() noexcept {
    if (!thread_.joinable())
        return;
    stop_.store(true, std::memory_order_relaxed);
    thread_.join();
    // the rows it classified that the growth never came to are part of the growth's work
    for (std::int32_t y = 0; y < state_.Height; ++y)
        if (owner_[std::size_t(y)].load(std::memory_order_acquire) == kRowDone &&
            state_.Classified[std::size_t(y)].First == state_.Classified[std::size_t(y)].Last)
            state_.TakeOverRow(y, words_[std::size_t(y)]);
}

// Claims the free rows nearest the last one the growth came to (but the very next, which the
// growth is about to claim itself) and classifies the growth's columns.
void TRowAhead::ClassifyRows() noexcept {
    const std::int32_t h = state_.Height;
    while (!stop_.load(std::memory_order_relaxed)) {
        const std::int32_t at = lastRow_.load(std::memory_order_relaxed);
        const std::uint64_t span = span_.load(std::memory_order_relaxed);
        const std::int32_t first = std::int32_t(span >> 32), last = std::int32_t(span);
        bool found = false;
        for (std::int32_t d = 2; d <= kAheadRows && !found; ++d)
            for (const std::int32_t y : {at + d, at - d}) {
                if (y < 0 || y >= h)
                    continue;
                std::atomic<std::uint8_t>& owner = owner_[std::size_t(y)];
                std::uint8_t was = kRowFree;
                if (owner.load(std::memory_order_relaxed) != kRowFree ||
                    !owner.compare_exchange_strong(was, kRowAhead, std::memory_order_acquire))
                    continue;
                state_.ClassifyRow(y, state_.Row(y), first, last);
                words_[std::size_t(y)] = {first, last + 1};
                owner.store(kRowDone, std::memory_order_release);
                found = true;
                break;
            }
        if (!found)
            std::this_thread::yield();
    }
}

} // namespace regionlab::detail
