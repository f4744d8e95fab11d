#include "UndoHistory.h"

#include <algorithm>
#include <bit>
#include <new>
#include <utility>

namespace regionlab {

namespace {

using Word = TBool2darray::Word;
constexpr std::int32_t kBits = TBool2darray::WordBits;

// Calls f(x, y, n, word, shift) for every run of n set bits within a word, row by row, left to
// right: the order the old colours are kept in. The run is bits shift.. of word, columns x..;
// a run is a stretch of pixels, so the callers copy and compare whole stretches, and the unset
// parts of the box cost almost nothing.
template <class F> void ForEachRun(TBool2darray& Bits, F&& f) {
    for (std::int32_t y = 0; y < Bits.Rows(); ++y) {
        Word* row = Bits.Row(y);
        for (std::int32_t wd = 0; wd < Bits.WordsPerRow(); ++wd) {
            Word w = row[wd];
            while (w != 0) {
                const int shift = std::countr_zero(w);
                const int n = std::countr_one(w >> shift);
                f(wd * kBits + shift, y, n, row[wd], shift);
                w = n + shift >= kBits ? 0 : w & (~Word(0) << (shift + n));
            }
        }
    }
}

std::size_t BitsBytes(const TBool2darray& Bits) {
    return std::size_t(Bits.WordsPerRow()) * std::size_t(Bits.Rows()) * sizeof(Word);
}

// Columns left.. and rows top.. of Bits, columns x rows of them, as a grid of their own.
TBool2darray Crop(const TBool2darray& Bits, std::int32_t left, std::int32_t top,
                  std::int32_t columns, std::int32_t rows) {
    TBool2darray out(columns, rows);
    const int shift = left % kBits;
    const Word lastMask = ~Word(0) >> ((kBits - columns % kBits) % kBits);
    for (std::int32_t y = 0; y < rows; ++y) {
        const Word* in = Bits.Row(top + y);
        Word* to = out.Row(y);
        std::int32_t wd = left / kBits;
        for (std::int32_t i = 0; i < out.WordsPerRow(); ++i, ++wd) {
            Word v = in[wd] >> shift;
            if (shift != 0 && wd + 1 < Bits.WordsPerRow())
                v |= in[wd + 1] << (kBits - shift);
            to[i] = v;
        }
        to[out.WordsPerRow() - 1] &= lastMask;
    }
    return out;
}

} // namespace

std::uint64_t TUndoHistory::NextId() noexcept {
    static std::uint64_t last = 0;
    return ++last;
}

TUndoHistory::TCapture TUndoHistory::Capture(const TBitmap32& Bitmap, const TToolRun& Run) const {
    TCapture c;
    c.Run = Run;
    if (!(Run.Tool == TTool::Magnet || RecolorWrites(Run.FillType)) ||
        !Bitmap.Contains(Run.X, Run.Y))
        return c;
    c.Writes = true;
    try {
        const std::int32_t n =
            SelectRegion(Bitmap, Run.X, Run.Y, Run.SeedColor, Run.Tolerance,
                         Run.Tool == TTool::Magnet ? TRegionRule::Magnet : TRegionRule::Fill,
                         c.Region, Run.Options, Run.GapCache);
        if (n == 0) {
            c.Writes = false;
            return c;
        }
        // Colours that could never be kept under the limit are not copied at all.
        if (std::size_t(n) * sizeof(TColor32) + BitsBytes(c.Region.Bits) > limit_) {
            c.Region = TRegion{};
            return c;
        }
        c.Old.reserve(std::size_t(n)); // filled by appending: no pass of zeros first
        ForEachRun(c.Region.Bits, [&](std::int32_t x, std::int32_t y, int n, Word&, int) {
            const TColor32* from = Bitmap.ScanLine(c.Region.Top + y) + c.Region.Left + x;
            c.Old.insert(c.Old.end(), from, from + n);
        });
        c.Kept = true;
    } catch (const std::bad_alloc&) {
        c.Region = TRegion{};
        c.Old = {};
    }
    return c;
}

void TUndoHistory::Record(TCapture&& C, const TBitmap32& Bitmap) {
    if (!C.Writes)
        return;
    if (!C.Kept) {
        // The run may have changed what no step can give back: the history starts after it.
        Clear();
        return;
    }
    // Keep the pixels that changed; clear the bits of the others.
    std::size_t read = 0, kept = 0;
    std::int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    TColor32* old = C.Old.data();
    ForEachRun(C.Region.Bits, [&](std::int32_t x, std::int32_t y, int n, Word& word, int shift) {
        const TColor32* now = Bitmap.ScanLine(C.Region.Top + y) + C.Region.Left + x;
        Word same = 0;
        for (int i = 0; i < n; ++i) {
            const TColor32 was = old[read + std::size_t(i)];
            same |= Word(now[i] == was) << (shift + i);
            old[kept] = was; // kept only if it changed: the next one overwrites it otherwise
            kept += now[i] != was;
        }
        read += std::size_t(n);
        word &= ~same;
        const Word changed = word & (~Word(0) >> (kBits - shift - n)) & (~Word(0) << shift);
        if (changed == 0)
            return;
        left = std::min(left, x - shift + std::countr_zero(changed));
        right = std::max(right, x - shift + kBits - 1 - std::countl_zero(changed));
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    });
    if (kept == 0)
        return; // nothing changed: no step, and what was undone can still be redone

    TStep step;
    step.Run = C.Run;
    C.Old.resize(kept);
    C.Old.shrink_to_fit();
    step.Old = std::move(C.Old);
    try {
        step.Bits = Crop(C.Region.Bits, left, top, right - left + 1, bottom - top + 1);
        step.Left = C.Region.Left + left;
        step.Top = C.Region.Top + top;
    } catch (const std::bad_alloc&) {
        // The region's own grid, the unchanged pixels cleared, serves as well, only larger.
        step.Bits = std::move(C.Region.Bits);
        step.Left = C.Region.Left;
        step.Top = C.Region.Top;
    }
    step.Id = NextId();
    step.Bytes = sizeof(TStep) + step.Old.capacity() * sizeof(TColor32) + BitsBytes(step.Bits);

    while (!redo_.empty())
        Drop(redo_);
    try {
        undo_.push_back(std::move(step));
    } catch (const std::bad_alloc&) {
        Clear(); // as for a run whose colours could not be kept
        return;
    }
    bytes_ += undo_.back().Bytes;
    Trim();
}

void TUndoHistory::Drop(std::deque<TStep>& steps) {
    bytes_ -= steps.back().Bytes;
    steps.pop_back();
}

void TUndoHistory::Trim() {
    while (bytes_ > limit_ && !undo_.empty()) {
        // The picture after the oldest step becomes where the history starts.
        base_ = undo_.front().Id;
        bytes_ -= undo_.front().Bytes;
        undo_.pop_front();
    }
}

bool TUndoHistory::Undo(TBitmap32& Bitmap, TPixelBox* Changed) {
    if (undo_.empty())
        return false;
    TStep& step = undo_.back();
    if (Changed)
        *Changed = {step.Left, step.Top, step.Left + step.Bits.Columns() - 1,
                    step.Top + step.Bits.Rows() - 1};
    const TColor32* old = step.Old.data();
    ForEachRun(step.Bits, [&](std::int32_t x, std::int32_t y, int n, Word&, int) {
        std::copy(old, old + n, Bitmap.ScanLine(step.Top + y) + step.Left + x);
        old += n;
    });
    redo_.push_back(std::move(step));
    undo_.pop_back();
    return true;
}

bool TUndoHistory::Redo(TBitmap32& Bitmap, TPixelBox* Changed) {
    if (redo_.empty())
        return false;
    const TToolResult result = RunTool(Bitmap, redo_.back().Run);
    if (Changed)
        *Changed = {result.Left, result.Top, result.Right, result.Bottom};
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
    return true;
}

void TUndoHistory::Clear() {
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
    base_ = NextId();
}

} // namespace regionlab
