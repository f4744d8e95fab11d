// The tabled recolour modes with AVX2: eight pixels' channels looked up by three gathers.
// Built for AVX2 alone; run only on processors that have it.
#include "kernel_common.h"
#include "same_colour.h"

#include <immintrin.h>

namespace regionlab::detail {

namespace {

struct TAvx2 {
    using Reg = __m256i;
    struct Mask {}; // groups are always whole
    static constexpr int Lanes = 8;

    static Reg Key(const TColor32* p, Mask) noexcept {
        return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                _mm256_set1_epi32(0x00FFFFFF));
    }
    static bool Same(Mask, Reg a, Reg b) noexcept {
        return _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, b)) == -1;
    }
    static void Store(TColor32* p, Mask, Reg v) noexcept {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    static Reg BroadcastLast(Reg v, Mask) noexcept {
        return _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7));
    }
    static Reg NoKey() noexcept { return _mm256_set1_epi32(-1); }
    static Reg Zero() noexcept { return _mm256_setzero_si256(); }
};

// The channel tables of eight pixels at once.
inline __m256i Lookup(const TChannelTables& t, __m256i v) noexcept {
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256i r = _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.Red),
                                             _mm256_and_si256(_mm256_srli_epi32(v, 16), low), 4);
    const __m256i g = _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.Green),
                                             _mm256_and_si256(_mm256_srli_epi32(v, 8), low), 4);
    const __m256i b =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.Blue), _mm256_and_si256(v, low), 4);
    return _mm256_or_si256(_mm256_or_si256(r, g),
                           _mm256_or_si256(b, _mm256_set1_epi32(std::int32_t(0xFF000000u))));
}

} // namespace

void TabledRunAvx2(const TChannelTables& Tables, TColor32* P, TColor32* End) {
    TSameColour<TAvx2> last;
    for (; End - P >= TAvx2::Lanes; P += TAvx2::Lanes)
        last.Group(P, {}, [&](TColor32* q, TAvx2::Mask, __m256i key) {
            const __m256i out = Lookup(Tables, key);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), out);
            return out;
        });
    for (; P != End; ++P)
        *P = Tabled(Tables, *P);
}

// Eight at a time under a mask of the pixels left; a group cut by the row's end one by one.
void TabledLeftAvx2(const TChannelTables& Tables, const TLeftPixels& Left) {
    ForEachLeftWord(Left, [&](TColor32* p, Word m, std::int32_t n) {
        const __m256i toSign = _mm256_setr_epi32(31, 30, 29, 28, 27, 26, 25, 24);
        while (m != 0) {
            const int g = LowestBit(m) & ~7;
            const unsigned bits = unsigned(m >> g) & 0xFFu;
            m &= ~(Word(0xFF) << g);
            TColor32* q = p + g;
            if (g + 8 > n) {
                for (unsigned b = bits; b != 0; b &= b - 1)
                    q[__builtin_ctz(b)] = Tabled(Tables, q[__builtin_ctz(b)]);
                continue;
            }
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
            const __m256i lanes = _mm256_sllv_epi32(_mm256_set1_epi32(std::int32_t(bits)), toSign);
            _mm256_maskstore_epi32(reinterpret_cast<int*>(q), lanes, Lookup(Tables, v));
        }
    });
}

} // namespace regionlab::detail
