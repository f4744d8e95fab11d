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

// The cache's near entries (TRecolourCache::NearKeys) in registers for one call of a kernel, for
// pixels of either size: a smooth picture's pixels repeat a handful of colours at a time, found
// here by two permutes where the cache itself costs two gathers. A picture of many colours at a
// time misses them nearly every time, and a miss costs more than the permutes (the branch goes
// wrong): the entries are left aside for a while after a few misses more than hits.
class TNearEntries {
public:
    explicit TNearEntries(TRecolourCache& Cache)
        : cache_(Cache), keysLow_(_mm512_load_si512(Cache.NearKeys)),
          keysHigh_(_mm512_load_si512(Cache.NearKeys + 16)),
          valuesLow_(_mm512_load_si512(Cache.NearValues)),
          valuesHigh_(_mm512_load_si512(Cache.NearValues + 16)), trust_(Cache.NearTrust) {}
    TNearEntries(const TNearEntries&) = delete;
    TNearEntries& operator=(const TNearEntries&) = delete;
    ~TNearEntries() {
        _mm512_store_si512(cache_.NearKeys, keysLow_);
        _mm512_store_si512(cache_.NearKeys + 16, keysHigh_);
        _mm512_store_si512(cache_.NearValues, valuesLow_);
        _mm512_store_si512(cache_.NearValues + 16, valuesHigh_);
        cache_.NearTrust = trust_;
    }

    // The cache's answers for the lanes k of key: by the near entries when they hold every key
    // of the group (fromNear set), otherwise Miss(), which returns them from the cache itself,
    // filling it; the last key it missed then joins the near entries (one a group: a smooth
    // picture's few soon are all there, and more would cost a picture of many colours more).
    template <class Miss>
    [[gnu::always_inline]] inline __m512i Values(__mmask16 k, __m512i key, bool& fromNear,
                                                 Miss&& miss) {
        static_assert(TRecolourCache::NearBits == 5, "two registers of sixteen entries");
        fromNear = false;
        if (trust_ < 0) {
            ++trust_; // back to them after kAside groups
            return miss();
        }
        const __m512i slot = _mm512_maskz_srli_epi32(
            0xFFFF,
            _mm512_mullo_epi32(key, _mm512_set1_epi32(std::int32_t(TRecolourCache::Multiplier))),
            32 - TRecolourCache::NearBits);
        const __mmask16 hit = _mm512_mask_cmpeq_epi32_mask(
            k, _mm512_permutex2var_epi32(keysLow_, slot, keysHigh_), key);
        if (hit == k) {
            trust_ += trust_ < TRecolourCache::NearTrusted;
            fromNear = true;
            return _mm512_permutex2var_epi32(valuesLow_, slot, valuesHigh_);
        }
        trust_ -= kMissCost;
        if (trust_ < 0)
            trust_ = -kAside;
        const __m512i values = miss();
        const unsigned missed = unsigned(k) & ~unsigned(hit);
        const __m512i lane = _mm512_set1_epi32(31 - __builtin_clz(missed));
        const __m512i at = _mm512_maskz_permutexvar_epi32(0xFFFF, lane, slot);
        const __m512i entries =
            _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __mmask16 low = _mm512_cmpeq_epi32_mask(entries, at);
        const __mmask16 high =
            _mm512_cmpeq_epi32_mask(_mm512_add_epi32(entries, _mm512_set1_epi32(16)), at);
        keysLow_ = _mm512_mask_permutexvar_epi32(keysLow_, low, lane, key);
        valuesLow_ = _mm512_mask_permutexvar_epi32(valuesLow_, low, lane, values);
        keysHigh_ = _mm512_mask_permutexvar_epi32(keysHigh_, high, lane, key);
        valuesHigh_ = _mm512_mask_permutexvar_epi32(valuesHigh_, high, lane, values);
        return values;
    }

private:
    // a miss outweighs four hits; left aside, they are tried again 1024 groups later
    static constexpr std::int32_t kMissCost = 4, kAside = 1024;

    TRecolourCache& cache_;
    __m512i keysLow_, keysHigh_, valuesLow_, valuesHigh_;
    std::int32_t trust_;
};

} // namespace
} // namespace regionlab::detail
