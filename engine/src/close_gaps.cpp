// Close gaps on a field of one byte per pixel: R0 from the planes, the core by marking what each
// wall pixel's disc covers row by row, the walk from the seed to its nearest core, the flood of
// the seed's cell and the walk from all the core at once that shares out the rest of R0.
#include "close_gaps.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace regionlab::detail {

static_assert(kTaken == 8);

namespace {

constexpr int kNone = -100000; // a reach that covers nothing

// Stores R0 and, above its bit, each pixel's distance in rows to the nearest wall at or above
// it in its column, up to Cap; the padding rows and columns stay 0 (walls).
void ReadRegion(TGapField& F, const TRegionPlanes& Planes, const TBox& Box, int Cap) {
    const std::int32_t w = F.Width, columns = Box.Right - Box.Left + 1;
    std::uint8_t* st = F.State.data();
    std::vector<std::uint8_t> in(std::size_t(columns) + 8);
    const std::uint8_t top = std::uint8_t(2 * Cap + 1);
    for (std::int32_t y = Box.Top; y <= Box.Bottom; ++y) {
        const Word* bits = Planes.RegionRow(y);
        // the row's bits as bytes, 0xFF for R0, eight at a time
        for (std::int32_t x = 0; x < columns; x += 8) {
            const std::int32_t c = Box.Left + x;
            Word v = bits[WordOf(c) * TRegionPlanes::Step] >> BitOf(c);
            if (BitOf(c) > 56 && WordOf(c) + 1 < Planes.WordsPerRow())
                v |= bits[(WordOf(c) + 1) * TRegionPlanes::Step] << (64 - BitOf(c));
            std::uint64_t bytes = 0;
            for (int i = 0; i < 8; ++i)
                bytes |= std::uint64_t((v >> i) & 1) * (std::uint64_t(0xFF) << (8 * i));
            std::memcpy(in.data() + x, &bytes, 8);
        }
        std::uint8_t* row = st + std::size_t(y - Box.Top + 1) * w + 1;
        const std::uint8_t* above = row - w;
        // 1 | up << 1, up one more than above's (a wall's 0) and at most Cap
        for (std::int32_t x = 0; x < columns; ++x)
            row[x] = std::uint8_t((std::min<std::uint8_t>(std::uint8_t(above[x] + 2), top) | 1) &
                                  in[std::size_t(x)]);
    }
}

// Marks in Out (one flag per column) every column that lies within the reach of some source
// column x: from x - ToLeft[x] to x + ToRight[x].
void MarkReach(const int* ToLeft, const int* ToRight, std::int32_t n, std::uint8_t* Out) {
    int reach = kNone;
    for (std::int32_t x = 0; x < n; ++x) {
        reach = std::max(reach, x + ToRight[x]);
        Out[x] = x <= reach;
    }
    reach = -kNone;
    for (std::int32_t x = n - 1; x >= 0; --x) {
        reach = std::min(reach, x - ToLeft[x]);
        Out[x] |= x >= reach;
    }
}

// The core for even Gap: a pixel centre at distance >= (Gap + 1) / 2 from every wall centre,
// that is 4 (dx^2 + dy^2) >= (Gap + 1)^2 for all walls. A wall whose column distance is dy
// covers the columns dx away with 4 (dx^2 + dy^2) < (Gap + 1)^2.
void CoreAtCentres(TGapField& F, int Gap, int Cap) {
    const std::int32_t w = F.Width, h = F.Height;
    const int d2 = (Gap + 1) * (Gap + 1);
    std::vector<int> reach(Cap + 1, kNone);
    for (int dy = 0; dy <= Cap; ++dy)
        for (int dx = 0; 4 * (dx * dx + dy * dy) < d2; ++dx)
            reach[dy] = dx;
    std::vector<int> down(w, 0), side(w);
    std::vector<std::uint8_t> covered(w);
    std::uint8_t* st = F.State.data();
    for (std::int32_t y = h - 2; y >= 1; --y) {
        std::uint8_t* row = st + std::size_t(y) * w;
        for (std::int32_t x = 0; x < w; ++x) {
            down[x] = (row[x] & kInR0) ? std::min(down[x] + 1, Cap) : 0;
            side[x] = reach[std::min(down[x], row[x] >> 1)];
        }
        MarkReach(side.data(), side.data(), w, covered.data());
        std::int64_t cores = 0;
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint8_t core = std::uint8_t(row[x] & kInR0 & ~covered[x]);
            cores += core;
            row[x] = std::uint8_t((row[x] & kInR0) | (core << 1));
        }
        F.CoreCount += cores;
    }
}

