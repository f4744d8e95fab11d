// Growth by runs: the first strategy of every growth. A pending seed names open pixels of one
// word next to runs just taken; popping it takes the whole open runs through them, if no other
// seed took them first, and seeds the open pixels of the rows above and below that touch what
// it took. Runs that end inside the seed's word are taken all at once, however many, by word
// operations (an addition whose carry runs up through a run, doubling shifts down), together
// with every other open pixel of the word next to the region above or below; a run that reaches
// into a neighbouring word is found and extended with bit scans. So after the one-time
// classification a pixel costs a fraction of a word operation, and a ragged word a handful of
// them however many runs it holds.
//
// The neighbour rule (neighbours.h) is a template parameter of the loops, chosen once in Drain and
// Sweep, so the 4-connected loops are the same code as before diagonals: with diagonals, a word's
// pixels also reach the last pixel of the word before and the first of the word after in the
// rows around it, which the loop seeds and reads like its own word's.
//
// Every kSwitchSteps steps it looks at how far it got; a growth that takes fewer than
// kRaggedPixelsPerStep pixels a step goes on by tiles (grow_tiles.h), which it enters there, at
// that cold point, handing over its pending seeds.
//
// The contract with a tool: see ScanRegion (scan_region.h).
#pragma once

#include "grow_tiles.h"
#include "growth_state.h"
#include "neighbours.h"

#include <bit>
#include <memory>
#include <vector>

namespace regionlab::detail {

class TRunGrowth {
public:
    // Allocates the store of pending seeds; may throw bad_alloc.
    TRunGrowth(TGrowthState& State, TTileGrowth& Tiles);
    TRunGrowth(const TRunGrowth&) = delete;
    TRunGrowth& operator=(const TRunGrowth&) = delete;

    // Finds the first seeds of the growth from (X, Y), inside the bitmap, for DrainStarts;
    // false when the region is empty (a seed that passes with no neighbour that does).
    bool Start(std::int32_t X, std::int32_t Y) {
        const TTest& test = state_.Test;
        const bool diagonal = state_.Reach == TReach::Eight;
        if (test.Passes(bmp_.Pixel(X, Y))) {
            // The seed joins only with a neighbour that passes; alone it stays out.
            const bool neighbour = (X + 1 < w_ && test.Passes(bmp_.Pixel(X + 1, Y))) ||
                                   (X - 1 >= 0 && test.Passes(bmp_.Pixel(X - 1, Y))) ||
                                   (Y + 1 < h_ && test.Passes(bmp_.Pixel(X, Y + 1))) ||
                                   (Y - 1 >= 0 && test.Passes(bmp_.Pixel(X, Y - 1))) ||
                                   (diagonal && PassingDiagonal(X, Y));
            if (!neighbour)
                return false;
            AddStart(Y, X);
        } else {
            // A seed that fails is never taken: the region is what its neighbours reach.
            if (X + 1 < w_)
                AddStart(Y, X + 1);
            if (X - 1 >= 0)
                AddStart(Y, X - 1);
            if (Y + 1 < h_)
                AddStart(Y + 1, X);
            if (Y - 1 >= 0)
                AddStart(Y - 1, X);
            if (diagonal)
                for (const std::int32_t y : {Y - 1, Y + 1})
                    for (const std::int32_t x : {X - 1, X + 1})
                        if (x >= 0 && x < w_ && y >= 0 && y < h_)
                            AddStart(y, x);
        }
        return true;
    }

    // Takes the seeds Start found, one at a time, each with all it reaches: each fits the store
    // (a store full when they were pushed would leave those that found no room to the sweep,
    // which only finds pixels next to the region, and a failing seed's neighbours may not be).
    template <class Action> void DrainStarts(Action& Act) {
        for (int i = 0; i < startCount_; ++i) {
            Push(starts_[i].y, starts_[i].Wd, starts_[i].Bits);
            Drain(Act);
        }
    }

