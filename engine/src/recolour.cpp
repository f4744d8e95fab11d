// The recolour passes: which kind of pass each mode takes, its tables or cache, and the two
// passes over a region (long runs as they are taken, the rest afterwards) through the kernels.
#include "recolour.h"

#include "color.h"
#include "two_threads.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace regionlab::detail {

TRecolour::TRecolour(TBitmap32& Bitmap, const TKernels& Kernels, TColor32 FillColor,
                     std::uint8_t FillType, double Strength)
    : bitmap_(Bitmap), pixels3_(reinterpret_cast<TPixel3*>(Bitmap.Bytes3())), kernels_(Kernels),
      fillColor_(FillColor), cache_{nullptr, FillColor, FillType, Strength, {}, {}, 0} {
    cache_.ClearNear();
    if (!RecolorWrites(FillType))
        throw std::invalid_argument("TRecolour: the mode writes nothing");
    // Every mode is listed and there is no default: a mode added to the enumeration is a
    // warning here until it is given its kind of pass.
    switch (FillMode(FillType)) {
    case fmNone:
        break;
    case fmColor:
        kind_ = Kind::Color;
        break;
    case fmHue:
    case fmContrastUp:
    case fmContrastDown:
        kind_ = Kind::Cached;
        entries_.reset(new TRecolourCache::Entry[std::size_t(1) << TRecolourCache::Bits]);
        cache_.Entries = entries_.get();
        break;
    case fmLight:
    case fmSaturation:
    case fmBlendWhite:
    case fmBlendOne:
        kind_ = Kind::Tabled;
        for (int v = 0; v < 256; ++v) {
            // a grey in, so each channel of the answer is that channel's value for v
            const TColor32 c = RecolorNearest(Color32(v, v, v), FillColor, FillType, Strength);
            tables_.Red[v] = c & 0x00FF0000u;
            tables_.Green[v] = c & 0x0000FF00u;
            tables_.Blue[v] = c & 0x000000FFu;
            tables_.Bytes[v] = GreenComponent(c);
        }
        break;
    }
}

bool TRecolour::AllFail(const TTest& Test) const noexcept {
    if (Test.None)
        return true;
    switch (kind_) {
    case Kind::Color:
        return !Test.Passes(fillColor_);
    case Kind::Tabled: {
        // A channel's answer depends on that channel alone, and the colours that pass are every
        // combination of channels within their ranges: one channel whose every passing value
        // becomes a failing one makes every answer fail.
        const auto fails = [&](int shift, const TColor32* table) {
            const int lo = int(Test.Range.Lo >> shift & 0xFF),
                      hi = int(Test.Range.Hi >> shift & 0xFF);
            for (int v = lo; v <= hi; ++v) {
                const int c = int(table[v] >> shift & 0xFF);
                if (c >= lo && c <= hi)
                    return false;
            }
            return true;
        };
        return fails(16, tables_.Red) || fails(8, tables_.Green) || fails(0, tables_.Blue);
    }
    case Kind::Cached:
        return false; // the answer mixes the channels: only each pixel's own answer would tell
    }
    return false;
}

std::int32_t TRecolour::RecolourSpanFailing(std::int32_t y, std::int32_t first, std::int32_t end,
                                            const TTest& Test) {
    // Each piece is recoloured where it lies, a copy of it kept to put back should a new colour
    // pass; the new colours are tested by the growth's own kernel, a word of them at a time.
    Word tests[2 * kPiece / kWordBits];
    const auto pieces = [&](auto* row, auto* kept, auto recolour, auto classify) {
        for (std::int32_t x = first; x < end;) {
            const std::int32_t n = std::min(end - x, kPiece);
            auto* at = row + x;
            std::copy(at, at + n, kept);
            recolour(at, at + n);
            classify(Test.Range, at, tests, 0, WordsFor(n) - 1, n);
            Word any = 0;
            for (std::int32_t wd = 0; wd < WordsFor(n); ++wd)
                any |= tests[2 * wd];
            if (any != 0) {
                std::copy(kept, kept + n, at);
                return x;
            }
            x += n;
        }
        return end;
    };
    if (pixels3_ != nullptr)
        return pieces(
            pixels3_ + std::size_t(y) * std::size_t(bitmap_.Width()), piece3_,
            [&](TPixel3* p, TPixel3* e) { RecolourRun3(p, e); }, kernels_.ClassifyWords3);
    return pieces(
        bitmap_.ScanLine(y), piece_, [&](TColor32* p, TColor32* e) { RecolourRun(p, e); },
        kernels_.ClassifyWords);
}

