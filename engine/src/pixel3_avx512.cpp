// The kernels for pictures of three bytes a pixel with AVX-512 (F, BW, VBMI): a word's 64
// pixels are 192 bytes, three registers, which byte permutes (vpermb, vpermt2b) spread into
// four registers of sixteen 4-byte pixels for the test, and a word's bits of pixels left spread
// into a mask of bytes for the stores. The colour and tabled passes work on the bytes as they
// lie; the cached ones spread each group of sixteen into 4-byte lanes for the cache's keys.
// Built for AVX-512 alone; run only on processors that have it.
#include "byte_table_avx512.h"
#include "cache_avx512.h"
#include "kernel_common.h"

#include <immintrin.h>

namespace regionlab::detail {

namespace {

// Byte i of the answer is byte Index(i) of the source: the sixteen 4-byte pixels of a group of
// 48 bytes starting at byte Base of the operands; the fourth byte of each takes the pixel's blue
// again, which the test's range for alpha (0..255) passes whatever it is.
constexpr std::uint8_t Spread(int base, int i) {
    const int pixel = i / 4, byte = i % 4;
    return std::uint8_t(base + 3 * pixel + (byte < 3 ? byte : 0));
}
template <int Base> inline __m512i SpreadIndex() noexcept {
    alignas(64) static constexpr std::uint8_t index[64] = {
#define S4(i) Spread(Base, i), Spread(Base, i + 1), Spread(Base, i + 2), Spread(Base, i + 3)
#define S16(i) S4(i), S4(i + 4), S4(i + 8), S4(i + 12)
        S16(0), S16(16), S16(32), S16(48)
#undef S16
#undef S4
    };
    return _mm512_load_si512(index);
}

// Byte i (0..47) of a group of sixteen pixels is byte i % 3 of 4-byte lane i / 3.
inline __m512i PackIndex() noexcept {
    alignas(64) static constexpr std::uint8_t index[64] = {
#define P3(i) 4 * (i) + 0, 4 * (i) + 1, 4 * (i) + 2
#define P12(i) P3(i), P3(i + 1), P3(i + 2), P3(i + 3)
        P12(0), P12(4), P12(8), P12(12)
#undef P12
#undef P3
    };
    return _mm512_load_si512(index);
}

// A byte permute of one register; the unmasked intrinsic leaves GCC 12 warning of an
// uninitialised operand inside its own header.
inline __m512i Permute(__m512i index, __m512i v) noexcept {
    return _mm512_maskz_permutexvar_epi8(~__mmask64(0), index, v);
}

inline __mmask16 Passing(__m512i lo, __m512i hi, __m512i v) noexcept {
    const __m512i out = _mm512_or_si512(_mm512_subs_epu8(lo, v), _mm512_subs_epu8(v, hi));
    return _mm512_testn_epi32_mask(out, out);
}

// The test of the 64 pixels held in a, b, c (192 bytes), pixel i in bit i.
inline Word ClassifyWord(__m512i lo, __m512i hi, __m512i a, __m512i b, __m512i c) noexcept {
    const Word g0 = Passing(lo, hi, Permute(SpreadIndex<0>(), a));
    const Word g1 = Passing(lo, hi, _mm512_permutex2var_epi8(a, SpreadIndex<48>(), b));
    const Word g2 = Passing(lo, hi, _mm512_permutex2var_epi8(b, SpreadIndex<32>(), c));
    const Word g3 = Passing(lo, hi, Permute(SpreadIndex<16>(), c));
    return g0 | g1 << 16 | g2 << 32 | g3 << 48;
}

// The first n bytes of a register: none for n <= 0, all for n >= 64.
inline __mmask64 FirstBytes(std::int64_t n) noexcept {
    return n <= 0 ? __mmask64(0) : n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
}

// The bytes of the pixels of a group of sixteen set in k.
inline __mmask64 PixelBytes(__mmask16 k, __m512i pack) noexcept {
    const __m512i lanes = _mm512_maskz_set1_epi32(k, -1);
    return _mm512_movepi8_mask(Permute(pack, lanes)) & FirstBytes(48);
}

// The colour's bytes from pixel byte Phase (0: blue) on, repeated over a register.
inline __m512i ColourBytes(TColor32 c, int phase) noexcept {
    alignas(64) std::uint8_t bytes[64];
    for (int i = 0; i < 64; ++i)
        bytes[i] = std::uint8_t(c >> (8 * ((i + phase) % 3)));
    return _mm512_load_si512(bytes);
}

// Calls f(bytes, m, k) for each group of sixteen pixels of a word left that holds some: bytes
// its first byte, m the bytes of its pixels left, k those pixels.
template <class F> inline void ForEachLeftGroup3(const TLeftPixels3& at, F f) {
    const __m512i pack = PackIndex();
    ForEachLeftWord(at, [&](TPixel3* p, Word m, std::int32_t) {
        for (std::int32_t i = 0; i < kWordBits; i += 16)
            if (const __mmask16 k = __mmask16(m >> i); k != 0)
                f(&p[i].B, PixelBytes(k, pack), k);
    });
}

// The cached modes over groups of sixteen pixels: spread into 4-byte lanes for the cache's keys,
// packed back for the stores. A group that repeats the last group's last colour takes its answer
// with no look-up, as the kernels for words do, which makes a uniform area cost about a copy;
// the others go to the cache's near entries first, as theirs do.
class TCachedGroups3 {
public:
    explicit TCachedGroups3(TRecolourCache& Cache) : cache_(Cache) {}