    // Takes the open pixels of Spans, one word's at a time, each with all it reaches, as
    // DrainStarts takes its seeds.
    template <class Action>
    void DrainSpans(const TOpenSpan* Spans, std::size_t Count, Action& Act) {
        for (std::size_t i = 0; i < Count; ++i) {
            const TOpenSpan& s = Spans[i];
            for (std::int32_t wd = WordOf(s.First); wd <= WordOf(s.Last); ++wd) {
                state_.Classify(s.y, wd, wd);
                const int from = wd == WordOf(s.First) ? BitOf(s.First) : 0;
                const int to = wd == WordOf(s.Last) ? BitOf(s.Last) : kWordBits - 1;
                const Word open = OpenBits(state_.Row(s.y), wd) & BitRange(from, to);
                if (open != 0) {
                    Push(s.y, wd, open);
                    Drain(Act);
                }
            }
        }
    }

private:
    bool PassingDiagonal(std::int32_t X, std::int32_t Y) const {
        for (const std::int32_t y : {Y - 1, Y + 1})
            for (const std::int32_t x : {X - 1, X + 1})
                if (x >= 0 && x < w_ && y >= 0 && y < h_ && state_.Test.Passes(bmp_.Pixel(x, y)))
                    return true;
        return false;
    }
    void AddStart(std::int32_t y, std::int32_t x) {
        state_.Classify(y, WordOf(x), WordOf(x));
        starts_[startCount_++] = Seed{y, WordOf(x), Word(1) << BitOf(x)};
    }
    // Pushes the seeds Bits of word wd of row y; none when Bits is 0.
    void Push(std::int32_t y, std::int32_t wd, Word Bits) {
        PushOnto(store_.get(), size_, capacity_, y, wd, Bits);
    }
    // The same onto a store whose size and capacity a loop keeps in locals: it writes the
    // store through, after which any member could have changed and would be read again.
    [[gnu::always_inline]] void PushOnto(Seed* store, std::size_t& size, std::size_t capacity,
                                         std::int32_t y, std::int32_t wd, Word Bits) {
        if (size < capacity) {
            store[size] = Seed{y, wd, Bits};
            size += Bits != 0;
            return;
        }
        if (Bits != 0)
            Dropped(y);
    }
    // No room for a seed of row y: the row is swept once the store is empty (see Sweep).
    void Dropped(std::int32_t y) noexcept;

public:
    // Takes seeds until none is left. The loop keeps its state in locals: the planes are
    // written through 64-bit words, which the compiler must otherwise assume may change any
    // 64-bit member, reloading them all after every write. Runs within one word whose
    // neighbouring words are classified, the usual case on ragged pictures, are taken and seed
    // their neighbours without a call; everything else goes through SeedRow.
    template <class Action> void Drain(Action& Act) {
        if (tiles_.Active()) {
            tiles_.Drain(store_.get(), size_);
            size_ = 0;
            return;
        }
        if (state_.Reach == TReach::Eight) {
            if (bitInstructions_)
                DrainWithBitInstructions<Action, TReach::Eight>(Act);
            else
                DrainLoop<Action, false, TReach::Eight>(Act);
            return;
        }
        if (bitInstructions_)
            DrainWithBitInstructions<Action, TReach::Four>(Act);
        else
            DrainLoop<Action, false, TReach::Four>(Act);
    }

private:
    // The loop built a second time for processors with a population count and trailing-zero
    // count instruction: counting a word's pixels is otherwise a dozen steps, in every step of
    // the growth. Only what is inlined here is built for them.
    template <class Action, TReach R>
    [[gnu::target("popcnt,bmi")]] void DrainWithBitInstructions(Action& Act) {
        DrainLoop<Action, true, R>(Act);
    }
    template <class Action, bool Hardware, TReach R>
    [[gnu::always_inline]] inline void DrainLoop(Action& Act) {
        using N = TNeighbours<R>;
        const auto pixelsOf = [](Word m) {
            if constexpr (Hardware)
                return __builtin_popcountll(m);
            else
                return BitCount(m);
        };
        Word* const planes = planesBase_;
        const std::size_t stride = stride_;
        Seed* const store = store_.get();
        const std::size_t capacity = capacity_;
        const Interval* const classified = classified_;
        std::size_t size = size_;
        std::int64_t count = state_.Count;

        // The seed being worked on is held in registers, not on the store: a growth along a
        // corridor takes one run after another, each seeding the next, and a round trip through
        // memory would put a store-to-load delay into every step of that chain.
        // Its row is held as pointers to the row's planes and classified words, not as a
        // number: the next step's loads then wait for no multiplication, and the loop needs a
        // register fewer, which keeps the held seed itself out of memory.
        Word* heldRow = planes;
        const Interval* heldRowWords = classified;
        std::int32_t heldWd = 0;
        Word heldBits = 0; // no seed held while 0
        const Interval* const lastRowWords = classified + (h_ - 1);

        // Holds the open pixels Reach of word wd of the row whose planes and classified words are
        // at Row and RowWords, pushing the seed held before; room for it and the word's
        // classification are the caller's to check.
        const auto seedWord = [&](Word* Row, const Interval* RowWords, std::int32_t wd,
                                  Word Reach) {
            const Word touching = OpenBits(Row, wd) & Reach;
            store[size] = Seed{std::int32_t(heldRowWords - classified), heldWd, heldBits};
            size += (touching != 0) & (heldBits != 0);
            if (touching != 0) {
                heldRow = Row;
                heldRowWords = RowWords;
                heldWd = wd;
                heldBits = touching;
            }
        };
        const auto isClassified = [](const Interval* RowWords, std::int32_t wd) {
            const Interval c = *RowWords;
            return wd >= c.First && wd < c.Last;
        };
        const std::int32_t lastWord = words_ - 1;

        // How ragged the growth is, is looked at every switchSteps_ steps, those of the
        // sweeps' calls included.
        std::int64_t stepsLeft = stepsLeft_, countAtCheck = countAtCheck_;
        bool toTiles = false;
        for (;;) {
            if (--stepsLeft == 0) [[unlikely]] {
                if (SwitchToTiles(count - countAtCheck, count)) {
                    toTiles = true;
                    break;
                }
                stepsLeft = switchSteps_;
                countAtCheck = count;
            }
            if (heldBits == 0) {
                if (size == 0)
                    break;
                const Seed next = store[--size];
                heldRow = planes + std::size_t(next.y) * stride;
                heldRowWords = classified + next.y;
                heldWd = next.Wd;
                heldBits = next.Bits;
            }
            const std::int32_t wd = heldWd;
            Word* const row = heldRow;
            const Interval* const rowWords = heldRowWords;
            const bool up = rowWords != classified, down = rowWords != lastRowWords;
            const Word open = OpenBits(row, wd);
            // every open pixel next to the region above or below joins now, not only the seeds
            Word near = N::Across((up ? row[2 * wd + 1 - stride] : 0) |
                                  (down ? row[2 * wd + 1 + stride] : 0));
            if constexpr (N::Diagonal) {
                // region words of rows around that are not classified yet are clear
                const Word before = wd > 0 ? (up ? row[2 * wd - 1 - stride] : 0) |
                                                 (down ? row[2 * wd - 1 + stride] : 0)
                                           : 0;
                const Word after = wd < lastWord ? (up ? row[2 * wd + 3 - stride] : 0) |
                                                       (down ? row[2 * wd + 3 + stride] : 0)
                                                 : 0;
                near |= N::FromSides(before, after);
            }
            const Word seeds = (heldBits | near) & open;
            // The runs through the seeds that end inside this word are taken all at once, with
            // word operations whatever their number; a run that reaches into a neighbouring
            // word, or may, is left to the run-by-run path below.
            Word inner = seeds;
            const Word low = open & ~(open + 1), closed = ~open;
            const Word high = closed == 0 ? kAll : ~(kAll >> std::countl_zero(closed));
            if ((seeds & (low | high)) != 0) {
                if ((seeds & low) != 0 && wd > 0 &&
                    (!isClassified(rowWords, wd - 1) || (OpenBits(row, wd - 1) >> (kWordBits - 1))))
                    inner &= ~low;
                if ((seeds & high) != 0 && wd < lastWord &&
                    (!isClassified(rowWords, wd + 1) || (OpenBits(row, wd + 1) & 1)))
                    inner &= ~high;
            }
            heldBits = seeds & ~inner;
            if (inner != 0) {
                // a single seed (along a corridor) by bit scans, the rest by word operations
                Word taken;
                if ((inner & (inner - 1)) == 0) {
                    taken = RunThrough(open, inner);
                } else {
                    taken = RunsThrough(open, inner);
                }
                row[2 * wd + 1] |= taken;
                count += pixelsOf(taken);
                // not offered to Act: a run closed on both sides within one word covers no
                // whole word
                if constexpr (!N::Diagonal) {
                    if (size + 2 <= capacity && (!up || isClassified(rowWords - 1, wd)) &&
                        (!down || isClassified(rowWords + 1, wd))) {
                        if (up)
                            seedWord(row - stride, rowWords - 1, wd, taken);
                        if (down)
                            seedWord(row + stride, rowWords + 1, wd, taken);
                        continue;
                    }
                } else {
                    const auto classifiedAround = [&](std::int32_t at) {
                        return (!up || isClassified(rowWords - 1, at)) &&
                               (!down || isClassified(rowWords + 1, at));
                    };
                    // the ends of the word reach into the words beside it in the rows around
                    const Word before = wd > 0 ? N::ToBefore(taken) : 0;
                    const Word after = wd < lastWord ? N::ToAfter(taken) : 0;
                    if (size + 6 <= capacity && classifiedAround(wd) &&
                        (before == 0 || classifiedAround(wd - 1)) &&
                        (after == 0 || classifiedAround(wd + 1))) {
                        const Word across = N::Across(taken);
                        for (const std::ptrdiff_t on : {-std::ptrdiff_t(1), std::ptrdiff_t(1)}) {
                            if (on < 0 ? !up : !down)
                                continue;
                            Word* const next = row + on * std::ptrdiff_t(stride);
                            seedWord(next, rowWords + on, wd, across);
                            if (before != 0)
                                seedWord(next, rowWords + on, wd - 1, before);
                            if (after != 0)
                                seedWord(next, rowWords + on, wd + 1, after);
                        }
                        continue;
                    }
                }
                const std::int32_t y = std::int32_t(rowWords - classified);
                size_ = size;
                if (up)
                    SeedTouching<R>(y - 1, wd, taken);
                if (down)
                    SeedTouching<R>(y + 1, wd, taken);
                size = size_;
                continue;
            }
            if (heldBits == 0)
                continue;
            const std::int32_t y = std::int32_t(rowWords - classified);
            const int bit = std::countr_zero(heldBits);
            heldBits &= heldBits - 1;
            size_ = size;
            count += TakeRun<Action, R>(Act, y, wd, bit, open);
            size = size_;
        }
        size_ = size;
        state_.Count = count;
        stepsLeft_ = stepsLeft;
        countAtCheck_ = countAtCheck;
        if (toTiles) {
            if (heldBits != 0)
                Push(std::int32_t(heldRowWords - classified), heldWd, heldBits);
            tiles_.Enter();
            tiles_.Drain(store_.get(), size_);
            size_ = 0;
        }
    }

