// Dropping a picture file on the window opens it as if chosen in the picture dialog.
#include "Application.h"
#include "Unit1.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>

namespace regionlab {

namespace {
// The first local file of a drop; empty when there is none (folders and remote addresses are
// not pictures the loader can open).
QString DroppedFile(const QMimeData* data) {
    if (!data)
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            return url.toLocalFile();
    return {};
}
} // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedFile(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QString fileName = DroppedFile(event->mimeData());
    if (fileName.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Opened once the drop is over: the source of the drag waits for its answer, and an error
    // box must not keep it waiting.
    QTimer::singleShot(0, this, [this, fileName] { Guarded([&] { OpenPicture(fileName); }); });
}

} // namespace regionlab
