// The row-ahead classifier: a second thread that classifies rows just ahead of a large growth by
// runs that writes nothing (the count, the magnet, the selection), which is otherwise bound by
// reading the picture. It classifies the columns the growth has classified in any row so far (a
// region may be a narrow part of a wide picture). A row is classified by one thread only: its
// owner, which claimed it first; a row the growth comes to that this thread claimed, the growth
// takes over once it is classified, and goes on from there.
//
// Started by the growth's state once kAheadWords words are classified, only on two cores and
// only where the classified columns span kAheadMinWords words or more; stopped before tiles, and
// at the end of the growth, whose classified rows then include those it classified.
#pragma once

#include "growth_state.h"

#include <atomic>
#include <memory>
#include <thread>

namespace regionlab::detail {

class TRowAhead {
public:
    static constexpr std::int64_t kAheadWords = (std::int64_t(1) << 21) / kWordBits;
    static constexpr std::int32_t kAheadRows = 48; // how far from the growth's last row
    // Handing a row over costs a few transfers of lines between the cores, whatever its width:
    // narrower spans came out 10-20 % slower with it.
    static constexpr std::int32_t kAheadMinWords = 32;

    // Claims the rows State has classified for it and starts the thread on the span
    // First..Last of words; throws bad_alloc without memory. Running() tells whether the
    // thread could be started.
    TRowAhead(TGrowthState& State, std::int32_t First, std::int32_t Last);
    ~TRowAhead() { Stop(); }
    TRowAhead(const TRowAhead&) = delete;
    TRowAhead& operator=(const TRowAhead&) = delete;

    bool Running() const noexcept { return thread_.joinable(); }
    // Row y, which the growth has not classified, is this thread's if it claimed it first
    // (and then handed over to the growth once classified: true); otherwise it is claimed for
    // the growth (false).
    bool ClassifiedAhead(std::int32_t y);
    // The words the growth has classified in some row, for the rows still to claim.
    void PublishSpan(std::int32_t First, std::int32_t Last) noexcept {
        span_.store(std::uint64_t(std::uint32_t(First)) << 32 | std::uint32_t(Last),
                    std::memory_order_relaxed);
    }
    // Joins the thread; the rows it classified that the growth never came to are handed over.
    void Stop() noexcept;

private:
    enum : std::uint8_t { kRowFree, kRowOwn, kRowAhead, kRowDone };
    void ClassifyRows() noexcept;

    TGrowthState& state_;
    std::unique_ptr<Interval[]> words_; // per row, those it classified
    std::unique_ptr<std::atomic<std::uint8_t>[]> owner_;
    std::thread thread_;
    alignas(64) std::atomic<bool> stop_{false};
    alignas(64) std::atomic<std::int32_t> lastRow_{0};
    std::atomic<std::uint64_t> span_{0}; // first word above last
};

} // namespace regionlab::detail