    // Takes the run through the open pixel bit of word wd of row y, whose open pixels are Open,
    // offers it to Act and seeds the rows around it; returns its pixels. Out of the growth's
    // loop, so that the loop's registers serve the steps that stay within a word.
    template <class Action, TReach R>
    [[gnu::noinline]] std::int64_t TakeRun(Action& Act, std::int32_t y, std::int32_t wd, int bit,
                                           Word open) {
        Word* const row = Row(y);
        const Word closedBefore = ~open & (kAll >> (kWordBits - 1 - bit));
        const Word closedAfter = ~open & (kAll << bit);
        const std::int32_t x = std::int32_t(ColumnOf(wd) + bit);
        const std::int32_t first =
            closedBefore != 0
                ? std::int32_t(ColumnOf(wd) + kWordBits - std::countl_zero(closedBefore))
                : RunStart(y, x);
        const std::int32_t last =
            closedAfter != 0 ? std::int32_t(ColumnOf(wd) + std::countr_zero(closedAfter) - 1)
                             : RunEnd(y, x);
        // Take it. Pixels the tool dealt with go off the test plane as well, so the pixels left
        // to the tool are those both taken and passing; a whole word then in one store.
        const bool dealt = Act(y, first, last);
        const std::int32_t wf = WordOf(first), wl = WordOf(last);
        wholeWords_ += std::max(wl - wf - 1, 0);
        const Word head = wf == wl ? BitRange(BitOf(first), BitOf(last)) : kAll << BitOf(first);
        row[2 * wf + 1] |= head;
        if (dealt)
            row[2 * wf] &= ~head;
        if (wf != wl) {
            const Word tail = kAll >> (kWordBits - 1 - BitOf(last));
            row[2 * wl + 1] |= tail;
            if (dealt) {
                row[2 * wl] &= ~tail;
                for (std::int32_t w = wf + 1; w < wl; ++w) {
                    row[2 * w] = 0;
                    row[2 * w + 1] = kAll;
                }
            } else {
                for (std::int32_t w = wf + 1; w < wl; ++w)
                    row[2 * w + 1] = kAll;
            }
        }
        std::int32_t reachFirst = first, reachLast = last;
        TNeighbours<R>::Columns(reachFirst, reachLast);
        reachFirst = std::max(reachFirst, 0);
        reachLast = std::min(reachLast, w_ - 1);
        if (y > 0)
            SeedRow(y - 1, reachFirst, reachLast);
        if (y + 1 < h_)
            SeedRow(y + 1, reachFirst, reachLast);
        return std::int64_t(last) - first + 1;
    }

