// The colour model's private side: the 80-bit long double every formula is evaluated in, and
// the recolour of one pixel for the fill's tables and cache.
#pragma once

#include "regionlab/unitRegion.h"

#include <cfloat>

#if LDBL_MANT_DIG != 64
#error "regionlab needs a long double with a 64-bit significand (x86-64 extended precision): \
the recolour modes would give other results with any other long double"
#endif

namespace regionlab::detail {

using ext = long double; // 64-bit significand: every colour formula is evaluated in it

// Recolor, for the fill's tables and cache.
TColor32 RecolorNearest(TColor32 Pixel, TColor32 FillColor, std::uint8_t FillType, double Strength);

} // namespace regionlab::detail
