// The live region preview: what a click would take at the pixel under the pointer, grown on a
// thread of its own so that the window keeps answering while a large region grows.
#pragma once

#include "Document.h"
#include "regionlab/unitRegion.h"

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace regionlab {

// One question: the region a tool would take at (X, Y) of the picture.
struct TPreviewRequest {
    std::int32_t X = 0, Y = 0;
    TColor32 SeedColor = 0;
    double Tolerance = 0;
    TRegionRule Rule = TRegionRule::Fill;
    TToolOptions Options;
};

// Only the latest request is worked on: requests that arrive while a region grows replace each
// other, and an answer to a request that has since been replaced or withdrawn is dropped. The
// document's picture is read in place, never copied; the document calls Quiesce() before each
// change (its BeforeChange), which waits for a growth in progress (a few milliseconds even for a
// whole large picture) and withdraws what is pending.
class TRegionPreview : public QObject {
public:
    // Shown receives each answer on the thread of this object (the window's).
    using TShown = std::function<void(const TRegion&)>;
    TRegionPreview(const TDocument& Document, TShown Shown, QObject* parent = nullptr);
    ~TRegionPreview() override;

    void Request(const TPreviewRequest& request);
    // Withdraws the pending request and any answer not yet shown.
    void Withdraw();
    // Withdraws and waits until the picture is no longer read.
    void Quiesce();

private:
    void Work();

    const TDocument& document_;
    TShown shown_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::optional<TPreviewRequest> pending_;
    std::uint64_t generation_ = 0; // of the latest request or withdrawal
    bool busy_ = false;
    bool stop_ = false;
    std::thread worker_;
};

} // namespace regionlab
