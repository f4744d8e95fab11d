// The kernels for pictures of three bytes a pixel, for every x86-64 processor: each pixel read
// as the word of alpha 255 the word kernels would see, and its blue, green and red written back,
// so every answer is theirs to the bit. Plain loops; the AVX-512 level has vector versions of
// the classification and the colour and tabled passes (pixel3_avx512.cpp).
#include "kernel_common.h"
#include "outline_common.h"

#include <cstring>

namespace regionlab::detail {

namespace {

inline bool Passes3(TByteRange r, TPixel3 p) noexcept {
    return p.R >= RedComponent(r.Lo) && p.R <= RedComponent(r.Hi) && p.G >= GreenComponent(r.Lo) &&
           p.G <= GreenComponent(r.Hi) && p.B >= BlueComponent(r.Lo) && p.B <= BlueComponent(r.Hi);
}

// The tables' answer for one pixel: the three channels share one table of bytes.
inline void Tabled3(const TChannelTables& t, TPixel3& p) noexcept {
    p = TPixel3{t.Bytes[p.B], t.Bytes[p.G], t.Bytes[p.R]};
}

// The cache's answer, with the shortcut of the word kernels: a pixel that repeats the last
// colour takes its answer without a look-up.
struct TCached3 {
    TRecolourCache& Cache;
    TColor32 LastKey = 0xFFFFFFFFu, LastValue = 0;
    void operator()(TPixel3& p) {
        const TColor32 c = WordOf3(p);
        if (c != LastKey) {
            LastKey = c;
            LastValue = Cached(Cache, c);
        }
        Put3(p, LastValue);
    }
};

template <class One> void Left3(const TLeftPixels3& at, One&& one) {
    ForEachLeftWord(at, [&](TPixel3* p, Word m, std::int32_t) {
        for (; m != 0; m &= m - 1)
            one(p[LowestBit(m)]);
    });
}

} // namespace

void ClassifyWords3Baseline(TByteRange Range, const TPixel3* Row, Word* Planes, std::int32_t First,
                            std::int32_t Last, std::int32_t W) {
    for (std::int32_t wd = First; wd <= Last; ++wd) {
        const std::int64_t x = ColumnOf(wd);
        const std::int64_t rest = W - x;
        const std::int32_t n = rest < kWordBits ? std::int32_t(rest) : kWordBits;
        const TPixel3* p = Row + x;
        Word mask = 0;
        for (std::int32_t i = 0; i < n; ++i)
            mask |= Word(Passes3(Range, p[i])) << i;
        Planes[2 * wd] = mask;
    }
}

// Four pixels, twelve bytes, a copy.
void ColorRun3Baseline(TColor32 FillColor, TPixel3* P, TPixel3* End) {
    TPixel3 four[4];
    for (TPixel3& p : four)
        Put3(p, FillColor);
    for (; End - P >= 4; P += 4)
        std::memcpy(P, four, sizeof four);
    for (; P != End; ++P)
        *P = four[0];
}

void TabledRun3Baseline(const TChannelTables& Tables, TPixel3* P, TPixel3* End) {
    for (; P != End; ++P)
        Tabled3(Tables, *P);
}

void CachedRun3Baseline(TRecolourCache& Cache, TPixel3* P, TPixel3* End) {
    TCached3 one{Cache};
    for (; P != End; ++P)
        one(*P);
}

void ColorLeft3Baseline(TColor32 FillColor, const TLeftPixels3& Left) {
    TPixel3 fill;
    Put3(fill, FillColor);
    Left3(Left, [&](TPixel3& p) { p = fill; });
}

void TabledLeft3Baseline(const TChannelTables& Tables, const TLeftPixels3& Left) {
    Left3(Left, [&](TPixel3& p) { Tabled3(Tables, p); });
}

void CachedLeft3Baseline(TRecolourCache& Cache, const TLeftPixels3& Left) {
    Left3(Left, TCached3{Cache});
}

std::int64_t Outline3Baseline(TColor32 Color, const TOutlineJob3& Job) {
    TPixel3 colour;
    Put3(colour, Color);
    return WalkOutline(Job, [&](TPixel3* p, Word edge) {
        for (; edge != 0; edge &= edge - 1)
            p[LowestBit(edge)] = colour;
    });
}

} // namespace regionlab::detail
