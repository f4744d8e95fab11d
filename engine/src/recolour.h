// The fill's recolouring of a region, as the tool the span driver hands its runs to.
//
// Recolor decides every new colour; the tables and the cache only remember its answers: modes
// 3, 4, 7 and 8 treat the channels independently and alike, so tables of 256 entries, filled
// from Recolor on greys, give a pixel in three look-ups (with AVX-512 VBMI, 64 bytes in two byte
// permutes); modes 2, 5 and 6 mix the channels, so a small cache keyed by red, green and blue
// serves repeated colours.
//
// Runs of 64 pixels or more are recoloured as they are taken: their row was just classified and
// is still in the cache, and they fill whole cache lines. Shorter runs are left to RecolourLeft
// after the growth: a ragged region takes its short runs in an order that wanders over the
// picture, and writing them then would fetch and write back each cache line many times.
#pragma once

#include "kernels.h"
#include "planes.h"
#include "thresholds.h"

#include <memory>

namespace regionlab::detail {

class TRecolour {
public:
    // For a mode that writes (RecolorWrites); the caller holds a TNearestRounding. May throw
    // bad_alloc.
    TRecolour(TBitmap32& Bitmap, const TKernels& Kernels, TColor32 FillColor, std::uint8_t FillType,
              double Strength);

    // The driver's action on a run taken: recolours it when it is a word long or more.
    bool operator()(std::int32_t y, std::int32_t first, std::int32_t last) {
        if (last - first + 1 < kWordBits)
            return false;
        RecolourSpan(y, first, last + 1);
        dealt_ += last - first + 1;
        return true;
    }
    // Recolours pixels first..end - 1 of row y, in the same kernels, whatever the pixels' size.
    void RecolourSpan(std::int32_t y, std::int32_t first, std::int32_t end) {
        if (pixels3_ != nullptr) [[unlikely]] {
            TPixel3* row = pixels3_ + std::size_t(y) * std::size_t(bitmap_.Width());
            RecolourRun3(row + first, row + end);
        } else {
            TColor32* row = bitmap_.ScanLine(y);
            RecolourRun(row + first, row + end);
        }
    }
    // Whether every pixel this recolours fails Test afterwards, whatever it was: a growth may
    // then tell its taken pixels by their new colour.
    bool AllFail(const TTest& Test) const noexcept;
    // Recolours pixels first..end - 1 of row y as RecolourSpan does, a piece at a time, as long as
    // every new colour of the piece fails Test; returns where it stopped (end when it did them
    // all), the pixels from there on left as they were. For a mode whose answers may pass.
    std::int32_t RecolourSpanFailing(std::int32_t y, std::int32_t first, std::int32_t end,
                                     const TTest& Test);
    // Pixels recoloured so far by runs: when they are the whole region, none is left.
    std::int64_t Dealt() const noexcept { return dealt_; }

    // Recolours the pixels of row y whose bits are set in Bits, a row laid out as the planes'
    // (word wd at Bits[2 * wd], and again at Bits[2 * wd + 1]), by the pass over pixels left:
    // for a row of many short runs, where a call per run costs more than the pixels.
    void RecolourRow(std::int32_t y, const Word* Bits);
    // Recolours the pixels the runs left, those of Box whose test and region bits are both set,
    // in memory order. Costs a scan of the box's bits plus the pixels left.
    void RecolourLeft(const TRegionPlanes& Planes, const TBox& Box);

private:
    enum class Kind { Color, Tabled, Cached };

    void RecolourRun(TColor32* p, TColor32* end);
    void RecolourRun3(TPixel3* p, TPixel3* end);
    template <class Pixel> void LeftRows(const TLeftOf<Pixel>& Left, TRecolourCache& Cache);

    TBitmap32& bitmap_;
    TPixel3* const pixels3_; // the picture's pixels when it has three bytes a pixel
    const TKernels& kernels_;
    Kind kind_;
    TColor32 fillColor_;
    TChannelTables tables_;
    std::unique_ptr<TRecolourCache::Entry[]> entries_;
    TRecolourCache cache_;
    std::int64_t dealt_ = 0;
    // RecolourSpanFailing's piece as it was
    static constexpr std::int32_t kPiece = 1024;
    TColor32 piece_[kPiece];
    TPixel3 piece3_[kPiece];
};

} // namespace regionlab::detail