    // Seeds every open run of row y that meets first..last, at its first pixel in that range.
    void SeedRow(std::int32_t y, std::int32_t first, std::int32_t last) {
        const std::int32_t wf = WordOf(first), wl = WordOf(last);
        state_.Classify(y, wf, wl);
        const Word* row = Row(y);
        Seed* const store = store_.get();
        const std::size_t capacity = capacity_;
        std::size_t size = size_;
        Word carry = 0; // the last pixel of the word before was open and in range
        for (std::int32_t wd = wf; wd <= wl; ++wd) {
            Word open = OpenBits(row, wd);
            if (wd == wf)
                open &= kAll << BitOf(first);
            if (wd == wl)
                open &= kAll >> (kWordBits - 1 - BitOf(last));
            const Word starts = open & ~((open << 1) | carry);
            carry = open >> (kWordBits - 1);
            if (starts != 0) // a long run seeds few, most words nothing
                PushOnto(store, size, capacity, y, wd, starts);
        }
        size_ = size;
    }

    // Seeds the open pixels of row y that touch Taken, the pixels just taken in word wd of the
    // row next to it.
    template <TReach R> void SeedTouching(std::int32_t y, std::int32_t wd, Word Taken) {
        using N = TNeighbours<R>;
        if constexpr (N::Diagonal) {
            const Word before = wd > 0 ? N::ToBefore(Taken) : 0;
            const Word after = wd + 1 < words_ ? N::ToAfter(Taken) : 0;
            state_.Classify(y, before != 0 ? wd - 1 : wd, after != 0 ? wd + 1 : wd);
            if (before != 0)
                Push(y, wd - 1, OpenBits(Row(y), wd - 1) & before);
            if (after != 0)
                Push(y, wd + 1, OpenBits(Row(y), wd + 1) & after);
        } else {
            state_.Classify(y, wd, wd);
        }
        Push(y, wd, OpenBits(Row(y), wd) & N::Across(Taken));
    }

