// Moving pixels between a numpy array's layouts and the engine's pixels (words 0xAARRGGBB, bytes
// B, G, R, A in memory, or B, G, R): the passes the module makes around a run when the array is
// not already the engine's picture. AVX2 where the processor has it (a byte shuffle does four
// pixels a lane), plain loops elsewhere; the same bytes either way.
#pragma once

#include "regionlab/unitRegion.h"

#include <cstddef>
#include <cstdint>

namespace regionlab::python {

// Exchanges red and blue of Count words in place: R, G, B, A bytes become the engine's B, G, R, A
// and back.
void SwapRedBlue(TColor32* Pixels, std::size_t Count) noexcept;

// Exchanges the first and third bytes of Count pixels of three bytes in place: R, G, B become the
// B, G, R of the engine's pictures of three bytes a pixel, and back.
void SwapRedBlue3(std::uint8_t* Pixels, std::size_t Count) noexcept;

// Count pixels of four bytes R, G, B, A into words, and back: for an array that cannot be
// viewed in place.
void RgbaToWords(const std::uint8_t* From, TColor32* To, std::size_t Count) noexcept;
void WordsToRgba(const TColor32* From, std::uint8_t* To, std::size_t Count) noexcept;

} // namespace regionlab::python
