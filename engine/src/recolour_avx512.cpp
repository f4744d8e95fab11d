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

// The cache's look-up of sixteen pixels by the near entries first (cache_avx512.h), the pixels
// written in place.
class TNearCached16 {
public:
    explicit TNearCached16(TRecolourCache& Cache) : cache_(Cache), near_(Cache) {}
    __m512i operator()(TColor32* p, __mmask16 k, __m512i key) {
        bool fromNear = false;
        const __m512i values =
            near_.Values(k, key, fromNear, [&] { return Cached16(cache_, p, k, key); });
        if (fromNear)
            _mm512_mask_storeu_epi32(p, k, values);
        return values;
    }

private:
    TRecolourCache& cache_;
    TNearEntries near_;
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
    TNearCached16 recolour(Cache);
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
    TNearCached16 recolour(Cache);
    ForEachLeftGroup(Left, [&](TColor32* p, __mmask16 k) { last.Group(p, k, recolour); });
}

} // namespace regionlab::detail
