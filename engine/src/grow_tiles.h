// Growth by tiles, for large ragged regions. A tile is one word of the planes in each of
// kTileRows rows, a band of them. Growing in a tile looks again at those of its rows whose
// neighbours grew, each in a few word operations, down the tile and up in turn until no row
// changes, then tells the tiles around it which of their rows the growth reached.
// Growth by runs on a ragged region is a long chain of small steps, each waiting for the one
// before and each paying for the store; by tiles, the steps stay within a few cache lines, and
// the next row of a sweep is predicted, so that along a corridor the processor starts on a step
// before the one before it is done (growing two tiles at a time, a step of each in turn, was
// slower than that). A tile is worked on by rows, so the tool is offered no runs any more.
//
// On a processor of two cores or more the tiles are shared with a second thread: the picture is
// cut into blocks of tiles laid like a chessboard, and each thread grows the tiles of its own
// colour only, so a word of the planes is only ever written by one thread. A thread reads its
// neighbours' region words as they stand (bits are only ever added), and a tile that must be
// looked at again is passed to its owner through that thread's inbox, after the growth that
// reached it is written.
//
// With diagonal neighbours (neighbours.h) a pixel at either end of a tile's word also reaches
// the word beside it one row up and down, which may be a tile of the band above or below: the
// tile reads those words beside its rows as well, and tells those corner tiles too. The rule is a
// template parameter of the loop, chosen once per thread in GrowTiles.
//
// Entered once per growth, at its cold point: the growth by runs finds its steps too small
// (Enter), hands over its pending seeds and leaves the rest to Drain.
#pragma once

#include "growth_state.h"

#include <atomic>
#include <cstdint>

namespace regionlab::detail {

// A tile: its band of rows and its word.
struct TileAt {
    std::int32_t Band, Wd;
};

class TTileGrowth {
public:
    static constexpr std::int32_t kTileRows = kWordBits; // one bit per row in a Word

    // Takes the calling thread's kept storage for the picture's tiles; may throw bad_alloc.
    explicit TTileGrowth(TGrowthState& State);
    // Clears the words the tiles classified.
    ~TTileGrowth();
    TTileGrowth(const TTileGrowth&) = delete;
    TTileGrowth& operator=(const TTileGrowth&) = delete;

    bool Active() const noexcept { return active_; }
    // From here on the growth goes on by tiles.
    void Enter() noexcept;
    // Takes the seeds, whole runs within their word, and grows by tiles until no tile has rows
    // to look at; adds the pixels taken to the state's count.
    void Drain(const Seed* Seeds, std::size_t Count);
    // Widens Box to the words the tiles classified.
    void AddClassifiedTo(TBox& Box) const noexcept;

private:
    // Blocks of 2^kBlockShift tiles a side (1024 pixels): large enough that few growths cross
    // from one thread's blocks to the other's, small enough that most regions worth a second
    // thread span blocks of both colours.
    static constexpr int kBlockShift = 4;
    // Pixels one thread takes by tiles before a second joins. Sharing costs the start of a
    // thread and the traffic between the cores' caches at the blocks' borders; it repays them
    // only on regions of several million pixels.
    static constexpr std::int64_t kSharedTilePixels = std::int64_t(1) << 21;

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
    template <bool Hardware, TReach R>
    [[gnu::always_inline]] inline void GrowTilesWith(TileThread& Self);
    template <TReach R>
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
    // Row y of the tiles of word wd must be looked at again.
    void TouchRow(TileThread& From, std::int32_t y, std::int32_t wd) noexcept {
        Touch(From, y / kTileRows, wd, Word(1) << (y % kTileRows));
    }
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
    template <class F> void ForEachTileChunk(F Act) const;

    Word* Row(std::int32_t y) const noexcept { return planesBase_ + std::size_t(y) * stride_; }

    TGrowthState& state_;
    // copies of the state's, read in the loops (see TGrowthState::PlanesBase)
    const std::int32_t w_, h_, words_;
    Word* const planesBase_;
    const std::size_t stride_;

    bool active_ = false;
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
};

} // namespace regionlab::detail
