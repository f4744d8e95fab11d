// The span driver: ScanRegion grows the region of a test from a seed by horizontal runs on the
// bit planes, with its store of pending seeds, and tells the tool of each run it takes.
//
// A pending seed names open pixels of one word next to runs just taken; popping it takes the whole
// open runs through them, if no other seed took them first, and seeds the open pixels of the rows
// above and below that touch what it took. Runs that end inside the seed's word are taken all at
// once, however many, by word operations (an addition whose carry runs up through a run, doubling
// shifts down), together with every other open pixel of the word next to the region above or
// below; a run that reaches into a neighbouring word is found and extended with bit scans. So
// after the one-time classification a pixel costs a fraction of a word operation, and a ragged
// word a handful of them however many runs it holds.
//
// The contract with a tool. Run(X, Y, Act) offers Act(y, first, last, row) each run it takes that
// reaches, or may reach, into a word next to the one it was seeded in (the runs that end inside
// one word are taken many at a time and never offered), with the row's pixels, before it looks
// for the next run. Act returns true when it has dealt with the run's pixels; the driver then
// clears their test bits, which no longer matter for growing (taken pixels are never open
// again). So once Run returns, the pixels whose test and region bits are both set are exactly
// those of the region no Act dealt with, all within the box Run returns. A large ragged growth
// goes on by tiles (see kTileRows) and offers no more runs after that.
// The destructor leaves the planes all clear again.
#pragma once

#include "kernels.h"
#include "planes.h"
#include "thresholds.h"

#include <atomic>
#include <bit>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace regionlab::detail {

// What a growth returns: the pixels taken, and a box holding them (the words classified; empty
// for an empty region).
struct TGrowth {
    std::int64_t Count = 0;
    TBox Box;
};

// A tool that does nothing with runs as they are taken: the magnet, and the fill's modes that
// write nothing.
struct TNoAction {
    bool operator()(std::int32_t, std::int32_t, std::int32_t, TColor32*) const noexcept {
        return false;
    }
};

// Open pixels of word Wd of row y, one bit each, whose runs are to be taken (unless another
// seed took them first). One entry holds all the seeds of a word, so that pushing and popping
// them needs no branch on their number.
struct Seed {
    std::int32_t y, Wd;
    Word Bits;
};

// A tile of the growth by tiles: its band of rows and its word.
struct TileAt {
    std::int32_t Band, Wd;
};

// One growth over Bitmap on Planes, which must be all clear. The constructor allocates the
// whole work area, so lack of memory surfaces before any pixel is read.
class ScanRegion {
public:
    ScanRegion(TBitmap32& Bitmap, const TTest& Test, TRegionPlanes& Planes,
               const TKernels& Kernels);
    ~ScanRegion();
    ScanRegion(const ScanRegion&) = delete;
    ScanRegion& operator=(const ScanRegion&) = delete;

    const TRegionPlanes& Planes() const noexcept { return planes_; }

    // Grows the region from the seed (X, Y) inside the bitmap; once per object.
    template <class Action> TGrowth Run(std::int32_t X, std::int32_t Y, Action& Act) {
        if (test_.None)
            return {};
        // Rows classified ahead by the other core are rows it has just read: a tool that then
        // writes their pixels waits for every line to come over, which costs more than reading
        // it (one colour, plain colour: twice the time). Only a growth that writes nothing has
        // rows classified ahead.
        if constexpr (!std::is_same_v<Action, TNoAction>)
            aheadAt_ = INT64_MAX;
        if (test_.Passes(bmp_.Pixel(X, Y))) {
            // The seed joins only with a neighbour that passes; alone it stays out.
            const bool neighbour = (X + 1 < w_ && test_.Passes(bmp_.Pixel(X + 1, Y))) ||
                                   (X - 1 >= 0 && test_.Passes(bmp_.Pixel(X - 1, Y))) ||
                                   (Y + 1 < h_ && test_.Passes(bmp_.Pixel(X, Y + 1))) ||
                                   (Y - 1 >= 0 && test_.Passes(bmp_.Pixel(X, Y - 1)));
            if (!neighbour)
                return {};
            PushClassified(Y, X);
        } else {
            // A seed that fails is never taken: the region is what its neighbours reach.
            if (X + 1 < w_)
                PushClassified(Y, X + 1);
            if (X - 1 >= 0)
                PushClassified(Y, X - 1);
            if (Y + 1 < h_)
                PushClassified(Y + 1, X);
            if (Y - 1 >= 0)
                PushClassified(Y - 1, X);
        }
        Drain(Act);
        Sweep(Act);
        StopAhead();
        TGrowth g;
        g.Count = count_;
        if (count_ != 0)
            g.Box = FindBox();
        return g;
    }

private:
    static constexpr std::int32_t kChunkWords = 8; // a power of two