// The core for odd Gap: corners (i + 1/2, j + 1/2) with 4 d^2 >= (Gap + 1)^2 from every wall
// centre; 2 dx and 2 dy are odd there. Corner row j lies between pixel rows j and j + 1, corner
// i between columns i and i + 1; a wall in column x covers the corners i with
// |2x - 2i - 1| <= e, e the largest odd number with e^2 + (2 dy)^2 < (Gap + 1)^2.
void CoreAtCorners(TGapField& F, int Gap, int Cap) {
    const std::int32_t w = F.Width, h = F.Height;
    const int d2 = (Gap + 1) * (Gap + 1);
    std::vector<int> toLeft(Cap + 1, kNone), toRight(Cap + 1, kNone);
    for (int v = 0; v <= Cap; ++v) // 2 dy = 2 v + 1
        for (int e = 1; e * e + (2 * v + 1) * (2 * v + 1) < d2; e += 2) {
            toLeft[v] = (e + 1) / 2;
            toRight[v] = (e - 1) / 2;
        }
    std::vector<int> down(w, 0), left(w), right(w);
    std::vector<std::uint8_t> covered(w), corners(w, 0), below(w, 0);
    std::uint8_t* st = F.State.data();
    // corner row j: walls at or above row j, and at or below row j + 1 (down[] holds row j + 1's)
    for (std::int32_t j = h - 2; j >= 0; --j) {
        std::uint8_t* row = st + std::size_t(j) * w;
        for (std::int32_t x = 0; x < w; ++x) {
            const int v = std::min(down[x], row[x] >> 1);
            left[x] = toLeft[v];
            right[x] = toRight[v];
        }
        MarkReach(left.data(), right.data(), w, covered.data());
        for (std::int32_t i = 0; i + 1 < w; ++i)
            corners[i] = !covered[i];
        corners[w - 1] = 0;
        // pixel row j + 1 is done: its core comes from corner rows j and j + 1
        if (j + 1 <= h - 2) {
            std::uint8_t* done = row + w;
            std::int64_t cores = 0;
            for (std::int32_t x = 1; x + 1 < w; ++x) {
                const std::uint8_t core =
                    std::uint8_t(corners[x] | corners[x - 1] | below[x] | below[x - 1]);
                cores += core;
                done[x] = std::uint8_t((done[x] & kInR0) | (core << 1));
            }
            F.CoreCount += cores;
        }
        for (std::int32_t x = 0; x < w; ++x)
            down[x] = (row[x] & kInR0) ? std::min(down[x] + 1, Cap) : 0;
        std::swap(corners, below);
    }
    // row 0 is padding: clear the distances left there
    std::fill(st, st + w, std::uint8_t(0));
}

// The steps to a pixel's neighbours in the field: right, left, down, up, then the diagonals.
struct TSteps {
    std::int32_t d[8];
    int n;
    TSteps(std::int32_t w, TReach Reach)
        : d{1, -1, w, -w, w + 1, w - 1, -w + 1, -w - 1}, n(Reach == TReach::Eight ? 8 : 4) {}
};

// The pixels taken and their box.
void CountTaken(TGapField& F) {
    F.Count = 0;
    F.Taken = TBox{};
    for (std::int32_t y = 1; y + 1 < F.Height; ++y) {
        const std::uint8_t* row = F.State.data() + std::size_t(y) * F.Width;
        std::int64_t n = 0;
        for (std::int32_t x = 0; x < F.Width; ++x)
            n += (row[x] >> 3) & 1; // kTaken
        if (n == 0)
            continue;
        F.Count += n;
        std::int32_t first = 0, last = F.Width - 1;
        while (!(row[first] & kTaken))
            ++first;
        while (!(row[last] & kTaken))
            --last;
        F.Taken.Top = std::min(F.Taken.Top, F.Top + y - 1);
        F.Taken.Bottom = F.Top + y - 1;
        F.Taken.Left = std::min(F.Taken.Left, F.Left + first - 1);
        F.Taken.Right = std::max(F.Taken.Right, F.Left + last - 1);
    }
}

} // namespace

