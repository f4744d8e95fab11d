// The fill in place (grow_in_place.h): a span fill over a small cache of classified rows.
#include "grow_in_place.h"

#include "recolour.h"
#include "test_hooks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <new>
#include <vector>

namespace regionlab::detail {

namespace {

std::atomic<bool> InPlaceAllowed{true};
std::atomic<std::int64_t> InPlaceFills{0};
std::atomic<std::int64_t> ForcedHandOver{0}; // 0: by the runs' length

// The spans pending are kept as TOpenSpan while the growth runs in place, y holding the row
// times two plus 1 when the span lies below the run it came from (a step down, where the next
// step goes on), First and Last that run's columns widened by the neighbour rule's reach
// sideways, not yet clipped to the picture. They become plain TOpenSpans when handed over.

// The test bits of the rows looked at last, each kept as one interval of classified words; a
// taken run's bits are cleared, so the bits stay those of the picture as it is now. A row is
// found by its number modulo the slots: a span's row and the rows around it never share one.
// A growth that goes deep first comes back to rows it left a while ago; with 64 rows kept, the
// noise fill in place classified a tenth less than with 4 (156 against 176 ms).
class TRowTests {
public:
    static constexpr std::int32_t MostSlots = 64; // a power of two

    TRowTests(const TBitmap32& Bitmap, const TTest& Test, const TKernels& Kernels)
        : bitmap_(Bitmap), range_(Test.Range), words_(WordsFor(Bitmap.Width())),
          kernel_(Kernels.ClassifyWords), kernel3_(Kernels.ClassifyWords3),
          pixels3_(reinterpret_cast<const TPixel3*>(Bitmap.Bytes3())),
          mask_(std::int32_t(std::bit_ceil(
                    std::uint32_t(std::clamp<std::int32_t>(Bitmap.Height(), 1, MostSlots)))) -
                1),
          // touched only as rows are classified
          bits_(std::make_unique_for_overwrite<Word[]>(std::size_t(mask_ + 1) * 2 *
                                                       std::size_t(words_))) {}

    struct Row {
        std::int32_t Y = -1;
        std::int32_t First = 0, Last = -1; // classified words
        Word* Bits;                        // word wd at Bits[2 * wd]
    };

    Row& Of(std::int32_t y) noexcept {
        Row& row = rows_[y & mask_];
        if (row.Y != y) {
            row.Y = y;
            row.First = 0;
            row.Last = -1;
            row.Bits = bits_.get() + std::size_t(y & mask_) * 2 * std::size_t(words_);
        }
        return row;
    }

    // Classifies words first..last of Row that are not yet, keeping them one interval.
    void Classify(Row& row, std::int32_t first, std::int32_t last) const noexcept {
        if (row.First > row.Last) {
            Kernel(row, first, last);
            row.First = first;
            row.Last = last;
            return;
        }
        if (first < row.First) {
            Kernel(row, first, row.First - 1);
            row.First = first;
        }
        if (last > row.Last) {
            Kernel(row, row.Last + 1, last);
            row.Last = last;
        }
    }

    std::int32_t Words() const noexcept { return words_; }

private:
    void Kernel(const Row& row, std::int32_t first, std::int32_t last) const noexcept {
        const std::int32_t w = bitmap_.Width();
        if (pixels3_ != nullptr) [[unlikely]]
            kernel3_(range_, pixels3_ + std::size_t(row.Y) * std::size_t(w), row.Bits, first, last,
                     w);
        else
            kernel_(range_, bitmap_.ScanLine(row.Y), row.Bits, first, last, w);
    }

    const TBitmap32& bitmap_;
    const TByteRange range_;
    const std::int32_t words_;
    decltype(TKernels::ClassifyWords) const kernel_;
    decltype(TKernels::ClassifyWords3) const kernel3_;
    const TPixel3* const pixels3_;
    const std::int32_t mask_; // slots - 1
    std::unique_ptr<Word[]> bits_;
    Row rows_[MostSlots];
};

class TInPlaceFill {
public:
    TInPlaceFill(TBitmap32& Bitmap, const TTest& Test, const TKernels& Kernels, TRecolour& Recolour,
                 TReach Reach)
        : bitmap_(Bitmap), test_(Test), recolour_(Recolour), rows_(Bitmap, Test, Kernels),
          w_(Bitmap.Width()), h_(Bitmap.Height()), k_(Reach == TReach::Eight ? 1 : 0),
          verify_(!Recolour.AllFail(Test)) {}

