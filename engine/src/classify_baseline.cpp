// Row classification for every x86-64 processor (SSE2): the tool's test of 64 pixels at a time
// into a word of the test plane.
#include "kernels.h"
#include "thresholds.h"

#include <emmintrin.h>

namespace regionlab::detail {

namespace {

// The test of n (1..64) consecutive pixels as a word, pixel i in bit i. A byte fails when it
// lies below Lo or above Hi, a pixel passes when no byte fails; the answers of 16 pixels are
// packed down to one byte each and gathered with a single mask.
Word Classify(TByteRange r, const TColor32* p, std::int32_t n) noexcept {
    Word mask = 0;
    std::int32_t i = 0;
    const __m128i lo = _mm_set1_epi32(std::int32_t(r.Lo)), hi = _mm_set1_epi32(std::int32_t(r.Hi));
    const __m128i zero = _mm_setzero_si128();
    const auto pass = [&](std::int32_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return _mm_cmpeq_epi32(_mm_or_si128(_mm_subs_epu8(lo, v), _mm_subs_epu8(v, hi)), zero);
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_packs_epi32(pass(i), pass(i + 4));
        const __m128i b = _mm_packs_epi32(pass(i + 8), pass(i + 12));
        mask |= Word(std::uint16_t(_mm_movemask_epi8(_mm_packs_epi16(a, b)))) << i;
    }
    for (; i + 4 <= n; i += 4)
        mask |= Word(_mm_movemask_ps(_mm_castsi128_ps(pass(i)))) << i;
    for (; i < n; ++i)
        mask |= Word(InRange(r, p[i])) << i;
    return mask;
}

} // namespace

void ClassifyWordsBaseline(TByteRange Range, const TColor32* Row, Word* Planes, std::int32_t First,
                           std::int32_t Last, std::int32_t W) {
    for (std::int32_t wd = First; wd <= Last; ++wd) {
        const std::int64_t x = ColumnOf(wd);
        const std::int64_t rest = W - x;
        Planes[2 * wd] =
            Classify(Range, Row + x, rest < kWordBits ? std::int32_t(rest) : kWordBits);
    }
}

} // namespace regionlab::detail
