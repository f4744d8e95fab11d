// The colour model's private side: the 80-bit long double every formula is evaluated in, the
// rounding mode it is evaluated under, and the recolour of one pixel without the mode guard.
#pragma once

#include "regionlab/unitRegion.h"

#include <cfenv>
#include <cfloat>

#if LDBL_MANT_DIG != 64
#error "regionlab needs a long double with a 64-bit significand (x86-64 extended precision): \
the recolour modes would give other results with any other long double"
#endif

namespace regionlab::detail {

using ext = long double; // 64-bit significand: every colour formula is evaluated in it

// Round to nearest for the lifetime of the object, whatever mode the caller set; the caller's
// mode is restored afterwards. Every entry point that does colour or threshold arithmetic holds
// one: each product and quotient of the model, and each conversion to double, is rounded under
// the current mode, so a caller's FE_UPWARD would otherwise shift recolour results by a unit
// and Round's ties would no longer go to even.
class TNearestRounding {
public:
    TNearestRounding() noexcept : saved_(std::fegetround()) {
        if (saved_ != FE_TONEAREST)
            std::fesetround(FE_TONEAREST);
    }
    ~TNearestRounding() {
        if (saved_ != FE_TONEAREST)
            std::fesetround(saved_);
    }
    TNearestRounding(const TNearestRounding&) = delete;
    TNearestRounding& operator=(const TNearestRounding&) = delete;

private:
    int saved_;
};

// Recolor for callers that already hold a TNearestRounding: the fill's tables and cache.
TColor32 RecolorNearest(TColor32 Pixel, TColor32 FillColor, std::uint8_t FillType, double Strength);

} // namespace regionlab::detail
