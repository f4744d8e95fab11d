// The recolour kernels for every x86-64 processor (SSE2): runs four pixels a group with the
// same-colour shortcut, and the pixels left one by one.
#include "kernel_common.h"
#include "same_colour.h"

#include <emmintrin.h>

namespace regionlab::detail {

namespace {

struct TSse2 {
    using Reg = __m128i;
    struct Mask {}; // groups are always whole
    static constexpr int Lanes = 4;

    static Reg Key(const TColor32* p, Mask) noexcept {
        return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                             _mm_set1_epi32(0x00FFFFFF));
    }
    static bool Same(Mask, Reg a, Reg b) noexcept {
        return _mm_movemask_epi8(_mm_cmpeq_epi32(a, b)) == 0xFFFF;
    }
    static void Store(TColor32* p, Mask, Reg v) noexcept {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    static Reg BroadcastLast(Reg v, Mask) noexcept { return _mm_shuffle_epi32(v, 0xFF); }
    static Reg NoKey() noexcept { return _mm_set1_epi32(-1); }
    static Reg Zero() noexcept { return _mm_setzero_si128(); }
};

template <class One> void Run(TColor32* p, TColor32* const end, One one) {
    TSameColour<TSse2> last;
    for (; end - p >= TSse2::Lanes; p += TSse2::Lanes)
        last.Group(p, {}, [&](TColor32* q, TSse2::Mask, __m128i) {
            const TColor32 c0 = q[0], c1 = q[1], c2 = q[2], c3 = q[3];
            q[0] = one(c0);
            q[1] = one(c1);
            q[2] = one(c2);
            q[3] = one(c3);
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        });
    for (; p != end; ++p)
        *p = one(*p);
}

template <class One> void Left(const TLeftPixels& at, One one) {
    ForEachLeftWord(at, [&](TColor32* p, Word m, std::int32_t) {
        for (; m != 0; m &= m - 1) {
            TColor32& c = p[LowestBit(m)];
            c = one(c);
        }
    });
}

} // namespace

void TabledRunBaseline(const TChannelTables& Tables, TColor32* P, TColor32* End) {
    Run(P, End, [&](TColor32 c) { return Tabled(Tables, c); });
}

void CachedRunBaseline(TRecolourCache& Cache, TColor32* P, TColor32* End) {
    Run(P, End, [&](TColor32 c) { return Cached(Cache, c); });
}

// Sixteen bytes a store: a loop of single pixels, which is what a plain fill compiles to here,
// writes a whole picture's worth of runs at a quarter of the speed.
void ColorRunBaseline(TColor32 FillColor, TColor32* P, TColor32* End) {
    const __m128i fill = _mm_set1_epi32(std::int32_t(FillColor));
    for (; End - P >= 4; P += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(P), fill);
    for (; P != End; ++P)
        *P = FillColor;
}

void ColorLeftBaseline(TColor32 FillColor, const TLeftPixels& Left_) {
    Left(Left_, [&](TColor32) { return FillColor; });
}

void TabledLeftBaseline(const TChannelTables& Tables, const TLeftPixels& Left_) {
    Left(Left_, [&](TColor32 c) { return Tabled(Tables, c); });
}

void CachedLeftBaseline(TRecolourCache& Cache, const TLeftPixels& Left_) {
    Left(Left_, [&](TColor32 c) { return Cached(Cache, c); });
}

} // namespace regionlab::detail
