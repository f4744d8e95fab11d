// Close gaps: the field of R0 and its core, 64 pixels a word. A point (a pixel's centre for even
// N, a pixel corner for odd N) is covered when some wall lies within the disc around it. The
// walls within reach of row j are, for each vertical offset, a horizontal span of a half width
// that shrinks as the offset grows; so the covered points are
//     band(t_0) | spread(band(t_1) | spread(band(t_2) | ... spread(band(t_K))))
// where band(t) is the OR of the wall rows up to t rows away, spread() one step sideways each
// way, and t_k the farthest offset whose span reaches k columns: K + 1 bands, each a row or two
// more than the last, and K spreads of a row of words.
#include "close_gaps.h"

#include <algorithm>
#include <limits>
#include <new>

namespace regionlab::detail {

namespace {

// Bands and spreads over the words of one row at a time, for rows Rows[k] = t_k (t_0 >= t_1 >=
// ... >= t_K); the band of point row j holds the wall rows j - t .. j + Extra + t (Extra 1 for
// corner rows, which lie between two pixel rows). Outside the field every row is a wall.
class TCover {
public:
    TCover(const TGapField& F, std::vector<int> Rows, int Extra)
        : f_(F), rows_(std::move(Rows)), extra_(Extra), band_(std::size_t(F.Words)),
          covered_(std::size_t(F.Words)) {}

    // The covered points of row j, a word per word of the row.
    const Word* Row(std::int32_t j) {
        const std::int32_t n = f_.Words;
        const int last = int(rows_.size()) - 1;
        int t = rows_[std::size_t(last)];
        std::fill(band_.begin(), band_.end(), Word(0));
        for (std::int32_t r = j - t; r <= j + extra_ + t; ++r)
            AddRow(r);
        std::copy(band_.begin(), band_.end(), covered_.begin());
        for (int k = last - 1; k >= 0; --k) {
            for (; t < rows_[std::size_t(k)]; ++t) {
                AddRow(j - t - 1);
                AddRow(j + extra_ + t + 1);
            }
            Word left = kAll; // the word before the row's first: walls
            for (std::int32_t i = 0; i < n; ++i) {
                const Word a = covered_[std::size_t(i)];
                const Word right = i + 1 < n ? covered_[std::size_t(i) + 1] : kAll;
                covered_[std::size_t(i)] =
                    a | (a << 1) | (left >> 63) | (a >> 1) | (right << 63) | band_[std::size_t(i)];
                left = a;
            }
        }
        return covered_.data();
    }

private:
    void AddRow(std::int32_t r) {
        if (r <= 0 || r >= f_.Height - 1) { // padding, or beyond it: walls
            std::fill(band_.begin(), band_.end(), kAll);
            return;
        }
        const TGapWord* row = f_.Cells.data() + std::size_t(r) * std::size_t(f_.Words);
        for (std::size_t i = 0; i < band_.size(); ++i)
            band_[i] |= ~row[i].InR0;
    }

