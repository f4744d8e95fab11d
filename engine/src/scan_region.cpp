// The span driver's setting up, clearing up and bookkeeping; the growth itself is in
// scan_region.h, a template over what the tool does with each run.
#include "scan_region.h"

#include "test_hooks.h"

#include <algorithm>
#include <atomic>

namespace regionlab::detail {

namespace {
std::atomic<std::size_t> SpanStoreLimit{0};   // 0: a quarter byte per pixel
std::atomic<std::int64_t> TileSwitchSteps{0}; // 0: the default check

// Room for the tiles of a growth, set afresh on entering tile growth, so left uninitialised.
struct TileStorage {
    std::size_t Capacity = 0;
    std::unique_ptr<Word[]> Rows;
    std::unique_ptr<std::size_t[]> Stack;
    std::unique_ptr<std::uint8_t[]> Classified;
};

// The calling thread's storage for Tiles tiles; may throw bad_alloc, leaving it as it was.
// Like the planes, it is kept for a picture that needs no more and not much less.
TileStorage& ThreadTiles(std::size_t Tiles) {
    thread_local TileStorage kept;
    if (kept.Capacity < Tiles || kept.Capacity / 4 > Tiles) {
        TileStorage fresh;
        fresh.Rows = std::make_unique_for_overwrite<Word[]>(Tiles);
        fresh.Stack = std::make_unique_for_overwrite<std::size_t[]>(Tiles);
        fresh.Classified = std::make_unique_for_overwrite<std::uint8_t[]>(Tiles);
        fresh.Capacity = Tiles;
        kept = std::move(fresh);
    }
    return kept;
}
} // namespace

ScanRegion::ScanRegion(TBitmap32& Bitmap, const TTest& Test, TRegionPlanes& Planes,
                       const TKernels& Kernels)
    : bmp_(Bitmap), test_(Test), planes_(Planes), w_(Bitmap.Width()), h_(Bitmap.Height()),
      classify_(Kernels.ClassifyWords), bitInstructions_(Kernels.BitInstructions) {
    const std::size_t pixels = std::size_t(w_) * std::size_t(h_);
    const std::size_t limit = SpanStoreLimit.load(std::memory_order_relaxed);
    capacity_ = limit ? limit : std::max<std::size_t>(4096, pixels / 4 / sizeof(Seed));
    planes_.Prepare(w_, h_);
    words_ = planes_.WordsPerRow();
    planesBase_ = planes_.Row(0);
    stride_ = planes_.Stride();

    classified_.assign(std::size_t(h_), Interval{});
    swept_.assign(std::size_t(h_), 0);
    const std::int64_t forced = TileSwitchSteps.load(std::memory_order_relaxed);
    forcedSwitch_ = forced != 0;
    switchSteps_ = forced != 0 ? forced : kSwitchSteps;
    stepsLeft_ = switchSteps_;
    tileCount_ = std::size_t((h_ + kTileRows - 1) / kTileRows) * std::size_t(words_);
    TileStorage& tiles = ThreadTiles(tileCount_);
    tileRows_ = tiles.Rows.get();
    tileStack_ = tiles.Stack.get();
    tileClassified_ = tiles.Classified.get();
    // left uninitialised: only the entries in use are ever touched
    store_.reset(new Seed[capacity_]);
}

// Leaves the planes all clear again: only the words classified were ever written.
ScanRegion::~ScanRegion() {
    for (std::int32_t y = rowsFirst_; y <= rowsLast_; ++y)
        if (const Interval c = classified_[std::size_t(y)]; c.First != c.Last)
            planes_.ClearWords(y, c.First, c.Last);
}

void ScanRegion::Dropped(std::int32_t y) noexcept {
    swept_[std::size_t(y)] = 1;
    sweepFirst_ = std::min(sweepFirst_, y);
    sweepLast_ = std::max(sweepLast_, y);
}

void ScanRegion::EnterTiles() noexcept {
    tiles_ = true;
    std::fill_n(tileRows_, tileCount_, Word(0));
    std::fill_n(tileClassified_, tileCount_, std::uint8_t(0));
    tileDepth_ = 0;
}

void ScanRegion::Grew(std::int32_t y, std::int32_t wd, Word Gained) noexcept {
    const std::int32_t band = y / kTileRows, r = y % kTileRows;
    Word own = Word(1) << r;
    if (r > 0)
        own |= Word(1) << (r - 1);
    else if (band > 0)
        Touch(band - 1, wd, Word(1) << (kTileRows - 1));
    if (y + 1 < h_) {
        if (r + 1 < kTileRows)
            own |= Word(1) << (r + 1);
        else
            Touch(band + 1, wd, 1);
    }
    Touch(band, wd, own);
    if ((Gained & 1) != 0 && wd > 0)
        Touch(band, wd - 1, Word(1) << r);
    if ((Gained >> (kWordBits - 1)) != 0 && wd + 1 < words_)
        Touch(band, wd + 1, Word(1) << r);
}

void ScanRegion::DrainTiles() {
    // The seeds of the store are taken at once, whole runs within their word; what they reach
    // beyond it is left to the tiles.
    for (std::size_t i = 0; i < size_; ++i) {
        const Seed s = store_[i];
        Word* const row = Row(s.y);
        const Word open = OpenBits(row, s.Wd);
        const Word taken = RunsThrough(open, s.Bits);
        if (taken != 0) {
            row[2 * s.Wd + 1] |= taken;
            count_ += BitCount(taken);
            Grew(s.y, s.Wd, taken);
        }
    }
    size_ = 0;
    if (bitInstructions_)
        DrainTilesWithBitInstructions();
    else
        DrainTilesWith<false>();
}

void ScanRegion::DrainTilesWithBitInstructions() {
    DrainTilesWith<true>();
}

template <bool Hardware> void ScanRegion::DrainTilesWith() {
    const std::size_t stride = stride_;
    std::int64_t count = count_;
    struct Walker {
        Word* base; // the tile's first row, at its test word
        std::size_t t;
        std::int32_t rows;
        Word sweep, next;         // rows to look at in this sweep, and in the next one
        Word leftRows, rightRows; // rows that reached the tile's first or last column
        bool down, top, bottom, hasUp, hasDown, hasLeft, hasRight, busy;
    };
    const auto start = [&](Walker & k) __attribute__((always_inline)) {
        k.busy = tileDepth_ != 0;
        if (!k.busy)
            return;
        const std::size_t t = tileStack_[--tileDepth_];
        const std::int32_t band = std::int32_t(t / std::size_t(words_)),
                           wd = std::int32_t(t % std::size_t(words_));
        const std::int32_t y0 = band * kTileRows, rows = std::min(kTileRows, h_ - y0);
        if (!tileClassified_[t]) {
            for (std::int32_t r = 0; r < rows; ++r)
                Classify(y0 + r, wd, wd);
            tileClassified_[t] = 1;
        }
        k.base = Row(y0) + 2 * wd;
        k.t = t;
        k.rows = rows;
        k.sweep = 0;
        k.next = tileRows_[t];
        tileRows_[t] = 0;
        k.leftRows = k.rightRows = 0;
        k.down = k.top = k.bottom = false;
        k.hasUp = y0 > 0;
        k.hasDown = y0 + rows < h_;
        k.hasLeft = wd > 0;
        k.hasRight = wd + 1 < words_;
    };
    const auto finish = [&](const Walker& k) __attribute__((always_inline)) {
        const std::int32_t band = std::int32_t(k.t / std::size_t(words_)),
                           wd = std::int32_t(k.t % std::size_t(words_));
        if (k.top && k.hasUp)
            Touch(band - 1, wd, Word(1) << (kTileRows - 1));
        if (k.bottom && k.hasDown)
            Touch(band + 1, wd, 1);
        if (k.leftRows != 0 && k.hasLeft)
            Touch(band, wd - 1, k.leftRows);
        if (k.rightRows != 0 && k.hasRight)
            Touch(band, wd + 1, k.rightRows);
    };
    // Looks at one row of k's tile again; false once no row is left to look at.
    const auto step = [&](Walker & k) __attribute__((always_inline)) {
        if (k.sweep == 0) {
            if (k.next == 0)
                return false;
            k.sweep = k.next;
            k.next = 0;
            k.down = !k.down;
        }
        const int r =
            k.down ? std::countr_zero(k.sweep) : kWordBits - 1 - std::countl_zero(k.sweep);
        k.sweep &= ~(Word(1) << r);
        Word* const row = k.base + std::size_t(r) * stride;
        const Word open = row[0] & ~row[1];
        // Open pixels next to the region: above, below, and across the tile's sides. A
        // neighbour's words not classified yet are clear.
        Word seeds = 0;
        if (r > 0 || k.hasUp)
            seeds |= row[1 - std::ptrdiff_t(stride)];
        if (r + 1 < k.rows || k.hasDown)
            seeds |= row[1 + stride];
        if (k.hasLeft)
            seeds |= row[-1] >> (kWordBits - 1);
        if (k.hasRight)
            seeds |= row[3] << (kWordBits - 1);
        seeds &= open;
        if (seeds == 0)
            return true;
        Word taken;
        if ((seeds & (seeds - 1)) == 0) {
            taken = RunThrough(open, seeds);
        } else {
            taken = RunsThrough(open, seeds);
        }
        row[1] |= taken;
        if constexpr (Hardware)
            count += __builtin_popcountll(taken);
        else
            count += BitCount(taken);
        // the rows above and below are looked at again only where they have open pixels the
        // new ones touch
        Word toUp = 0, toDown = 0;
        if (r + 1 < k.rows)
            toDown = Word((OpenBits(row + stride, 0) & taken) != 0) << (r + 1);
        else
            k.bottom = true;
        if (r > 0)
            toUp = Word((OpenBits(row - stride, 0) & taken) != 0) << (r - 1);
        else
            k.top = true;
        k.sweep |= k.down ? toDown : toUp;
        k.next |= k.down ? toUp : toDown;
        k.leftRows |= (taken & 1) << r;
        k.rightRows |= (taken >> (kWordBits - 1)) << r;
        return true;
    };
    Walker walkers[2];
    start(walkers[0]);
    start(walkers[1]);
    while (walkers[0].busy || walkers[1].busy)
        for (Walker& k : walkers) {
            if (!k.busy) {
                start(k);
            } else if (!step(k)) {
                finish(k);
                start(k);
            }
        }
    count_ = count;
}

TBox ScanRegion::FindBox() const noexcept {
    TBox box;
    for (std::int32_t y = rowsFirst_; y <= rowsLast_; ++y) {
        const Interval c = classified_[std::size_t(y)];
        if (c.First == c.Last)
            continue;
        box.Top = std::min(box.Top, y);
        box.Bottom = y;
        box.Left = std::min(box.Left, std::int32_t(ColumnOf(c.First)));
        box.Right =
            std::max(box.Right, std::int32_t(std::min<std::int64_t>(ColumnOf(c.Last), w_) - 1));
    }
    return box;
}

} // namespace regionlab::detail

void regionlab::SetSpanStoreLimit(std::size_t Entries) noexcept {
    detail::SpanStoreLimit.store(Entries, std::memory_order_relaxed);
}

void regionlab::SetTileSwitch(std::int64_t Steps) noexcept {
    detail::TileSwitchSteps.store(Steps, std::memory_order_relaxed);
}
