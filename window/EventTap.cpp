#include "EventTap.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace regionlab {

TEventTap::TEventTap(QWidget* window, Predicate predicate, Listener listener)
    : window_(window), predicate_(std::move(predicate)), listener_(std::move(listener)) {
    QCoreApplication::instance()->installEventFilter(this);
}

TEventTap::~TEventTap() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool TEventTap::PassingUp(const QWidget* receiver, const QEvent* event) const {
    return event == shown_ && event->type() == shownType_ && shownAt_ && receiver != shownAt_ &&
           receiver->isAncestorOf(shownAt_);
}

bool TEventTap::eventFilter(QObject* watched, QEvent* event) {
    if (!window_ || !watched->isWidgetType())
        return false;
    auto* receiver = static_cast<QWidget*>(watched);
    // isAncestorOf stops at window boundaries: popups and dialogs are windows of their own.
    if (receiver != window_ && !window_->isAncestorOf(receiver))
        return false;
    if (PassingUp(receiver, event) || !predicate_(receiver, event))
        return false;
    shown_ = event;
    shownType_ = event->type();
    shownAt_ = receiver;
    listener_(receiver, event);
    return false;
}

} // namespace regionlab
