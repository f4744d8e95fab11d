// Growth by tiles: its storage, its hand-over between two threads and its loop over a tile's
// rows.
#include "grow_tiles.h"

#include "neighbours.h"
#include "test_hooks.h"
#include "two_threads.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <type_traits>

namespace regionlab::detail {

namespace {

// Room for the tiles of a growth, set afresh on entering tile growth, so left uninitialised.
struct TileStorage {
    std::size_t Capacity = 0;
    std::unique_ptr<Word[]> Rows;
    std::unique_ptr<TileAt[]> Stacks, Inboxes; // two of each
    std::unique_ptr<std::uint8_t[]> Chunks;
};

// The calling thread's storage for Tiles tiles; may throw bad_alloc, leaving it as it was.
// Like the planes, it is kept for a picture that needs no more and not much less.
TileStorage& ThreadTiles(std::size_t Tiles) {
    thread_local TileStorage kept;
    if (kept.Capacity < Tiles || kept.Capacity / 4 > Tiles) {
        TileStorage fresh;
        fresh.Rows = std::make_unique_for_overwrite<Word[]>(Tiles);
        fresh.Stacks = std::make_unique_for_overwrite<TileAt[]>(2 * Tiles);
        fresh.Inboxes = std::make_unique_for_overwrite<TileAt[]>(2 * Tiles);
        fresh.Chunks = std::make_unique_for_overwrite<std::uint8_t[]>(Tiles);
        fresh.Capacity = Tiles;
        kept = std::move(fresh);
    }
    return kept;
}

// Region words another thread may be writing: read and written whole, never torn. On x86-64
// these are plain moves.
Word LoadShared(const Word* p) noexcept {
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}
void StoreShared(Word* p, Word v) noexcept {
    __atomic_store_n(p, v, __ATOMIC_RELAXED);
}

// Growths that went on by tiles, for the tests of when they do.
std::atomic<std::int64_t> TileGrowths{0};

} // namespace

TTileGrowth::TTileGrowth(TGrowthState& State)
    : state_(State), w_(State.Width), h_(State.Height), words_(State.Words),
      planesBase_(State.PlanesBase), stride_(State.Stride) {
    forcedBlockShift_ = ForcedSharing();
    tileCount_ = std::size_t((h_ + kTileRows - 1) / kTileRows) * std::size_t(words_);
    TileStorage& tiles = ThreadTiles(tileCount_);
    tileRows_ = tiles.Rows.get();
    tileStacks_ = tiles.Stacks.get();
    tileInboxes_ = tiles.Inboxes.get();
    tileChunks_ = tiles.Chunks.get();
}

TTileGrowth::~TTileGrowth() {
    if (active_)
        ForEachTileChunk([&](std::int32_t y, std::int32_t first, std::int32_t last) {
            state_.Planes.ClearWords(y, first, last);
        });
}

template <class F> void TTileGrowth::ForEachTileChunk(F Act) const {
    const std::int32_t bands = (h_ + kTileRows - 1) / kTileRows;
    for (std::int32_t band = 0; band < bands; ++band)
        for (std::int32_t c = 0; c < chunksPerBand_; ++c) {
            if (!tileChunks_[std::size_t(band) * std::size_t(chunksPerBand_) + std::size_t(c)])
                continue;
            const std::int32_t first = c << chunkShift_,
                               last = std::min(words_, (c + 1) << chunkShift_);
            for (std::int32_t y = band * kTileRows; y < std::min(h_, (band + 1) * kTileRows); ++y)
                Act(y, first, last);
        }
}

void TTileGrowth::AddClassifiedTo(TBox& Box) const noexcept {
    if (!active_)
        return;
    ForEachTileChunk([&](std::int32_t y, std::int32_t first, std::int32_t last) {
        Box.Top = std::min(Box.Top, y);
        Box.Bottom = std::max(Box.Bottom, y);
        Box.Left = std::min(Box.Left, std::int32_t(ColumnOf(first)));
        Box.Right =
            std::max(Box.Right, std::int32_t(std::min<std::int64_t>(ColumnOf(last), w_) - 1));
    });
}

void TTileGrowth::Enter() noexcept {
    TileGrowths.fetch_add(1, std::memory_order_relaxed);
    state_.StopAhead();
    state_.NoRowsAhead();
    active_ = true;
    std::fill_n(tileRows_, tileCount_, Word(0));
    // Chunks of a band never straddle two threads' blocks, and never half of a row's classified
    // words (which run from and to multiples of kChunkWords).
    const int forced = forcedBlockShift_;
    blockShift_ = forced >= 0 ? std::min(forced, 24) : kBlockShift;
    chunkShift_ = std::min(blockShift_, std::countr_zero(unsigned(TGrowthState::kChunkWords)));
    chunksPerBand_ =
        std::int32_t((std::int64_t(words_) + (std::int64_t(1) << chunkShift_) - 1) >> chunkShift_);
    const std::int32_t bands = (h_ + kTileRows - 1) / kTileRows;
    std::fill_n(tileChunks_, std::size_t(bands) * std::size_t(chunksPerBand_), std::uint8_t(0));
    for (int i = 0; i < 2; ++i) {
        TileThread& k = tileThread_[i];
        k.Self = i;
        k.Stack = tileStacks_ + std::size_t(i) * tileCount_;
        k.Inbox = tileInboxes_ + std::size_t(i) * tileCount_;
    }
}

void TTileGrowth::Touch(TileThread& From, std::int32_t band, std::int32_t wd, Word rows) noexcept {
    const std::size_t t = std::size_t(band) * std::size_t(words_) + std::size_t(wd);
    if (tileThreads_ == 1) {
        if (tileRows_[t] == 0)
            From.Stack[From.Depth++] = {band, wd};
        tileRows_[t] |= rows;
        return;
    }
    // The growth that reached the tile is written before it is passed on: the owner, taking
    // the rows, sees it.
    const Word before = std::atomic_ref<Word>(tileRows_[t]).fetch_or(rows);
    if (before != 0)
        return; // already on its owner's stack or inbox
    const int owner = OwnerOf(band, wd);
    if (owner == From.Self) {
        From.Stack[From.Depth++] = {band, wd};
        return;
    }
    TileThread& to = tileThread_[owner];
    tileWork_.fetch_add(1);
    const std::size_t n = to.InboxWritten.load(std::memory_order_relaxed); // only From writes
    to.Inbox[n % tileCount_] = {band, wd};
    to.InboxWritten.store(n + 1, std::memory_order_release);
}

std::size_t TTileGrowth::TakeInbox(TileThread& Self) noexcept {
    if (tileThreads_ == 1)
        return 0;
    const std::size_t written = Self.InboxWritten.load(std::memory_order_acquire);
    const std::size_t n = written - Self.InboxRead;
    for (; Self.InboxRead != written; ++Self.InboxRead)
        Self.Stack[Self.Depth++] = Self.Inbox[Self.InboxRead % tileCount_];
    return n;
}

void TTileGrowth::Grew(TileThread& From, std::int32_t y, std::int32_t wd, Word Gained) noexcept {
    const std::int32_t band = y / kTileRows, r = y % kTileRows;
    Word own = Word(1) << r;
    if (r > 0)
        own |= Word(1) << (r - 1);
    else if (band > 0)
        Touch(From, band - 1, wd, Word(1) << (kTileRows - 1));
    if (y + 1 < h_) {
        if (r + 1 < kTileRows)
            own |= Word(1) << (r + 1);
        else
            Touch(From, band + 1, wd, 1);
    }
    Touch(From, band, wd, own);
    // a pixel at an end of the word reaches the word beside it, with diagonals in the rows
    // around as well
    const std::int32_t reach = state_.Reach == TReach::Eight ? 1 : 0;
    for (std::int32_t n = std::max(y - reach, 0); n <= std::min(y + reach, h_ - 1); ++n) {
        if ((Gained & 1) != 0 && wd > 0)
            TouchRow(From, n, wd - 1);
        if ((Gained >> (kWordBits - 1)) != 0 && wd + 1 < words_)
            TouchRow(From, n, wd + 1);
    }
}

void TTileGrowth::ClassifyTile(std::int32_t band, std::int32_t wd) noexcept {
    TileChunk(band, wd) = 1;
    const std::int32_t first = (wd >> chunkShift_) << chunkShift_,
                       last = std::min(words_, first + (1 << chunkShift_)) - 1;
    const std::int32_t y0 = band * kTileRows, y1 = std::min(h_, y0 + kTileRows);
    for (std::int32_t y = y0; y < y1; ++y) {
        // words the growth by runs classified are left as they are: a tool may have dealt
        // with some of their pixels already
        if (state_.Classified[std::size_t(y)].Holds(first, last))
            continue;
        // rows lie far apart, each stretch too short for the hardware to see a stream in it
        if (y + 2 < y1)
            state_.PrefetchWords(y + 2, first, last);
        state_.ClassifyRow(y, Row(y), first, last);
    }
}

void TTileGrowth::Drain(const Seed* Seeds, std::size_t Count) {
    TileThread& self = tileThread_[0];
    TileThread& other = tileThread_[1];
    for (TileThread& k : tileThread_) {
        k.Depth = 0;
        k.InboxRead = 0;
        k.InboxWritten.store(0, std::memory_order_relaxed);
        k.Count = 0;
    }
    tileThreads_ = 1;

    // The seeds of the store are taken at once, whole runs within their word; what they reach
    // beyond it is left to the tiles. Their words are the growth by runs', classified.
    for (std::size_t i = 0; i < Count; ++i) {
        const Seed s = Seeds[i];
        Word* const row = Row(s.y);
        const Word open = OpenBits(row, s.Wd);
        const Word taken = RunsThrough(open, s.Bits);
        if (taken != 0) {
            row[2 * s.Wd + 1] |= taken;
            state_.Count += BitCount(taken);
            Grew(self, s.y, s.Wd, taken);
        }
    }

    // Alone first: a second thread repays its start only on a large growth, so it joins once
    // this one has taken kSharedTilePixels, and only where the picture has blocks of both
    // colours and the processor two cores (at once, whatever the growth, where a test forces
    // it).
    const std::int32_t bands = (h_ + kTileRows - 1) / kTileRows;
    const bool forced = forcedBlockShift_ >= 0;
    const bool share =
        forced || (TwoCores() && (bands > (1 << blockShift_) || words_ > (1 << blockShift_)));
    shareAt_ = !share ? INT64_MAX : forced ? 0 : kSharedTilePixels;
    GrowTiles(self);
    shareAt_ = INT64_MAX;
    if (self.Depth != 0) {
        // Stopped to share. A thread that cannot be started leaves the rest to this one.
        std::atomic<bool> go{false};
        std::thread helper = TryThread([this, &go, &other] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            GrowTiles(other);
        });
        if (helper.joinable()) {
            tileThreads_ = 2;
            std::size_t kept = 0;
            for (std::size_t i = 0; i < self.Depth; ++i) {
                const TileAt t = self.Stack[i];
                if (OwnerOf(t.Band, t.Wd) == 0)
                    self.Stack[kept++] = t;
                else
                    other.Stack[other.Depth++] = t;
            }
            self.Depth = kept;
            tileWork_.store(2);
            go.store(true, std::memory_order_release);
        }
        GrowTiles(self);
        if (helper.joinable())
            helper.join();
    }
    for (const TileThread& k : tileThread_)
        state_.Count += k.Count;
}

