// What the kernel sources share: reading a colour's channels and the fill's tables and cache,
// and walking the words of a region that hold pixels still to recolour. Included only by the
// kernel sources, some of them built for other processors than the rest of the engine: all of it
// has internal linkage, so each source keeps its own copy, built for its own level.
#pragma once

#include "kernels.h"

namespace regionlab::detail {
namespace {

inline int LowestBit(Word m) noexcept {
    return __builtin_ctzll(m);
}

// A pixel of three bytes as the word the kernels of words see, and the word written back.
inline TColor32 WordOf3(TPixel3 p) noexcept {
    return 0xFF000000u | TColor32(p.R) << 16 | TColor32(p.G) << 8 | p.B;
}
inline void Put3(TPixel3& p, TColor32 c) noexcept {
    p = TPixel3{std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)};
}

inline TColor32 Tabled(const TChannelTables& t, TColor32 c) noexcept {
    return 0xFF000000u | t.Red[(c >> 16) & 0xFF] | t.Green[(c >> 8) & 0xFF] | t.Blue[c & 0xFF];
}

inline std::uint32_t CacheSlot(TColor32 key) noexcept {
    return (key * TRecolourCache::Multiplier) >> (32 - TRecolourCache::Bits);
}
inline TColor32 Cached(TRecolourCache& cache, TColor32 c) {
    const TColor32 key = c & 0x00FFFFFFu;
    TRecolourCache::Entry& e = cache.Entries[CacheSlot(key)];
    if (e.Key != key) {
        e.Key = key;
        e.Value = CacheMiss(cache, c);
    }
    return e.Value;
}

// The pixels of word wd of a row of the planes still to recolour.
inline Word LeftBits(const Word* row, std::int32_t wd) noexcept {
    return row[2 * wd] & row[2 * wd + 1];
}

// Fetches the cache lines of word wd of a row of pixels that hold pixels still to recolour.
template <class Pixel>
inline void PrefetchLeft(const Word* bits, const Pixel* row, std::int32_t wd) noexcept {
    const Word left = LeftBits(bits, wd);
    if (left == 0)
        return;
    // the pixels of a cache line: 16 words, or 16 and a third of three bytes
    constexpr std::int32_t perLine = 64 / sizeof(Pixel);
    for (std::int32_t line = 0; line < kWordBits; line += perLine)
        if (left >> line & ((Word(1) << perLine) - 1))
            __builtin_prefetch(row + std::size_t(wd) * kWordBits + line);
}

// Calls Recolour(p, m, n) for every word of the box that holds pixels still to recolour: m their
// bits, p the word's first pixel, n the pixels of the row from p on (64 but in the last word).
// The pixels left are scattered thinly over the box, too thinly for the hardware to see a
// stream, so the next row's are fetched while this row's are recoloured.
template <class Pixel, class F>
[[gnu::always_inline]] inline void ForEachLeftWord(const TLeftOf<Pixel>& at, F&& Recolour) {
    const TBox& box = at.Box;
    const std::int32_t wf = WordOf(box.Left), wl = WordOf(box.Right);
    const std::size_t width = std::size_t(at.Width);
    for (std::int32_t y = box.Top; y <= box.Bottom; ++y) {
        const std::int32_t next = y < box.Bottom ? y + 1 : y;
        const Word* bits = at.Planes + std::size_t(y) * at.PlaneStride;
        Pixel* row = at.Pixels + std::size_t(y) * width;
        const Word* nextBits = at.Planes + std::size_t(next) * at.PlaneStride;
        const Pixel* nextRow = at.Pixels + std::size_t(next) * width;
        for (std::int32_t wd = wf; wd <= wl; ++wd) {
            PrefetchLeft(nextBits, nextRow, wd);
            if (const Word m = LeftBits(bits, wd); m != 0) {
                const std::int64_t rest = std::int64_t(at.Width) - ColumnOf(wd);
                Recolour(row + std::size_t(wd) * kWordBits, m,
                         rest < kWordBits ? std::int32_t(rest) : kWordBits);
            }
        }
    }
}

} // namespace
} // namespace regionlab::detail