    // The words of a row classified so far, First..Last - 1 (none while First == Last).
    struct Interval {
        std::int32_t First = 0, Last = 0;
        // words first..last all lie within it
        bool Holds(std::int32_t first, std::int32_t last) const noexcept {
            return first >= First && last < Last;
        }
    };

    // Classifies words first..last of row y that are not classified yet; the classified words
    // of a row stay one contiguous interval. Each word is classified once per call.
    // The check is always inlined: the callers that scan a row word by word find its words
    // classified nearly every time, and a call per word cost them more than the scan.
    [[gnu::always_inline]] void Classify(std::int32_t y, std::int32_t first, std::int32_t last) {
        if (!classified_[std::size_t(y)].Holds(first, last))
            ClassifyMissing(y, first, last);
    }
    void ClassifyMissing(std::int32_t y, std::int32_t first, std::int32_t last) {
        const Interval& c = classified_[std::size_t(y)];
        if (c.First == c.Last && ahead_ && ClassifiedAhead(y) && c.Holds(first, last))
            return;
        ClassifyOwn(y, first, last);
        if (classifiedWords_ >= aheadAt_) [[unlikely]]
            StartAhead();
    }
    void ClassifyOwn(std::int32_t y, std::int32_t first, std::int32_t last) {
        Interval& c = classified_[std::size_t(y)];
        // Whole aligned chunks: a growth that wanders reaches the rest of a chunk soon, and
        // reading it now, in one sequential stretch, is cheaper than coming back for it.
        first &= ~(kChunkWords - 1);
        last = std::min(last | (kChunkWords - 1), words_ - 1);
        if (c.First == c.Last) {
            ClassifyWords(y, first, last);
            c = {first, last + 1};
            rowsFirst_ = std::min(rowsFirst_, y);
            rowsLast_ = std::max(rowsLast_, y);
            return;
        }
        if (first < c.First) {
            ClassifyWords(y, first, c.First - 1);
            c.First = first;
        }
        if (last >= c.Last) {
            ClassifyWords(y, c.Last, last);
            c.Last = last + 1;
        }
    }
    void ClassifyWords(std::int32_t y, std::int32_t first, std::int32_t last) {
        // A row is classified when a run next to it is taken, so the growth reaches the rows
        // two away soon after, and reads the same columns of them. Rows lie far apart in memory
        // and each stretch is short, too short for the hardware to see a stream in it; asking
        // for them now overlaps their reading with the work until then. A row whose columns
        // are classified already is not read again: on a flat region, the one behind.
        for (const std::int32_t ahead : {y - 2, y + 2})
            if (ahead >= 0 && ahead < h_ && !classified_[std::size_t(ahead)].Holds(first, last))
                PrefetchWords(ahead, first, last);
        classify_(test_.Range, bmp_.ScanLine(y), Row(y), first, last, w_);
        classifiedWords_ += last - first + 1;
        if (first < spanFirst_ || last > spanLast_) [[unlikely]] {
            spanFirst_ = std::min(spanFirst_, first);
            spanLast_ = std::max(spanLast_, last);
            if (ahead_)
                PublishSpan();
        }
    }
    // Asks for the pixels of words first..last of row y, one cache line at a time.
    void PrefetchWords(std::int32_t y, std::int32_t first, std::int32_t last) const noexcept {
        const TColor32* line = bmp_.ScanLine(y);
        const std::int64_t to = std::min<std::int64_t>(w_, ColumnOf(last + 1));
        for (std::int64_t x = ColumnOf(first); x < to; x += 16)
            __builtin_prefetch(line + x);
    }

