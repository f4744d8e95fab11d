/*
 * Filters the events of the whole application, hands the picked ones to a listener and lets each
 * go on to its receiver. One input event can come by several times: at the platform window, at the
 * widget under the pointer, then at each parent it is passed up to. last_ holds the newest such
 * delivery, and Continues matches later passes against it, so that one press or key is shown at
 * most once.
 */
#include "EventTap.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QSinglePointEvent>
#include <QWidget>
#include <QWindow>

namespace regionlab {

namespace {

// The events Qt passes on to the parent when their receiver leaves them unhandled.
bool IsInput(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

} // namespace

TEventTap::TEventTap(QWidget* window, Predicate predicate, Listener listener)
    : window_(window), predicate_(std::move(predicate)), listener_(std::move(listener)) {
    QCoreApplication::instance()->installEventFilter(this);
}

TEventTap::~TEventTap() {
    QCoreApplication::instance()->removeEventFilter(this);
}

TEventTap::Delivery TEventTap::Identify(const QEvent* event) {
    Delivery d;
    d.object = event;
    d.type = event->type();
    if (event->isSinglePointEvent()) {
        const auto* point = static_cast<const QSinglePointEvent*>(event);
        d.timestamp = point->timestamp();
        d.global = point->globalPosition();
    } else if (event->type() == QEvent::ContextMenu) {
        d.global = static_cast<const QContextMenuEvent*>(event)->globalPos();
    }
    return d;
}

bool TEventTap::Continues(const QWidget* receiver, const QEvent* event) const {
    if (event->type() != last_.type)
        return false;
    // Keys and touches continue only as the same object; single-point events may be copies,
    // matched by time stamp and screen position, and context menus by position alone. The stored
    // address is only compared, since its event may be gone.
    if (event != last_.object) {
        const Delivery d = Identify(event);
        if (d.timestamp != last_.timestamp || d.global != last_.global ||
            (!event->isSinglePointEvent() && event->type() != QEvent::ContextMenu))
            return false;
    }
    // Passing up only climbs: a press seen at a button and then at its parent panel continues, the
    // same widget again starts a new delivery.
    if (last_.at)
        return receiver != last_.at && receiver->isAncestorOf(last_.at);
    return last_.fromWindow;
}

void TEventTap::Show(QWidget* receiver, QEvent* event, TRoute route) {
    if (!predicate_(receiver, event, route))
        return;
    // A paint arriving while a press is still travelling must not mark that press as shown. The
    // mark comes before the listener, whose own input events could replace last_.
    if (IsInput(event))
        last_.shown = true;
    listener_(receiver, event);
}

bool TEventTap::eventFilter(QObject* watched, QEvent* event) {
    if (!window_)
        return false;
    if (!watched->isWidgetType()) {
        if (watched != window_->windowHandle())
            return false;
        if (IsInput(event)) {
            last_ = Identify(event);
            last_.fromWindow = true;
        }
        Show(window_, event, TRoute::Window);
        return false;
    }
    auto* receiver = static_cast<QWidget*>(watched);
    // isAncestorOf stops at window boundaries: popups and dialogs are windows of their own.
    if (receiver != window_ && !window_->isAncestorOf(receiver))
        return false;
    TRoute route = TRoute::Addressed;
    if (IsInput(event)) {
        if (Continues(receiver, event)) {
            if (last_.at)
                route = TRoute::PassedUp;
            // Moved on even if nothing gets shown, so the next parent is compared with this
            // widget.
            last_.at = receiver;
            last_.object = event;
            if (last_.shown)
                return false;
        } else {
            last_ = Identify(event);
            last_.at = receiver;
        }
    }
    Show(receiver, event, route);
    return false;
}

} // namespace regionlab
