// The application object and its standard error box: every failure that escapes a handler is
// shown here, and the program carries on.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>

namespace regionlab {

// The box text: the message, with "." appended when its last character sorts after ".".
QString ErrorBoxText(const QString& message);

// The user-facing message of a failure (UTF-8 what(); "Out of memory" for bad_alloc).
QString ExceptionMessage(std::exception_ptr failure);

// Modal box with an error icon and an OK button, over the active window.
void ShowErrorBox(const QString& message);
void ShowException(std::exception_ptr failure);

// Runs a handler; a failure inside it is shown in the standard error box.
template <class Handler> void Guarded(Handler&& handler) {
    try {
        handler();
    } catch (...) {
        ShowException(std::current_exception());
    }
}

// Catches what escapes any event's handling, as a last resort behind Guarded.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace regionlab