    void PushClassified(std::int32_t y, std::int32_t x) {
        Classify(y, WordOf(x), WordOf(x));
        Push(y, WordOf(x), Word(1) << BitOf(x));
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

    // Takes seeds until none is left. The loop keeps its state in locals: the planes are
    // written through 64-bit words, which the compiler must otherwise assume may change any
    // 64-bit member, reloading them all after every write. Runs within one word whose
    // neighbouring words are classified, the usual case on ragged pictures, are taken and seed
    // their neighbours without a call; everything else goes through SeedRow.
    template <class Action> void Drain(Action& Act) {
        if (tiles_) {
            DrainTiles();
            return;
        }
        if (bitInstructions_)
            DrainWithBitInstructions(Act);
        else
            DrainLoop<Action, false>(Act);
    }
    // The loop built a second time for processors with a population count and trailing-zero
    // count instruction: counting a word's pixels is otherwise a dozen steps, in every step of
    // the growth. Only what is inlined here is built for them.
    template <class Action>
    [[gnu::target("popcnt,bmi")]] void DrainWithBitInstructions(Action& Act) {
        DrainLoop<Action, true>(Act);
    }
    template <class Action, bool Hardware>
    [[gnu::always_inline]] inline void DrainLoop(Action& Act) {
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
        const Interval* const classified = classified_.data();
        std::size_t size = size_;
        std::int64_t count = count_;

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

        // Holds the open pixels of word wd of the row whose planes and classified words are at
        // Row and RowWords that touch Taken, pushing the seed held before; room for it and the
        // word's classification are the caller's to check.
        const auto seedWord = [&](Word* Row, const Interval* RowWords, std::int32_t wd,
                                  Word Taken) {
            const Word touching = OpenBits(Row, wd) & Taken;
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
                if (SwitchToTiles(count - countAtCheck)) {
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
            const Word near =
                (up ? row[2 * wd + 1 - stride] : 0) | (down ? row[2 * wd + 1 + stride] : 0);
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
                if (size + 2 <= capacity && (!up || isClassified(rowWords - 1, wd)) &&
                    (!down || isClassified(rowWords + 1, wd))) {
                    if (up)
                        seedWord(row - stride, rowWords - 1, wd, taken);
                    if (down)
                        seedWord(row + stride, rowWords + 1, wd, taken);
                    continue;
                }
                const std::int32_t y = std::int32_t(rowWords - classified);
                size_ = size;
                if (up)
                    SeedTouching(y - 1, wd, taken);
                if (down)
                    SeedTouching(y + 1, wd, taken);
                size = size_;
                continue;
            }
            if (heldBits == 0)
                continue;
            const std::int32_t y = std::int32_t(rowWords - classified);
            const int bit = std::countr_zero(heldBits);
            heldBits &= heldBits - 1;
            size_ = size;
            count += TakeRun(Act, y, wd, bit, open);
            size = size_;
        }
        size_ = size;
        count_ = count;
        stepsLeft_ = stepsLeft;
        countAtCheck_ = countAtCheck;
        if (toTiles) {
            if (heldBits != 0)
                Push(std::int32_t(heldRowWords - classified), heldWd, heldBits);
            EnterTiles();
            DrainTiles();
        }
    }

    // Takes the run through the open pixel bit of word wd of row y, whose open pixels are Open,
    // offers it to Act and seeds the rows around it; returns its pixels. Out of the growth's
    // loop, so that the loop's registers serve the steps that stay within a word.
    template <class Action>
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
        const bool dealt = Act(y, first, last, bmp_.ScanLine(y));
        const std::int32_t wf = WordOf(first), wl = WordOf(last);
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
        if (y > 0)
            SeedRow(y - 1, first, last);
        if (y + 1 < h_)
            SeedRow(y + 1, first, last);
        return std::int64_t(last) - first + 1;
    }

