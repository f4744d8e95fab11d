// The event log of the main window: once switched on, every event that reaches the window (and
// the input its controls see or pass up to it) is listed before it is handled, as a line of
// three numbers in the log's list, at most 16 lines at a time.
#pragma once

#include "EventTap.h"

#include <QString>
#include <cstdint>
#include <memory>

class QEvent;
class QListWidget;
class QWidget;

namespace regionlab {

class TEventLog {
public:
    // Lists into List what reaches Window, from construction until destruction.
    TEventLog(QWidget* Window, QListWidget* List);
    ~TEventLog();
    TEventLog(const TEventLog&) = delete;
    TEventLog& operator=(const TEventLog&) = delete;

    // One log line: the three numbers in decimal, separated by single blanks.
    static QString LogLine(std::int32_t number, std::int32_t first, std::int32_t second);
    // The two numbers that stand for an event in the log.
    static void EventParameters(const QEvent* event, std::int32_t& first, std::int32_t& second);

private:
    // Whether the log lists an event that reached receiver, the window or a widget inside it.
    bool Logged(const QWidget* receiver, const QEvent* event, TEventTap::TRoute route) const;
    void Log(const QWidget* receiver, const QEvent* event);

    QWidget* window_;
    QListWidget* list_;
    bool logging_ = false; // a line is being added: what that causes is not listed
    std::unique_ptr<TEventTap> tap_;
};

} // namespace regionlab
