// The wait cursor while a picture is read or written: a large one takes a noticeable time.
// Restored however the work ends, the error box of a failure included.
#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace regionlab {

struct BusyCursor {
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace regionlab
