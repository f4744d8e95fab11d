// Whether a call may share work with a second thread: the processor's cores, and the sharing
// a test forces.
#include "two_threads.h"

#include "test_hooks.h"

#include <atomic>

#ifdef __linux__
#include <sched.h>
#endif

namespace regionlab::detail {

namespace {
std::atomic<int> Forced{-1};
} // namespace

bool TwoCores() noexcept {
    // the cores this process may run on (taskset, a container's CPU set), not the machine's
    static const bool two = [] {
#ifdef __linux__
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            return CPU_COUNT(&set) >= 2;
#endif
        return std::thread::hardware_concurrency() >= 2;
    }();
    return two;
}

int ForcedSharing() noexcept {
    return Forced.load(std::memory_order_relaxed);
}

} // namespace regionlab::detail

void regionlab::SetForcedSharing(int BlockShift) noexcept {
    detail::Forced.store(BlockShift, std::memory_order_relaxed);
}
