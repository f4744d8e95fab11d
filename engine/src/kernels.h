// The inner loops that have a version per instruction-set level, and the table that holds the
// ones a call uses. Each level's versions live in their own source (classify_avx512.cpp,
// recolour_avx2.cpp, ...), compiled for that level alone; kernels.cpp picks them once into a
// TKernels by what the processor has and what SetVectorLevel allows.
//
// The instruction-set sources are built for instructions the processor may lack, so they and
// this header share only plain data and declarations: an inline function or template emitted
// there could be the copy the linker keeps for every other caller.
#pragma once

#include "regionlab/unitRegion.h" // TColor32 and TVectorLevel only
#include "words.h"

#include <cstddef>
#include <cstdint>

namespace regionlab::detail {

// A pixel passes when each of its four bytes lies within those of Lo and Hi.
struct TByteRange {
    TColor32 Lo = 0, Hi = 0;
};

// A box of rows Top..Bottom and columns Left..Right; empty while Bottom < Top.
struct TBox {
    std::int32_t Top = INT32_MAX, Bottom = -1;
    std::int32_t Left = INT32_MAX, Right = -1;
};

// A pixel of a picture of three bytes a pixel (TBitmap32::View3): the engine's word without its
// alpha, which such a picture reads as 255 and drops when written.
struct TPixel3 {
    std::uint8_t B, G, R;
};
static_assert(sizeof(TPixel3) == 3 && alignof(TPixel3) == 1);

// What the recolour passes read: the pixels, the region's planes (word wd of row y of the test
// plane at Planes[y * PlaneStride + 2 * wd], of the region plane right after it) and the box
// within which the pixels still to recolour lie, those whose test and region bits are both set.
template <class Pixel> struct TLeftOf {
    Pixel* Pixels;
    std::int32_t Width; // pixels per row
    const Word* Planes;
    std::size_t PlaneStride; // words per row of both planes
    TBox Box;
};
using TLeftPixels = TLeftOf<TColor32>;
using TLeftPixels3 = TLeftOf<TPixel3>;

// What the outline reads and paints: the picture, and the region's rows (word wd of row y at
// Rows[y * RowStride + wd * Step]) within Box.
template <class Pixel> struct TOutlineOf {
    Pixel* Pixels;
    std::int32_t Width, Height;
    const Word* Rows;
    std::size_t RowStride;
    std::size_t Step;
    TBox Box;
};
using TOutlineJob = TOutlineOf<TColor32>;
using TOutlineJob3 = TOutlineOf<TPixel3>;

// Modes 3, 4, 7 and 8: each channel of the answer depends on that channel alone.
struct TChannelTables {
    TColor32 Red[256], Green[256], Blue[256]; // pre-shifted to their place in a colour
    // The three channels go through the same formula, so one table of bytes serves them all.
    alignas(64) std::uint8_t Bytes[256];
};

// Modes 2, 5 and 6: a cache of answers keyed by red, green and blue (alpha plays no part).
struct TRecolourCache {
    static constexpr int Bits = 12;
    static constexpr std::uint32_t Multiplier = 0x9E3779B1u; // slot = key * Multiplier >> 20
    struct Entry {
        TColor32 Key = 0xFFFFFFFFu; // no red-green-blue key has alpha bits
        TColor32 Value = 0;
    };
    Entry* Entries; // 2^Bits of them
    TColor32 FillColor;
    std::uint8_t FillType;
    double Strength;
    // A few entries of the cache again, slot = key * Multiplier >> (32 - NearBits), which the
    // AVX-512 kernels keep in registers and look up by permutes, not gathers; kept here from one
    // run to the next, with how well they have served (NearTrust, below 0 while they are left
    // aside). ClearNear empties them: keys start as no key (see Entry).
    static constexpr int NearBits = 5;
    static constexpr std::int32_t NearTrusted = 64;
    alignas(64) TColor32 NearKeys[1 << NearBits];
    alignas(64) TColor32 NearValues[1 << NearBits];
    std::int32_t NearTrust;
    void ClearNear() noexcept {
        for (TColor32& k : NearKeys)
            k = 0xFFFFFFFFu;
        for (TColor32& v : NearValues)
            v = 0;
        NearTrust = NearTrusted;
    }
};
// Recolor's answer for a pixel the cache does not hold. Not inline: see above.
TColor32 CacheMiss(TRecolourCache& Cache, TColor32 Pixel);

struct TKernels {
    // The test of words first..last of a row of w pixels into the test plane: word wd's 64
    // results, pixel i in bit i, into Planes[2 * wd].
    void (*ClassifyWords)(TByteRange Range, const TColor32* Row, Word* Planes, std::int32_t First,
                          std::int32_t Last, std::int32_t W);
    // Recolour every pixel of P..End.
    void (*ColorRun)(TColor32 FillColor, TColor32* P, TColor32* End);
    void (*TabledRun)(const TChannelTables& Tables, TColor32* P, TColor32* End);
    void (*CachedRun)(TRecolourCache& Cache, TColor32* P, TColor32* End);
    // Recolour the pixels still to recolour.
    void (*ColorLeft)(TColor32 FillColor, const TLeftPixels& Left);
    void (*TabledLeft)(const TChannelTables& Tables, const TLeftPixels& Left);
    void (*CachedLeft)(TRecolourCache& Cache, const TLeftPixels& Left);
    // Paint the outline of a region; the number of pixels painted.
    std::int64_t (*Outline)(TColor32 Color, const TOutlineJob& Job);
    // The same for pictures of three bytes a pixel: each reads a pixel as the word of alpha 255
    // and writes its blue, green and red, so its pixels are those of the word kernels to the bit.
    void (*ClassifyWords3)(TByteRange Range, const TPixel3* Row, Word* Planes, std::int32_t First,
                           std::int32_t Last, std::int32_t W);
    void (*ColorRun3)(TColor32 FillColor, TPixel3* P, TPixel3* End);
    void (*TabledRun3)(const TChannelTables& Tables, TPixel3* P, TPixel3* End);
    void (*CachedRun3)(TRecolourCache& Cache, TPixel3* P, TPixel3* End);
    void (*ColorLeft3)(TColor32 FillColor, const TLeftPixels3& Left);
    void (*TabledLeft3)(const TChannelTables& Tables, const TLeftPixels3& Left);
    void (*CachedLeft3)(TRecolourCache& Cache, const TLeftPixels3& Left);
    std::int64_t (*Outline3)(TColor32 Color, const TOutlineJob3& Job);
    // The processor counts a word's bits (popcnt) and its trailing zeros (tzcnt) in one
    // instruction each; the driver's loop has a version built for them.
    bool BitInstructions;
};

// The kernels for the running call: the widest level the processor has and SetVectorLevel
// allows. Cheap; read once per call.
const TKernels& ActiveKernels() noexcept;

// Each level's versions, named after the level; kernels.cpp lists them in its table.
void ClassifyWordsBaseline(TByteRange, const TColor32*, Word*, std::int32_t, std::int32_t,
                           std::int32_t);
void ColorRunBaseline(TColor32, TColor32*, TColor32*);
void TabledRunBaseline(const TChannelTables&, TColor32*, TColor32*);
void CachedRunBaseline(TRecolourCache&, TColor32*, TColor32*);
void ColorLeftBaseline(TColor32, const TLeftPixels&);
void TabledLeftBaseline(const TChannelTables&, const TLeftPixels&);
void CachedLeftBaseline(TRecolourCache&, const TLeftPixels&);
std::int64_t OutlineBaseline(TColor32, const TOutlineJob&);

void ClassifyWords3Baseline(TByteRange, const TPixel3*, Word*, std::int32_t, std::int32_t,
                            std::int32_t);
void ColorRun3Baseline(TColor32, TPixel3*, TPixel3*);
void TabledRun3Baseline(const TChannelTables&, TPixel3*, TPixel3*);
void CachedRun3Baseline(TRecolourCache&, TPixel3*, TPixel3*);
void ColorLeft3Baseline(TColor32, const TLeftPixels3&);
void TabledLeft3Baseline(const TChannelTables&, const TLeftPixels3&);
void CachedLeft3Baseline(TRecolourCache&, const TLeftPixels3&);
std::int64_t Outline3Baseline(TColor32, const TOutlineJob3&);

void TabledRunAvx2(const TChannelTables&, TColor32*, TColor32*);
void TabledLeftAvx2(const TChannelTables&, const TLeftPixels&);

void ClassifyWordsAvx512(TByteRange, const TColor32*, Word*, std::int32_t, std::int32_t,
                         std::int32_t);
void ColorRunAvx512(TColor32, TColor32*, TColor32*);
void TabledRunAvx512(const TChannelTables&, TColor32*, TColor32*);
void CachedRunAvx512(TRecolourCache&, TColor32*, TColor32*);
void ColorLeftAvx512(TColor32, const TLeftPixels&);
void TabledLeftAvx512(const TChannelTables&, const TLeftPixels&);
void CachedLeftAvx512(TRecolourCache&, const TLeftPixels&);
std::int64_t OutlineAvx512(TColor32, const TOutlineJob&);
void ClassifyWords3Avx512(TByteRange, const TPixel3*, Word*, std::int32_t, std::int32_t,
                          std::int32_t);
void ColorRun3Avx512(TColor32, TPixel3*, TPixel3*);
void TabledRun3Avx512(const TChannelTables&, TPixel3*, TPixel3*);
void CachedRun3Avx512(TRecolourCache&, TPixel3*, TPixel3*);
void ColorLeft3Avx512(TColor32, const TLeftPixels3&);
void TabledLeft3Avx512(const TChannelTables&, const TLeftPixels3&);
void CachedLeft3Avx512(TRecolourCache&, const TLeftPixels3&);

} // namespace regionlab::detail
