// The layout passes: an AVX2 loop where one pays and a plain loop, chosen once per process.
#include "convert.h"

#include <cstring>
#include <immintrin.h>
#include <utility>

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

#undef LANES

} // namespace

void SwapRedBlue(TColor32* p, std::size_t n) noexcept {
    std::size_t i = HasAvx2() ? SwapAvx2(p, n) : 0;
    for (; i < n; ++i)
        p[i] = Exchanged(p[i]);
}

void SwapRedBlue3(std::uint8_t* p, std::size_t n) noexcept {
    for (std::uint8_t* end = p + 3 * n; p != end; p += 3)
        std::swap(p[0], p[2]);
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
