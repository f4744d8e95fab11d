// Close gaps on the field's bit planes: the walk from the seed to its nearest core, the flood of
// the seed's cell, and the walk from all the core at once that shares out the rest of R0. The
// walks go a wave at a time, 64 pixels a word: each word of a wave front spreads one step into
// its own word and its neighbours', and only the words a front reaches take part in the next
// wave, so a walk costs a few word operations per word of each front, not per pixel.
#include "close_gaps.h"

#include <algorithm>
#include <bit>

namespace regionlab::detail {

namespace {

// The words one step from the bits S and O of word w (a row of Words words, never its first or
// last): Emit(x, s, o) for each neighbouring word x with the bits of it they reach.
template <bool Eight, class E>
inline void Spread(std::size_t w, std::size_t Words, Word S, Word O, E&& Emit) {
    const Word hs = S | (S << 1) | (S >> 1), ho = O | (O << 1) | (O >> 1);
    const Word ls = S << 63, lo = O << 63, rs = S >> 63, ro = O >> 63; // into the word before
    Emit(w, hs, ho);                                                   // and after
    Emit(w - 1, ls, lo);
    Emit(w + 1, rs, ro);
    const Word vs = Eight ? hs : S, vo = Eight ? ho : O;
    for (const std::size_t x : {w - Words, w + Words}) {
        Emit(x, vs, vo);
        if (Eight) {
            Emit(x - 1, ls, lo);
            Emit(x + 1, rs, ro);
        }
    }
}

// Row-major order: the lower pixel index.
std::int64_t FirstBit(std::size_t w, Word Bits) noexcept {
    return std::int64_t(w) * kWordBits + std::countr_zero(Bits);
}

template <bool Eight> std::int64_t WalkToCore(TGapField& F, std::int64_t Seed) {
    // FrontS: the wave front; NextS: the next; FrontO: the pixels reached, cleared at the end
    TGapWord* c = F.Cells.data();
    const std::size_t n = std::size_t(F.Words);
    std::vector<std::uint32_t>&list = F.List, &next = F.Next;
    std::vector<std::uint32_t> seen; // the words with pixels reached
    const std::size_t start = std::size_t(Seed >> 6);
    list.assign(1, std::uint32_t(start));
    seen.push_back(std::uint32_t(start));
    c[start].FrontS = c[start].FrontO = Word(1) << (Seed & 63);
    std::int64_t found = -1;
    while (found < 0 && !list.empty()) {
        next.clear();
        for (const std::uint32_t w : list)
            Spread<Eight>(w, n, c[w].FrontS, 0, [&](std::size_t x, Word s, Word) {
                s &= c[x].InR0 & ~c[x].FrontO;
                if (s == 0)
                    return;
                if (c[x].NextS == 0)
                    next.push_back(std::uint32_t(x));
                c[x].NextS |= s;
            });
        for (const std::uint32_t w : list)
            c[w].FrontS = 0;
        for (const std::uint32_t x : next) {
            const Word s = c[x].NextS;
            c[x].NextS = 0;
            if (c[x].FrontO == 0)
                seen.push_back(x);
            c[x].FrontO |= s;
            c[x].FrontS = s;
            if (const Word hit = s & c[x].Core) {
                const std::int64_t at = FirstBit(x, hit);
                if (found < 0 || at < found)
                    found = at;
            }
        }
        list.swap(next);
    }
    for (const std::uint32_t w : list)
        c[w].FrontS = 0;
    for (const std::uint32_t w : seen)
        c[w].FrontO = 0;
    return found;
}

// The seed's cell: the core joined to From, through eight neighbours or four. Its words wait
// on a stack with the bits that reached them in FrontS; each takes the runs of core through
// those bits and hands the ends of the runs and the rows above and below on.
template <bool Eight> std::int64_t FloodCell(TGapField& F, std::int64_t From) {
    TGapWord* c = F.Cells.data();
    const std::size_t n = std::size_t(F.Words);
    std::vector<std::uint32_t>& stack = F.List;
    stack.clear();
    auto push = [&](std::size_t x, Word bits) {
        bits &= c[x].Core & ~c[x].Taken;
        if (bits == 0)
            return;
        if (c[x].FrontS == 0)
            stack.push_back(std::uint32_t(x));
        c[x].FrontS |= bits;
    };
    push(std::size_t(From >> 6), Word(1) << (From & 63));
    std::int64_t cell = 0;
    while (!stack.empty()) {
        const std::size_t w = stack.back();
        stack.pop_back();
        const Word taken = RunsThrough(c[w].Core, c[w].FrontS) & ~c[w].Taken;
        c[w].FrontS = 0;
        c[w].Taken |= taken;
        cell += BitCount(taken);
        // runs that go on into the next word or the last, then the rows above and below
        push(w + 1, taken >> 63);
        push(w - 1, taken << 63);
        const Word v = Eight ? taken | (taken << 1) | (taken >> 1) : taken;
        for (const std::size_t x : {w - n, w + n}) {
            push(x, v);
            if (Eight) {
                push(x + 1, taken >> 63);
                push(x - 1, taken << 63);
            }
        }
    }
    return cell;
}

// Both walks at once, a step of each per wave: a pixel first reached in a wave from the seed's
// cell is taken, one reached from the other core alone is the other's; neither walk passes the
// other's pixels (a pixel's nearest path to its side runs through that side's pixels only).
template <bool Eight> void ShareOut(TGapField& F) {
    TGapWord* c = F.Cells.data();
    const std::size_t n = std::size_t(F.Words), size = F.Cells.size();
    std::vector<std::uint32_t>&list = F.List, &next = F.Next;
    list.clear();
    for (std::size_t w = 0; w < size; ++w)
        if (c[w].Core != 0) {
            c[w].FrontS = c[w].Taken;
            c[w].FrontO = c[w].Other;
            list.push_back(std::uint32_t(w));
        }
    auto emit = [c, &next](std::size_t x, Word s, Word o) {
        if ((s | o) == 0)
            return;
        const Word open = c[x].InR0 & ~(c[x].Taken | c[x].Other);
        s &= open;
        o &= open;
        if ((s | o) == 0)
            return;
        if ((c[x].NextS | c[x].NextO) == 0)
            next.push_back(std::uint32_t(x));
        c[x].NextS |= s;
        c[x].NextO |= o;
    };
    while (!list.empty()) {
        next.clear();
        for (const std::uint32_t w : list)
            Spread<Eight>(w, n, c[w].FrontS, c[w].FrontO, emit);
        for (const std::uint32_t w : list)
            c[w].FrontS = c[w].FrontO = 0;
        for (const std::uint32_t x : next) {
            const Word s = c[x].NextS, o = c[x].NextO & ~s; // a tie to the seed's side
            c[x].NextS = c[x].NextO = 0;
            c[x].Taken |= s;
            c[x].Other |= o;
            c[x].FrontS = s;
            c[x].FrontO = o;
        }
        list.swap(next);
    }
}

// The pixels taken and their box.
void CountTaken(TGapField& F) {
    F.Count = 0;
    F.Taken = TBox{};
    const std::int32_t n = F.Words;
    for (std::int32_t y = 1; y + 1 < F.Height; ++y) {
        const TGapWord* row = F.Cells.data() + std::size_t(y) * std::size_t(n);
        std::int64_t count = 0;
        std::int32_t first = -1, last = -1;
        for (std::int32_t i = 1; i + 1 < n; ++i)
            if (row[i].Taken != 0) {
                count += BitCount(row[i].Taken);
                first = first < 0 ? i : first;
                last = i;
            }
        if (count == 0)
            continue;
        F.Count += count;
        const std::int64_t left = std::int64_t(first - 1) * kWordBits + F.Left;
        const std::int64_t right = std::int64_t(last - 1) * kWordBits + F.Left;
        F.Taken.Top = std::min(F.Taken.Top, F.Top + y - 1);
        F.Taken.Bottom = F.Top + y - 1;
        F.Taken.Left = std::min(F.Taken.Left,
                                std::int32_t(left + std::countr_zero(row[first].Taken)));
        F.Taken.Right = std::max(F.Taken.Right,
                                 std::int32_t(right + 63 - std::countl_zero(row[last].Taken)));
    }
}

void TakeAll(TGapField& F) {
    for (TGapWord& w : F.Cells)
        w.Taken = w.InR0;
}

} // namespace

std::int64_t NearestCore(TGapField& F, std::int32_t X, std::int32_t Y, TReach Reach) {
    if (F.CoreCount == 0)
        return -1;
    const std::int64_t seed = F.Pixel(X, Y);
    if (F.Has(seed, &TGapWord::Core))
        return seed;
    return Reach == TReach::Eight ? WalkToCore<true>(F, seed) : WalkToCore<false>(F, seed);
}

void TakeCell(TGapField& F, std::int64_t From, TReach Reach) {
    for (TGapWord& w : F.Cells)
        w.Taken = w.Other = 0;
    F.SeedCoreAt = From;
    if (From < 0) {
        TakeAll(F);
        CountTaken(F);
        return;
    }
    // from N = 2 the core joins through its corners too: both pixels beside two core pixels
    // that touch at a corner are then in R0, so the disc passes between them (by sides alone, a
    // diagonal passage a pixel or so wider than N would split the core and close)
    const std::int64_t cell = Reach == TReach::Eight || F.Gap >= 2 ? FloodCell<true>(F, From)
                                                                   : FloodCell<false>(F, From);
    if (cell == F.CoreCount) { // no other cell: all of R0
        TakeAll(F);
        CountTaken(F);
        return;
    }
    for (TGapWord& w : F.Cells)
        w.Other = w.Core & ~w.Taken;
    if (Reach == TReach::Eight)
        ShareOut<true>(F);
    else
        ShareOut<false>(F);
    CountTaken(F);
}

void DropUntaken(const TGapField& F, TRegionPlanes& Planes) {
    const std::size_t first = std::size_t(F.Left / kWordBits);
    for (std::int32_t y = 1; y + 1 < F.Height; ++y) {
        const TGapWord* row = F.Cells.data() + std::size_t(y) * std::size_t(F.Words) + 1;
        Word* bits = Planes.Row(F.Top + y - 1) + 1;
        for (std::int32_t i = 0; i + 2 < F.Words; ++i)
            bits[(first + std::size_t(i)) * TRegionPlanes::Step] &= ~(row[i].InR0 & ~row[i].Taken);
    }
}

void LoadTaken(const TGapField& F, TRegionPlanes& Planes) {
    const std::size_t first = std::size_t(F.Left / kWordBits);
    for (std::int32_t y = F.Taken.Top; y <= F.Taken.Bottom; ++y) {
        const TGapWord* row =
            F.Cells.data() + std::size_t(y - F.Top + 1) * std::size_t(F.Words) + 1;
        Word* bits = Planes.Row(y);
        for (std::int32_t i = 0; i + 2 < F.Words; ++i)
            if (const Word t = row[i].Taken) {
                bits[(first + std::size_t(i)) * TRegionPlanes::Step] |= t;
                bits[(first + std::size_t(i)) * TRegionPlanes::Step + 1] |= t;
            }
    }
}

} // namespace regionlab::detail