void TTileGrowth::GrowTiles(TileThread& Self) {
    if (state_.Reach == TReach::Eight) {
        if (state_.BitInstructions)
            GrowTilesWithBitInstructions<TReach::Eight>(Self);
        else
            GrowTilesWith<false, TReach::Eight>(Self);
        return;
    }
    if (state_.BitInstructions)
        GrowTilesWithBitInstructions<TReach::Four>(Self);
    else
        GrowTilesWith<false, TReach::Four>(Self);
}

template <TReach R> void TTileGrowth::GrowTilesWithBitInstructions(TileThread& Self) {
    GrowTilesWith<true, R>(Self);
}

template <bool Hardware, TReach R> void TTileGrowth::GrowTilesWith(TileThread& Self) {
    using N = TNeighbours<R>;
    const std::size_t stride = stride_;
    const bool shared = tileThreads_ > 1;
    const std::int64_t stopAt = shareAt_;
    std::int64_t count = 0;
    struct Walker {
        Word* base; // the tile's first row, at its test word
        std::int32_t band, wd;
        std::int32_t rows;
        Word next;                // rows to look at in the next sweep
        Word leftRows, rightRows; // rows that reached the tile's first or last column
        bool top, bottom, hasUp, hasDown, hasLeft, hasRight, busy;
    };
    // Takes the next tile of Self's stack, or of its inbox once the stack is empty; a thread
    // at work already counts for the tiles it takes from its inbox. None once this thread
    // alone has taken stopAt pixels: the rest is to be shared.
    const auto start = [&](Walker & k) __attribute__((always_inline)) {
        if (count >= stopAt) {
            k.busy = false;
            return;
        }
        if (Self.Depth == 0)
            if (const std::size_t taken = TakeInbox(Self); taken != 0)
                tileWork_.fetch_sub(std::int64_t(taken));
        k.busy = Self.Depth != 0;
        if (!k.busy)
            return;
        const TileAt at = Self.Stack[--Self.Depth];
        const std::int32_t band = at.Band, wd = at.Wd;
        const std::size_t t = std::size_t(band) * std::size_t(words_) + std::size_t(wd);
        const std::int32_t y0 = band * kTileRows, rows = std::min(kTileRows, h_ - y0);
        // a tile is looked at some thirty times on a maze, classified only the first
        if (!TileChunk(band, wd)) [[unlikely]]
            ClassifyTile(band, wd);
        k.base = Row(y0) + 2 * wd;
        k.band = band;
        k.wd = wd;
        k.rows = rows;
        if (shared) {
            k.next = std::atomic_ref<Word>(tileRows_[t]).exchange(0);
        } else {
            k.next = tileRows_[t];
            tileRows_[t] = 0;
        }
        k.leftRows = k.rightRows = 0;
        k.top = k.bottom = false;
        k.hasUp = y0 > 0;
        k.hasDown = y0 + rows < h_;
        k.hasLeft = wd > 0;
        k.hasRight = wd + 1 < words_;
    };
    const auto finish = [&](const Walker& k) __attribute__((always_inline)) {
        if (k.top && k.hasUp)
            Touch(Self, k.band - 1, k.wd, Word(1) << (kTileRows - 1));
        if (k.bottom && k.hasDown)
            Touch(Self, k.band + 1, k.wd, 1);
        if constexpr (!N::Diagonal) {
            if (k.leftRows != 0 && k.hasLeft)
                Touch(Self, k.band, k.wd - 1, k.leftRows);
            if (k.rightRows != 0 && k.hasRight)
                Touch(Self, k.band, k.wd + 1, k.rightRows);
        } else {
            // the rows beside, one up and one down as well, across the band's edges to the
            // corner tiles
            const Word rowsHere = k.rows == kTileRows ? kAll : (Word(1) << k.rows) - 1;
            const auto side = [&](Word rows, std::int32_t wd) __attribute__((always_inline)) {
                Touch(Self, k.band, wd, (rows | (rows << 1) | (rows >> 1)) & rowsHere);
                if ((rows & 1) != 0 && k.hasUp)
                    Touch(Self, k.band - 1, wd, Word(1) << (kTileRows - 1));
                if ((rows >> (kTileRows - 1)) != 0 && k.hasDown)
                    Touch(Self, k.band + 1, wd, 1);
            };
            if (k.leftRows != 0 && k.hasLeft)
                side(k.leftRows, k.wd - 1);
            if (k.rightRows != 0 && k.hasRight)
                side(k.rightRows, k.wd + 1);
        }
    };
    // Looks again at the rows of the sweep, down k's tile or up it, in order, adding to the
    // sweep the rows further on that the growth reaches, and to k.next those behind.
    const auto sweepRows = [&](Walker & k, Word sweep, auto direction)
        __attribute__((always_inline)) {
        constexpr bool down = decltype(direction)::value;
        constexpr int on = down ? 1 : -1;
        const std::ptrdiff_t onRow = down ? std::ptrdiff_t(stride) : -std::ptrdiff_t(stride);
        // the row looked at last, at first one beyond the tile, which no row of the sweep follows
        int last = down ? -2 : kWordBits + 1;
        Word lastRegion = 0; // its region word, as this thread wrote it
        while (sweep != 0) {
            // Along a corridor the next row is the one after the last, and a branch that says
            // so lets the processor start on it before the last one's growth is known; the
            // region of the row it comes from is then the word just written, in a register,
            // for a load of it would wait for the store to reach it, in every step of the chain.
            int r = last + on;
            Word behind;
            if (unsigned(r) < unsigned(kWordBits) && ((sweep >> r) & 1) != 0) [[likely]] {
                behind = N::Across(lastRegion);
            } else {
                r = down ? std::countr_zero(sweep) : kWordBits - 1 - std::countl_zero(sweep);
                behind = 0;
                // A neighbour's words not classified yet are clear; another thread's may be
                // growing.
                if (down ? r > 0 || k.hasUp : r + 1 < k.rows || k.hasDown)
                    behind = N::Across(LoadShared(k.base + std::size_t(r) * stride + 1 - onRow));
            }
            last = r;
            sweep &= ~(Word(1) << r);
            Word* const row = k.base + std::size_t(r) * stride;
            const Word region = row[1], open = row[0] & ~region;
            lastRegion = region;
            // open pixels next to the region: behind, ahead, and across the tile's sides
            Word seeds = behind;
            if (down ? r + 1 < k.rows || k.hasDown : r > 0 || k.hasUp)
                seeds |= N::Across(LoadShared(row + 1 + onRow));
            if (k.hasLeft)
                seeds |= LoadShared(row - 1) >> (kWordBits - 1);
            if (k.hasRight)
                seeds |= LoadShared(row + 3) << (kWordBits - 1);
            if constexpr (N::Diagonal) {
                // the ends of the words beside, one row up and one down
                const bool above = r > 0 || k.hasUp, below = r + 1 < k.rows || k.hasDown;
                const std::ptrdiff_t s = std::ptrdiff_t(stride);
                Word before = 0, after = 0;
                if (k.hasLeft)
                    before = (above ? LoadShared(row - 1 - s) : 0) |
                             (below ? LoadShared(row - 1 + s) : 0);
                if (k.hasRight)
                    after = (above ? LoadShared(row + 3 - s) : 0) |
                            (below ? LoadShared(row + 3 + s) : 0);
                seeds |= N::FromSides(before, after);
            }
            seeds &= open;
            if (seeds == 0)
                continue;
            Word taken;
            if ((seeds & (seeds - 1)) == 0) {
                taken = RunThrough(open, seeds);
            } else {
                taken = RunsThrough(open, seeds);
            }
            lastRegion = region | taken;
            StoreShared(row + 1, lastRegion);
            if constexpr (Hardware)
                count += __builtin_popcountll(taken);
            else
                count += BitCount(taken);
            // the rows on and behind are looked at again only where they have open pixels the
            // new ones touch
            if (down ? r + 1 < k.rows : r > 0)
                sweep |= Word((OpenBits(row + onRow, 0) & N::Across(taken)) != 0) << (r + on);
            else
                (down ? k.bottom : k.top) = true;
            if (down ? r > 0 : r + 1 < k.rows)
                k.next |= Word((OpenBits(row - onRow, 0) & N::Across(taken)) != 0) << (r - on);
            else
                (down ? k.top : k.bottom) = true;
            k.leftRows |= (taken & 1) << r;
            k.rightRows |= (taken >> (kWordBits - 1)) << r;
        }
    };
    for (;;) {
        Walker k;
        for (start(k); k.busy; start(k)) {
            // down the tile and up it in turn, until no row is left to look at
            for (bool down = true; k.next != 0; down = !down) {
                const Word sweep = k.next;
                k.next = 0;
                if (down)
                    sweepRows(k, sweep, std::true_type{});
                else
                    sweepRows(k, sweep, std::false_type{});
            }
            finish(k);
        }
        if (!shared)
            break;
        // Out of tiles: this thread no longer counts as at work. It waits for tiles from the
        // other thread, which counts as at work until it too runs out; each tile in an inbox
        // counts as well, so no tile is left behind when the count reaches 0.
        tileWork_.fetch_sub(1);
        bool more = false;
        for (int spins = 0;; ++spins) {
            if (const std::size_t taken = TakeInbox(Self); taken != 0) {
                tileWork_.fetch_sub(std::int64_t(taken) - 1); // one counts for this thread
                more = true;
                break;
            }
            if (tileWork_.load() == 0)
                break;
            if (spins < 64)
                __builtin_ia32_pause();
            else
                std::this_thread::yield();
        }
        if (!more)
            break;
    }
    Self.Count += count;
}

} // namespace regionlab::detail

std::int64_t regionlab::TileGrowthCount() noexcept {
    return detail::TileGrowths.load(std::memory_order_relaxed);
}
