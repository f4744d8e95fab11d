/*
 * Turns an exception that escapes event handling into a modal error box, then lets the event loop
 * go on: notify catches it, and the helpers derive its text and show it.
 */
#include "Application.h"

#include <QMessageBox>
#include <new>
#include <stdexcept>

namespace regionlab {

QString ErrorBoxText(const QString& message) {
    // "Disk full" gains a full stop; "Failed!" does not, since "!" (33) sorts before "." (46).
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString ExceptionMessage(std::exception_ptr failure) {
    try {
        // Rethrowing recovers the type; failure must not be null.
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        // Must precede std::exception, its base class.
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown failure");
    }
}

void ShowErrorBox(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                    ErrorBoxText(message), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void ShowException(std::exception_ptr failure) {
    ShowErrorBox(ExceptionMessage(failure));
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}

} // namespace regionlab
