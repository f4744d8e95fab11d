// Thresholds: the largest colour difference each tool accepts at a tolerance. The fill compares
// with the exact product Tolerance * 150, the magnet with that product rounded to double.
#include "color.h"

namespace regionlab {

using detail::ext;

namespace {
int MaxDifferenceAtMost(ext t) noexcept {
    if (!(t >= 0)) // negative or NaN: nothing passes
        return -1;
    if (t >= 255)
        return 255;
    return int(t); // truncation: the largest whole d with d <= t
}
} // namespace

int FillMaxDifference(double Tolerance) noexcept {
    // A double times 150 is exact with a 64-bit significand: the fill compares with the
    // exact product.
    return MaxDifferenceAtMost(ext(Tolerance) * 150);
}

int MagnetMaxDifference(double Tolerance) noexcept {
    const detail::TNearestRounding nearest; // the rounding to double is to nearest
    const double threshold = double(ext(Tolerance) * 150);
    return MaxDifferenceAtMost(threshold);
}

} // namespace regionlab
