// Undo and redo of tool runs, saving, and the question on closing with changes not saved.
#include "Application.h"
#include "BusyCursor.h"
#include "Unit1.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>

namespace regionlab {

bool TForm1::Undo() {
    TPixelBox changed;
    const bool undone = document_.Undo(&changed);
    ImgView->RefreshPixels(changed.Left, changed.Top, changed.Right, changed.Bottom);
    UpdatePreview();
    return undone;
}

bool TForm1::Redo() {
    TPixelBox changed;
    const bool redone = document_.Redo(&changed);
    ImgView->RefreshPixels(changed.Left, changed.Top, changed.Right, changed.Bottom);
    UpdatePreview();
    return redone;
}

bool TForm1::Save() {
    if (document_.Empty())
        return false;
    if (document_.SaveFile().isEmpty())
        return SaveAs(); // the loaded original is overwritten only when the user chooses it
    SaveTo(document_.SaveFile());
    return true;
}

bool TForm1::SaveAs() {
    if (document_.Empty())
        return false;
    QString proposed;
    if (!document_.LoadedFile().isEmpty()) {
        const QFileInfo loaded(document_.LoadedFile());
        proposed = loaded.dir().filePath(loaded.completeBaseName() + QStringLiteral(".png"));
    }
    if (!SavePictureDialog1->Execute(this, proposed))
        return false;
    SaveTo(SavePictureDialog1->FileName);
    return true;
}

void TForm1::SaveTo(const QString& fileName) {
    BusyCursor busy;
    document_.SaveTo(fileName); // atomic; throws with nothing changed
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!Modified()) {
        event->accept();
        return;
    }
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                    QStringLiteral("Save changes to %1 before closing?").arg(document_.Name()),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    const int answer = box.exec();
    bool close = answer == QMessageBox::Discard;
    if (answer == QMessageBox::Save)
        Guarded([&] { close = Save(); }); // a failed or cancelled save keeps the window open
    if (close)
        event->accept();
    else
        event->ignore();
}

} // namespace regionlab
