// The bit planes' storage, kept per thread from one call to the next.
#include "planes.h"

namespace regionlab::detail {

void TRegionPlanes::Prepare(std::int32_t columns, std::int32_t rows) {
    const std::int32_t words = WordsFor(columns);
    const std::size_t need = std::size_t(words) * Step * std::size_t(rows);
    if (bits_.size() < need || bits_.size() / 4 > need)
        std::vector<Word>(need, Word(0)).swap(bits_);
    words_ = words;
}

TRegionPlanes& ThreadPlanes() noexcept {
    thread_local TRegionPlanes planes;
    return planes;
}

} // namespace regionlab::detail