    // Seeds every open run of row y that meets first..last, at its first pixel in that range.
    void SeedRow(std::int32_t y, std::int32_t first, std::int32_t last) {
        const std::int32_t wf = WordOf(first), wl = WordOf(last);
        Classify(y, wf, wl);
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

    // Seeds the open pixels of word wd of row y that touch Taken.
    void SeedTouching(std::int32_t y, std::int32_t wd, Word Taken) {
        Classify(y, wd, wd);
        Push(y, wd, OpenBits(Row(y), wd) & Taken);
    }

    // The last open pixel of the run through the open pixel x of row y.
    std::int32_t RunEnd(std::int32_t y, std::int32_t x) {
        const Word* row = Row(y);
        std::int32_t wd = WordOf(x);
        Word closed = ~OpenBits(row, wd) & (kAll << BitOf(x));
        while (closed == 0) {
            if (++wd == words_)
                return w_ - 1;
            Classify(y, wd, wd);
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
            Classify(y, wd - 1, wd - 1);
            closed = ~OpenBits(row, --wd);
        }
        return std::int32_t(ColumnOf(wd) + (kWordBits - 1 - std::countl_zero(closed)) + 1);
    }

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
                SweepRow(y, Act);
            }
        }
    }
    template <class Action> void SweepRow(std::int32_t y, Action& Act) {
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
            (n < y ? above : below) = planes_.RegionRow(n);
            (n < y ? aboveStep : belowStep) = TRegionPlanes::Step;
        }
        if (last < 0)
            return;
        Classify(y, first, last);
        const Word* row = Row(y);
        for (std::int32_t wd = first; wd <= last; ++wd)
            for (;;) {
                const Word touching =
                    OpenBits(row, wd) & (above[wd * aboveStep] | below[wd * belowStep]);
                if (touching == 0)
                    break;
                Push(y, wd, touching & -touching);
                Drain(Act);
            }
    }

    // Growth by tiles, for large ragged regions. A tile is one word of the planes in each of
    // kTileRows rows, a band of them. Growing in a tile looks again at those of its rows whose
    // neighbours grew, each in a few word operations, down the tile and up in turn until no
    // row changes, then tells the tiles around it which of their rows the growth reached.
    // Growth by runs on a ragged region is a long chain of small steps, each waiting for the
    // one before and each paying for the store; by tiles, the steps stay within a few cache
    // lines, and the next row of a sweep is predicted, so that along a corridor the processor
    // starts on a step before the one before it is done (growing two tiles at a time, a step of
    // each in turn, was slower than that). A tile is worked on by rows, so the tool is offered
    // no runs any more.
    //
    // On a processor of two cores or more the tiles are shared with a second thread: the
    // picture is cut into blocks of tiles laid like a chessboard, and each thread grows the
    // tiles of its own colour only, so a word of the planes is only ever written by one thread.
    // A thread reads its neighbours' region words as they stand (bits are only ever added), and
    // a tile that must be looked at again is passed to its owner through that thread's inbox,
    // after the growth that reached it is written.
    static constexpr std::int32_t kTileRows = kWordBits; // one bit per row in a Word
    // Growth by runs looks at how far it got every kSwitchSteps steps. Under about 16 pixels a
    // step (noise, mazes, dithering) tiles are faster; over it (flat and smooth regions, long
    // runs) runs are, and tiles would pay for looking at every word.
    static constexpr std::int64_t kSwitchSteps = 4096, kRaggedPixelsPerStep = 16;
    // Blocks of 2^kBlockShift tiles a side (1024 pixels): large enough that few growths cross
    // from one thread's blocks to the other's, small enough that most regions worth a second
    // thread span blocks of both colours.
    static constexpr int kBlockShift = 4;
    // Pixels one thread takes by tiles before a second joins. Sharing costs the start of a
    // thread and the traffic between the cores' caches at the blocks' borders; it repays them
    // only on regions of several million pixels.
    static constexpr std::int64_t kSharedTilePixels = std::int64_t(1) << 21;
    bool SwitchToTiles(std::int64_t Pixels) const noexcept {
        return forcedSwitch_ || Pixels < kRaggedPixelsPerStep * switchSteps_;
    }
    void EnterTiles() noexcept;
    // Grows by tiles until no tile has rows to look at, from the seeds of the store first.
    void DrainTiles();

    // One thread's share of the tiles: its stack of tiles with rows to look at, and its inbox,
    // which only the other thread writes to. A tile is on at most one stack or inbox at a time
    // (it is put there only when its rows to look at go from none to some), so each holds at
    // most every tile.
    struct alignas(64) TileThread {
        int Self = 0;
        TileAt* Stack = nullptr;
        std::size_t Depth = 0;
        TileAt* Inbox = nullptr;
        std::size_t InboxRead = 0;
        std::int64_t Count = 0; // pixels taken by this thread
        alignas(64) std::atomic<std::size_t> InboxWritten{0};
    };
    void GrowTiles(TileThread& Self);
    template <bool Hardware> [[gnu::always_inline]] inline void GrowTilesWith(TileThread& Self);
    [[gnu::target("popcnt,bmi")]] void GrowTilesWithBitInstructions(TileThread& Self);
    // Moves Self's inbox onto its stack; returns how many tiles it moved.
    std::size_t TakeInbox(TileThread& Self) noexcept;
    int OwnerOf(std::int32_t band, std::int32_t wd) const noexcept {
        return tileThreads_ == 1 ? 0 : int(((band >> blockShift_) ^ (wd >> blockShift_)) & 1);
    }
    // Rows (one bit each) of the tile at band and word wd must be looked at again.
    void Touch(TileThread& From, std::int32_t band, std::int32_t wd, Word rows) noexcept;
    // Word wd of row y gained the pixels Gained: every row they may reach is looked at again.
    void Grew(TileThread& From, std::int32_t y, std::int32_t wd, Word Gained) noexcept;
    // Whether the words of the tile's chunk are classified (0 or 1).
    std::uint8_t& TileChunk(std::int32_t band, std::int32_t wd) const noexcept {
        return tileChunks_[std::size_t(band) * std::size_t(chunksPerBand_) +
                           std::size_t(wd >> chunkShift_)];
    }
    // Classifies the words of the tile's chunk, not classified yet, that the growth by runs has
    // not; by the tile's owner.
    void ClassifyTile(std::int32_t band, std::int32_t wd) noexcept;
    // Calls Act(y, first, last) for the words first..last - 1 of each row y the tiles
    // classified.
    template <class F> void ForEachTileChunk(F Act) const {
        const std::int32_t bands = (h_ + kTileRows - 1) / kTileRows;
        for (std::int32_t band = 0; band < bands; ++band)
            for (std::int32_t c = 0; c < chunksPerBand_; ++c) {
                if (!tileChunks_[std::size_t(band) * std::size_t(chunksPerBand_) + std::size_t(c)])
                    continue;
                const std::int32_t first = c << chunkShift_,
                                   last = std::min(words_, (c + 1) << chunkShift_);
                for (std::int32_t y = band * kTileRows; y < std::min(h_, (band + 1) * kTileRows);
                     ++y)
                    Act(y, first, last);
            }
    }

    // A second thread that classifies rows just ahead of a large growth by runs, which is
    // otherwise bound by reading the picture; it classifies the columns this thread has
    // classified in any row so far (a region may be a narrow part of a wide picture). A row is
    // classified by one thread only: its owner, which claimed it first; a row this thread
    // comes to that the other claimed, it takes over once the other has classified it, and
    // goes on from there. Started once this thread has classified kAheadWords words, only on
    // two cores; stopped before tiles, and at the end of the growth, whose classified rows
    // then include those it classified.
    static constexpr std::int64_t kAheadWords = (std::int64_t(1) << 21) / kWordBits;
    static constexpr std::int32_t kAheadRows = 48;     // how far from this thread's last row
    static constexpr std::int32_t kAheadMinWords = 32; // the narrowest span worth it
    enum : std::uint8_t { kRowFree, kRowOwn, kRowAhead, kRowDone };
    bool ClassifiedAhead(std::int32_t y);
    void TakeOverRow(std::int32_t y) noexcept;
    void StartAhead() noexcept;
    void StopAhead() noexcept;
    void ClassifyRowsAhead() noexcept;
    void PublishSpan() noexcept {
        aheadSpan_.store(std::uint64_t(std::uint32_t(spanFirst_)) << 32 | std::uint32_t(spanLast_),
                         std::memory_order_relaxed);
    }
    std::int64_t classifiedWords_ = 0, aheadAt_ = INT64_MAX;
    std::int32_t spanFirst_ = INT32_MAX, spanLast_ = -1; // words classified in some row
    std::unique_ptr<Interval[]> aheadWords_;             // per row, those it classified
    bool ahead_ = false;
    std::unique_ptr<std::atomic<std::uint8_t>[]> rowOwner_;
    std::thread aheadThread_;
    alignas(64) std::atomic<bool> aheadStop_{false};
    alignas(64) std::atomic<std::int32_t> lastRow_{0};
    std::atomic<std::uint64_t> aheadSpan_{0}; // spanFirst_ above spanLast_

    bool tiles_ = false, forcedSwitch_ = false;
    std::int64_t switchSteps_ = kSwitchSteps, stepsLeft_ = kSwitchSteps, countAtCheck_ = 0;
    std::size_t tileCount_ = 0;
    int tileThreads_ = 1, blockShift_ = kBlockShift, chunkShift_ = 3;
    int forcedBlockShift_ = -1;        // >= 0: a second thread always, blocks of 2^that tiles
    std::int64_t shareAt_ = INT64_MAX; // pixels a lone thread takes before stopping to share
    std::int32_t chunksPerBand_ = 0;
    // The calling thread's, kept from call to call: allocating them each time would cost a
    // small region a quarter more.
    Word* tileRows_ = nullptr;      // per tile: rows to look at again
    TileAt* tileStacks_ = nullptr;  // two stacks of tileCount_ entries
    TileAt* tileInboxes_ = nullptr; // two inboxes of tileCount_ entries
    // per chunk of 2^chunkShift_ tiles of a band: its words classified, all but those of the
    // rows' classified intervals
    std::uint8_t* tileChunks_ = nullptr;
    TileThread tileThread_[2];
    // Threads at work plus tiles in inboxes: the growth is done when it reaches 0.
    alignas(64) std::atomic<std::int64_t> tileWork_{0};

    // A box around the region: the rows and words classified, which hold every region pixel.
    TBox FindBox() const noexcept;

    // Row y of the planes, from copies kept in the object: the loops that call it write the
    // planes through 64-bit words, after which anything reached through a reference is read
    // again.
    Word* Row(std::int32_t y) const noexcept { return planesBase_ + std::size_t(y) * stride_; }

    TBitmap32& bmp_;
    const TTest& test_;
    TRegionPlanes& planes_;
    const std::int32_t w_, h_;
    decltype(TKernels::ClassifyWords) const classify_;
    const bool bitInstructions_;
    std::int32_t words_ = 0;
    std::int64_t count_ = 0;           // pixels taken into the region
    std::vector<Interval> classified_; // per row
    // The rows with classified words lie within rowsFirst_..rowsLast_: a small region's call
    // then pays nothing for the picture's other rows.
    std::int32_t rowsFirst_ = INT32_MAX, rowsLast_ = -1;
    std::vector<std::uint8_t> swept_; // per row: a seed of it found the store full
    std::int32_t sweepFirst_ = INT32_MAX, sweepLast_ = -1;
    std::unique_ptr<Seed[]> store_;
    std::size_t capacity_ = 0, size_ = 0;
    Word* planesBase_ = nullptr;
    std::size_t stride_ = 0;
};

} // namespace regionlab::detail
