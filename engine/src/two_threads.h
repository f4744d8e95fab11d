// Work a call may share with a second thread: the growth of a large ragged region by tiles, and
// the passes over a large region's rows after it. Only on a processor of two cores or more, and
// only for work large enough to repay starting a thread; a call returns when both are done.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace regionlab::detail {

// The process may run on two cores or more (its CPU affinity, where the system has one).
bool TwoCores() noexcept;

// The sharing a test forces (see SetForcedSharing): -1 for none, else the tiles' block shift.
int ForcedSharing() noexcept;

// Rows of fewer pixels than this are not shared. Besides the start of a thread (some 50
// microseconds), the second core pays for fetching what the growth left in the first one's
// caches; below some 32 MB of pixels that costs more than half a pass saves.
constexpr std::int64_t kSharedRowsPixels = std::int64_t(1) << 23;

// Pixels of a box; 0 for an empty one.
inline std::int64_t BoxPixels(std::int32_t Top, std::int32_t Bottom, std::int32_t Left,
                              std::int32_t Right) noexcept {
    return Bottom < Top || Right < Left
               ? 0
               : (std::int64_t(Bottom) - Top + 1) * (std::int64_t(Right) - Left + 1);
}

// Whether rows Top..Bottom holding Pixels pixels are worth splitting between two threads: when
// they hold at least kSharedRowsPixels on two cores, or a test forces it.
inline bool SplitsRows(std::int32_t Top, std::int32_t Bottom, std::int64_t Pixels) noexcept {
    return Bottom > Top && (ForcedSharing() >= 0 || (Pixels >= kSharedRowsPixels && TwoCores()));
}

// A thread running Work, or none (not joinable) where the system cannot start one: the callers
// then do the work alone.
template <class F> std::thread TryThread(F&& Work) {
    try {
        return std::thread(std::forward<F>(Work));
    } catch (const std::system_error&) {
        return {};
    }
}

// Runs Work(first, last, half) over rows Top..Bottom: in two halves when Split (see
// SplitsRows), the lower half (half 1) on a second thread; otherwise, or when no thread can be
// started, all of them on this thread as half 0. Work must not throw.
template <class F> void SplitRows(std::int32_t Top, std::int32_t Bottom, bool Split, F&& Work) {
    if (Split) {
        const std::int32_t middle = Top + (Bottom - Top) / 2;
        std::thread helper = TryThread([&] { Work(middle + 1, Bottom, 1); });
        if (helper.joinable()) {
            Work(Top, middle, 0);
            helper.join();
            return;
        }
    }
    Work(Top, Bottom, 0);
}

} // namespace regionlab::detail
