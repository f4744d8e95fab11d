// Pictures that carry a colour profile are shown in sRGB, as every other picture is assumed to be.
#pragma once

#include "regionlab/unitRegion.h"

#include <QColorSpace>
#include <cstddef>

namespace regionlab::detail {

// Converts the bitmap's colours (not premultiplied, alpha kept) from the profile to sRGB, in
// place. A profile Qt cannot use, or one that is sRGB already, leaves the colours as they are.
void ConvertToSrgb(TBitmap32& bitmap, const QColorSpace& profile);
void ConvertToSrgb(TBitmap32& bitmap, const void* icc, std::size_t size);

} // namespace regionlab::detail
