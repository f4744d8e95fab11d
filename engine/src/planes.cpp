// The bit planes' storage, kept per thread from one call to the next.
#include "planes.h"

#include <algorithm>
#include <new>

namespace regionlab::detail {

void TRegionPlanes::Prepare(std::int32_t columns, std::int32_t rows) {
    const std::int32_t words = WordsFor(columns);
    const std::size_t need = std::size_t(words) * Step * std::size_t(rows);
    if (size_ < need || size_ / 4 > need) {
        // calloc, not a vector of zeros: large blocks come from the kernel already zero and
        // untouched
        Word* fresh = static_cast<Word*>(std::calloc(std::max<std::size_t>(need, 1), sizeof(Word)));
        if (fresh == nullptr)
            throw std::bad_alloc();
        bits_.reset(fresh);
        size_ = need;
    }
    words_ = words;
}

TRegionPlanes& ThreadPlanes() noexcept {
    thread_local TRegionPlanes planes;
    return planes;
}

} // namespace regionlab::detail
