// Global growth: every pixel of the picture that passes the tool's test joins the region,
// connected to the seed or not. One pass over the rows: each is classified whole, what passes is
// taken a word at a time, and the runs that hold a whole word are offered to the tool while the
// row is still in the cache, so a fill of a flat picture reads and writes each pixel once.
#pragma once

#include "growth_state.h"

#include <bit>

namespace regionlab::detail {

// Takes every passing pixel into State's region, adds them to its count, and offers Act each
// run that covers a whole word when OfferRuns (the contract of ScanRegion::Run); the test bits of
// the runs Act dealt with are cleared, so the pixels left to a tool are the region's
// test-and-region pixels.
template <bool OfferRuns, class Action> void GrowGlobal(TGrowthState& State, Action& Act) {
    // The row-ahead classifier would only race this pass down the same rows.
    State.NoRowsAhead();
    const std::int32_t words = State.Words;
    std::int64_t count = 0;
    for (std::int32_t y = 0; y < State.Height; ++y) {
        State.Classify(y, 0, words - 1);
        Word* row = State.Row(y);
        for (std::int32_t wd = 0; wd < words; ++wd) {
            row[2 * wd + 1] = row[2 * wd];
            count += BitCount(row[2 * wd]);
        }
        if constexpr (OfferRuns) {
            // A run is offered from its first whole word; the bits past the last column are
            // clear, so the last word of a row is never whole and a run ends inside the row.
            for (std::int32_t wd = 0; wd < words; ++wd) {
                if (row[2 * wd] != kAll)
                    continue;
                std::int32_t end = wd;
                while (end + 1 < words && row[2 * (end + 1)] == kAll)
                    ++end;
                const int before = wd > 0 ? std::countl_one(row[2 * (wd - 1)]) : 0;
                const int after = end + 1 < words ? std::countr_one(row[2 * (end + 1)]) : 0;
                const std::int32_t first = std::int32_t(ColumnOf(wd) - before);
                const std::int32_t last = std::int32_t(ColumnOf(end + 1) - 1 + after);
                if (Act(y, first, last)) {
                    if (before != 0)
                        row[2 * (wd - 1)] &= ~(kAll << (kWordBits - before));
                    for (std::int32_t w = wd; w <= end; ++w)
                        row[2 * w] = 0;
                    if (after != 0)
                        row[2 * (end + 1)] &= ~(kAll >> (kWordBits - after));
                }
                wd = end + 1;
            }
        }
    }
    State.Count += count;
}

} // namespace regionlab::detail