void BuildGapField(TGapField& F, const TRegionPlanes& Planes, const TBox& Box, int Gap) {
    F.Left = Box.Left;
    F.Top = Box.Top;
    F.Width = Box.Right - Box.Left + 3;
    F.Height = Box.Bottom - Box.Top + 3;
    F.SeedCoreAt = -1;
    F.Gap = Gap;
    F.CoreCount = 0;
    F.Count = 0;
    const std::size_t need = std::size_t(F.Width) * F.Height;
    if (F.State.capacity() / 4 > need) // kept from a much larger picture: let it go
        std::vector<std::uint8_t>().swap(F.State);
    F.State.assign(need, 0);
    // a column distance of Cap rows or more keeps no disc from any corner or centre
    const int cap = Gap / 2 + 1;
    ReadRegion(F, Planes, Box, cap);
    if (Gap % 2 == 0)
        CoreAtCentres(F, Gap, cap);
    else
        CoreAtCorners(F, Gap, cap);
}

std::int32_t NearestCore(TGapField& F, std::int32_t X, std::int32_t Y, TReach Reach) {
    if (F.CoreCount == 0)
        return -1;
    std::uint8_t* st = F.State.data();
    const std::int32_t seed = F.Index(X, Y);
    if (st[seed] & kCore)
        return seed;
    const TSteps steps(F.Width, Reach);
    std::vector<std::int32_t> level{seed}, next, seen{seed};
    st[seed] |= kSeen;
    std::int32_t found = -1;
    while (found < 0 && !level.empty()) {
        next.clear();
        for (const std::int32_t p : level)
            for (int s = 0; s < steps.n; ++s) {
                const std::int32_t q = p + steps.d[s];
                if ((st[q] & (kInR0 | kSeen)) != kInR0)
                    continue;
                st[q] |= kSeen;
                seen.push_back(q);
                next.push_back(q);
                if ((st[q] & kCore) && (found < 0 || q < found))
                    found = q;
            }
        level.swap(next);
    }
    for (const std::int32_t p : seen)
        st[p] &= std::uint8_t(~kSeen);
    return found;
}