    // The pixels k of the group at p, whose bytes are m.
    void Group(std::uint8_t* p, __mmask16 k, __mmask64 m) {
        const __m512i key = _mm512_and_si512(Permute(spread_, _mm512_maskz_loadu_epi8(m, p)),
                                             _mm512_set1_epi32(0x00FFFFFF));
        __m512i value = value_;
        if (_mm512_mask_cmpeq_epi32_mask(k, key, key_) != k) {
            bool fromNear;
            value = near_.Values(k, key, fromNear, [&] { return FromCache(k, key); });
            key_ = BroadcastLastLane(key, k);
            value_ = BroadcastLastLane(value, k);
        }
        _mm512_mask_storeu_epi8(p, m, Permute(pack_, value));
    }

private:
    // The cache's answers for the lanes k of key: two gathers, or one pixel at a time, filling it.
    __m512i FromCache(__mmask16 k, __m512i key) {
        __m512i value;
        if (GatherCached(cache_, k, key, value))
            return value;
        alignas(64) TColor32 lanes[16];
        _mm512_store_si512(lanes, key);
        for (unsigned b = k; b != 0; b &= b - 1)
            lanes[__builtin_ctz(b)] = Cached(cache_, 0xFF000000u | lanes[__builtin_ctz(b)]);
        return _mm512_load_si512(lanes);
    }

