// The neighbour step: which pixels of the row above or below a region pixel reaches. Every
// growth strategy (runs, tiles, the sweep after a full store) asks here and nowhere else, so a
// rule with diagonal neighbours changes this file and the strategies' word carries, not copies
// of their loops. Today's rule is 4-connected: a pixel reaches the one straight above and the
// one straight below it, and its left and right neighbours within its own row (a run).
#pragma once

#include "words.h"

namespace regionlab::detail {

// The pixels of a word of the next row up or down that the region pixels Region of the same
// word of a row reach.
[[gnu::always_inline]] constexpr inline Word ReachAcross(Word Region) noexcept {
    return Region;
}

// The columns of the next row up or down that a run over First..Last reaches (clipped to the
// picture by the caller).
[[gnu::always_inline]] constexpr inline void ReachColumns(std::int32_t& /*First*/,
                                                          std::int32_t& /*Last*/) noexcept {}

} // namespace regionlab::detail
