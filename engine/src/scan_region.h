// The span driver: ScanRegion grows the region of a test from a seed and tells the tool of each
// run it takes. It puts the growth together from its rooms: the shared state (growth_state.h:
// the planes, the classified words, the row-ahead classifier), growth by runs (grow_runs.h),
// which every growth starts with, and growth by tiles (grow_tiles.h), which a large ragged
// growth goes on with.
//
// The contract with a tool. Run(X, Y, Act) offers Act(y, first, last) each run it takes that
// reaches, or may reach, into a word next to the one it was seeded in (the runs that end inside
// one word are taken many at a time and never offered), before it looks for the next run. Act
// returns true when it has dealt with the run's pixels; the driver then clears their test bits,
// which no longer matter for growing (taken pixels are never open again). So once Run returns, the
// pixels whose test and region bits are both set are exactly those of the region no Act dealt with,
// all within the box Run returns. A large ragged growth goes on by tiles and offers no more runs
// after that. The destructor leaves the planes all clear again.
#pragma once

#include "grow_global.h"
#include "grow_runs.h"
#include "grow_tiles.h"
#include "growth_state.h"

#include <stdexcept>
#include <string>
#include <type_traits>

namespace regionlab::detail {

// What a growth returns: the pixels taken, and a box holding them (the words classified; empty
// for an empty region).
struct TGrowth {
    std::int64_t Count = 0;
    TBox Box;
};

// A tool that does nothing with runs as they are taken: the magnet, and the fill's modes that
// write nothing.
struct TNoAction {
    bool operator()(std::int32_t, std::int32_t, std::int32_t) const noexcept { return false; }
};

// The neighbour rule of a tool's options; throws std::invalid_argument for a connectivity other
// than 4 or 8 or a gap to close over 64, which a caller asks for before it changes anything.
inline TReach ReachOf(const TToolOptions& Options) {
    if (Options.CloseGaps > 64)
        throw std::invalid_argument("close gaps must be 0 to 64, not " +
                                    std::to_string(int(Options.CloseGaps)));
    if (Options.Connectivity == 4)
        return TReach::Four;
    if (Options.Connectivity == 8)
        return TReach::Eight;
    throw std::invalid_argument("connectivity must be 4 or 8, not " +
                                std::to_string(int(Options.Connectivity)));
}

// One growth over Bitmap on Planes, which must be all clear, by the neighbour rule Reach. The
// constructor allocates the whole work area, so lack of memory surfaces before any pixel is read.
class ScanRegion {
public:
    ScanRegion(TBitmap32& Bitmap, const TTest& Test, TRegionPlanes& Planes, const TKernels& Kernels,
               TReach Reach)
        : state_(Bitmap, Test, Planes, Kernels, Reach), tiles_(state_), runs_(state_, tiles_) {}
    ScanRegion(const ScanRegion&) = delete;
    ScanRegion& operator=(const ScanRegion&) = delete;

    const TRegionPlanes& Planes() const noexcept { return state_.Planes; }

    // Classifies words first..last of row y, if not yet, for a tool that reads the test around
    // the runs it is offered; the growth finds them classified when it comes to them. Only from
    // a tool that writes, whose growth has no rows classified ahead by another thread.
    void Classify(std::int32_t y, std::int32_t first, std::int32_t last) {
        state_.Classify(y, first, last);
    }

    // Grows the region from the seed (X, Y) inside the bitmap; once per object.
    template <class Action> TGrowth Run(std::int32_t X, std::int32_t Y, Action& Act) {
        if (state_.Test.None)
            return {};
        if constexpr (!std::is_same_v<Action, TNoAction>)
            state_.NoRowsAhead();
        if (!runs_.Start(X, Y))
            return {};
        runs_.DrainStarts(Act);
        return Finish(Act);
    }

    // Grows the region on from the open pixels of Spans, under the same contract with the tool
    // as Run; once per object, instead of Run. For the rest of a growth begun elsewhere whose
    // pixels taken so far no longer pass (the fill in place): they bound this one like any
    // failing pixel, and the count and box are this growth's own.
    template <class Action>
    TGrowth RunFrom(const TOpenSpan* Spans, std::size_t Count, Action& Act) {
        if (state_.Test.None)
            return {};
        if constexpr (!std::is_same_v<Action, TNoAction>)
            state_.NoRowsAhead();
        runs_.DrainSpans(Spans, Count, Act);
        return Finish(Act);
    }

    // Grows the region of every passing pixel of the picture, connected or not, under the same
    // contract with the tool as Run; once per object, instead of Run.
    template <class Action> TGrowth RunGlobal(Action& Act) {
        if (state_.Test.None)
            return {};
        GrowGlobal<!std::is_same_v<Action, TNoAction>>(state_, Act);
        TGrowth g;
        g.Count = state_.Count;
        if (g.Count != 0)
            state_.AddClassifiedTo(g.Box);
        return g;
    }

private:
    // The end of a growth by runs once its first seeds are taken: the rows whose seeds found the
    // store full are swept, and the count and box gathered.
    template <class Action> TGrowth Finish(Action& Act) {
        runs_.Sweep(Act);
        state_.StopAhead();
        TGrowth g;
        g.Count = state_.Count;
        if (g.Count != 0) {
            tiles_.AddClassifiedTo(g.Box);
            state_.AddClassifiedTo(g.Box);
        }
        return g;
    }

    // Destroyed in reverse: the tiles clear their words while the state's planes still stand.
    TGrowthState state_;
    TTileGrowth tiles_;
    TRunGrowth runs_;
};

} // namespace regionlab::detail