    // The pending spans' store, for as many as there can be (see the header); false when the
    // address space is refused.
    bool Reserve() {
        // a span's row is kept doubled, with its direction
        if (h_ > INT32_MAX / 2)
            return false;
        // every run pushes two spans at most, every start two more
        const std::int64_t runs = std::int64_t(h_) * ((std::int64_t(w_) + 1) / 2);
        capacity_ = std::size_t(2 * runs + 32);
        if (capacity_ > SIZE_MAX / sizeof(TOpenSpan))
            return false;
        stack_.reset(new (std::nothrow) TOpenSpan[capacity_]);
        return stack_ != nullptr;
    }

    // Grows from the seed; a growth that turns out ragged is handed over with what is left.
    void Grow(std::int32_t X, std::int32_t Y, const THandOver& HandOver) {
        const auto passes = [&](std::int32_t x, std::int32_t y) {
            return x >= 0 && y >= 0 && x < w_ && y < h_ && test_.Passes(bitmap_.Pixel(x, y));
        };
        const bool diagonal = k_ != 0;
        std::int32_t starts[8][2];
        int count = 0;
        if (passes(X, Y)) {
            // The seed joins only with a neighbour that passes; alone it stays out.
            bool neighbour =
                passes(X + 1, Y) || passes(X - 1, Y) || passes(X, Y + 1) || passes(X, Y - 1);
            if (diagonal)
                neighbour = neighbour || passes(X - 1, Y - 1) || passes(X + 1, Y - 1) ||
                            passes(X - 1, Y + 1) || passes(X + 1, Y + 1);
            if (!neighbour)
                return;
            starts[count][0] = X;
            starts[count++][1] = Y;
        } else {
            // A seed that fails is never taken: the region is what its neighbours reach, each
            // of them unless an earlier one's growth took it (taken pixels fail now).
            const std::int32_t around[8][2] = {{X + 1, Y},     {X - 1, Y},     {X, Y + 1},
                                               {X, Y - 1},     {X - 1, Y - 1}, {X + 1, Y - 1},
                                               {X - 1, Y + 1}, {X + 1, Y + 1}};
            for (int i = 0; i < (diagonal ? 8 : 4); ++i)
                if (passes(around[i][0], around[i][1])) {
                    starts[count][0] = around[i][0];
                    starts[count++][1] = around[i][1];
                }
        }
        for (int i = 0; i < count; ++i) {
            if (!passes(starts[i][0], starts[i][1]))
                continue;
            if (Start(starts[i][0], starts[i][1]) && Drain())
                continue;
            // the starts not yet taken go with the spans left
            PlainSpans();
            for (int j = i + 1; j < count; ++j)
                stack_[size_++] = TOpenSpan{starts[j][1], starts[j][0], starts[j][0]};
            const TGrowth rest = HandOver(stack_.get(), size_);
            count_ += rest.Count;
            if (rest.Count != 0) {
                box_.Top = std::min(box_.Top, rest.Box.Top);
                box_.Bottom = std::max(box_.Bottom, rest.Box.Bottom);
                box_.Left = std::min(box_.Left, rest.Box.Left);
                box_.Right = std::max(box_.Right, rest.Box.Right);
            }
            return;
        }
    }

    // Every passing pixel, a row at a time: the row's bits go to the pass over pixels left, which
    // recolours a row of many short runs in a few word operations, not a call per run.
    void GrowGlobal() {
        const std::int32_t words = rows_.Words();
        for (std::int32_t y = 0; y < h_; ++y) {
            TRowTests::Row& row = rows_.Of(y);
            rows_.Classify(row, 0, words - 1);
            std::int32_t first = -1, last = -1;
            for (std::int32_t wd = 0; wd < words; ++wd) {
                const Word bits = row.Bits[2 * wd];
                row.Bits[2 * wd + 1] = bits;
                if (bits == 0)
                    continue;
                count_ += std::popcount(bits);
                if (first < 0)
                    first = wd;
                last = wd;
            }
            if (first < 0)
                continue;
            recolour_.RecolourRow(y, row.Bits);
            box_.Top = std::min(box_.Top, y);
            box_.Bottom = y;
            box_.Left = std::min(
                box_.Left, std::int32_t(ColumnOf(first) + std::countr_zero(row.Bits[2 * first])));
            box_.Right = std::max(box_.Right, std::int32_t(ColumnOf(last) + kWordBits - 1 -
                                                           std::countl_zero(row.Bits[2 * last])));
        }
    }