    // The last open pixel of the run through the open pixel x of row y.
    std::int32_t RunEnd(std::int32_t y, std::int32_t x) {
        const Word* row = Row(y);
        std::int32_t wd = WordOf(x);
        Word closed = ~OpenBits(row, wd) & (kAll << BitOf(x));
        while (closed == 0) {
            if (++wd == words_)
                return w_ - 1;
            state_.Classify(y, wd, wd);
            closed = ~OpenBits(row, wd);
        }
        // bits past the last column are never open, so this stays inside the row
        return std::int32_t(ColumnOf(wd) + std::countr_zero(closed) - 1);
    }
    // The first open pixel of the run through the open pixel x of row y.
    std::int32_t RunStart(std::int32_t y, std::int32_t x) {
        const Word* row = Row(y);
        std::int32_t wd = WordOf(x);
        Word closed = ~OpenBits(row, wd) & (kAll >> (kWordBits - 1 - BitOf(x)));
        while (closed == 0) {
            if (wd == 0)
                return 0;
            state_.Classify(y, wd - 1, wd - 1);
            closed = ~OpenBits(row, --wd);
        }
        return std::int32_t(ColumnOf(wd) + (kWordBits - 1 - std::countl_zero(closed)) + 1);
    }

public:
    // Recovers the seeds that found the store full. Every open pixel that touches the region
    // lies next to a run taken above or below it (an open run never ends beside a taken pixel
    // of its own row), so sweeping a dropped seed's row against the rows around it finds all
    // the dropped work; rows dropped again while sweeping are swept in a later round.
    template <class Action> void Sweep(Action& Act) {
        while (sweepLast_ >= 0) {
            const std::int32_t from = sweepFirst_, to = sweepLast_;
            sweepFirst_ = INT32_MAX;
            sweepLast_ = -1;
            for (std::int32_t y = from; y <= to; ++y) {
                if (!swept_[std::size_t(y)])
                    continue;
                swept_[std::size_t(y)] = 0;
                if (state_.Reach == TReach::Eight)
                    SweepRow<Action, TReach::Eight>(y, Act);
                else
                    SweepRow<Action, TReach::Four>(y, Act);
            }
        }
    }

private:
    template <class Action, TReach R> void SweepRow(std::int32_t y, Action& Act) {
        using N = TNeighbours<R>;
        static const Word none[2] = {0, 0};
        std::int32_t first = INT32_MAX, last = -1;
        const Word* above = none;
        const Word* below = none;
        std::size_t aboveStep = 0, belowStep = 0; // 0: read the single zero word
        for (std::int32_t n : {y - 1, y + 1}) {
            if (n < 0 || n >= h_)
                continue;
            const Interval& c = classified_[std::size_t(n)];
            if (c.First == c.Last)
                continue;
            first = std::min(first, c.First);
            last = std::max(last, c.Last - 1);
            (n < y ? above : below) = state_.Planes.RegionRow(n);
            (n < y ? aboveStep : belowStep) = TRegionPlanes::Step;
        }
        if (last < 0)
            return;
        // With diagonals a pixel at a word's end reaches the word beside it in this row; that word
        // is classified in the pixel's own row too (taking a run to a word's end looks at the
        // word beside it), so the words around still cover everything the region reaches.
        state_.Classify(y, first, last);
        const Word* row = Row(y);
        for (std::int32_t wd = first; wd <= last; ++wd)
            for (;;) {
                Word reach = N::Across(above[wd * aboveStep] | below[wd * belowStep]);
                if constexpr (N::Diagonal)
                    reach |= N::FromSides(
                        wd > 0 ? above[(wd - 1) * aboveStep] | below[(wd - 1) * belowStep] : 0,
                        wd + 1 < words_ ? above[(wd + 1) * aboveStep] | below[(wd + 1) * belowStep]
                                        : 0);
                const Word touching = OpenBits(row, wd) & reach;
                if (touching == 0)
                    break;
                Push(y, wd, touching & -touching);
                Drain(Act);
            }
    }