    TRecolourCache& cache_;
    TNearEntries near_{cache_};
    const __m512i spread_ = SpreadIndex<0>(), pack_ = PackIndex();
    __m512i key_ = _mm512_set1_epi32(-1), value_ = _mm512_setzero_si512();
};

} // namespace

// Whole words by three plain loads; only the row's last, partial word under masks.
void ClassifyWords3Avx512(TByteRange Range, const TPixel3* Row, Word* Planes, std::int32_t First,
                          std::int32_t Last, std::int32_t W) {
    const __m512i lo = _mm512_set1_epi32(std::int32_t(Range.Lo)),
                  hi = _mm512_set1_epi32(std::int32_t(Range.Hi));
    const std::int32_t lastWhole = std::int32_t(W / kWordBits - 1);
    const std::int32_t whole = Last < lastWhole ? Last : lastWhole;
    std::int32_t wd = First;
    for (; wd <= whole; ++wd) {
        const std::uint8_t* p = &Row[ColumnOf(wd)].B;
        Planes[2 * wd] = ClassifyWord(lo, hi, _mm512_loadu_si512(p), _mm512_loadu_si512(p + 64),
                                      _mm512_loadu_si512(p + 128));
    }
    if (wd <= Last) { // the row's last word, W % 64 pixels
        const std::uint8_t* p = &Row[ColumnOf(wd)].B;
        const std::int64_t n = W - ColumnOf(wd), bytes = 3 * n;
        const Word mask = ClassifyWord(lo, hi, _mm512_maskz_loadu_epi8(FirstBytes(bytes), p),
                                       _mm512_maskz_loadu_epi8(FirstBytes(bytes - 64), p + 64),
                                       _mm512_maskz_loadu_epi8(FirstBytes(bytes - 128), p + 128));
        Planes[2 * wd] = mask & ((Word(1) << n) - 1);
    }
}

void ColorRun3Avx512(TColor32 FillColor, TPixel3* P, TPixel3* End) {
    const __m512i c0 = ColourBytes(FillColor, 0), c1 = ColourBytes(FillColor, 1),
                  c2 = ColourBytes(FillColor, 2);
    std::uint8_t* p = &P->B;
    std::int64_t n = 3 * (End - P);
    for (; n >= 192; n -= 192, p += 192) {
        _mm512_storeu_si512(p, c0);
        _mm512_storeu_si512(p + 64, c1);
        _mm512_storeu_si512(p + 128, c2);
    }
    if (n > 0)
        _mm512_mask_storeu_epi8(p, FirstBytes(n), c0);
    if (n > 64)
        _mm512_mask_storeu_epi8(p + 64, FirstBytes(n - 64), c1);
    if (n > 128)
        _mm512_mask_storeu_epi8(p + 128, FirstBytes(n - 128), c2);
}

void TabledRun3Avx512(const TChannelTables& Tables, TPixel3* P, TPixel3* End) {
    const TByteTable table = LoadTable(Tables);
    std::uint8_t* p = &P->B;
    std::int64_t n = 3 * (End - P);
    for (; n >= 64; n -= 64, p += 64)
        _mm512_storeu_si512(p, LookupBytes(table, _mm512_loadu_si512(p)));
    if (n > 0) {
        const __mmask64 k = FirstBytes(n);
        _mm512_mask_storeu_epi8(p, k, LookupBytes(table, _mm512_maskz_loadu_epi8(k, p)));
    }
}

void ColorLeft3Avx512(TColor32 FillColor, const TLeftPixels3& Left) {
    const __m512i fill = ColourBytes(FillColor, 0);
    ForEachLeftGroup3(Left, [&](std::uint8_t* p, __mmask64 m, __mmask16) {
        _mm512_mask_storeu_epi8(p, m, fill);
    });
}

void TabledLeft3Avx512(const TChannelTables& Tables, const TLeftPixels3& Left) {
    const TByteTable table = LoadTable(Tables);
    ForEachLeftGroup3(Left, [&](std::uint8_t* p, __mmask64 m, __mmask16) {
        _mm512_mask_storeu_epi8(p, m, LookupBytes(table, _mm512_maskz_loadu_epi8(m, p)));
    });
}

void CachedRun3Avx512(TRecolourCache& Cache, TPixel3* P, TPixel3* End) {
    TCachedGroups3 groups(Cache);
    std::uint8_t* p = &P->B;
    std::int64_t n = End - P;
    for (; n >= 16; n -= 16, p += 48)
        groups.Group(p, 0xFFFF, FirstBytes(48));
    if (n > 0)
        groups.Group(p, __mmask16((1u << n) - 1), FirstBytes(3 * n));
}

void CachedLeft3Avx512(TRecolourCache& Cache, const TLeftPixels3& Left) {
    TCachedGroups3 groups(Cache);
    ForEachLeftGroup3(Left,
                      [&](std::uint8_t* p, __mmask64 m, __mmask16 k) { groups.Group(p, k, m); });
}

} // namespace regionlab::detail
