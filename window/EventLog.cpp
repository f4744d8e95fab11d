#include "EventLog.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QWheelEvent>
#include <cmath>

namespace regionlab {

namespace {

std::int32_t Floor(qreal v) {
    return static_cast<std::int32_t>(std::floor(v));
}

} // namespace

TEventLog::TEventLog(QWidget* Window, QListWidget* List)
    : window_(Window), list_(List),
      tap_(std::make_unique<TEventTap>(
          Window,
          [this](const QWidget* receiver, const QEvent* event, TEventTap::TRoute route) {
              return Logged(receiver, event, route);
          },
          [this](QWidget* receiver, const QEvent* event) { Log(receiver, event); })) {}

TEventLog::~TEventLog() = default;

QString TEventLog::LogLine(std::int32_t number, std::int32_t first, std::int32_t second) {
    return QStringLiteral("%1 %2 %3").arg(number).arg(first).arg(second);
}

void TEventLog::EventParameters(const QEvent* event, std::int32_t& first, std::int32_t& second) {
    first = 0;
    second = 0;
    auto pair = [&](QPointF p) {
        first = Floor(p.x());
        second = Floor(p.y());
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        pair(static_cast<const QMouseEvent*>(event)->position());
        break;
    case QEvent::Enter:
        pair(static_cast<const QEnterEvent*>(event)->position());
        break;
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
        pair(static_cast<const QHoverEvent*>(event)->position());
        break;
    case QEvent::ContextMenu:
        pair(static_cast<const QContextMenuEvent*>(event)->pos());
        break;
    case QEvent::Wheel:
        pair(static_cast<const QWheelEvent*>(event)->angleDelta());
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        first = key->key();
        second = static_cast<std::int32_t>(key->modifiers().toInt());
        break;
    }
    case QEvent::Move:
        pair(static_cast<const QMoveEvent*>(event)->pos());
        break;
    case QEvent::Resize: {
        const QSize s = static_cast<const QResizeEvent*>(event)->size();
        pair(QPointF(s.width(), s.height()));
        break;
    }
    case QEvent::Paint: {
        const QSize s = static_cast<const QPaintEvent*>(event)->rect().size();
        pair(QPointF(s.width(), s.height()));
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        first = static_cast<const QFocusEvent*>(event)->reason();
        break;
    case QEvent::Timer:
        first = static_cast<const QTimerEvent*>(event)->timerId();
        break;
    default:
        break;
    }
}

void TEventLog::Log(const QWidget* receiver, const QEvent* event) {
    logging_ = true;
    try {
        if (list_->count() > 15)
            list_->clear();
        std::int32_t first, second;
        EventParameters(event, first, second);
        // Positions in the window's coordinates, whichever widget the event was passed up to.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::ContextMenu:
            if (receiver != window_) {
                const QPoint at = receiver->mapTo(window_, QPoint(0, 0));
                first += at.x();
                second += at.y();
            }
            break;
        default:
            break;
        }
        list_->addItem(LogLine(static_cast<std::int32_t>(event->type()), first, second));
    } catch (...) {
        // A line the list cannot take is dropped; the event is still handled below.
    }
    logging_ = false;
}

bool TEventLog::Logged(const QWidget* receiver, const QEvent* event,
                       TEventTap::TRoute route) const {
    if (logging_)
        return false;
    const QEvent::Type type = event->type();
    switch (route) {
    case TEventTap::TRoute::Window:
        // Every pointer move over the window, whichever control is under it, before that
        // control sees it.
        return type == QEvent::MouseMove;
    case TEventTap::TRoute::PassedUp:
        // Input a control left to its parent; its moves are listed as they reached the window.
        return type != QEvent::MouseMove;
    case TEventTap::TRoute::Addressed:
        break;
    }
    // Update requests reach the window for every repaint of any of its controls, the log's own
    // list included: logging them would log the children and feed the log itself.
    if (receiver == window_)
        return type != QEvent::UpdateRequest && type != QEvent::MouseMove;
    // Of the controls' own events, the keys: each is reported to the window as it arrives.
    return type == QEvent::KeyPress || type == QEvent::KeyRelease;
}

} // namespace regionlab
