// The recolour cache read sixteen pixels at a time, shared by the kernels for pictures of words
// and of three bytes a pixel.
// Included only by sources built for AVX-512 (F, BW, VBMI): internal linkage, one copy each.
#pragma once

#include "kernels.h"

#include <immintrin.h>

namespace regionlab::detail {
namespace {

// The cache's answers for the lanes k of key (red, green and blue of each pixel) into Values,
// by two 64-bit gathers, each bringing both halves of eight entries; false, Values undefined,
// when one of them is not in the cache, which the caller then fills one pixel at a time.
inline bool GatherCached(const TRecolourCache& cache, __mmask16 k, __m512i key,
                         __m512i& Values) noexcept {
    const __m512i slot = _mm512_maskz_srli_epi32(
        0xFFFF,
        _mm512_mullo_epi32(key, _mm512_set1_epi32(std::int32_t(TRecolourCache::Multiplier))),
        32 - TRecolourCache::Bits);
    const TRecolourCache::Entry* entries = cache.Entries;
    const __m512i low = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), __mmask8(k),
                                                    _mm512_maskz_extracti64x4_epi64(0xFF, slot, 0),
                                                    entries, sizeof(TRecolourCache::Entry));
    const __m512i high = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), __mmask8(k >> 8),
                                                     _mm512_maskz_extracti64x4_epi64(0xFF, slot, 1),
                                                     entries, sizeof(TRecolourCache::Entry));
    const __m512i even =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i keys = _mm512_permutex2var_epi32(low, even, high);
    if (_mm512_mask_cmpeq_epi32_mask(k, keys, key) != k)
        return false;
    Values = _mm512_permutex2var_epi32(low, _mm512_add_epi32(even, _mm512_set1_epi32(1)), high);
    return true;
}

// v's last lane of k (never 0) in every lane: what the next group most likely repeats.
inline __m512i BroadcastLastLane(__m512i v, __mmask16 k) noexcept {
    const int lane = 31 - __builtin_clz(unsigned(k));
    return _mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_set1_epi32(lane), v);
}

} // namespace
} // namespace regionlab::detail
