// The window's undo history: each tool run that changed pixels is one step, which keeps the box
// of the change and the old colours of the pixels that changed, nothing else of the picture.
#pragma once

#include "regionlab/unitRegion.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace regionlab {

// A box of picture pixels, edges included; empty when Right < Left.
struct TPixelBox {
    std::int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;
    bool Empty() const noexcept { return Right < Left || Bottom < Top; }
};

class TUndoHistory {
public:
    static constexpr std::size_t DefaultLimit = std::size_t(1) << 30; // 1 GiB

    explicit TUndoHistory(std::size_t LimitBytes = DefaultLimit) : limit_(LimitBytes) {}

    // What a run may change, taken before it runs: the region its rule takes and the colours
    // of those pixels. A run that cannot write (a fill mode that writes nothing, a seed outside,
    // an empty region) takes nothing and costs no more than the test.
    struct TCapture {
        TToolRun Run;
        TRegion Region;
        std::vector<TColor32> Old; // region pixels in row order
        bool Writes = false;       // the run may change pixels
        bool Kept = false;         // and the colours above are complete
    };
    // Never throws for lack of memory: a run whose old colours do not fit (in memory or under
    // the limit) is captured as not Kept, and Record then ends the history before it.
    TCapture Capture(const TBitmap32& Bitmap, const TToolRun& Run) const;
    // After the run: keeps the pixels whose colour changed as a step (none changed: no step)
    // and forgets what could be redone. The oldest steps go while the history is over its limit.
    void Record(TCapture&& Capture, const TBitmap32& Bitmap);

    bool CanUndo() const noexcept { return !undo_.empty(); }
    bool CanRedo() const noexcept { return !redo_.empty(); }
    // Puts back the old colours of the last step. False when there is none. Changed receives
    // the box of the pixels put back.
    bool Undo(TBitmap32& Bitmap, TPixelBox* Changed = nullptr);
    // Runs the step undone last again: the picture is then exactly as it was before that run,
    // so the engine gives the same pixels. False when there is none; a failure of the run
    // (lack of memory) leaves the picture and the history as they were. Changed receives the
    // run's box of changed pixels.
    bool Redo(TBitmap32& Bitmap, TPixelBox* Changed = nullptr);

    // A new picture: nothing to undo or redo.
    void Clear();

    // The picture's state: equal values mean equal pixels (steps and the history's start each
    // have their own number, never reused).
    std::uint64_t State() const noexcept { return undo_.empty() ? base_ : undo_.back().Id; }

    std::size_t Bytes() const noexcept { return bytes_; }
    std::size_t UndoSteps() const noexcept { return undo_.size(); }
    std::size_t RedoSteps() const noexcept { return redo_.size(); }
    // Memory of the step Undo would take back, 0 when none.
    std::size_t LastStepBytes() const noexcept { return undo_.empty() ? 0 : undo_.back().Bytes; }

private:
    struct TStep {
        TToolRun Run;
        std::int32_t Left = 0, Top = 0; // of Bits
        TBool2darray Bits;              // the pixels that changed
        std::vector<TColor32> Old;      // their colours before, in row order
        std::uint64_t Id = 0;
        std::size_t Bytes = 0;
    };

    void Drop(std::deque<TStep>& steps);
    void Trim();

    std::size_t limit_;
    std::size_t bytes_ = 0;
    std::deque<TStep> undo_, redo_;
    std::uint64_t base_ = NextId();

    static std::uint64_t NextId() noexcept;
};

} // namespace regionlab
