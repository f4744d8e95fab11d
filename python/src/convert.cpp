// The layout passes: an AVX2 loop where one pays and a plain loop, chosen once per process.
#include "convert.h"

#include <array>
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

// The shuffle that makes bytes Out*16..Out*16+15 of sixteen exchanged pixels of three bytes from
// bytes From*16..From*16+15 of the pixels as read; its other bytes (index with the top bit set)
// come out 0.
constexpr std::array<std::int8_t, 16> Exchange3(int Out, int From) {
    std::array<std::int8_t, 16> index{};
    for (int i = 0; i < 16; ++i) {
        const int k = 16 * Out + i, source = k - k % 3 + 2 - k % 3;
        index[std::size_t(i)] = std::int8_t(source / 16 == From ? source % 16 : -1);
    }
    return index;
}

template <int Out, int From>
__attribute__((target("avx2"))) inline __m128i Part3(__m128i v) noexcept {
    static constexpr std::array<std::int8_t, 16> index = Exchange3(Out, From);
    return _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(index.data())));
}

// Sixteen pixels of three bytes a step, as three 16-byte registers: a pixel that straddles two
// takes a byte from each. Loads and stores never overlap, so no load waits for a store before
// it. Returns the pixels done.
__attribute__((target("avx2"))) std::size_t Swap3Avx2(std::uint8_t* p, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto* at = reinterpret_cast<__m128i*>(p + 3 * i);
        const __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1),
                      c = _mm_loadu_si128(at + 2);
        _mm_storeu_si128(at, _mm_or_si128(Part3<0, 0>(a), Part3<0, 1>(b)));
        _mm_storeu_si128(
            at + 1, _mm_or_si128(_mm_or_si128(Part3<1, 0>(a), Part3<1, 1>(b)), Part3<1, 2>(c)));
        _mm_storeu_si128(at + 2, _mm_or_si128(Part3<2, 1>(b), Part3<2, 2>(c)));
    }
    return i;
}

} // namespace

void SwapRedBlue(TColor32* p, std::size_t n) noexcept {
    std::size_t i = HasAvx2() ? SwapAvx2(p, n) : 0;
    for (; i < n; ++i)
        p[i] = Exchanged(p[i]);
}

void SwapRedBlue3(std::uint8_t* p, std::size_t n) noexcept {
    const std::size_t done = HasAvx2() ? Swap3Avx2(p, n) : 0;
    for (std::uint8_t *at = p + 3 * done, *end = p + 3 * n; at != end; at += 3)
        std::swap(at[0], at[2]);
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