void TakeCell(TGapField& F, std::int32_t From, TReach Reach) {
    std::uint8_t* st = F.State.data();
    const std::size_t n = F.State.size();
    for (std::size_t i = 0; i < n; ++i)
        st[i] &= std::uint8_t(kInR0 | kCore);
    F.SeedCoreAt = From;
    F.Count = 0;
    if (From < 0) {
        for (std::size_t i = 0; i < n; ++i)
            st[i] |= std::uint8_t((st[i] & kInR0) ? kTaken : 0);
        CountTaken(F);
        return;
    }
    const TSteps steps(F.Width, Reach);
    // the seed's cell, by runs: each run of core is taken whole, and the runs of the rows above
    // and below that touch it are pushed once each (the padding is never core)
    std::vector<std::int32_t> stack{From}, ours, others;
    std::int64_t cell = 0;
    // from N = 2 the core joins through its corners too: both pixels beside two core pixels
    // that touch at a corner are then in R0, so the disc passes between them (by sides alone, a
    // diagonal passage a pixel or so wider than N would split the core and close)
    const std::int32_t diagonal = Reach == TReach::Eight || F.Gap >= 2 ? 1 : 0;
    auto open = [st](std::int32_t p) { return (st[p] & (kCore | kSeedCore)) == kCore; };
    while (!stack.empty()) {
        std::int32_t l = stack.back(), r = l;
        stack.pop_back();
        if (!open(l))
            continue;
        while (open(l - 1))
            --l;
        while (open(r + 1))
            ++r;
        for (std::int32_t p = l; p <= r; ++p)
            st[p] |= kSeedCore | kTaken;
        cell += r - l + 1;
        for (const std::int32_t row : {-F.Width, F.Width}) {
            const std::int32_t lo = l - diagonal + row, hi = r + diagonal + row;
            for (std::int32_t q = lo; q <= hi;) {
                // eight at a time past pixels that are not open (mostly the cell's, taken)
                if (q + 8 <= hi + 1) {
                    std::uint64_t v;
                    std::memcpy(&v, st + q, 8);
                    const std::uint64_t x = (v & 0x0606060606060606u) ^ 0x0202020202020202u;
                    if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) == 0) {
                        q += 8;
                        continue;
                    }
                }
                if (open(q) && (q == lo || !open(q - 1)))
                    stack.push_back(q);
                ++q;
            }
        }
    }
    if (cell == F.CoreCount) { // no other cell: all of R0
        for (std::size_t i = 0; i < n; ++i)
            if (st[i] & kInR0)
                st[i] |= kTaken;
        CountTaken(F);
        return;
    }
    // both walks start from the core pixels next to the rest of R0, found a row at a time
    std::vector<std::uint8_t> edge(std::size_t(F.Width) + 8); // read eight at a time
    for (std::int32_t y = 1; y + 1 < F.Height; ++y) {
        std::uint8_t* row = st + std::size_t(y) * F.Width;
        const std::uint8_t *up = row - F.Width, *down = row + F.Width;
        auto rest = [](std::uint8_t v) { return std::uint8_t((v & (kInR0 | kCore)) == kInR0); };
        for (std::int32_t x = 1; x + 1 < F.Width; ++x) {
            const std::uint8_t v = row[x];
            // core that is not the seed's is the other cells'
            row[x] = std::uint8_t(v | (((v & (kCore | kSeedCore)) == kCore) ? kOther : 0));
            std::uint8_t near = rest(row[x - 1]) | rest(row[x + 1]) | rest(up[x]) | rest(down[x]);
            if (diagonal)
                near |= rest(up[x - 1]) | rest(up[x + 1]) | rest(down[x - 1]) | rest(down[x + 1]);
            edge[std::size_t(x)] = std::uint8_t(near & ((v & kCore) ? 1 : 0));
        }
        for (std::int32_t x = 1; x + 1 < F.Width; x += 8) {
            std::uint64_t any;
            std::memcpy(&any, edge.data() + x, 8);
            if (any == 0)
                continue;
            for (std::int32_t i = x; i < std::min(x + 8, F.Width - 1); ++i)
                if (edge[std::size_t(i)])
                    (row[i] & kSeedCore ? ours : others).push_back(std::int32_t(row - st) + i);
        }
    }
    // one step of each at a time, the seed's side first, so that a tie goes to it
    std::vector<std::int32_t> next;
    auto advance = [&](std::vector<std::int32_t>& front, std::uint8_t mark) {
        next.clear();
        for (const std::int32_t p : front)
            for (int s = 0; s < steps.n; ++s) {
                const std::int32_t q = p + steps.d[s];
                if ((st[q] & (kInR0 | kTaken | kOther)) == kInR0) {
                    st[q] |= mark;
                    next.push_back(q);
                }
            }
        front.swap(next);
    };
    while (!ours.empty() || !others.empty()) {
        advance(ours, kTaken);
        advance(others, kOther);
    }
    CountTaken(F);
}

void DropUntaken(const TGapField& F, TRegionPlanes& Planes) {
    const std::int32_t columns = F.Width - 2;
    for (std::int32_t y = 0; y < F.Height - 2; ++y) {
        const std::uint8_t* row = F.State.data() + std::size_t(y + 1) * F.Width + 1;
        Word* bits = Planes.Row(F.Top + y) + 1;
        // 64 pixels at a time from a word's first column (the box starts on one)
        for (std::int32_t x = 0; x < columns; x += kWordBits) {
            const std::int32_t n = std::min(kWordBits, columns - x);
            Word drop = 0;
            for (std::int32_t i = 0; i < n; ++i)
                drop |= Word((row[x + i] & (kInR0 | kTaken)) == kInR0) << i;
            const std::int32_t c = F.Left + x;
            bits[WordOf(c) * TRegionPlanes::Step] &= ~(drop << BitOf(c));
            if (BitOf(c) != 0 && WordOf(c) + 1 < Planes.WordsPerRow())
                bits[(WordOf(c) + 1) * TRegionPlanes::Step] &= ~(drop >> (kWordBits - BitOf(c)));
        }
    }
}

} // namespace regionlab::detail
