// Moving pixels between a numpy array's layouts and the engine's words 0xAARRGGBB (bytes B, G,
// R, A in memory): the passes the module makes around a run when the array is not already the
// engine's picture. AVX2 where the processor has it (a byte shuffle does four pixels a lane),
// plain loops elsewhere; the same bytes either way.
#pragma once

#include "regionlab/unitRegion.h"

#include <cstddef>
#include <cstdint>

namespace regionlab::python {

// Exchanges red and blue of Count words in place: R, G, B, A bytes become the engine's B, G, R, A
// and back.
void SwapRedBlue(TColor32* Pixels, std::size_t Count) noexcept;

// Count pixels of three bytes (R, G, B, or B, G, R with Bgr) into words of alpha 255. Large says
// that the whole copy (of which this may be a part) is larger than the caches: it is then
// written past them where To starts on 32 bytes.
void ThreeToWords(const std::uint8_t* From, TColor32* To, std::size_t Count, bool Bgr,
                  bool Large) noexcept;

// Count words into pixels of three bytes (R, G, B, or B, G, R with Bgr); alpha is dropped.
void WordsToThree(const TColor32* From, std::uint8_t* To, std::size_t Count, bool Bgr) noexcept;

// Count pixels of four bytes R, G, B, A into words, and back: for an array that cannot be
// viewed in place.
void RgbaToWords(const std::uint8_t* From, TColor32* To, std::size_t Count) noexcept;
void WordsToRgba(const TColor32* From, std::uint8_t* To, std::size_t Count) noexcept;

} // namespace regionlab::python
