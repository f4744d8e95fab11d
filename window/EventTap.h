// Shows a listener the events addressed to a window or to any widget inside it, before the
// receiver or its own event filters handle them, and the pointer's events as they reach the
// window's platform window, before Qt hands them to the widget under the pointer. A predicate
// picks the events to show.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>

class QEvent;
class QWidget;

namespace regionlab {

class TEventTap : public QObject {
public:
    // How an event reached the widget it is shown for.
    enum class TRoute {
        Addressed, // the widget is its first receiver
        PassedUp,  // an input event that a widget inside left unhandled, passed on to its parent
        Window,    // the window's platform window, before any widget (the receiver is the window)
    };
    using Predicate =
        std::function<bool(const QWidget* receiver, const QEvent* event, TRoute route)>;
    using Listener = std::function<void(QWidget* receiver, const QEvent* event)>;

    // Watches from construction to destruction (an application-wide event filter).
    TEventTap(QWidget* window, Predicate predicate, Listener listener);
    ~TEventTap() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One input event on its way: Qt passes a key on to the parents as the same object, and
    // pointer events as copies with the same time stamp and screen position. Each is shown at
    // most once, where it is first picked.
    struct Delivery {
        const QEvent* object = nullptr;
        int type = 0;
        quint64 timestamp = 0;
        QPointF global;
        bool fromWindow = false; // began at the platform window
        QPointer<QWidget> at;    // the last widget it reached
        bool shown = false;
    };
    static Delivery Identify(const QEvent* event);
    bool Continues(const QWidget* receiver, const QEvent* event) const;
    void Show(QWidget* receiver, QEvent* event, TRoute route);

    QPointer<QWidget> window_;
    Predicate predicate_;
    Listener listener_;
    Delivery last_;
};

} // namespace regionlab
