// The outline with AVX-512 (F): a word's outline pixels written sixteen at a time by masked
// stores straight from its bits. Built for AVX-512 alone; run only on processors that have it.
#include "outline_common.h"

#include <immintrin.h>

namespace regionlab::detail {

std::int64_t OutlineAvx512(TColor32 Color, const TOutlineJob& Job) {
    const __m512i colour = _mm512_set1_epi32(std::int32_t(Color));
    return WalkOutline(Job, [&](TColor32* p, Word edge) {
        for (int i = 0; i < kWordBits; i += 16)
            if (const __mmask16 m = __mmask16(edge >> i); m != 0)
                _mm512_mask_storeu_epi32(p + i, m, colour);
    });
}

} // namespace regionlab::detail
