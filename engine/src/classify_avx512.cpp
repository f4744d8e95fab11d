// Row classification with AVX-512 (F, BW): 16 pixels a step. Whole words are read by plain
// loads: some processors stream masked loads from memory at half the speed, even under a full
// mask. Only the row's last, partial word is read under a mask. Built for AVX-512 alone; run only
// on processors that have it.
#include "kernels.h"

#include <immintrin.h>

namespace regionlab::detail {

namespace {

inline __mmask16 Passing(__m512i lo, __m512i hi, __m512i v, __mmask16 valid) noexcept {
    const __m512i out = _mm512_or_si512(_mm512_subs_epu8(lo, v), _mm512_subs_epu8(v, hi));
    return _mm512_mask_testn_epi32_mask(valid, out, out);
}

} // namespace

void ClassifyWordsAvx512(TByteRange Range, const TColor32* Row, Word* Planes, std::int32_t First,
                         std::int32_t Last, std::int32_t W) {
    const __m512i lo = _mm512_set1_epi32(std::int32_t(Range.Lo)),
                  hi = _mm512_set1_epi32(std::int32_t(Range.Hi));
    // no std::min: a template instantiated here would be built for AVX-512 and could be the
    // copy the linker keeps for the whole program
    const std::int32_t lastWhole = std::int32_t(W / kWordBits - 1);
    const std::int32_t whole = Last < lastWhole ? Last : lastWhole;
    std::int32_t wd = First;
    for (; wd <= whole; ++wd) {
        const TColor32* p = Row + ColumnOf(wd);
        Word mask = 0;
        for (std::int32_t i = 0; i < kWordBits; i += 16)
            mask |= Word(Passing(lo, hi, _mm512_loadu_si512(p + i), 0xFFFF)) << i;
        Planes[2 * wd] = mask;
    }
    if (wd <= Last) { // the row's last word, W % 64 pixels
        const TColor32* p = Row + ColumnOf(wd);
        const std::int32_t n = std::int32_t(W - ColumnOf(wd));
        Word mask = 0;
        for (std::int32_t i = 0; i < n; i += 16) {
            const __mmask16 valid =
                n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
            mask |= Word(Passing(lo, hi, _mm512_maskz_loadu_epi32(valid, p + i), valid)) << i;
        }
        Planes[2 * wd] = mask;
    }
}

} // namespace regionlab::detail
