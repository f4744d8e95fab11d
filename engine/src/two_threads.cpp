#include "two_threads.h"

#include "test_hooks.h"

#include <atomic>

namespace regionlab::detail {

namespace {
std::atomic<int> Forced{-1};
} // namespace

bool TwoCores() noexcept {
    static const bool two = std::thread::hardware_concurrency() >= 2;
    return two;
}

int ForcedSharing() noexcept {
    return Forced.load(std::memory_order_relaxed);
}

} // namespace regionlab::detail

void regionlab::SetForcedSharing(int BlockShift) noexcept {
    detail::Forced.store(BlockShift, std::memory_order_relaxed);
}
