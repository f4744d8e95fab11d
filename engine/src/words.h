// Columns and 64-bit words: where a column's bit lies, and the other way round. Shared by every
// source, the instruction-set ones included, so everything here is forced inline and never
// exists as a function of its own that code built for another processor could call.
//
// Column and word arithmetic that may reach the width is done in 64 bits: a row may be as wide
// as 2^31 - 1 pixels, and a word's first column plus 64, or the word count times 64, no longer
// fits 32 bits there.
#pragma once

#include <bit>
#include <cstdint>

namespace regionlab::detail {

using Word = std::uint64_t;
constexpr std::int32_t kWordBits = 64;
constexpr Word kAll = ~Word(0);

#define REGIONLAB_INLINE [[gnu::always_inline]] constexpr inline

// Word and bit of column x >= 0 (unsigned, so no rounding towards zero is paid for).
REGIONLAB_INLINE std::int32_t WordOf(std::int32_t x) noexcept {
    return std::int32_t(std::uint32_t(x) >> 6);
}
REGIONLAB_INLINE int BitOf(std::int32_t x) noexcept {
    return int(std::uint32_t(x) & 63);
}
// The first column of word wd.
REGIONLAB_INLINE std::int64_t ColumnOf(std::int32_t wd) noexcept {
    return std::int64_t(wd) * kWordBits;
}
// Words of a row of columns pixels.
REGIONLAB_INLINE std::int32_t WordsFor(std::int32_t columns) noexcept {
    return std::int32_t((std::int64_t(columns) + kWordBits - 1) / kWordBits);
}

// Bits first..last (0..63, first <= last) of a word.
REGIONLAB_INLINE Word BitRange(int first, int last) noexcept {
    return (kAll << first) & (kAll >> (kWordBits - 1 - last));
}

// The set bits of a word. std::popcount is a call into the runtime library on processors that
// may lack the instruction, which costs more than these few steps in the growth's inner loop.
REGIONLAB_INLINE int BitCount(Word m) noexcept {
    m -= (m >> 1) & 0x5555555555555555u;
    m = (m & 0x3333333333333333u) + ((m >> 2) & 0x3333333333333333u);
    m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return int((m * 0x0101010101010101u) >> 56);
}

// The runs of Open (within the word) that hold a bit of Seeds. Towards the top by an addition,
// whose carry runs from a run's lowest seed through the rest of the run and stops in the clear
// bit above it; towards the bottom by doubling shifts, since a carry only runs upwards.
REGIONLAB_INLINE Word RunsThrough(Word Open, Word Seeds) noexcept {
    Seeds &= Open;
    Word runs = (Open & ~(Open + Seeds)) | Seeds;
    Word through = Open; // bit b: bits b..b + s - 1 are all open, s the shift reached so far
    runs |= through & (runs >> 1);
    through &= through >> 1;
    runs |= through & (runs >> 2);
    through &= through >> 2;
    runs |= through & (runs >> 4);
    through &= through >> 4;
    runs |= through & (runs >> 8);
    through &= through >> 8;
    runs |= through & (runs >> 16);
    through &= through >> 16;
    return runs | (through & (runs >> 32));
}

// The run of Open through its single bit Seed, by bit scans: a shorter chain of steps than
// RunsThrough, for a growth along a corridor.
REGIONLAB_INLINE Word RunThrough(Word Open, Word Seed) noexcept {
    const Word below = ~Open & (Seed - 1), above = ~Open & -Seed;
    return ((above & -above) - 1) & ~(below == 0 ? 0 : kAll >> std::countl_zero(below));
}

#undef REGIONLAB_INLINE

} // namespace regionlab::detail
