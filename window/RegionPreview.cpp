/*
 * Grows preview regions on one worker thread. Request leaves the latest request in pending_, Work
 * takes it, searches without the lock and posts the result back to this object's thread. mutex_
 * guards the state both sides share, and generation_, raised by each request or withdrawal, tells
 * outdated results apart.
 */
#include "RegionPreview.h"

#include <QMetaObject>
#include <memory>
#include <new>

namespace regionlab {

TRegionPreview::TRegionPreview(const TDocument& Document, TShown Shown, QObject* parent)
    : QObject(parent), document_(Document), shown_(std::move(Shown)), worker_([this] { Work(); }) {}

TRegionPreview::~TRegionPreview() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        pending_.reset();
    }
    wake_.notify_one();
    // A search already running is not cut short: this waits for its end.
    worker_.join();
}

void TRegionPreview::Request(const TPreviewRequest& request) {
    {
        std::lock_guard lock(mutex_);
        pending_ = request;
        ++generation_;
    }
    wake_.notify_one();
}

void TRegionPreview::Withdraw() {
    std::lock_guard lock(mutex_);
    pending_.reset();
    ++generation_;
}

void TRegionPreview::Quiesce() {
    std::unique_lock lock(mutex_);
    pending_.reset();
    ++generation_;
    // The wait ends once no search is reading the picture, and none starts before the next
    // Request, so the caller may then change it.
    idle_.wait(lock, [this] { return !busy_; });
}

void TRegionPreview::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || pending_.has_value(); });
        if (stop_)
            return;
        // Requests do not queue up: if 6 and 7 arrive while generation 5 is searched, 5 is
        // discarded, 6 is overwritten and 7 runs next.
        const TPreviewRequest request = *pending_;
        const std::uint64_t generation = generation_;
        pending_.reset();
        busy_ = true;
        lock.unlock();

        auto region = std::make_shared<TRegion>();
        try {
            SelectRegion(document_.Picture(), request.X, request.Y, request.SeedColor,
                         request.Tolerance, request.Rule, *region, request.Options,
                         &document_.GapCache());
        } catch (const std::bad_alloc&) {
            region.reset(); // no preview rather than none of the window
        }

        lock.lock();
        busy_ = false;
        idle_.notify_all();
        if (!region || generation != generation_)
            continue; // replaced or withdrawn while it grew
        // Shown on the window's thread, unless a newer request or a withdrawal came first.
        QMetaObject::invokeMethod(
            this,
            [this, region, generation] {
                {
                    std::lock_guard guard(mutex_);
                    if (generation != generation_)
                        return;
                }
                // Called with the lock released, so the receiver may call Request or Withdraw from
                // here.
                shown_(*region);
            },
            Qt::QueuedConnection);
    }
}

} // namespace regionlab
