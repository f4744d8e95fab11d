// What every growth strategy shares: the picture and the tool's test, the bit planes, which
// words of each row are classified, and the classification itself. The strategies work over it
// (growth by runs in grow_runs.h, by tiles in grow_tiles.h); it knows none of them. The
// row-ahead classifier (row_ahead.h) is entered from here at its cold points only: its start,
// once enough words are classified, and a row it may have classified that this thread comes to
// for the first time.
#pragma once

#include "kernels.h"
#include "neighbours.h"
#include "planes.h"
#include "thresholds.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace regionlab::detail {

class TRowAhead;

// The words of a row classified so far, First..Last - 1 (none while First == Last).
struct Interval {
    std::int32_t First = 0, Last = 0;
    // words first..last all lie within it
    bool Holds(std::int32_t first, std::int32_t last) const noexcept {
        return first >= First && last < Last;
    }
};

// Open pixels of word Wd of row y, one bit each, whose runs are to be taken (unless another
// seed took them first). One entry holds all the seeds of a word, so that pushing and popping
// them needs no branch on their number.
struct Seed {
    std::int32_t y, Wd;
    Word Bits;
};

// Columns First..Last of row y, inside the picture, whose open pixels a growth is still to take
// with everything they reach.
struct TOpenSpan {
    std::int32_t y, First, Last;
};

// One growth's shared state over Bitmap on Planes, which must be all clear; the destructor
// leaves the words it classified clear again (a strategy clears the words it classified
// itself).
class TGrowthState {
public:
    static constexpr std::int32_t kChunkWords = 8; // a power of two

    TGrowthState(TBitmap32& Bitmap, const TTest& Test, TRegionPlanes& Planes,
                 const TKernels& Kernels, TReach Reach);
    ~TGrowthState();
    TGrowthState(const TGrowthState&) = delete;
    TGrowthState& operator=(const TGrowthState&) = delete;

    // Classifies words first..last of row y that are not classified yet; the classified words
    // of a row stay one contiguous interval. Each word is classified once per call.
    // The check is always inlined: the callers that scan a row word by word find its words
    // classified nearly every time, and a call per word cost them more than the scan.
    [[gnu::always_inline]] void Classify(std::int32_t y, std::int32_t first, std::int32_t last) {
        if (!Classified[std::size_t(y)].Holds(first, last))
            ClassifyMissing(y, first, last);
    }
    // Asks for the pixels of words first..last of row y, one cache line at a time.
    void PrefetchWords(std::int32_t y, std::int32_t first, std::int32_t last) const noexcept {
        const std::int64_t to = std::min<std::int64_t>(Width, ColumnOf(last + 1));
        if (Pixels3 != nullptr) [[unlikely]] {
            const std::uint8_t* line = &Pixels3[std::size_t(y) * std::size_t(Width)].B;
            for (std::int64_t at = 3 * ColumnOf(first); at < 3 * to; at += 64)
                __builtin_prefetch(line + at);
            return;
        }
        const TColor32* line = Bitmap.ScanLine(y);
        for (std::int64_t x = ColumnOf(first); x < to; x += 16)
            __builtin_prefetch(line + x);
    }
    // The test of words first..last of row y into Planes (row y's of the planes, or a copy's),
    // by the kernel for the picture's pixels.
    void ClassifyRow(std::int32_t y, Word* Planes, std::int32_t first,
                     std::int32_t last) const noexcept {
        if (Pixels3 != nullptr) [[unlikely]]
            Classify3Kernel(Test.Range, Pixels3 + std::size_t(y) * std::size_t(Width), Planes,
                            first, last, Width);
        else
            ClassifyKernel(Test.Range, Bitmap.ScanLine(y), Planes, first, last, Width);
    }

    Word* Row(std::int32_t y) const noexcept { return PlanesBase + std::size_t(y) * Stride; }

    // A growth whose tool writes the runs it is offered has no rows classified ahead: they are
    // rows the other core has just read, and writing them waits for every line to come over,
    // which costs more than reading it (one colour, plain colour: twice the time).
    void NoRowsAhead() noexcept { aheadAt_ = INT64_MAX; }
    // Stops the row-ahead classifier, if it runs; the rows it classified become this thread's.
    void StopAhead() noexcept;

    // Row y's words Words, classified by another thread, become this thread's.
    void TakeOverRow(std::int32_t y, Interval Words) noexcept {
        Classified[std::size_t(y)] = Words;
        rowsFirst_ = std::min(rowsFirst_, y);
        rowsLast_ = std::max(rowsLast_, y);
    }
    // Widens Box to the rows and words classified here, which hold every region pixel the
    // growth by runs took.
    void AddClassifiedTo(TBox& Box) const noexcept;

    TBitmap32& Bitmap;
    const TTest& Test;
    TRegionPlanes& Planes;
    const std::int32_t Width, Height;
    const std::int32_t Words; // per row
    decltype(TKernels::ClassifyWords) const ClassifyKernel;
    // A picture of three bytes a pixel: its pixels and their kernel (null for words).
    const TPixel3* const Pixels3;
    decltype(TKernels::ClassifyWords3) const Classify3Kernel;
    const bool BitInstructions; // POPCNT and BMI1
    // Copies of the planes' row 0 and stride: the loops that use them write the planes through
    // 64-bit words, after which anything reached through a reference is read again.
    Word* const PlanesBase;
    const std::size_t Stride;
    std::vector<Interval> Classified; // per row; never resized, so a strategy may keep .data()
    std::int64_t Count = 0;           // pixels taken into the region
    // The neighbour rule; each strategy picks its loops by it once, where it starts.
    const TReach Reach;

private:
    void ClassifyMissing(std::int32_t y, std::int32_t first, std::int32_t last);
    void ClassifyOwn(std::int32_t y, std::int32_t first, std::int32_t last);
    void ClassifyWords(std::int32_t y, std::int32_t first, std::int32_t last);
    void StartAhead() noexcept;

    // The rows with classified words lie within rowsFirst_..rowsLast_: a small region's call
    // then pays nothing for the picture's other rows.
    std::int32_t rowsFirst_ = INT32_MAX, rowsLast_ = -1;
    std::int64_t classifiedWords_ = 0, aheadAt_ = INT64_MAX;
    std::int32_t spanFirst_ = INT32_MAX, spanLast_ = -1; // words classified in some row
    std::unique_ptr<TRowAhead> ahead_;                   // while the row-ahead classifier runs
};

} // namespace regionlab::detail