    // Growth by runs looks at how far it got every kSwitchSteps steps. Under about 16 pixels a
    // step (noise, mazes, dithering) tiles are faster; over it (flat and smooth regions, long
    // runs) runs are, and tiles would pay for looking at every word and leave every pixel to a
    // second pass of the tool. A smooth region has a ragged edge, where the tolerance cuts
    // through the picture's grain, and a growth that goes deep first dives into it early,
    // leaving most of the smooth part to come: there a few ragged checks in a row are its
    // edge, not a ragged region, and only a longer ragged stretch goes on by tiles. A growth
    // is smooth while at least 1/kSmoothShare of what it took lay in whole words; a region
    // that never took whole words goes on by tiles at its first ragged check.
    static constexpr std::int64_t kSwitchSteps = 4096, kRaggedPixelsPerStep = 16;
    static constexpr std::int64_t kSmoothShare = 8, kPatientChecks = 8;
    bool SwitchToTiles(std::int64_t Pixels, std::int64_t Count) noexcept {
        if (forcedSwitch_)
            return true;
        if (Pixels >= kRaggedPixelsPerStep * switchSteps_) {
            raggedChecks_ = 0;
            return false;
        }
        ++raggedChecks_;
        const bool smooth = wholeWords_ * kWordBits * kSmoothShare >= Count;
        return !smooth || raggedChecks_ >= kPatientChecks;
    }

    // Row y of the planes, from the copies kept here (see TGrowthState::PlanesBase).
    Word* Row(std::int32_t y) const noexcept { return planesBase_ + std::size_t(y) * stride_; }

    TGrowthState& state_;
    TTileGrowth& tiles_;
    // copies of the state's, read in the loops
    TBitmap32& bmp_;
    const std::int32_t w_, h_, words_;
    Word* const planesBase_;
    const std::size_t stride_;
    const Interval* const classified_;
    const bool bitInstructions_;

    std::vector<std::uint8_t> swept_; // per row: a seed of it found the store full
    std::int32_t sweepFirst_ = INT32_MAX, sweepLast_ = -1;
    std::unique_ptr<Seed[]> store_;
    std::size_t capacity_ = 0, size_ = 0;
    bool forcedSwitch_ = false;
    std::int64_t switchSteps_ = kSwitchSteps, stepsLeft_ = kSwitchSteps, countAtCheck_ = 0;
    std::int64_t wholeWords_ = 0;   // words that runs crossing them took whole
    std::int64_t raggedChecks_ = 0; // ragged checks in a row
    Seed starts_[8];                // the first seeds: the seed, or its neighbours
    int startCount_ = 0;
};

} // namespace regionlab::detail