void TRecolour::RecolourRun(TColor32* p, TColor32* end) {
    switch (kind_) {
    case Kind::Color:
        kernels_.ColorRun(fillColor_, p, end);
        break;
    case Kind::Tabled:
        kernels_.TabledRun(tables_, p, end);
        break;
    case Kind::Cached:
        kernels_.CachedRun(cache_, p, end);
        break;
    }
}

void TRecolour::RecolourRun3(TPixel3* p, TPixel3* end) {
    switch (kind_) {
    case Kind::Color:
        kernels_.ColorRun3(fillColor_, p, end);
        break;
    case Kind::Tabled:
        kernels_.TabledRun3(tables_, p, end);
        break;
    case Kind::Cached:
        kernels_.CachedRun3(cache_, p, end);
        break;
    }
}

// The pass over the pixels left by the kernels for the picture's pixels.
template <class Pixel> void TRecolour::LeftRows(const TLeftOf<Pixel>& Left, TRecolourCache& Cache) {
    constexpr bool words = std::is_same_v<Pixel, TColor32>;
    switch (kind_) {
    case Kind::Color:
        if constexpr (words)
            kernels_.ColorLeft(fillColor_, Left);
        else
            kernels_.ColorLeft3(fillColor_, Left);
        break;
    case Kind::Tabled:
        if constexpr (words)
            kernels_.TabledLeft(tables_, Left);
        else
            kernels_.TabledLeft3(tables_, Left);
        break;
    case Kind::Cached:
        if constexpr (words)
            kernels_.CachedLeft(Cache, Left);
        else
            kernels_.CachedLeft3(Cache, Left);
        break;
    }
}

void TRecolour::RecolourLeft(const TRegionPlanes& Planes, const TBox& Box) {
    bool split =
        SplitsRows(Box.Top, Box.Bottom, BoxPixels(Box.Top, Box.Bottom, Box.Left, Box.Right));
    // The cache is written as it is read, so a second thread needs one of its own; without it
    // this thread does all the rows.
    TRecolourCache second = cache_;
    std::unique_ptr<TRecolourCache::Entry[]> secondEntries;
    if (split && kind_ == Kind::Cached) {
        secondEntries.reset(new (std::nothrow)
                                TRecolourCache::Entry[std::size_t(1) << TRecolourCache::Bits]);
        second.Entries = secondEntries.get();
        split = second.Entries != nullptr;
    }
    SplitRows(Box.Top, Box.Bottom, split, [&](std::int32_t first, std::int32_t last, int half) {
        TBox rows = Box;
        rows.Top = first;
        rows.Bottom = last;
        TRecolourCache& cache = half == 0 ? cache_ : second;
        if (pixels3_ != nullptr)
            LeftRows(TLeftPixels3{pixels3_, bitmap_.Width(), Planes.Row(0), Planes.Stride(), rows},
                     cache);
        else
            LeftRows(
                TLeftPixels{bitmap_.Bits(), bitmap_.Width(), Planes.Row(0), Planes.Stride(), rows},
                cache);
    });
}

void TRecolour::RecolourRow(std::int32_t y, const Word* Bits) {
    TBox row;
    row.Top = row.Bottom = y;
    row.Left = 0;
    row.Right = bitmap_.Width() - 1;
    // planes of a stride of 0: every row of them is Bits
    if (pixels3_ != nullptr)
        LeftRows(TLeftPixels3{pixels3_, bitmap_.Width(), Bits, 0, row}, cache_);
    else
        LeftRows(TLeftPixels{bitmap_.Bits(), bitmap_.Width(), Bits, 0, row}, cache_);
}

TColor32 CacheMiss(TRecolourCache& Cache, TColor32 Pixel) {
    return RecolorNearest(Pixel, Cache.FillColor, Cache.FillType, Cache.Strength);
}

} // namespace regionlab::detail
