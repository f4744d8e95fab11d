// The soft fill's action on the runs the growth takes: which of a run's pixels the band pass may
// read, found from the test around it, kept; the rest recoloured now.
#include "soft_growth.h"

#include "soft_edges.h"

#include <algorithm>
#include <bit>
#include <new>

namespace regionlab::detail {

namespace {

// A stretch of a run with nothing failing near is recoloured now only from this long: a shorter
// one joins the kept pixels around it. Then a run of n pixels keeps at most n / kMinDeep + 1
// spans, and the store of spans holds 12 bytes per kMinDeep pixels of the region at most.
constexpr std::int32_t kMinDeep = kWordBits;

} // namespace

TSoftGrowth::TSoftGrowth(ScanRegion& Scan, const TRegionPlanes& Planes, TRecolour& Recolour,
                         std::int32_t Width, std::int32_t Height)
    : scan_(Scan), planes_(Planes), recolour_(Recolour), width_(Width), height_(Height),
      words_(WordsFor(Width)) {
    near_.resize(std::size_t(words_) + 2);
    // a shape's border keeps a span or two at each end of its rows
    kept_.reserve(std::size_t(Height) * 2);
}

bool TSoftGrowth::Room(std::size_t n) noexcept {
    if (kept_.capacity() - kept_.size() >= n)
        return true;
    try {
        kept_.reserve(std::max(kept_.capacity() * 2, kept_.size() + n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool TSoftGrowth::Take(std::int32_t y, std::int32_t first, std::int32_t last) noexcept {
    if (!Room(std::size_t(last - first + 1) / kMinDeep + 1))
        return false; // the run is left whole, as a short one is
    constexpr std::int32_t R = kSoftReach;
    const std::int32_t wf = WordOf(std::max(first - R, 0));
    const std::int32_t wl = WordOf(std::min(last + R, width_ - 1));
    const std::int32_t n = wl - wf + 1;
    // f[i]: the failing pixels of word wf + i in rows y - R .. y + R; f[-1] and f[n] are clear.
    // The run's own pixels pass and are not taken yet; a failing pixel in the words' columns
    // beyond first - R and last + R is too far to matter.
    Word* const f = near_.data() + 1;
    f[-1] = f[n] = 0;
    // Each word's rows at once, in registers: with a pass per row, every word of the result was
    // loaded and stored again for each of them.
    const Word* rows[2 * R + 1];
    int k = 0;
    for (std::int32_t r = std::max(y - R, 0); r <= std::min(y + R, height_ - 1); ++r) {
        scan_.Classify(r, wf, wl);
        rows[k++] = planes_.Row(r) + std::size_t(wf) * TRegionPlanes::Step;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const std::size_t at = std::size_t(i) * TRegionPlanes::Step;
        Word failing = 0;
        for (int j = 0; j < k; ++j)
            failing |= ~(rows[j][at] | rows[j][at + 1]);
        f[i] = failing;
    }
    if (wl == words_ - 1 && width_ % kWordBits != 0)
        f[n - 1] &= kAll >> (kWordBits - width_ % kWordBits); // no pixels past the last column
    // widened by R each way, over the run's words: the pixels to keep
    const std::int32_t i0 = WordOf(first) - wf, i1 = WordOf(last) - wf;
    Word before = f[i0 - 1];
    for (std::int32_t i = i0; i <= i1; ++i) {
        const Word at = f[i], after = f[i + 1];
        Word k = at;
        if ((before | at | after) != 0) // nearly every word of a large region has none
            for (int d = 1; d <= R; ++d)
                k |= (at << d) | (before >> (kWordBits - d)) | (at >> d) |
                     (after << (kWordBits - d));
        before = at;
        f[i] = k;
    }
    // The first column from x on, up to last + 1, whose bit is set (Kept) or clear.
    const auto next = [&](std::int32_t x, bool Kept) {
        std::int32_t i = WordOf(x) - wf;
        Word m = (Kept ? f[i] : ~f[i]) & (kAll << BitOf(x));
        while (m == 0) {
            if (++i > i1)
                return last + 1;
            m = Kept ? f[i] : ~f[i];
        }
        return std::min(std::int32_t(ColumnOf(wf + i) + std::countr_zero(m)), last + 1);
    };
    std::int32_t keptFirst = -1; // the kept span still open
    for (std::int32_t x = first; x <= last;) {
        const std::int32_t kept = next(x, true);
        if (kept - x >= kMinDeep) {
            if (keptFirst >= 0)
                kept_.push_back({y, keptFirst, x - 1});
            keptFirst = -1;
            recolour_.RecolourSpan(y, x, kept);
            dealt_ += kept - x;
        } else if (kept > x && keptFirst < 0) {
            keptFirst = x;
        }
        if (kept > last)
            break;
        if (keptFirst < 0)
            keptFirst = kept;
        x = next(kept, false);
    }
    if (keptFirst >= 0)
        kept_.push_back({y, keptFirst, last});
    return true;
}

void TSoftGrowth::ReturnKept(TRegionPlanes& Planes) const noexcept {
    for (const TSpan& s : kept_) {
        Word* row = Planes.Row(s.y);
        const std::int32_t wf = WordOf(s.First), wl = WordOf(s.Last);
        for (std::int32_t w = wf; w <= wl; ++w)
            row[TRegionPlanes::Step * w] |=
                BitRange(w == wf ? BitOf(s.First) : 0, w == wl ? BitOf(s.Last) : kWordBits - 1);
    }
}

} // namespace regionlab::detail
