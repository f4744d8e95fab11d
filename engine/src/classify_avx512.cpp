// Row classification with AVX-512 (F, BW): 16 pixels a step, the row's last, partial word by
// masked loads. Built for AVX-512 alone; run only on processors that have it.
#include "kernels.h"

#include <immintrin.h>

namespace regionlab::detail {

void ClassifyWordsAvx512(TByteRange Range, const TColor32* Row, Word* Planes, std::int32_t First,
                         std::int32_t Last, std::int32_t W) {
    const __m512i lo = _mm512_set1_epi32(std::int32_t(Range.Lo)),
                  hi = _mm512_set1_epi32(std::int32_t(Range.Hi));
    for (std::int32_t wd = First; wd <= Last; ++wd) {
        const TColor32* p = Row + ColumnOf(wd);
        const std::int64_t rest = W - ColumnOf(wd);
        const std::int32_t n = rest < kWordBits ? std::int32_t(rest) : kWordBits;
        Word mask = 0;
        for (std::int32_t i = 0; i < n; i += 16) {
            const __mmask16 valid =
                n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
            const __m512i v = _mm512_maskz_loadu_epi32(valid, p + i);
            const __m512i out = _mm512_or_si512(_mm512_subs_epu8(lo, v), _mm512_subs_epu8(v, hi));
            mask |= Word(_mm512_mask_testn_epi32_mask(valid, out, out)) << i;
        }
        Planes[2 * wd] = mask;
    }
}

} // namespace regionlab::detail
