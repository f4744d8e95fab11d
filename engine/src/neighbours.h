// The neighbour step: which pixels of the row above or below a region pixel reaches. Every
// growth strategy (runs, tiles, the sweep after a full store) asks here and nowhere else, so a
// rule with diagonal neighbours changes this file and the strategies' word carries, not copies
// of their loops. Within its own row a pixel always reaches its left and right neighbours (a
// run); across rows the rule is a template parameter, resolved once per growth at a cold
// point, so the 4-connected loops are built exactly as they were before diagonals existed:
//   4: a pixel reaches the one straight above and the one straight below it;
//   8: also the pixels diagonally next to those, which for a word means the bits beside its own
//      and, at its ends, the last bit of the word before and the first of the word after.
#pragma once

#include "words.h"

namespace regionlab::detail {

// The connectivities a growth is built for.
enum class TReach : std::uint8_t { Four, Eight };

template <TReach R> struct TNeighbours {
    static constexpr bool Diagonal = R == TReach::Eight;

    // The pixels of a word of the next row up or down that the region pixels Region of the same
    // word of a row reach.
    [[gnu::always_inline]] static constexpr Word Across(Word Region) noexcept {
        if constexpr (Diagonal)
            return Region | (Region << 1) | (Region >> 1);
        else
            return Region;
    }

    // The pixels of a word of the next row up or down that the region pixels of the words before
    // (Before) and after (After) it in a row reach: the carries of Across across word ends.
    [[gnu::always_inline]] static constexpr Word FromSides(Word Before, Word After) noexcept {
        if constexpr (Diagonal)
            return (Before >> (kWordBits - 1)) | (After << (kWordBits - 1));
        else
            return 0;
    }

    // The pixels of the word before (ToBefore) and after (ToAfter) a word, in the next row up or
    // down, that the region pixels Region of that word reach.
    [[gnu::always_inline]] static constexpr Word ToBefore(Word Region) noexcept {
        return Diagonal ? Region << (kWordBits - 1) : 0;
    }
    [[gnu::always_inline]] static constexpr Word ToAfter(Word Region) noexcept {
        return Diagonal ? Region >> (kWordBits - 1) : 0;
    }

    // The columns of the next row up or down that a run over First..Last reaches (clipped to the
    // picture by the caller).
    [[gnu::always_inline]] static constexpr void Columns(std::int32_t& First,
                                                         std::int32_t& Last) noexcept {
        if constexpr (Diagonal) {
            --First;
            ++Last;
        }
    }
};

} // namespace regionlab::detail
