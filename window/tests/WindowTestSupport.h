// What the window's tests share: fixture files, modal dialogs driven from a timer, the error
// box, keys and releases sent to the form, a scripted tick counter.
#pragma once

#include "Application.h"
#include "PaintCounter.h"
#include "Unit1.h"
#include "regionlab/PictureLoader.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <functional>
#include <new>
#include <optional>
#include <random>

namespace regionlab::test {

// Runs action while a timer waits for the first modal dialog of type T and hands it to handle,
// which must close it. Returns whether such a dialog appeared.
template <class T>
inline bool WithModal(const std::function<void()>& action, const std::function<void(T*)>& handle) {
    bool seen = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer.stop();
            seen = true;
            handle(dialog);
        }
    });
    timer.start();
    action();
    timer.stop();
    return seen;
}

// Types a full file name into the picture dialog's name field and confirms it.
inline void ChooseFile(QFileDialog* dialog, const QString& fileName) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    // Typing replaces the file selected in the list (the preset one), as it does for a user.
    if (auto* list = dialog->findChild<QListView*>(QStringLiteral("listView")))
        list->clearSelection();
    edit->setText(fileName);
    static_cast<QDialog*>(dialog)->accept();
}

struct Box {
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// The error box that action brings up, if any (it is closed with OK).
inline std::optional<Box> ErrorBoxOf(const std::function<void()>& action) {
    std::optional<Box> box;
    WithModal<QMessageBox>(action, [&](QMessageBox* m) {
        box = Box{m->text(), m->icon()};
        m->accept();
    });
    return box;
}

// A 40 x 30 picture: white, a 12 x 8 blue block at (5, 6), a green column at x = 30.
inline QImage Fixture(QColor block = QColor(20, 60, 200)) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 6; y < 14; ++y)
        for (int x = 5; x < 17; ++x)
            image.setPixelColor(x, y, block);
    for (int y = 0; y < 30; ++y)
        image.setPixelColor(30, y, QColor(0, 160, 0));
    return image;
}

inline QString ExpectedFailure(const QString& fileName) {
    try {
        ReadPicture(fileName);
    } catch (const PictureError& e) {
        return ErrorBoxText(QString::fromUtf8(e.what()));
    }
    return {};
}

// A key of the window's own, pressed while the window is the active one (a closed dialog leaves
// no window active on the offscreen platform).
inline void Keys(TForm1& form, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, key, modifiers);
}

inline void Release(TForm1& form, std::int32_t x, std::int32_t y) {
    form.ImgView->OnMouseUp(form.ImgView, mbRight, ssShift | ssAlt, x, y, nullptr);
}

// Scripted tick counter readings.
struct Ticks {
    std::deque<std::uint32_t> readings;
    std::uint32_t operator()() {
        const std::uint32_t t = readings.front();
        readings.pop_front();
        return t;
    }
};

// Types text into a combo box's field over what it shows, as a user does.
inline void TypeInto(TComboBox* combo, const QString& text) {
    combo->setFocus();
    combo->lineEdit()->selectAll();
    if (text.isEmpty())
        QTest::keyClick(combo, Qt::Key_Backspace);
    else
        QTest::keyClicks(combo, text);
}

// The fixture files, written once: fixture.bmp (Fixture()) and OTHER.BMP, 300 x 200 grey (an
// extension in capitals).
struct TestFiles {
    QTemporaryDir dir;
    QString picture, other;
};
inline const TestFiles& Files() {
    static const TestFiles* files = [] {
        auto* f = new TestFiles;
        f->picture = f->dir.filePath(QStringLiteral("fixture.bmp"));
        f->other = f->dir.filePath(QStringLiteral("OTHER.BMP"));
        QImage big(300, 200, QImage::Format_RGB32);
        big.fill(QColor(90, 90, 90));
        if (!f->dir.isValid() || !Fixture().save(f->picture, "BMP") || !big.save(f->other, "BMP"))
            qFatal("cannot write the fixture pictures");
        return f;
    }();
    return *files;
}

} // namespace regionlab::test

// One per test class; main runs them all.
int RunFormTest(int argc, char** argv);
int RunControlsTest(int argc, char** argv);
int RunApplicationTest(int argc, char** argv);
int RunEventLogTest(int argc, char** argv);
int RunUndoHistoryTest(int argc, char** argv);
int RunPreviewTest(int argc, char** argv);
int RunDocumentTest(int argc, char** argv);
int RunToolOptionsTest(int argc, char** argv);
int RunStressTest(int argc, char** argv);
