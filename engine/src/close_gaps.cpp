// Close gaps on the field's bit planes: the walk from the seed to its nearest core, the flood of
// the seed's cell, and the walk from all the core at once that shares out the rest of R0. The
// walks go a wave at a time, 64 pixels a word: each word of a wave front spreads one step into
// its own word and its neighbours', and only the words a front reaches take part in the next
// wave, so a walk costs a few word operations per word of each front, not per pixel.
#include "close_gaps.h"

#include "test_hooks.h"

#include <algorithm>
#include <atomic>
#include <bit>

namespace regionlab::detail {

namespace {

std::atomic<std::int32_t> ForcedMargin{0};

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
    TWalkWord* k = F.Walk.Data();
    const std::size_t n = std::size_t(F.Words);
    std::vector<std::uint32_t>&list = F.List, &next = F.Next;
    std::vector<std::uint32_t>& seen = F.Seen; // the words with pixels reached
    seen.clear();
    const std::size_t start = std::size_t(Seed >> 6);
    list.assign(1, std::uint32_t(start));
    seen.push_back(std::uint32_t(start));
    k[start].FrontS = k[start].FrontO = Word(1) << (Seed & 63);
    std::int64_t found = -1;
    while (found < 0 && !list.empty()) {
        next.clear();
        for (const std::uint32_t w : list)
            Spread<Eight>(w, n, k[w].FrontS, 0, [&](std::size_t x, Word s, Word) {
                s &= c[x].InR0 & ~k[x].FrontO;
                if (s == 0)
                    return;
                if (k[x].NextS == 0)
                    next.push_back(std::uint32_t(x));
                k[x].NextS |= s;
            });
        for (const std::uint32_t w : list)
            k[w].FrontS = 0;
        for (const std::uint32_t x : next) {
            const Word s = k[x].NextS;
            k[x].NextS = 0;
            if (k[x].FrontO == 0)
                seen.push_back(x);
            k[x].FrontO |= s;
            k[x].FrontS = s;
            if (const Word hit = s & c[x].Core) {
                const std::int64_t at = FirstBit(x, hit);
                if (found < 0 || at < found)
                    found = at;
            }
        }
        list.swap(next);
    }
    for (const std::uint32_t w : list)
        k[w].FrontS = 0;
    for (const std::uint32_t w : seen)
        k[w].FrontO = 0;
    return found;
}

// The seed's cell: the core joined to From, through eight neighbours or four. Its words wait
// on a stack with the bits that reached them in FrontS; each takes the runs of core through
// those bits and hands the ends of the runs and the rows above and below on. Returns the cell's
// pixels; Box becomes the words that hold them.
template <bool Eight> std::int64_t FloodCell(TGapField& F, std::int64_t From, TWordBox& Box) {
    TGapWord* c = F.Cells.data();
    TWalkWord* k = F.Walk.Data();
    const std::size_t n = std::size_t(F.Words);
    std::vector<std::uint32_t>& stack = F.List;
    stack.clear();
    auto push = [&](std::size_t x, Word bits) {
        bits &= c[x].Core & ~k[x].Taken;
        if (bits == 0)
            return;
        if (k[x].FrontS == 0)
            stack.push_back(std::uint32_t(x));
        k[x].FrontS |= bits;
    };
    push(std::size_t(From >> 6), Word(1) << (From & 63));
    std::int64_t cell = 0;
    std::size_t top = F.Cells.size(), bottom = 0, first = n, last = 0;
    while (!stack.empty()) {
        const std::size_t w = stack.back();
        stack.pop_back();
        const Word taken = RunsThrough(c[w].Core, k[w].FrontS) & ~k[w].Taken;
        k[w].FrontS = 0;
        k[w].Taken |= taken;
        cell += BitCount(taken);
        const std::size_t row = w / n, word = w - row * n;
        top = std::min(top, row);
        bottom = std::max(bottom, row);
        first = std::min(first, word);
        last = std::max(last, word);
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
    Box =
        TWordBox{std::int32_t(top), std::int32_t(bottom), std::int32_t(first), std::int32_t(last)};
    return cell;
}

// Both walks at once within Box, a step of each per wave: a pixel first reached in a wave from
// the seed's cell is taken, one reached from the other core alone is the other's; neither walk
// passes the other's pixels (a pixel's nearest path to its side runs through that side's pixels
// only). The words around Box must hold no open pixel. Returns the last wave that took a pixel.
template <bool Eight> std::int32_t ShareOut(TGapField& F, const TWordBox& Box) {
    TGapWord* c = F.Cells.data();
    TWalkWord* k = F.Walk.Data();
    const std::size_t n = std::size_t(F.Words);
    std::vector<std::uint32_t>&list = F.List, &next = F.Next;
    list.clear();
    for (std::int32_t y = Box.Top; y <= Box.Bottom; ++y)
        for (std::int32_t i = Box.First; i <= Box.Last; ++i) {
            const std::size_t w = std::size_t(y) * n + std::size_t(i);
            if (c[w].Core != 0) {
                k[w].FrontS = k[w].Taken;
                k[w].FrontO = k[w].Other;
                list.push_back(std::uint32_t(w));
            }
        }
    auto emit = [c, k, &next](std::size_t x, Word s, Word o) {
        if ((s | o) == 0)
            return;
        const Word open = c[x].InR0 & ~(k[x].Taken | k[x].Other);
        s &= open;
        o &= open;
        if ((s | o) == 0)
            return;
        if ((k[x].NextS | k[x].NextO) == 0)
            next.push_back(std::uint32_t(x));
        k[x].NextS |= s;
        k[x].NextO |= o;
    };
    std::int32_t wave = 0, last = 0;
    while (!list.empty()) {
        ++wave;
        next.clear();
        for (const std::uint32_t w : list)
            Spread<Eight>(w, n, k[w].FrontS, k[w].FrontO, emit);
        for (const std::uint32_t w : list)
            k[w].FrontS = k[w].FrontO = 0;
        for (const std::uint32_t x : next) {
            const Word s = k[x].NextS, o = k[x].NextO & ~s; // a tie to the seed's side
            k[x].NextS = k[x].NextO = 0;
            k[x].Taken |= s;
            k[x].Other |= o;
            k[x].FrontS = s;
            k[x].FrontO = o;
            last = s != 0 ? wave : last;
        }
        list.swap(next);
    }
    return last;
}

// Applies Do to each word of Box: its R0 and core, and what the walks marked.
template <class D> void ForWords(TGapField& F, const TWordBox& Box, D&& Do) {
    for (std::int32_t y = Box.Top; y <= Box.Bottom; ++y) {
        const std::size_t row = std::size_t(y) * std::size_t(F.Words);
        for (std::int32_t i = Box.First; i <= Box.Last; ++i)
            Do(F.Cells[row + std::size_t(i)], F.Walk.Data()[row + std::size_t(i)]);
    }
}

// Box grown by Rows rows and Words words each way, within the field's rows and words (the
// padding included when Padding).
TWordBox Grown(const TGapField& F, const TWordBox& Box, std::int32_t Rows, std::int32_t Words,
               bool Padding) {
    const std::int32_t edge = Padding ? 0 : 1;
    return TWordBox{
        std::max(edge, Box.Top - Rows), std::min(F.Height - 1 - edge, Box.Bottom + Rows),
        std::max(edge, Box.First - Words), std::min(F.Words - 1 - edge, Box.Last + Words)};
}

// The pixels taken within Box, their box (in the field's pixels: word * 64 + bit across a
// row), and their count.
struct TTakenBox {
    std::int64_t Count = 0, Left = 0, Right = -1;
    std::int32_t Top = 0, Bottom = -1;
};
TTakenBox TakenIn(const TGapField& F, const TWordBox& Box) {
    TTakenBox t;
    t.Left = std::int64_t(F.Words) * kWordBits;
    for (std::int32_t y = Box.Top; y <= Box.Bottom; ++y) {
        const TWalkWord* row = F.Walk.Data() + std::size_t(y) * std::size_t(F.Words);
        std::int64_t count = 0;
        std::int32_t first = -1, last = -1;
        for (std::int32_t i = Box.First; i <= Box.Last; ++i)
            if (row[i].Taken != 0) {
                count += BitCount(row[i].Taken);
                first = first < 0 ? i : first;
                last = i;
            }
        if (count == 0)
            continue;
        t.Count += count;
        t.Top = t.Bottom < t.Top ? y : t.Top;
        t.Bottom = y;
        t.Left =
            std::min(t.Left, std::int64_t(first) * kWordBits + std::countr_zero(row[first].Taken));
        t.Right = std::max(t.Right,
                           std::int64_t(last) * kWordBits + 63 - std::countl_zero(row[last].Taken));
    }
    return t;
}

// The count and the picture's box of the pixels taken.
void CountTaken(TGapField& F) {
    const TTakenBox t = TakenIn(F, F.Walked);
    F.Count = t.Count;
    F.Taken = TBox{};
    if (t.Count == 0)
        return;
    F.Taken.Left = std::int32_t(t.Left - kWordBits + F.Left);
    F.Taken.Right = std::int32_t(t.Right - kWordBits + F.Left);
    F.Taken.Top = F.Top + t.Top - 1;
    F.Taken.Bottom = F.Top + t.Bottom - 1;
}

void TakeAll(TGapField& F) {
    F.Walked = TWordBox{1, F.Height - 2, 1, F.Words - 2};
    ForWords(F, F.Walked, [](TGapWord& c, TWalkWord& k) { k.Taken = c.InR0; });
}

// The walks within a box B around the seed's cell (CellBox), grown until the answer within it
// is the whole field's. Let D be the last wave that took a pixel. A pixel p taken within B has a
// nearest path to the cell of D steps or fewer, and a path to the other core shorter than that
// would be too: both lie within D steps of p. So when B holds every pixel within D + 1 steps of
// what it took (or the field ends first), every pixel taken within B is taken on the whole
// field, and, a step at a time from the cell, so is every pixel the whole field takes. The walks
// then cost the pixels near the cell instead of all of R0.
template <bool Eight> void WalkAround(TGapField& F, const TWordBox& CellBox) {
    const std::int32_t forced = ForcedMargin.load(std::memory_order_relaxed);
    const std::int32_t margin = forced > 0 ? forced : 2 * F.Gap + 64;
    TWordBox box = Grown(F, CellBox, margin, margin / kWordBits, false);
    for (;;) {
        // the words around the box are the other's: the walks stop at them
        F.Walked = Grown(F, box, 1, 1, true);
        ForWords(F, F.Walked, [](TGapWord& c, TWalkWord& k) { k.Other = c.InR0; });
        ForWords(F, box, [](TGapWord& c, TWalkWord& k) { k.Other = c.Core & ~k.Taken; });
        const std::int64_t reach = std::int64_t(ShareOut<Eight>(F, box)) + 1;
        const TTakenBox t = TakenIn(F, box);
        const bool left = box.First == 1 || t.Left - reach >= std::int64_t(box.First) * kWordBits,
                   right = box.Last == F.Words - 2 ||
                           t.Right + reach < std::int64_t(box.Last + 1) * kWordBits,
                   top = box.Top == 1 || t.Top - reach >= box.Top,
                   bottom = box.Bottom == F.Height - 2 || t.Bottom + reach <= box.Bottom;
        if (left && right && top && bottom)
            break;
        // again within a box that holds the reach of what was taken, and more
        ForWords(F, F.Walked, [](TGapWord& c, TWalkWord& k) {
            k.Taken &= c.Core;
            k.Other = 0;
        });
        const std::int32_t rows = std::int32_t(std::min<std::int64_t>(reach + margin, F.Height));
        const TWordBox taken{t.Top, t.Bottom, std::int32_t(t.Left / kWordBits),
                             std::int32_t(t.Right / kWordBits)};
        const TWordBox wider = Grown(F, taken, rows, (rows + kWordBits - 1) / kWordBits, false);
        box = TWordBox{std::min(box.Top, wider.Top), std::max(box.Bottom, wider.Bottom),
                       std::min(box.First, wider.First), std::max(box.Last, wider.Last)};
    }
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
    ForWords(F, F.Walked, [](TGapWord&, TWalkWord& k) { k.Taken = k.Other = 0; });
    F.Walked = TWordBox{};
    F.SeedCoreAt = From;
    if (From < 0) {
        TakeAll(F);
        CountTaken(F);
        return;
    }
    // from N = 2 the core joins through its corners too: both pixels beside two core pixels
    // that touch at a corner are then in R0, so the disc passes between them (by sides alone, a
    // diagonal passage a pixel or so wider than N would split the core and close)
    TWordBox cellBox;
    const std::int64_t cell = Reach == TReach::Eight || F.Gap >= 2
                                  ? FloodCell<true>(F, From, cellBox)
                                  : FloodCell<false>(F, From, cellBox);
    F.Walked = cellBox;
    if (cell == F.CoreCount) { // no other cell: all of R0
        TakeAll(F);
        CountTaken(F);
        return;
    }
    if (Reach == TReach::Eight)
        WalkAround<true>(F, cellBox);
    else
        WalkAround<false>(F, cellBox);
    CountTaken(F);
}

void DropUntaken(const TGapField& F, TRegionPlanes& Planes) {
    const std::size_t first = std::size_t(F.Left / kWordBits);
    const TWordBox& b = F.Walked;
    for (std::int32_t y = 1; y + 1 < F.Height; ++y) {
        const TGapWord* row = F.Cells.data() + std::size_t(y) * std::size_t(F.Words);
        const TWalkWord* walk = F.Walk.Data() + std::size_t(y) * std::size_t(F.Words);
        Word* bits = Planes.Row(F.Top + y - 1) + 1;
        const bool walked = y >= b.Top && y <= b.Bottom;
        for (std::int32_t i = 1; i + 1 < F.Words; ++i)
            if (walked && i >= b.First && i <= b.Last)
                bits[(first + std::size_t(i) - 1) * TRegionPlanes::Step] &=
                    ~(row[i].InR0 & ~walk[i].Taken);
            else // nothing taken here; the region's bits are R0's, as the field read them
                bits[(first + std::size_t(i) - 1) * TRegionPlanes::Step] = 0;
    }
}

void LoadTaken(const TGapField& F, TRegionPlanes& Planes) {
    const std::size_t first = std::size_t(F.Left / kWordBits);
    for (std::int32_t y = F.Taken.Top; y <= F.Taken.Bottom; ++y) {
        const TWalkWord* row =
            F.Walk.Data() + std::size_t(y - F.Top + 1) * std::size_t(F.Words) + 1;
        Word* bits = Planes.Row(y);
        for (std::int32_t i = 0; i + 2 < F.Words; ++i)
            if (const Word t = row[i].Taken) {
                bits[(first + std::size_t(i)) * TRegionPlanes::Step] |= t;
                bits[(first + std::size_t(i)) * TRegionPlanes::Step + 1] |= t;
            }
    }
}

} // namespace regionlab::detail

void regionlab::SetGapWalkMargin(std::int32_t Pixels) noexcept {
    detail::ForcedMargin.store(Pixels, std::memory_order_relaxed);
}