    TGrowth Result() const noexcept { return {count_, box_}; }

private:
    // Takes the run through the open pixel (x, y) and pushes the rows around it; false when it
    // must be handed over (see Take).
    bool Start(std::int32_t x, std::int32_t y) {
        TRowTests::Row& row = rows_.Of(y);
        rows_.Classify(row, WordOf(x), WordOf(x));
        const std::int32_t s = RunStart(row, x), e = RunEnd(row, x);
        const std::int32_t t = Take(row, s, e);
        if (t >= s) {
            Push(y + 1, true, s, t);
            Push(y - 1, false, s, t);
        }
        return t == e || Untaken(y, t + 1, e);
    }

    // Columns first..last of row y, still open where they pass, go on the stack to be handed
    // over; false.
    bool Untaken(std::int32_t y, std::int32_t first, std::int32_t last) noexcept {
        stack_[size_++] = TOpenSpan{y * 2, first, last};
        return false;
    }

    // Takes spans until none is left, true; or false once the runs it takes are short, leaving
    // the spans still to take on the stack.
    bool Drain() {
        while (size_ != 0) {
            if (runsLeft_ <= 0) {
                if (forced_ || count_ < runs_ * kLongRun)
                    return false;
                runsLeft_ = kCheckRuns;
            }
            const TOpenSpan span = stack_[--size_];
            const std::int32_t y = span.y >> 1;
            const bool down = (span.y & 1) != 0;
            const std::int32_t l = std::max(span.First, 0), r = std::min(span.Last, w_ - 1);
            TRowTests::Row& row = rows_.Of(y);
            rows_.Classify(row, WordOf(l), WordOf(r));
            // the run this span came from, whose pixels are all taken
            const std::int32_t from = span.First + k_, to = span.Last - k_;
            for (std::int32_t x = l; x <= r;) {
                const std::int64_t a = NextOpen(row, x, r);
                if (a < 0)
                    break;
                // a run that starts after l starts after a pixel that is not open
                const std::int32_t s = a == l ? RunStart(row, l) : std::int32_t(a);
                const std::int32_t e = RunEnd(row, std::int32_t(a));
                const std::int32_t t = Take(row, s, e);
                if (t >= s) {
                    Push(down ? y + 1 : y - 1, down, s, t);
                    // back towards the row it came from only where it reaches past that run
                    // and the pixel on either side of it, which are not open (the run was
                    // whole)
                    if (s - k_ < from - 1 || t + k_ > to + 1)
                        Push(down ? y - 1 : y + 1, !down, s, t);
                }
                if (t != e)
                    return Untaken(y, t + 1, std::max(e, r)); // with the rest of this span
                x = e + 2;
            }
        }
        return true;
    }

    // The spans on the stack as plain TOpenSpans.
    void PlainSpans() noexcept {
        for (std::size_t i = 0; i < size_; ++i) {
            TOpenSpan& s = stack_[i];
            s = TOpenSpan{s.y >> 1, std::max(s.First, 0), std::min(s.Last, w_ - 1)};
        }
    }

    // The span of row y that run s..e reaches, unless y lies outside the picture.
    void Push(std::int32_t y, bool down, std::int32_t s, std::int32_t e) noexcept {
        if (y < 0 || y >= h_)
            return;
        stack_[size_++] = TOpenSpan{y * 2 + int(down), s - k_, e + k_};
    }

    // The first open column of x..r, or -1.
    static std::int64_t NextOpen(const TRowTests::Row& row, std::int32_t x,
                                 std::int32_t r) noexcept {
        const std::int32_t last = WordOf(r);
        std::int32_t wd = WordOf(x);
        Word bits = row.Bits[2 * wd] & (kAll << BitOf(x));
        while (bits == 0) {
            if (++wd > last)
                return -1;
            bits = row.Bits[2 * wd];
        }
        const std::int64_t a = ColumnOf(wd) + std::countr_zero(bits);
        return a <= r ? a : -1;
    }

    // The first column of the open run through the open column x, classifying words as needed.
    std::int32_t RunStart(TRowTests::Row& row, std::int32_t x) const noexcept {
        std::int32_t wd = WordOf(x);
        Word closed = ~row.Bits[2 * wd] & ~(kAll << BitOf(x)); // below x
        while (closed == 0) {
            if (wd == 0)
                return 0;
            --wd;
            rows_.Classify(row, wd, wd);
            closed = ~row.Bits[2 * wd];
        }
        return std::int32_t(ColumnOf(wd) + (kWordBits - std::countl_zero(closed)));
    }