    const TGapField& f_;
    std::vector<int> rows_;
    int extra_;
    std::vector<Word> band_, covered_;
};

// t_k for Span[t], the half width (or -1 for none) a wall t rows away covers; Span falls as t
// grows and Span[0] >= 0.
std::vector<int> Rows(const std::vector<int>& Span) {
    std::vector<int> rows(std::size_t(Span[0]) + 1, 0);
    for (int t = 0; t < int(Span.size()); ++t)
        for (int k = 0; k <= Span[std::size_t(t)]; ++k)
            rows[std::size_t(k)] = t;
    return rows;
}

// Even N: pixel centres at distance >= (N + 1) / 2 from every wall centre, that is
// 4 (dx^2 + dy^2) >= (N + 1)^2.
void CoreAtCentres(TGapField& F) {
    const int d2 = (F.Gap + 1) * (F.Gap + 1);
    std::vector<int> span;
    for (int dy = 0; 4 * dy * dy < d2; ++dy) {
        int dx = 0;
        while (4 * ((dx + 1) * (dx + 1) + dy * dy) < d2)
            ++dx;
        span.push_back(dx);
    }
    TCover cover(F, Rows(span), 0);
    for (std::int32_t y = 1; y + 1 < F.Height; ++y) {
        const Word* covered = cover.Row(y);
        TGapWord* row = F.Cells.data() + std::size_t(y) * std::size_t(F.Words);
        for (std::int32_t i = 0; i < F.Words; ++i) {
            row[i].Core = row[i].InR0 & ~covered[i];
            F.CoreCount += BitCount(row[i].Core);
        }
    }
}

// Odd N: corners (i + 1/2, j + 1/2), where 2 dx and 2 dy are odd, with 4 d^2 >= (N + 1)^2 from
// every wall centre; the four pixels around a corner that passes are core. A wall v rows above
// or below the corner row (2 dy = 2 v + 1) covers the corners i with |2x - 2i - 1| <= e, e the
// largest odd number with e^2 + (2 v + 1)^2 < (N + 1)^2: i from x - (e + 1) / 2 to
// x + (e - 1) / 2, so corner i is covered by a wall of the spread band at i or i + 1.
void CoreAtCorners(TGapField& F) {
    const int d2 = (F.Gap + 1) * (F.Gap + 1);
    std::vector<int> span;
    for (int v = 0; 1 + (2 * v + 1) * (2 * v + 1) < d2; ++v) {
        int e = 1;
        while ((e + 2) * (e + 2) + (2 * v + 1) * (2 * v + 1) < d2)
            e += 2;
        span.push_back((e - 1) / 2);
    }
    const std::int32_t n = F.Words;
    TCover cover(F, Rows(span), 1);
    std::vector<Word> above(std::size_t(n), 0), below(std::size_t(n), 0);
    // corner row j lies between pixel rows j and j + 1
    for (std::int32_t j = 0; j + 1 < F.Height; ++j) {
        const Word* covered = cover.Row(j);
        for (std::int32_t i = 0; i < n; ++i) {
            const Word right = i + 1 < n ? covered[i + 1] : kAll;
            below[std::size_t(i)] = ~(covered[i] | (covered[i] >> 1) | (right << 63));
        }
        if (j >= 1) { // pixel row j: its corners are those of corner rows j - 1 and j
            TGapWord* row = F.Cells.data() + std::size_t(j) * std::size_t(n);
            Word left = 0;
            for (std::int32_t i = 0; i < n; ++i) {
                const Word c = above[std::size_t(i)] | below[std::size_t(i)];
                row[i].Core = (c | (c << 1) | (left >> 63)) & row[i].InR0;
                left = c;
                F.CoreCount += BitCount(row[i].Core);
            }
        }
        std::swap(above, below);
    }
}

} // namespace

void BuildGapField(TGapField& F, const TRegionPlanes& Planes, const TBox& Box, int Gap) {
    // what the last field's walks left is cleared before its shape changes
    for (std::int32_t y = F.Walked.Top; y <= F.Walked.Bottom; ++y)
        std::fill_n(F.Walk.Data() + std::size_t(y) * std::size_t(F.Words) +
                        std::size_t(F.Walked.First),
                    F.Walked.Last - F.Walked.First + 1, TWalkWord{});
    F.Walked = TWordBox{};
    const std::int32_t first = WordOf(Box.Left), last = WordOf(Box.Right);
    F.Left = std::int32_t(ColumnOf(first));
    F.Top = Box.Top;
    F.Words = last - first + 3;
    F.Height = Box.Bottom - Box.Top + 3;
    F.SeedCoreAt = -1;
    F.Gap = Gap;
    F.CoreCount = 0;
    F.Count = 0;
    F.Taken = TBox{};
    const std::size_t need = std::size_t(F.Words) * std::size_t(F.Height);
    if (need > std::numeric_limits<std::uint32_t>::max()) // the walks' lists hold 32-bit words
        throw std::bad_alloc();
    if (F.Cells.capacity() / 4 > need) // kept from a much larger picture: let it go
        std::vector<TGapWord>().swap(F.Cells);
    F.Cells.assign(need, TGapWord{});
    F.Walk.Reserve(need);
    for (std::vector<std::uint32_t>* list : {&F.List, &F.Next, &F.Seen}) {
        list->clear();
        list->reserve(need);
    }
    for (std::int32_t y = Box.Top; y <= Box.Bottom; ++y) {
        const Word* bits = Planes.RegionRow(y);
        TGapWord* row = F.Cells.data() + std::size_t(y - Box.Top + 1) * std::size_t(F.Words) + 1;
        for (std::int32_t i = 0; i <= last - first; ++i)
            row[i].InR0 = bits[std::size_t(first + i) * TRegionPlanes::Step];
    }
    if (Gap % 2 == 0)
        CoreAtCentres(F);
    else
        CoreAtCorners(F);
}

} // namespace regionlab::detail
