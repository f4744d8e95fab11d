// The membership test of both tools: a pixel passes when each of red, green and blue lies
// within the tolerance's largest passing difference of the seed colour's.
#pragma once

#include "kernels.h"

#include <algorithm>

namespace regionlab::detail {

inline bool InRange(TByteRange r, TColor32 c) noexcept {
    return RedComponent(c) >= RedComponent(r.Lo) && RedComponent(c) <= RedComponent(r.Hi) &&
           GreenComponent(c) >= GreenComponent(r.Lo) && GreenComponent(c) <= GreenComponent(r.Hi) &&
           BlueComponent(c) >= BlueComponent(r.Lo) && BlueComponent(c) <= BlueComponent(r.Hi);
}

// Per-channel membership |C - Cs| <= MaxDiff, as the byte range Lo <= C <= Hi on red, green and
// blue (alpha's range is 0..255, so it never fails).
struct TTest {
    TByteRange Range;
    bool None; // a negative or NaN tolerance: nothing passes

    TTest(TColor32 SeedColor, int MaxDiff) : None(MaxDiff < 0) {
        auto lo = [&](std::uint8_t c) { return std::max(int(c) - MaxDiff, 0); };
        auto hi = [&](std::uint8_t c) { return std::min(int(c) + MaxDiff, 255); };
        Range.Lo = Color32(lo(RedComponent(SeedColor)), lo(GreenComponent(SeedColor)),
                           lo(BlueComponent(SeedColor)), 0);
        Range.Hi = Color32(hi(RedComponent(SeedColor)), hi(GreenComponent(SeedColor)),
                           hi(BlueComponent(SeedColor)), 255);
    }
    bool Passes(TColor32 c) const noexcept { return InRange(Range, c); }
};

} // namespace regionlab::detail
