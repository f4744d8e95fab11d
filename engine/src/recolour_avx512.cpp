// The recolour kernels with AVX-512 (F, BW, VBMI): sixteen pixels a step, the pixels left taken
// under a mask straight from the region's bits (pixels outside the region are neither read nor
// written), the tabled modes by byte permutes, the cached ones by gathers from the cache.
// Built for AVX-512 alone; run only on processors that have it.
#include "byte_table_avx512.h"
#include "cache_avx512.h"
#include "kernel_common.h"
#include "same_colour.h"

#include <immintrin.h>

namespace regionlab::detail {

namespace {

struct TAvx512 {
    using Reg = __m512i;
    using Mask = __mmask16;

    static Reg Key(const TColor32* p, Mask k) noexcept {
        return _mm512_and_si512(_mm512_maskz_loadu_epi32(k, p), _mm512_set1_epi32(0x00FFFFFF));
    }
    static bool Same(Mask k, Reg a, Reg b) noexcept {
        return _mm512_mask_cmpeq_epi32_mask(k, a, b) == k;
    }
    static void Store(TColor32* p, Mask k, Reg v) noexcept { _mm512_mask_storeu_epi32(p, k, v); }
    static Reg BroadcastLast(Reg v, Mask k) noexcept { return BroadcastLastLane(v, k); }
    static Reg NoKey() noexcept { return _mm512_set1_epi32(-1); }
    static Reg Zero() noexcept { return _mm512_setzero_si512(); }
};

inline __mmask16 FirstLanes(std::int64_t n) noexcept {
    return __mmask16((1u << n) - 1);
}

// Every byte of sixteen pixels looked up, then alpha set.
inline __m512i Lookup(const TByteTable& t, __m512i v) noexcept {
    return _mm512_or_si512(LookupBytes(t, v), _mm512_set1_epi32(std::int32_t(0xFF000000u)));
}

// Recolours the pixels of p[0..15] set in k, whose keys are key, through the cache: by two
// gathers when every one is in it, one by one (filling it) otherwise. Returns the new colours.
inline __m512i Cached16(TRecolourCache& cache, TColor32* p, __mmask16 k, __m512i key) {
    __m512i values;
    if (GatherCached(cache, k, key, values)) {
        _mm512_mask_storeu_epi32(p, k, values);
        return values;
    }
    for (unsigned b = k; b != 0; b &= b - 1)
        p[__builtin_ctz(b)] = Cached(cache, p[__builtin_ctz(b)]);
    return _mm512_maskz_loadu_epi32(k, p);
}

// The cache's near entries (TRecolourCache::NearKeys) in registers for one call of a kernel: a
// smooth picture's pixels repeat a handful of colours at a time, found here by two permutes
// where the cache itself costs two gathers. A picture of many colours at a time misses them
// nearly every time, and a miss costs more than the permutes (the branch goes wrong): the entries
// are left aside for a while after a few misses more than hits.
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

    // Cached16, by the near entries when they hold every key of the group; otherwise through
    // the cache, keeping the last key it missed in the near entries (one a group: a smooth
    // picture's few soon are all there, and more would cost a picture of many colours more).
    __m512i Recolour(TColor32* p, __mmask16 k, __m512i key) {
        static_assert(TRecolourCache::NearBits == 5, "two registers of sixteen entries");
        if (trust_ < 0) {
            ++trust_; // back to them after kAside groups
            return Cached16(cache_, p, k, key);
        }
        const __m512i slot = _mm512_maskz_srli_epi32(
            0xFFFF,
            _mm512_mullo_epi32(key, _mm512_set1_epi32(std::int32_t(TRecolourCache::Multiplier))),
            32 - TRecolourCache::NearBits);
        const __mmask16 hit = _mm512_mask_cmpeq_epi32_mask(
            k, _mm512_permutex2var_epi32(keysLow_, slot, keysHigh_), key);
        if (hit == k) {
            trust_ += trust_ < TRecolourCache::NearTrusted;
            const __m512i values = _mm512_permutex2var_epi32(valuesLow_, slot, valuesHigh_);
            _mm512_mask_storeu_epi32(p, k, values);
            return values;
        }
        trust_ -= kMissCost;
        if (trust_ < 0)
            trust_ = -kAside;
        const __m512i values = Cached16(cache_, p, k, key);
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

// Calls f(p, k) for each group of sixteen pixels of a word left that holds some.
template <class F> inline void ForEachLeftGroup(const TLeftPixels& at, F f) {
    ForEachLeftWord(at, [&](TColor32* p, Word m, std::int32_t) {
        for (std::int32_t i = 0; i < kWordBits; i += 16)
            if (const __mmask16 k = __mmask16(m >> i); k != 0)
                f(p + i, k);
    });
}

} // namespace

void ColorRunAvx512(TColor32 FillColor, TColor32* P, TColor32* End) {
    const __m512i fill = _mm512_set1_epi32(std::int32_t(FillColor));
    for (; End - P >= 16; P += 16)
        _mm512_storeu_si512(P, fill);
    if (P != End)
        _mm512_mask_storeu_epi32(P, FirstLanes(End - P), fill);
}

void TabledRunAvx512(const TChannelTables& Tables, TColor32* P, TColor32* End) {
    const TByteTable table = LoadTable(Tables);
    for (; End - P >= 16; P += 16)
        _mm512_storeu_si512(P, Lookup(table, _mm512_loadu_si512(P)));
    if (P != End) {
        const __mmask16 k = FirstLanes(End - P);
        _mm512_mask_storeu_epi32(P, k, Lookup(table, _mm512_maskz_loadu_epi32(k, P)));
    }
}

void CachedRunAvx512(TRecolourCache& Cache, TColor32* P, TColor32* End) {
    TSameColour<TAvx512> last;
    TNearEntries near(Cache);
    const auto recolour = [&](TColor32* q, __mmask16 k, __m512i key) {
        return near.Recolour(q, k, key);
    };
    for (; End - P >= 16; P += 16)
        last.Group(P, 0xFFFF, recolour);
    if (P != End)
        last.Group(P, FirstLanes(End - P), recolour);
}

void ColorLeftAvx512(TColor32 FillColor, const TLeftPixels& Left) {
    const __m512i fill = _mm512_set1_epi32(std::int32_t(FillColor));
    ForEachLeftGroup(Left, [&](TColor32* p, __mmask16 k) { _mm512_mask_storeu_epi32(p, k, fill); });
}

void TabledLeftAvx512(const TChannelTables& Tables, const TLeftPixels& Left) {
    const TByteTable table = LoadTable(Tables);
    ForEachLeftGroup(Left, [&](TColor32* p, __mmask16 k) {
        _mm512_mask_storeu_epi32(p, k, Lookup(table, _mm512_maskz_loadu_epi32(k, p)));
    });
}

void CachedLeftAvx512(TRecolourCache& Cache, const TLeftPixels& Left) {
    // a region of one colour, as in a drawing, needs no look-up at all
    TSameColour<TAvx512> last;
    TNearEntries near(Cache);
    ForEachLeftGroup(Left, [&](TColor32* p, __mmask16 k) {
        last.Group(p, k, [&](TColor32* q, __mmask16 kq, __m512i key) {
            return near.Recolour(q, kq, key);
        });
    });
}

} // namespace regionlab::detail
