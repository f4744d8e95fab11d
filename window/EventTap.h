// Shows a listener the events addressed to a window or to any widget inside it, before the
// receiver or its own event filters handle them. A predicate picks the events to show.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QEvent;
class QWidget;

namespace regionlab {

class TEventTap : public QObject {
public:
    using Predicate = std::function<bool(const QWidget* receiver, const QEvent* event)>;
    using Listener = std::function<void(QWidget* receiver, const QEvent* event)>;

    // Watches from construction to destruction (an application-wide event filter).
    TEventTap(QWidget* window, Predicate predicate, Listener listener);
    ~TEventTap() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool PassingUp(const QWidget* receiver, const QEvent* event) const;

    QPointer<QWidget> window_;
    Predicate predicate_;
    Listener listener_;
    // The last event shown and where: an input event that its receiver leaves unhandled
    // travels on to the parents as the same object, and is shown once, where it first arrived.
    const QEvent* shown_ = nullptr;
    int shownType_ = 0;
    QPointer<QWidget> shownAt_;
};

} // namespace regionlab
