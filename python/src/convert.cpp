// The layout passes: one AVX2 loop and one plain loop for each, chosen once per process.
#include "convert.h"

#include <cstring>
#include <immintrin.h>

namespace regionlab::python {

namespace {

bool HasAvx2() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

constexpr TColor32 Exchanged(TColor32 c) noexcept {
    return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
}

// Byte shuffles of four pixels in each 128-bit lane; -1 (top bit set) writes 0.
#define LANES(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)

__attribute__((target("avx2"))) std::size_t SwapAvx2(TColor32* p, std::size_t n) noexcept {
    const __m256i shuffle = LANES(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto* at = reinterpret_cast<__m256i*>(p + i);
        _mm256_storeu_si256(at, _mm256_shuffle_epi8(_mm256_loadu_si256(at), shuffle));
    }
    return i;
}

// Twelve bytes of four pixels from each half of 24, read as two loads of 16: the last four bytes
// of the second load lie past the 24, so the caller keeps 4 bytes of slack. A copy larger than
// the caches is written past them (streaming stores), which spares reading every line of the
// destination before writing it: a third less memory traffic.
template <bool Stream>
__attribute__((target("avx2"))) std::size_t ThreeToWordsAvx2(const std::uint8_t* from, TColor32* to,
                                                             std::size_t n, bool bgr) noexcept {
    const __m256i shuffle = bgr ? LANES(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                                : LANES(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m256i alpha = _mm256_set1_epi32(std::int32_t(0xFF000000u));
    std::size_t i = 0;
    for (; i + 8 <= n && 3 * i + 28 <= 3 * n; i += 8) {
        const std::uint8_t* s = from + 3 * i;
        const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + 12),
                                                  reinterpret_cast<const __m128i*>(s));
        const __m256i words = _mm256_or_si256(_mm256_shuffle_epi8(bytes, shuffle), alpha);
        if constexpr (Stream)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i), words);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), words);
    }
    if constexpr (Stream)
        _mm_sfence(); // the streamed lines are seen before the engine reads them
    return i;
}

// Each lane's four pixels packed into its first twelve bytes and stored as 16: the second
// store writes four bytes past the 24, which the next step (or the caller's slack) covers.
__attribute__((target("avx2"))) std::size_t WordsToThreeAvx2(const TColor32* from, std::uint8_t* to,
                                                             std::size_t n, bool bgr) noexcept {
    const __m256i shuffle = bgr ? LANES(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)
                                : LANES(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t i = 0;
    for (; i + 8 <= n && 3 * i + 28 <= 3 * n; i += 8) {
        const __m256i packed = _mm256_shuffle_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)), shuffle);
        std::uint8_t* d = to + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_extracti128_si256(packed, 1));
    }
    return i;
}

#undef LANES

} // namespace

void SwapRedBlue(TColor32* p, std::size_t n) noexcept {
    std::size_t i = HasAvx2() ? SwapAvx2(p, n) : 0;
    for (; i < n; ++i)
        p[i] = Exchanged(p[i]);
}

void ThreeToWords(const std::uint8_t* from, TColor32* to, std::size_t n, bool bgr,
                  bool large) noexcept {
    const bool stream = large && reinterpret_cast<std::uintptr_t>(to) % 32 == 0;
    std::size_t i = !HasAvx2() ? 0
                    : stream   ? ThreeToWordsAvx2<true>(from, to, n, bgr)
                               : ThreeToWordsAvx2<false>(from, to, n, bgr);
    const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
    for (const std::uint8_t* s = from + 3 * i; i < n; ++i, s += 3)
        to[i] = Color32(s[r], s[1], s[b]);
}

void WordsToThree(const TColor32* from, std::uint8_t* to, std::size_t n, bool bgr) noexcept {
    std::size_t i = HasAvx2() ? WordsToThreeAvx2(from, to, n, bgr) : 0;
    const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
    for (std::uint8_t* d = to + 3 * i; i < n; ++i, d += 3) {
        d[r] = RedComponent(from[i]);
        d[1] = GreenComponent(from[i]);
        d[b] = BlueComponent(from[i]);
    }
}

void RgbaToWords(const std::uint8_t* from, TColor32* to, std::size_t n) noexcept {
    std::memcpy(to, from, n * 4);
    SwapRedBlue(to, n);
}

void WordsToRgba(const TColor32* from, std::uint8_t* to, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const TColor32 c = Exchanged(from[i]);
        std::memcpy(to + 4 * i, &c, 4);
    }
}

} // namespace regionlab::python