    // The last column of the open run through the open column x.
    std::int32_t RunEnd(TRowTests::Row& row, std::int32_t x) const noexcept {
        std::int32_t wd = WordOf(x);
        Word closed = ~row.Bits[2 * wd] & (kAll << BitOf(x));
        while (closed == 0) {
            if (wd + 1 == rows_.Words())
                return w_ - 1;
            ++wd;
            rows_.Classify(row, wd, wd);
            closed = ~row.Bits[2 * wd];
        }
        return std::int32_t(ColumnOf(wd) + std::countr_zero(closed) - 1);
    }

    // Takes run s..e, recolouring it, and returns the last column taken: e, or for a mode whose
    // new colours may pass the test, less where some did (s - 1 for none); the rest of the run
    // is left open and the growth must be handed over, since only the planes can tell a taken
    // pixel that passes from an open one.
    std::int32_t Take(TRowTests::Row& row, std::int32_t s, std::int32_t e) {
        if (verify_) [[unlikely]] {
            e = recolour_.RecolourSpanFailing(row.Y, s, e + 1, test_) - 1;
            if (e < s)
                return e;
        } else {
            recolour_.RecolourSpan(row.Y, s, e + 1);
        }
        const std::int32_t first = WordOf(s), last = WordOf(e);
        if (first == last) {
            row.Bits[2 * first] &= ~BitRange(BitOf(s), BitOf(e));
        } else {
            row.Bits[2 * first] &= ~(kAll << BitOf(s));
            for (std::int32_t wd = first + 1; wd < last; ++wd)
                row.Bits[2 * wd] = 0;
            row.Bits[2 * last] &= ~(kAll >> (kWordBits - 1 - BitOf(e)));
        }
        count_ += e - s + 1;
        --runsLeft_;
        ++runs_;
        box_.Top = std::min(box_.Top, row.Y);
        box_.Bottom = std::max(box_.Bottom, row.Y);
        box_.Left = std::min(box_.Left, s);
        box_.Right = std::max(box_.Right, e);
        return e;
    }

    TBitmap32& bitmap_;
    const TTest& test_;
    TRecolour& recolour_;
    mutable TRowTests rows_;
    const std::int32_t w_, h_;
    const std::int32_t k_;
    const bool verify_; // whether a new colour may pass the test
    std::unique_ptr<TOpenSpan[]> stack_;
    std::size_t size_ = 0, capacity_ = 0;
    std::int64_t count_ = 0;
    TBox box_;
    // Every kCheckRuns runs the growth looks at how long they were: a region of runs shorter
    // than kLongRun on average is grown faster on the planes, whose growth takes a word's short
    // runs at once and keeps to rows near each other (a region of noise fifteen times faster
    // than a run at a time, wandering over the picture).
    static constexpr std::int64_t kCheckRuns = 4096, kLongRun = 64;
    const std::int64_t forced_ = ForcedHandOver.load(std::memory_order_relaxed);
    std::int64_t runsLeft_ = forced_ > 0 ? forced_ : forced_ < 0 ? INT64_MAX : kCheckRuns;
    std::int64_t runs_ = 0;
};

} // namespace

bool GrowInPlace(TBitmap32& Bitmap, const TTest& Test, const TKernels& Kernels, TRecolour& Recolour,
                 TReach Reach, bool Global, std::int32_t X, std::int32_t Y,
                 const THandOver& HandOver, TGrowth& Growth) {
    if (!InPlaceAllowed.load(std::memory_order_relaxed))
        return false;
    TInPlaceFill fill(Bitmap, Test, Kernels, Recolour, Reach);
    // a global growth has no spans to hand over
    if (Global ? !Recolour.AllFail(Test) : !fill.Reserve())
        return false;
    if (!Test.None) {
        if (Global)
            fill.GrowGlobal();
        else
            fill.Grow(X, Y, HandOver);
    }
    Growth = fill.Result();
    InPlaceFills.fetch_add(1, std::memory_order_relaxed);
    return true;
}

} // namespace regionlab::detail

void regionlab::SetFillInPlace(bool Allowed) noexcept {
    detail::InPlaceAllowed.store(Allowed, std::memory_order_relaxed);
}

std::int64_t regionlab::InPlaceFillCount() noexcept {
    return detail::InPlaceFills.load(std::memory_order_relaxed);
}

void regionlab::SetInPlaceHandOver(std::int64_t Runs) noexcept {
    detail::ForcedHandOver.store(Runs, std::memory_order_relaxed);
}
