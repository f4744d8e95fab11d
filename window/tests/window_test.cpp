// The main window on the offscreen platform: start-up state, controls, click dispatch, event
// log, error box, and loading pictures through the real dialogs and buttons.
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
#include <random>

using namespace regionlab;

namespace {

// Runs action while a timer waits for the first modal dialog of type T and hands it to handle,
// which must close it. Returns whether such a dialog appeared.
template <class T>
bool WithModal(const std::function<void()>& action, const std::function<void(T*)>& handle) {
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
void ChooseFile(QFileDialog* dialog, const QString& fileName) {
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
std::optional<Box> ErrorBoxOf(const std::function<void()>& action) {
    std::optional<Box> box;
    WithModal<QMessageBox>(action, [&](QMessageBox* m) {
        box = Box{m->text(), m->icon()};
        m->accept();
    });
    return box;
}

// A 40 x 30 picture: white, a 12 x 8 blue block at (5, 6), a green column at x = 30.
QImage Fixture(QColor block = QColor(20, 60, 200)) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 6; y < 14; ++y)
        for (int x = 5; x < 17; ++x)
            image.setPixelColor(x, y, block);
    for (int y = 0; y < 30; ++y)
        image.setPixelColor(30, y, QColor(0, 160, 0));
    return image;
}

QString ExpectedFailure(const QString& fileName) {
    try {
        ReadPicture(fileName);
    } catch (const PictureError& e) {
        return ErrorBoxText(QString::fromUtf8(e.what()));
    }
    return {};
}

// A key of the window's own, pressed while the window is the active one (a closed dialog leaves
// no window active on the offscreen platform).
void Keys(TForm1& form, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, key, modifiers);
}

void Release(TForm1& form, std::int32_t x, std::int32_t y) {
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

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startUpState();
    void layoutAndTabOrder();
    void trackBarKeys_data();
    void trackBarKeys();
    void trackBarLabel();
    void buttonKeys_data();
    void buttonKeys();
    void labelMetrics();
    void spinEditValue_data();
    void spinEditValue();
    void spinEditStepsAndKeepsTypedText();
    void comboBoxesNeverAddItems();
    void comboBoxSelectionFollowsField_data();
    void comboBoxSelectionFollowsField();
    void typedTextRunsNoToolAndNoMode();
    void dispatchFill();
    void dispatchMagnetAndNoTool();
    void dispatchThroughTheView();
    void colourConversion();
    void logLineFormat();
    void logSixteenLineRule();
    void idleLogDoesNotFeedItself();
    void logListsKeysOfControls();
    void errorBoxText_data();
    void errorBoxText();
    void failuresShowTheErrorBox();
    void loadReloadAndFailures();
    void pictureDialog();
    void colourChooser();
    void zoomEntries();
    void undoRedoAgainstCopies_data();
    void undoRedoAgainstCopies();
    void historyCap();
    void saveRoundTrip_data();
    void saveRoundTrip();
    void saveFailureAndShortcuts();
    void closeQuestion();
    void logListsPointerMovesAndPassedUpInput();
    void shortcutsDropAndWheel();
    void previewShowsTheRegionAndChangesNothing();
    void documentRunsUndoesAndSaves();
    void documentStopsReadersBeforeEveryChange();

private:
    QTemporaryDir dir_;
    QString picture_;
    QString other_;
};

void WindowTest::initTestCase() {
    QVERIFY(dir_.isValid());
    picture_ = dir_.filePath(QStringLiteral("fixture.bmp"));
    other_ = dir_.filePath(QStringLiteral("OTHER.BMP"));
    QVERIFY(Fixture().save(picture_, "BMP"));
    QImage big(300, 200, QImage::Format_RGB32);
    big.fill(QColor(90, 90, 90));
    QVERIFY(big.save(other_, "BMP"));
}

void WindowTest::startUpState() {
    TForm1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Form1"));
    QCOMPARE(form.size(), QSize(934, 628));
    QCOMPARE(form.ComboBox2->currentIndex(), 0);
    QCOMPARE(form.ComboBox2->currentText(), QStringLiteral("Fill"));
    QCOMPARE(form.ComboBox1->currentIndex(), 0);
    QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("None"));
    QCOMPARE(form.ComboBox1->count(), 7);
    QCOMPARE(form.ComboBox1->itemText(4), QStringLiteral("+Saturation"));
    QVERIFY(form.ComboBox1->itemText(5).isEmpty() && form.ComboBox1->itemText(6).isEmpty());
    QCOMPARE(form.TrackBar1->value(), 30);
    QCOMPARE(form.TrackBar1->minimum(), 0);
    QCOMPARE(form.TrackBar1->maximum(), 100);
    QCOMPARE(form.TrackBar1->singleStep(), 1);
    QCOMPARE(form.TrackBar1->pageStep(), 2);
    QCOMPARE(form.TrackBar1->tickPosition(), QSlider::TicksBelow);
    QCOMPARE(form.TrackBar1->tickInterval(), 1);
    QCOMPARE(form.Label3->text(), QStringLiteral("Label3"));
    QCOMPARE(form.BitBtn1->text(), QStringLiteral("color"));
    QCOMPARE(form.BitBtn1->palette().color(QPalette::ButtonText), QColor(Qt::red));
    QCOMPARE(form.ColorDialog1->Color, clRed);
    QCOMPARE(form.Nagyit->Text(), QStringLiteral("1"));
    QCOMPARE(form.SpinEdit1->Text(), QStringLiteral("1001"));
    QCOMPARE(form.SpinEdit2->Text(), QStringLiteral("1200"));
    QCOMPARE(form.Ido->text(), QStringLiteral("Ido"));
    QCOMPARE(form.Label1->text(), QStringLiteral("fill_type"));
    QCOMPARE(form.Label2->text(), QStringLiteral("tolerance"));
    QCOMPARE(form.BitBtn2->text(), QStringLiteral("Load image"));
    QCOMPARE(form.BitBtn4->text(), QStringLiteral("Load image"));
    QCOMPARE(form.BitBtn3->text(), QStringLiteral("BitBtn3"));
    QCOMPARE(form.BitBtn5->text(), QStringLiteral("BitBtn5"));
    QCOMPARE(form.ListBox1->count(), 0);
    QCOMPARE(form.Panel1->Caption(), QStringLiteral("Panel1"));
    QVERIFY(form.Document().Picture().Empty());
    QCOMPARE(form.ImgView->Scale(), 1.0f);
    QVERIFY(form.OpenPictureDialog1->FileName.isEmpty());
    QCOMPARE(form.OpenPictureDialog1->FilterIndex, 1);
    QCOMPARE(form.font().pixelSize(), 11);
    for (const char* name :
         {"ColorDialog1", "Panel1",  "Label1",    "Label2",    "TrackBar1",          "BitBtn2",
          "ComboBox1",    "BitBtn1", "Ido",       "SpinEdit1", "SpinEdit2",          "ImgView",
          "BitBtn4",      "Nagyit",  "ComboBox2", "Label3",    "OpenPictureDialog1", "BitBtn3",
          "ListBox1",     "BitBtn5"})
        QVERIFY2(form.findChild<QObject*>(QString::fromLatin1(name)), name);
    QVERIFY(form.ComboBox1->isEditable() && form.ComboBox2->isEditable());
}

void WindowTest::layoutAndTabOrder() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.Panel1->geometry(), QRect(749, 0, 185, 628));
    QCOMPARE(form.ImgView->geometry(), QRect(0, 0, 749, 628));
    QCOMPARE(form.ComboBox1->geometry(), QRect(20, 74, 145, 21));
    QCOMPARE(form.ListBox1->geometry(), QRect(16, 418, 153, 201));
    QCOMPARE(form.Ido->pos(), QPoint(16, 282));
    form.resize(800, 500); // the panel keeps its width, the view takes the rest
    QCOMPARE(form.Panel1->geometry(), QRect(615, 0, 185, 500));
    QCOMPARE(form.ImgView->width(), 615);

    const QList<QWidget*> order = {form.TrackBar1, form.BitBtn2,   form.ComboBox1, form.BitBtn1,
                                   form.SpinEdit1, form.SpinEdit2, form.BitBtn4,   form.Nagyit,
                                   form.ComboBox2, form.BitBtn3,   form.ListBox1,  form.BitBtn5,
                                   form.ImgView};
    for (qsizetype i = 1; i < order.size(); ++i) {
        // Skip what Tab does not stop at, and a composite control's own editor.
        QWidget* next = order[i - 1]->nextInFocusChain();
        while (next && next != order[i] &&
               (!(next->focusPolicy() & Qt::TabFocus) || order[i - 1]->isAncestorOf(next)))
            next = next->nextInFocusChain();
        QCOMPARE(next, order[i]);
    }
}

void WindowTest::trackBarKeys_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");
    QTest::newRow("Right") << 30 << int(Qt::Key_Right) << 31;
    QTest::newRow("Down") << 30 << int(Qt::Key_Down) << 31;
    QTest::newRow("Left") << 30 << int(Qt::Key_Left) << 29;
    QTest::newRow("Up") << 30 << int(Qt::Key_Up) << 29;
    QTest::newRow("Page Down") << 30 << int(Qt::Key_PageDown) << 32;
    QTest::newRow("Page Up") << 30 << int(Qt::Key_PageUp) << 28;
    QTest::newRow("Home") << 30 << int(Qt::Key_Home) << 0;
    QTest::newRow("End") << 30 << int(Qt::Key_End) << 100;
    QTest::newRow("Page Up near the minimum") << 1 << int(Qt::Key_PageUp) << 0;
    QTest::newRow("Page Down near the maximum") << 99 << int(Qt::Key_PageDown) << 100;
    QTest::newRow("Up at the minimum") << 0 << int(Qt::Key_Up) << 0;
    QTest::newRow("Down at the maximum") << 100 << int(Qt::Key_Down) << 100;
}

void WindowTest::trackBarKeys() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, position);
    TForm1 form;
    form.TrackBar1->setValue(start);
    QTest::keyClick(form.TrackBar1, Qt::Key(key));
    QCOMPARE(form.TrackBar1->Position(), position);
    QCOMPARE(form.Label3->text(), QString::number(position));
}

void WindowTest::trackBarLabel() {
    TForm1 form;
    QSignalSpy changes(form.TrackBar1, &TTrackBar::changed);
    QTest::keyClick(form.TrackBar1, Qt::Key_End);
    QCOMPARE(form.Label3->text(), QStringLiteral("100"));
    form.Label3->SetCaption(QStringLiteral("x"));
    const qsizetype before = changes.count();
    QTest::keyClick(form.TrackBar1, Qt::Key_Right); // already at the end: still a notification
    QCOMPARE(form.TrackBar1->value(), 100);
    QVERIFY(changes.count() > before);
    QCOMPARE(form.Label3->text(), QStringLiteral("100"));
}

void WindowTest::buttonKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::newRow("Space") << int(Qt::Key_Space) << 0 << 1;
    QTest::newRow("Return") << int(Qt::Key_Return) << 0 << 1;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
    QTest::newRow("letter") << int(Qt::Key_A) << 0 << 0;
}

void WindowTest::buttonKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QSignalSpy clicked(form.BitBtn3, &QPushButton::clicked);
    form.BitBtn3->setFocus();
    QTest::keyClick(form.BitBtn3, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.count(), clicks);

    // The same key on BitBtn5 runs its handler: the log is on only when the key pressed it.
    form.BitBtn5->setFocus();
    QTest::keyClick(form.BitBtn5, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    form.ListBox1->clear();
    QEvent user(QEvent::User);
    QCoreApplication::sendEvent(&form, &user);
    QCOMPARE(form.ListBox1->count(), clicks);
}

void WindowTest::labelMetrics() {
    TForm1 form;
    QCOMPARE(QFontInfo(form.font()).family(), QStringLiteral("Liberation Sans"));
    struct Size {
        TLabel* label;
        int width;
    };
    for (const Size& size : {Size{form.Label1, 35}, Size{form.Label2, 44}, Size{form.Label3, 32},
                             Size{form.Ido, 15}}) {
        const QByteArray name = size.label->objectName().toLatin1();
        QVERIFY2(std::abs(size.label->width() - size.width) <= 1, name);
        QVERIFY2(std::abs(size.label->height() - 13) <= 1, name);
    }
    // The captions end within the controls they stand over.
    QVERIFY(form.Label1->geometry().right() <= form.ComboBox1->geometry().right());
    QVERIFY(form.Label2->geometry().right() <= form.TrackBar1->geometry().right());
}

void WindowTest::spinEditValue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "42" << 42;
    QTest::newRow("plus sign") << "+3" << 3;
    QTest::newRow("negative") << "-17" << -17;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("minus zero") << "-0" << 0;
    QTest::newRow("lone minus") << "-" << 0;
    QTest::newRow("lone plus") << "+" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("trailing letter") << "12a" << 0;
    QTest::newRow("blank before") << " 5" << 0;
    QTest::newRow("two signs") << "--5" << 0;
    QTest::newRow("hexadecimal") << "0x10" << 0;
    QTest::newRow("largest") << "2147483647" << 2147483647;
    QTest::newRow("smallest") << "-2147483648" << int(-2147483648LL);
    QTest::newRow("too large") << "2147483648" << 0;
    QTest::newRow("too small") << "-2147483649" << 0;
    QTest::newRow("very long") << "99999999999999999999999" << 0;
    QTest::newRow("other digits") << QString::fromUtf8("١٢") << 0;
}

void WindowTest::spinEditValue() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(TSpinEdit::ValueOf(text), value);
    TForm1 form;
    form.SpinEdit1->SetText(text);
    QCOMPARE(form.SpinEdit1->Value(), value);
    QCOMPARE(form.SpinEdit1->Text(), text);
}

void WindowTest::spinEditStepsAndKeepsTypedText() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TSpinEdit* spin = form.SpinEdit1;
    QSignalSpy changes(spin, &TSpinEdit::changed);
    spin->SetText(QStringLiteral("-"));
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(spin->Text(), QStringLiteral("1"));
    QTest::keyClick(spin, Qt::Key_Down);
    QCOMPARE(spin->Text(), QStringLiteral("0"));
    QTest::keyClick(spin, Qt::Key_Down);
    QCOMPARE(spin->Text(), QStringLiteral("-1"));
    QCOMPARE(changes.count(), 4);

    // Typed text stays as typed, also after the focus leaves.
    spin->SetText(QString());
    QTest::keyClicks(spin, QStringLiteral("+3"));
    form.BitBtn3->setFocus();
    QApplication::processEvents();
    QCOMPARE(spin->Text(), QStringLiteral("+3"));
    QCOMPARE(spin->Value(), 3);
    spin->stepBy(1);
    QCOMPARE(spin->Text(), QStringLiteral("4"));

    // No bounds; the 32-bit value wraps.
    spin->SetText(QStringLiteral("2147483647"));
    spin->stepBy(1);
    QCOMPARE(spin->Text(), QStringLiteral("-2147483648"));

    // The inert spin edits and button touch nothing else.
    QCOMPARE(form.ImgView->Scale(), 1.0f);
    QCOMPARE(form.Ido->text(), QStringLiteral("Ido"));
}

void WindowTest::comboBoxesNeverAddItems() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.ComboBox1->setFocus();
    form.ComboBox1->lineEdit()->selectAll();
    QTest::keyClicks(form.ComboBox1, QStringLiteral("Something"));
    QTest::keyClick(form.ComboBox1, Qt::Key_Return);
    QCOMPARE(form.ComboBox1->count(), 7);
    form.ComboBox1->setCurrentIndex(5);
    QVERIFY(form.ComboBox1->currentText().isEmpty());
    QCOMPARE(form.ComboBox1->currentIndex(), 5);
}

namespace {

// Types text into a combo box's field over what it shows, as a user does.
void TypeInto(TComboBox* combo, const QString& text) {
    combo->setFocus();
    combo->lineEdit()->selectAll();
    if (text.isEmpty())
        QTest::keyClick(combo, Qt::Key_Backspace);
    else
        QTest::keyClicks(combo, text);
}

} // namespace

void WindowTest::comboBoxSelectionFollowsField_data() {
    QTest::addColumn<bool>("toolBox");
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("index");
    QTest::newRow("tool: other text") << true << 1 << "xyz"
                                      << "xyz" << -1;
    QTest::newRow("tool: an item's text") << true << 0 << "Magnet"
                                          << "Magnet" << 1;
    QTest::newRow("tool: an item's text in other letters") << true << 0 << "MAGNET"
                                                           << "MAGNET" << -1;
    QTest::newRow("tool: the start of an item's text completes it") << true << 0 << "Mag"
                                                                    << "Magnet" << 1;
    QTest::newRow("tool: more than an item's text") << true << 1 << "Magnets"
                                                    << "Magnets" << -1;
    QTest::newRow("mode: other text") << false << 1 << "xyz"
                                      << "xyz" << -1;
    QTest::newRow("mode: an item's text") << false << 0 << "+Light"
                                          << "+Light" << 3;
    QTest::newRow("mode: empty field is the first empty row") << false << 1 << ""
                                                              << "" << 5;
}

void WindowTest::comboBoxSelectionFollowsField() {
    QFETCH(bool, toolBox);
    QFETCH(int, before);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, index);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TComboBox* combo = toolBox ? form.ComboBox2 : form.ComboBox1;
    combo->SetItemIndex(before);
    QCOMPARE(combo->ItemIndex(), before);
    QCOMPARE(combo->currentText(), combo->itemText(before));
    TypeInto(combo, typed);
    QCOMPARE(combo->currentText(), shown);
    QCOMPARE(combo->ItemIndex(), index);

    // Picking from the list selects the item and shows its text, also the one that was
    // current before the typing.
    combo->showPopup();
    auto* list = combo->view();
    list->setCurrentIndex(list->model()->index(before, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(combo->ItemIndex(), before);
    QCOMPARE(combo->currentText(), combo->itemText(before));

    // Setting the index from the program does the same; -1 empties the field.
    combo->SetItemIndex(-1);
    QCOMPARE(combo->ItemIndex(), -1);
    QVERIFY(combo->currentText().isEmpty());
    combo->SetItemIndex(1);
    QCOMPARE(combo->ItemIndex(), 1);
    QCOMPARE(combo->currentText(), combo->itemText(1));
}

void WindowTest::typedTextRunsNoToolAndNoMode() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenPicture(picture_);
    const TBitmap32& bmp = form.Document().Picture();
    const TBitmap32 original = bmp;
    Ticks ticks;
    form.TickCount = std::ref(ticks);

    // Tool box showing typed text: no tool, the status stays.
    form.ComboBox2->SetItemIndex(1);
    TypeInto(form.ComboBox2, QStringLiteral("xyz"));
    ticks.readings = {0, 0};
    Release(form, 5, 6);
    QCOMPARE(form.Ido->text(), QStringLiteral("Ido"));
    QVERIFY(bmp == original);

    // Mode box showing typed text: the fill grows and counts with fill type 255, no pixel
    // changes, although "Color (rgb)" was selected before the typing.
    TypeInto(form.ComboBox2, QStringLiteral("Fill"));
    form.ComboBox1->SetItemIndex(1);
    TypeInto(form.ComboBox1, QStringLiteral("xyz"));
    ticks.readings = {0, 0};
    Release(form, 5, 6);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 0  (96)"));
    QVERIFY(bmp == original);

    // Typing the item's text again selects it.
    TypeInto(form.ComboBox1, QStringLiteral("Color (rgb)"));
    ticks.readings = {0, 0};
    Release(form, 5, 6);
    QCOMPARE(bmp.Pixel(5, 6), TColor32(0xFFFF0000u));
}

void WindowTest::dispatchFill() {
    TForm1 form;
    form.Document().Load(picture_);
    form.ImgView->Refresh();
    const TBitmap32& bmp = form.Document().Picture();
    const TBitmap32 original = bmp;
    const TColor32 blue = bmp.Pixel(5, 6);
    Ticks ticks;
    form.TickCount = std::ref(ticks);

    // The starting panel: mode None, nothing changes, the count is shown; the tick counter
    // wraps between the two readings.
    ticks.readings = {4294967290u, 5u};
    Release(form, 8, 9);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 11  (96)"));
    QVERIFY(bmp == original);

    // No mode selected: fill type 255 grows and counts, writes nothing.
    form.ComboBox1->setCurrentIndex(-1);
    ticks.readings = {100, 100};
    Release(form, 16, 13);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 0  (96)"));
    QVERIFY(bmp == original);

    // Color (rgb): the block turns opaque red, nothing else changes.
    form.ComboBox1->setCurrentIndex(1);
    ticks.readings = {1000, 1016};
    Release(form, 5, 6);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 16  (96)"));
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            const bool inBlock = x >= 5 && x < 17 && y >= 6 && y < 14;
            QCOMPARE(bmp.Pixel(x, y), inBlock ? TColor32(0xFFFF0000u) : original.Pixel(x, y));
        }

    // The tolerance comes from the track bar: at 0 the white background (seed white) grows to
    // all its 4-connected white pixels, here the part left of the green column.
    TBitmap32 expected = bmp;
    form.TrackBar1->setValue(0);
    form.ColorDialog1->Color = 0x00FF00; // green
    ticks.readings = {7, 7};
    Release(form, 0, 0);
    const std::int32_t n =
        FillRegion(expected, 0, 0, Color32(0, 255, 0), expected.Pixel(0, 0), 0.0, 1, 0.1);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 0  (%1)").arg(n));
    QVERIFY(bmp == expected);

    // A position outside the picture runs the engine with the outer colour and changes nothing.
    ticks.readings = {0, 0};
    Release(form, -1, 3);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 0  (0)"));
    QVERIFY(bmp == expected);
    QVERIFY(blue != bmp.Pixel(5, 6));
}

void WindowTest::dispatchMagnetAndNoTool() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenPicture(picture_);
    const TBitmap32& bmp = form.Document().Picture();
    TBitmap32 expected = bmp;
    Ticks ticks;
    form.TickCount = std::ref(ticks);

    form.ComboBox2->setCurrentIndex(1);
    form.ComboBox1->setCurrentIndex(1); // not read by the magnet
    ticks.readings = {50, 66};
    Release(form, 10, 10);
    std::int32_t outline = -1;
    const std::int32_t n = MagnetRegion(expected, 10, 10, Color32(255, 0, 0),
                                        expected.Pixel(10, 10), 0.3, true, outline);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 16  (%1 / %2)").arg(n).arg(outline));
    QCOMPARE(n, 96);
    QCOMPARE(outline, 36);
    QVERIFY(bmp == expected);

    // No tool selected: nothing runs, the status stays, the view still repaints.
    form.ComboBox2->setCurrentIndex(-1);
    PaintCounter paints(form.ImgView->viewport());
    ticks.readings = {0, 0};
    Release(form, 10, 10);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 16  (%1 / %2)").arg(n).arg(outline));
    QVERIFY(bmp == expected);
    QVERIFY(paints.count >= 1);
    QCOMPARE(ticks.readings.size(), std::size_t(2)); // the counter times tool runs only
}

void WindowTest::dispatchThroughTheView() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenPicture(picture_);
    form.ComboBox1->setCurrentIndex(1);
    form.Nagyit->SetText(QStringLiteral("3"));
    TImgView* view = form.ImgView;
    // Pixel (6, 7) of the blue block, at zoom 3, under the pointer.
    const QPoint at(int(std::trunc(view->OffsetX())) + 6 * 3 + 2,
                    int(std::trunc(view->OffsetY())) + 7 * 3 + 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(form.Document().Picture().Pixel(5, 6), TColor32(0xFFFF0000u));
    QVERIFY(form.Ido->text().endsWith(QStringLiteral("  (96)")));
    // What the window painted (on the offscreen platform the screen's grab is its backing
    // store): the dispatch repainted the changed block.
    const QImage shot = form.screen()->grabWindow(form.winId()).toImage();
    QCOMPARE(shot.pixelColor(view->viewport()->mapTo(&form, at)), QColor(255, 0, 0));
}

void WindowTest::colourConversion() {
    QCOMPARE(Color32FromColor(clRed), TColor32(0xFFFF0000u));
    QCOMPARE(Color32FromColor(0x123456), Color32(0x56, 0x34, 0x12, 255));
    const QColor face = QApplication::palette().color(QPalette::Button);
    QCOMPARE(Color32FromColor(clBtnFace), Color32(face.red(), face.green(), face.blue(), 255));
    QCOMPARE(FromQColor(QColor(1, 2, 3)), TColor(0x030201));
    QCOMPARE(TickDifference(4294967290u, 5u), 11);
    QCOMPARE(TickDifference(5u, 4294967290u), -11);
}

void WindowTest::logLineFormat() {
    QCOMPARE(TEventLog::LogLine(32, 1312, 33554433), QStringLiteral("32 1312 33554433"));
    QCOMPARE(TEventLog::LogLine(std::int32_t(0x80000000u), std::int32_t(0xFFFFFFFFu),
                                std::int32_t(0xFFFF0005u)),
             QStringLiteral("-2147483648 -1 -65531"));

    TForm1 form;
    QMoveEvent move(QPoint(-5, -65531), QPoint(0, 0));
    QCoreApplication::sendEvent(&form, &move);
    QCOMPARE(form.ListBox1->count(), 0); // not logging before BitBtn5

    QTest::mouseClick(form.BitBtn5, Qt::LeftButton);
    form.ListBox1->clear();
    QCoreApplication::sendEvent(&form, &move);
    QResizeEvent resize(QSize(640, 480), QSize(934, 628));
    QCoreApplication::sendEvent(&form, &resize);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&form, &key);
    // The window's own bookkeeping events (polish, shortcut override) are listed as well; the
    // three sent here appear in order with their parameters, the key after its override.
    QStringList lines;
    for (int i = 0; i < form.ListBox1->count(); ++i)
        lines << form.ListBox1->item(i)->text();
    const QString keyParams =
        QStringLiteral("%1 %2").arg(int(Qt::Key_A)).arg(int(Qt::ShiftModifier));
    const QStringList sent = lines.filter(QRegularExpression(QStringLiteral("^(13|14|6|51) ")));
    QCOMPARE(sent,
             QStringList({QStringLiteral("13 -5 -65531"), QStringLiteral("14 640 480"),
                          QStringLiteral("51 ") + keyParams, QStringLiteral("6 ") + keyParams}));
    QCOMPARE(lines.first(), QStringLiteral("13 -5 -65531"));
}

void WindowTest::logSixteenLineRule() {
    TForm1 form;
    form.BitBtn5Click(form.BitBtn5);
    form.ListBox1->clear();
    QEvent user(QEvent::User);
    for (int i = 0; i < 16; ++i)
        QCoreApplication::sendEvent(&form, &user);
    QCOMPARE(form.ListBox1->count(), 16);
    QCOMPARE(form.ListBox1->item(15)->text(), QStringLiteral("1000 0 0"));
    QEvent user2(QEvent::Type(QEvent::User + 1));
    QCoreApplication::sendEvent(&form, &user2);
    QCOMPARE(form.ListBox1->count(), 1);
    QCOMPARE(form.ListBox1->item(0)->text(), QStringLiteral("1001 0 0"));

    // A second press neither clears nor stops the log.
    form.BitBtn5Click(form.BitBtn5);
    QCOMPARE(form.ListBox1->count(), 1);
    QCoreApplication::sendEvent(&form, &user);
    QCOMPARE(form.ListBox1->count(), 2);

    // Logged events are still handled: the window follows a resize.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(700, 400);
    QCOMPARE(form.Panel1->geometry(), QRect(515, 0, 185, 400));
}

void WindowTest::idleLogDoesNotFeedItself() {
    auto form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    form->ComboBox1->setFocus(); // a blinking caret repaints on its own
    QTest::mouseClick(form->BitBtn5, Qt::LeftButton);
    QTest::qWait(300);
    auto lines = [&] {
        QStringList all;
        for (int i = 0; i < form->ListBox1->count(); ++i)
            all << form->ListBox1->item(i)->text();
        return all;
    };
    const QStringList settled = lines();
    QTest::qWait(1500);
    QCOMPARE(lines(), settled);
    form.reset(); // destruction with the log on touches no destroyed list
}

void WindowTest::logListsKeysOfControls() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QTest::mouseClick(form.BitBtn5, Qt::LeftButton);
    form.SpinEdit1->SetText(QString());
    form.SpinEdit1->setFocus();
    QApplication::processEvents();

    // What the spin edit shows when each line arrives: the key is listed before it is handled.
    QStringList lines, shown;
    connect(form.ListBox1->model(), &QAbstractItemModel::rowsInserted, &form, [&](auto, int row) {
        lines << form.ListBox1->item(row)->text();
        shown << form.SpinEdit1->Text();
    });
    QTest::keyClicks(form.SpinEdit1, QStringLiteral("123"));
    QCOMPARE(form.SpinEdit1->Text(), QStringLiteral("123"));
    auto keyLine = [](QEvent::Type type, int key) {
        return QStringLiteral("%1 %2 0").arg(int(type)).arg(key);
    };
    QStringList keys, keysShown;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String("6 ")) || lines[i].startsWith(QLatin1String("7 "))) {
            keys << lines[i];
            keysShown << shown[i];
        }
    QCOMPARE(keys,
             QStringList(
                 {keyLine(QEvent::KeyPress, Qt::Key_1), keyLine(QEvent::KeyRelease, Qt::Key_1),
                  keyLine(QEvent::KeyPress, Qt::Key_2), keyLine(QEvent::KeyRelease, Qt::Key_2),
                  keyLine(QEvent::KeyPress, Qt::Key_3), keyLine(QEvent::KeyRelease, Qt::Key_3)}));
    QCOMPARE(keysShown, QStringList({"", "1", "1", "12", "12", "123"}));

    // A key the control leaves unhandled passes up to the window and is listed once, with its
    // modifiers; keys in the other kinds of control are listed too.
    lines.clear();
    QTest::keyPress(form.SpinEdit1, Qt::Key_F5, Qt::ShiftModifier);
    QTest::keyPress(form.TrackBar1, Qt::Key_Right);
    QTest::keyPress(form.ComboBox1, Qt::Key_X);
    QTest::keyPress(form.BitBtn3, Qt::Key_Space);
    const QString shift = QString::number(int(Qt::ShiftModifier));
    QCOMPARE(
        lines.filter(QRegularExpression(QStringLiteral("^[67] "))),
        QStringList({QStringLiteral("6 %1 %2").arg(int(Qt::Key_Shift)).arg(shift),
                     QStringLiteral("6 %1 %2").arg(int(Qt::Key_F5)).arg(shift),
                     keyLine(QEvent::KeyPress, Qt::Key_Right), keyLine(QEvent::KeyPress, Qt::Key_X),
                     keyLine(QEvent::KeyPress, Qt::Key_Space)}));

    // Still at most 16 lines: the 17th empties the list.
    QTest::keyClicks(form.SpinEdit1, QStringLiteral("4567890123"));
    QVERIFY(form.ListBox1->count() >= 1 && form.ListBox1->count() <= 16);
}

void WindowTest::errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Bitmap image is not valid"
                            << "Bitmap image is not valid.";
    QTest::newRow("parenthesis") << "Unknown picture file extension (.jpg)"
                                 << "Unknown picture file extension (.jpg)";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("digit") << "Error 5"
                           << "Error 5.";
    QTest::newRow("slash") << "Cannot open file /tmp/"
                           << "Cannot open file /tmp/.";
    QTest::newRow("minus") << "a -"
                           << "a -";
    QTest::newRow("exclamation") << "Stop!"
                                 << "Stop!";
    QTest::newRow("accented") << QString::fromUtf8("Idő") << QString::fromUtf8("Idő.");
    QTest::newRow("empty") << ""
                           << "";
}

void WindowTest::errorBoxText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message), shown);
}

void WindowTest::failuresShowTheErrorBox() {
    auto box = ErrorBoxOf([] { Guarded([] { throw PictureError("Bitmap image is not valid"); }); });
    QVERIFY(box.has_value());
    QCOMPARE(box->text, QStringLiteral("Bitmap image is not valid."));
    QCOMPARE(box->icon, QMessageBox::Critical);

    box = ErrorBoxOf([] { Guarded([] { throw std::bad_alloc(); }); });
    QVERIFY(box.has_value());
    QCOMPARE(box->text, QStringLiteral("Out of memory."));

    // A failure escaping an event's handling reaches the application's box too.
    struct Thrower : QObject {
        bool event(QEvent* e) override {
            if (e->type() == QEvent::User)
                throw std::runtime_error("Stream read error");
            return QObject::event(e);
        }
    } thrower;
    QVERIFY(dynamic_cast<TApplication*>(QCoreApplication::instance()));
    box = ErrorBoxOf([&] {
        QEvent e(QEvent::User);
        QCoreApplication::sendEvent(&thrower, &e);
    });
    QVERIFY(box.has_value());
    QCOMPARE(box->text, QStringLiteral("Stream read error."));
}

void WindowTest::loadReloadAndFailures() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Reload before any choice: nothing, no box.
    QVERIFY(!ErrorBoxOf([&] { QTest::mouseClick(form.BitBtn4, Qt::LeftButton); }));
    QVERIFY(form.Document().Picture().Empty());

    form.OpenPicture(picture_);
    const TBitmap32& bmp = form.Document().Picture();
    QCOMPARE(bmp.Width(), 40);
    QCOMPARE(bmp.Height(), 30);
    QCOMPARE(bmp.Pixel(5, 6), Color32(20, 60, 200, 255));
    QCOMPARE(form.OpenPictureDialog1->FileName, QFileInfo(picture_).absoluteFilePath());
    const TBitmap32 original = bmp;

    // The tools change the picture; reloading discards the changes.
    form.ComboBox1->setCurrentIndex(1);
    Release(form, 5, 6);
    QVERIFY(!(bmp == original));
    QTest::mouseClick(form.BitBtn4, Qt::LeftButton);
    QVERIFY(bmp == original);

    // A picture of another size (extension in capitals) re-centres the view.
    form.OpenPicture(other_);
    QCOMPARE(bmp.Width(), 300);
    const QSize vp = form.ImgView->ViewportSize();
    QCOMPARE(form.ImgView->OffsetX(), float(vp.width() - 300) / 2);

    // Failures: the box shows the loader's message, the picture stays, and the reload button
    // tries the failed file again.
    const TBitmap32 shown = bmp;
    const QString damaged = dir_.filePath(QStringLiteral("damaged.bmp"));
    {
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("BM this is not a bitmap");
    }
    const QString jpg = dir_.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(QFile::copy(picture_, jpg));
    const QString noExtension = dir_.filePath(QStringLiteral("noextension"));
    QVERIFY(QFile::copy(picture_, noExtension));
    QVERIFY(!ExpectedFailure(damaged).isEmpty());
    for (const QString& bad : {damaged, jpg, noExtension}) {
        const QString expected = ExpectedFailure(bad);
        if (expected.isEmpty())
            continue; // a loader that reads this file by its content

        auto box = ErrorBoxOf([&] { Guarded([&] { form.OpenPicture(bad); }); });
        QVERIFY(box.has_value());
        QCOMPARE(box->text, expected);
        QVERIFY(bmp == shown);
        box = ErrorBoxOf([&] { QTest::mouseClick(form.BitBtn4, Qt::LeftButton); });
        QVERIFY(box.has_value());
        QCOMPARE(box->text, expected);
        QVERIFY(bmp == shown);
    }

    // A file that is gone: the reload does nothing and says nothing.
    QVERIFY(QFile::remove(damaged));
    form.OpenPictureDialog1->FileName = damaged;
    QVERIFY(!ErrorBoxOf([&] { QTest::mouseClick(form.BitBtn4, Qt::LeftButton); }));
    form.OpenPictureDialog1->FileName = dir_.path(); // a folder is not a file
    QVERIFY(!ErrorBoxOf([&] { QTest::mouseClick(form.BitBtn4, Qt::LeftButton); }));
    QVERIFY(bmp == shown);
}

void WindowTest::pictureDialog() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // First opening: entry 1, its patterns really filter; choose entry 2 and a file.
    QStringList texts, modelFilters;
    bool filterHides = false, previewSize = false, previewImage = false;
    bool opened = WithModal<QFileDialog>(
        [&] { QTest::mouseClick(form.BitBtn2, Qt::LeftButton); },
        [&](QFileDialog* d) {
            auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            if (types)
                for (int i = 0; i < types->count(); ++i)
                    texts << types->itemText(i);
            if (auto* model = d->findChild<QFileSystemModel*>()) {
                modelFilters = model->nameFilters();
                filterHides = !model->nameFilterDisables();
            }
            // The preview shows the picture under the cursor with its size.
            emit d->currentChanged(picture_);
            for (QLabel* label : d->findChildren<QLabel*>()) {
                if (label->text() == QStringLiteral("(40 x 30)"))
                    previewSize = true;
                if (!label->pixmap().isNull() && label->pixmap().size() == QSize(40, 30))
                    previewImage = true;
            }
            if (types)
                types->setCurrentIndex(1);
            d->selectNameFilter(d->nameFilters().value(1));
            ChooseFile(d, picture_);
        });
    QVERIFY(opened);
    QCOMPARE(texts, PictureFilters());
    // The four classic patterns lead the "All" entry; the added formats follow.
    QVERIFY(texts.first().startsWith(QStringLiteral("All (*.bmp;*.ico;*.emf;*.wmf;*.png;")));
    QCOMPARE(modelFilters.mid(0, 5), QStringList({"*.bmp", "*.ico", "*.emf", "*.wmf", "*.png"}));
    QVERIFY(filterHides);
    QVERIFY(previewSize && previewImage);
    QCOMPARE(form.Document().Picture().Width(), 40);
    QCOMPARE(form.OpenPictureDialog1->FilterIndex, 2);
    QCOMPARE(form.OpenPictureDialog1->FileName, QFileInfo(picture_).absoluteFilePath());

    // Next opening starts on the remembered entry and file; Cancel changes nothing.
    // The name field holds the full path, also once the folder has been read.
    QString presetFilter, presetName, settledName;
    QStringList presetFiles;
    opened = WithModal<QFileDialog>([&] { form.BitBtn2Click(form.BitBtn2); },
                                    [&](QFileDialog* d) {
                                        presetFilter = d->selectedNameFilter();
                                        presetFiles = d->selectedFiles();
                                        auto* edit = d->findChild<QLineEdit*>(
                                            QStringLiteral("fileNameEdit"));
                                        presetName = edit ? edit->text() : QString();
                                        QTest::qWait(500);
                                        settledName = edit ? edit->text() : QString();
                                        d->reject();
                                    });
    QVERIFY(opened);
    QCOMPARE(presetFilter, QStringLiteral("Bitmaps (*.bmp)"));
    QCOMPARE(presetFiles, QStringList{QFileInfo(picture_).absoluteFilePath()});
    QCOMPARE(presetName, QFileInfo(picture_).absoluteFilePath());
    QCOMPARE(settledName, QFileInfo(picture_).absoluteFilePath());
    QCOMPARE(form.OpenPictureDialog1->FileName, QFileInfo(picture_).absoluteFilePath());
    QCOMPARE(form.OpenPictureDialog1->FilterIndex, 2);

    // A typed name of a missing file is accepted; loading it then fails with the box, and the
    // reload button will try that name.
    const QString missing = dir_.filePath(QStringLiteral("missing.bmp"));
    std::optional<Box> box;
    opened = WithModal<QFileDialog>(
        [&] { box = ErrorBoxOf([&] { QTest::mouseClick(form.BitBtn2, Qt::LeftButton); }); },
        [&](QFileDialog* d) { ChooseFile(d, missing); });
    QVERIFY(opened);
    QVERIFY(box.has_value());
    QCOMPARE(box->text, ExpectedFailure(missing));
    QCOMPARE(form.OpenPictureDialog1->FileName, missing);
    QCOMPARE(form.Document().Picture().Width(), 40);
}

void WindowTest::colourChooser() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QColor initial;
    bool opened = WithModal<QColorDialog>([&] { QTest::mouseClick(form.BitBtn1, Qt::LeftButton); },
                                          [&](QColorDialog* d) {
                                              initial = d->currentColor();
                                              d->setCurrentColor(QColor(0, 128, 255));
                                              static_cast<QDialog*>(d)->accept();
                                          });
    QVERIFY(opened);
    QCOMPARE(initial, QColor(255, 0, 0));
    QCOMPARE(form.ColorDialog1->Color, TColor(0xFF8000));
    QCOMPARE(form.BitBtn1->palette().color(QPalette::ButtonText), QColor(0, 128, 255));

    opened = WithModal<QColorDialog>([&] { form.BitBtn1Click(form.BitBtn1); },
                                     [&](QColorDialog* d) {
                                         initial = d->currentColor();
                                         d->setCurrentColor(Qt::yellow);
                                         d->reject();
                                     });
    QVERIFY(opened);
    QCOMPARE(initial, QColor(0, 128, 255));
    QCOMPARE(form.ColorDialog1->Color, TColor(0xFF8000));
    QCOMPARE(form.BitBtn1->palette().color(QPalette::ButtonText), QColor(0, 128, 255));

    // The next click uses the chosen colour.
    form.OpenPicture(picture_);
    form.ComboBox1->setCurrentIndex(1);
    Release(form, 5, 6);
    QCOMPARE(form.Document().Picture().Pixel(5, 6), Color32(0, 128, 255, 255));
}

void WindowTest::zoomEntries() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenPicture(other_);
    struct Entry {
        const char* text;
        float scale;
    };
    for (const Entry& e :
         {Entry{"2", 2.0f}, Entry{"0", 0.001f}, Entry{"1", 1.0f}, Entry{"-3", 0.001f},
          Entry{"+1", 1.0f}, Entry{"-", 0.001f}, Entry{"+", 0.001f}, Entry{"", 0.001f},
          Entry{"x", 0.001f}, Entry{"5", 5.0f}}) {
        form.Nagyit->SetText(QString::fromLatin1(e.text));
        QCOMPARE(form.ImgView->Scale(), e.scale);
    }
    QCOMPARE(form.ImgView->ZoomedWidth(), 1500);
    QVERIFY(form.ImgView->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(form.Document().Picture().Width(), 300); // the zoom never touches the bitmap

    // At a zoom entry of 0 a release runs the tool on the pixel under the pointer, no box.
    form.Nagyit->SetText(QStringLiteral("0"));
    const auto box = ErrorBoxOf([&] {
        QTest::mouseClick(form.ImgView->viewport(), Qt::LeftButton, {},
                          QPoint(int(form.ImgView->OffsetX()), int(form.ImgView->OffsetY())));
    });
    QVERIFY(!box.has_value());
    QVERIFY(form.Ido->text().startsWith(QString::fromUtf8("Idő: ")));
}

// A random picture of a few colours, so that fills and magnets take regions of every shape.
QImage RandomImage(std::mt19937& rng, int w, int h, int colours) {
    std::vector<QRgb> palette;
    for (int i = 0; i < colours; ++i)
        palette.push_back(qRgb(rng() % 256, rng() % 256, rng() % 256));
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, palette[rng() % palette.size()]);
    return image;
}

void WindowTest::undoRedoAgainstCopies_data() {
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<int>("colours");
    QTest::addColumn<int>("runs");
    QTest::newRow("two colours, large regions") << 1u << 2 << 40;
    QTest::newRow("four colours") << 2u << 4 << 60;
    QTest::newRow("eight colours, ragged") << 3u << 8 << 80;
}

// Random fills and magnets through the window, each result kept as a plain copy: undoing walks
// back through the copies to the loaded picture byte for byte, redoing forward to the last.
void WindowTest::undoRedoAgainstCopies() {
    QFETCH(unsigned, seed);
    QFETCH(int, colours);
    QFETCH(int, runs);
    std::mt19937 rng(seed);
    const QString file = dir_.filePath(QStringLiteral("random%1.bmp").arg(seed));
    QVERIFY(RandomImage(rng, 70, 50, colours).save(file, "BMP"));
    TForm1 form;
    form.OpenPicture(file);
    // alpha takes part: a translucent fill colour is kept and given back bit for bit
    TBitmap32 translucent = form.Document().Picture();
    translucent.SetPixel(0, 0, translucent.Pixel(0, 0) & 0x7FFFFFFFu);
    form.Document().Open(std::move(translucent), file);
    form.ImgView->Refresh();
    const TBitmap32& bmp = form.Document().Picture();
    std::vector<TBitmap32> states{bmp};
    QVERIFY(!form.Modified());

    for (int i = 0; i < runs; ++i) {
        form.ComboBox2->SetItemIndex(rng() % 5 == 0 ? 1 : 0);
        form.ComboBox1->SetItemIndex(rng() % 9);
        form.TrackBar1->setValue(rng() % 40);
        form.ColorDialog1->Color = TColor(rng() % 0x1000000);
        const std::int32_t x = std::int32_t(rng() % 74) - 2, y = std::int32_t(rng() % 54) - 2;
        const std::size_t steps = form.History().UndoSteps();
        Release(form, x, y);
        // a run that changed nothing is no step
        if (bmp == states.back()) {
            QCOMPARE(form.History().UndoSteps(), steps);
            continue;
        }
        QCOMPARE(form.History().UndoSteps(), steps + 1);
        states.push_back(bmp);
        QVERIFY(form.Modified());
    }
    QVERIFY(states.size() > 5);
    const QString status = form.Ido->text();

    for (std::size_t i = states.size() - 1; i > 0; --i) {
        QVERIFY(form.Undo());
        QVERIFY(bmp == states[i - 1]);
    }
    QVERIFY(!form.Undo());
    QVERIFY(!form.Modified());
    for (std::size_t i = 1; i < states.size(); ++i) {
        QVERIFY(form.Redo());
        QVERIFY(bmp == states[i]);
    }
    QVERIFY(!form.Redo());
    QCOMPARE(form.Ido->text(), status);

    // A new run after an undo forgets what could be redone.
    QVERIFY(form.Undo());
    form.ComboBox2->SetItemIndex(0);
    form.ComboBox1->SetItemIndex(1);
    form.ColorDialog1->Color = 0x123456;
    std::int32_t sx = 0;
    while (bmp.Pixel(sx, 0) != bmp.Pixel(sx + 1, 0)) // a seed with a neighbour of its colour
        ++sx;
    Release(form, sx, 0);
    QVERIFY(!form.History().CanRedo());
    // Loading starts a new history: the loaded picture cannot be undone into the last one.
    QTest::mouseClick(form.BitBtn4, Qt::LeftButton);
    QVERIFY(!form.History().CanUndo() && !form.History().CanRedo());
    QVERIFY(!form.Modified());
}

void WindowTest::historyCap() {
    TBitmap32 bmp;
    bmp.SetSize(100, 100);
    const TBitmap32 blank = bmp;
    auto fill = [&](TUndoHistory& history, TColor32 colour, std::int32_t x, std::int32_t y) {
        TToolRun run;
        run.X = x;
        run.Y = y;
        run.FillColor = colour;
        run.SeedColor = bmp.Pixel(x, y);
        run.FillType = fmColor;
        auto capture = history.Capture(bmp, run);
        RunTool(bmp, run);
        history.Record(std::move(capture), bmp);
    };
    // A whole-picture step: the old colours of 10,000 pixels and a grid of 100 x 2 words.
    TUndoHistory probe;
    fill(probe, 0xFF000001u, 5, 5);
    const std::size_t step = probe.LastStepBytes();
    QVERIFY(step >= 10000 * sizeof(TColor32) && step < 10000 * sizeof(TColor32) + 4096);
    bmp = blank;

    // Room for three such steps: the fourth drops the first, and undoing everything gives the
    // picture after it.
    TUndoHistory history(3 * step + step / 2);
    std::vector<TBitmap32> states{bmp};
    for (TColor32 c : {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}) {
        fill(history, c, 50, 50);
        states.push_back(bmp);
        QVERIFY(history.Bytes() <= 3 * step + step / 2);
    }
    QCOMPARE(history.UndoSteps(), std::size_t(3));
    while (history.Undo(bmp)) {
    }
    QVERIFY(bmp == states[1]);
    QVERIFY(history.Redo(bmp) && history.Redo(bmp) && history.Redo(bmp));
    QVERIFY(bmp == states[4]);

    // A step larger than the whole history is not kept, nor is anything before it.
    TUndoHistory small(step / 2);
    const std::uint64_t start = small.State();
    fill(small, 0xFF00FF00u, 1, 1);
    QVERIFY(!small.CanUndo());
    QCOMPARE(small.Bytes(), std::size_t(0));
    QVERIFY(small.State() != start); // the picture is no longer the one the history began with
}

void WindowTest::saveRoundTrip_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "saved.png";
    QTest::newRow("bmp") << "saved.bmp";
    QTest::newRow("webp") << "saved.webp";
}

// Save As proposes the loaded name with .png and offers the writable formats, PNG first; the
// file read back is the picture, translucent pixels included; Ctrl+S then writes there without
// asking.
void WindowTest::saveRoundTrip() {
    QFETCH(QString, name);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // A translucent pixel: alpha is written and read back.
    TBitmap32 translucent = ReadPicture(picture_);
    translucent.SetPixel(0, 0, Color32(1, 2, 3, 128));
    form.Document().Open(std::move(translucent), picture_);
    form.ComboBox1->SetItemIndex(1);
    form.ColorDialog1->Color = 0x00FF00;
    Release(form, 5, 6);
    QVERIFY(form.Modified());

    const QString target = dir_.filePath(name);
    QString proposed;
    QStringList filters;
    const bool asked = WithModal<QFileDialog>([&] { QVERIFY(form.SaveAs()); },
                                              [&](QFileDialog* d) {
                                                  filters = d->nameFilters();
                                                  proposed = d->selectedFiles().value(0);
                                                  ChooseFile(d, target);
                                              });
    QVERIFY(asked);
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("fixture.png"));
    QCOMPARE(filters.value(0), QStringLiteral("PNG images (*.png)"));
    for (const PictureFormat& f : PictureFormats())
        QCOMPARE(bool(filters.filter(QStringLiteral("*.") + f.extensions.first()).size()),
                 f.writable);
    QVERIFY(!form.Modified());
    QVERIFY(ReadPicture(target) == form.Document().Picture());

    Release(form, 20, 20); // the white background turns green
    QVERIFY(form.Modified());
    QVERIFY(!WithModal<QFileDialog>([&] { Keys(form, Qt::Key_S, Qt::ControlModifier); },
                                    [](QFileDialog* d) { d->reject(); }));
    QVERIFY(!form.Modified());
    QVERIFY(ReadPicture(target) == form.Document().Picture());
    // Undoing to the saved picture is unmodified again.
    QVERIFY(form.Undo());
    QVERIFY(form.Modified());
}

void WindowTest::saveFailureAndShortcuts() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Nothing loaded: nothing to save, nothing asked.
    QVERIFY(!WithModal<QFileDialog>([&] { Keys(form, Qt::Key_S, Qt::ControlModifier); },
                                    [](QFileDialog* d) { d->reject(); }));
    form.OpenPicture(picture_);
    form.ComboBox1->SetItemIndex(1);
    Release(form, 5, 6);

    // Ctrl+S without a file chosen asks (Cancel: nothing happens); a file that cannot be
    // written shows the box and changes nothing.
    QVERIFY(WithModal<QFileDialog>([&] { Keys(form, Qt::Key_S, Qt::ControlModifier); },
                                   [](QFileDialog* d) { d->reject(); }));
    const QString bad = dir_.filePath(QStringLiteral("no such folder/x.png"));
    std::optional<Box> box;
    const bool asked = WithModal<QFileDialog>(
        [&] {
            box =
                ErrorBoxOf([&] { Keys(form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); });
        },
        [&](QFileDialog* d) {
            d->setDirectory(dir_.path());
            ChooseFile(d, bad);
        });
    QVERIFY(asked);
    QVERIFY(box.has_value());
    QCOMPARE(box->text, QStringLiteral("Cannot write file %1.").arg(bad));
    QVERIFY(form.Modified());
    QVERIFY(!QFileInfo::exists(bad));
    // Still no file chosen: Ctrl+S asks again.
    QVERIFY(WithModal<QFileDialog>([&] { form.Save(); }, [](QFileDialog* d) { d->reject(); }));
}

void WindowTest::closeQuestion() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenPicture(picture_);
    // Unchanged: closes without a question.
    QVERIFY(!WithModal<QMessageBox>([&] { QVERIFY(form.close()); },
                                    [](QMessageBox* m) { m->reject(); }));
    form.show();
    form.ComboBox1->SetItemIndex(1);
    Release(form, 5, 6);

    auto answer = [&](QMessageBox::StandardButton button, QString* text = nullptr) {
        bool closed = false;
        const bool asked = WithModal<QMessageBox>([&] { closed = form.close(); },
                                                  [&](QMessageBox* m) {
                                                      if (text)
                                                          *text = m->text();
                                                      m->button(button)->click();
                                                  });
        return asked ? std::optional<bool>(closed) : std::nullopt;
    };
    QString text;
    QCOMPARE(answer(QMessageBox::Cancel, &text), std::optional<bool>(false));
    QCOMPARE(text, QStringLiteral("Save changes to fixture.bmp before closing?"));
    QVERIFY(form.isVisible());

    // Save with a file chosen before writes it and closes.
    const QString target = dir_.filePath(QStringLiteral("closing.png"));
    WithModal<QFileDialog>([&] { form.SaveAs(); }, [&](QFileDialog* d) { ChooseFile(d, target); });
    Release(form, 20, 20);
    QCOMPARE(answer(QMessageBox::Save, &text), std::optional<bool>(true));
    QCOMPARE(text, QStringLiteral("Save changes to closing.png before closing?"));
    QVERIFY(ReadPicture(target) == form.Document().Picture());

    form.show();
    Release(form, 30, 3);
    QCOMPARE(answer(QMessageBox::Discard), std::optional<bool>(true));
    QVERIFY(!(ReadPicture(target) == form.Document().Picture()));
}

void WindowTest::logListsPointerMovesAndPassedUpInput() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenPicture(picture_);
    QTest::mouseClick(form.BitBtn5, Qt::LeftButton);
    QWindow* window = form.windowHandle();
    QStringList lines;
    connect(form.ListBox1->model(), &QAbstractItemModel::rowsInserted, &form,
            [&](auto, int row) { lines << form.ListBox1->item(row)->text(); });
    // The view sees each move after its line is in the list.
    QList<int> linesWhenHandled;
    form.ImgView->OnMouseMove = [&](QObject*, TShiftState, std::int32_t, std::int32_t,
                                    TCustomLayer*) { linesWhenHandled << int(lines.size()); };

    const QPoint view = form.ImgView->mapTo(&form, QPoint(0, 0));
    QStringList expected;
    for (int i = 0; i < 6; ++i) {
        const QPoint at = view + QPoint(100 + 7 * i, 80 + 3 * i);
        QTest::mouseMove(window, at);
        expected << QStringLiteral("5 %1 %2").arg(at.x()).arg(at.y());
    }
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^5 "))), expected);
    QCOMPARE(linesWhenHandled.size(), 6);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(lines.value(linesWhenHandled[i] - 1), expected[i]);

    // Over a control without mouse tracking (the panel, a button) too.
    lines.clear();
    const QPoint button = form.BitBtn3->mapTo(&form, QPoint(5, 5));
    QTest::mouseMove(window, button);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^5 "))),
             QStringList{QStringLiteral("5 %1 %2").arg(button.x()).arg(button.y())});

    // A press on the bare panel is left to the window: listed once, in window coordinates. A
    // press the button handles is not passed up.
    lines.clear();
    const QPoint bare = form.Panel1->mapTo(&form, QPoint(100, 300));
    QTest::mousePress(window, Qt::LeftButton, {}, bare);
    QTest::mouseRelease(window, Qt::LeftButton, {}, bare);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^[23] "))),
             QStringList({QStringLiteral("2 %1 %2").arg(bare.x()).arg(bare.y()),
                          QStringLiteral("3 %1 %2").arg(bare.x()).arg(bare.y())}));
    lines.clear();
    QTest::mousePress(window, Qt::LeftButton, {}, button);
    QTest::mouseRelease(window, Qt::LeftButton, {}, button);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^[23] "))), QStringList());
    QVERIFY(form.ListBox1->count() <= 16);
}

void WindowTest::shortcutsDropAndWheel() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QVERIFY(form.BitBtn2->toolTip().contains(QStringLiteral("Ctrl+O")));
    QVERIFY(form.BitBtn4->toolTip().contains(QStringLiteral("F5")));

    // Ctrl+O is the first "Load image", F5 the second.
    QVERIFY(WithModal<QFileDialog>([&] { Keys(form, Qt::Key_O, Qt::ControlModifier); },
                                   [&](QFileDialog* d) { ChooseFile(d, picture_); }));
    const TBitmap32& bmp = form.Document().Picture();
    QCOMPARE(bmp.Width(), 40);
    const TBitmap32 loaded = bmp;
    form.ComboBox1->SetItemIndex(1);
    Release(form, 5, 6);
    const TBitmap32 filled = bmp;
    form.TrackBar1->setFocus();
    Keys(form, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(bmp == loaded);
    Keys(form, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(bmp == filled);
    Keys(form, Qt::Key_Z, Qt::ControlModifier);
    Keys(form, Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(bmp == filled);
    Keys(form, Qt::Key_F5);
    QVERIFY(bmp == loaded);
    QVERIFY(!form.History().CanUndo());

    // Drops: the first local file opens as if chosen (F5 then reloads it); other things are
    // refused; a file that fails shows the box and the picture stays.
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&form, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&form, &dropped);
        QApplication::processEvents();
        return dropped.isAccepted();
    };
    QVERIFY(!drop({QUrl(QStringLiteral("https://example.org/a.png"))}));
    QVERIFY(!drop({QUrl::fromLocalFile(dir_.path())}));
    QVERIFY(drop({QUrl(QStringLiteral("https://example.org/a.png")), QUrl::fromLocalFile(other_),
                  QUrl::fromLocalFile(picture_)}));
    QCOMPARE(bmp.Width(), 300);
    QCOMPARE(form.OpenPictureDialog1->FileName, QFileInfo(other_).absoluteFilePath());
    const QString damaged = dir_.filePath(QStringLiteral("dropped.bmp"));
    {
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("BM nothing");
    }
    const auto box = ErrorBoxOf([&] { QVERIFY(drop({QUrl::fromLocalFile(damaged)})); });
    QVERIFY(box.has_value());
    QCOMPARE(box->text, ExpectedFailure(damaged));
    QCOMPARE(bmp.Width(), 300);

    // Ctrl+wheel over the picture steps the zoom field as typing would, never below 1; a
    // plain wheel does not zoom.
    auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
        QWidget* vp = form.ImgView->viewport();
        QWheelEvent e(QPointF(50, 50), vp->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(vp, &e);
    };
    QSignalSpy changes(form.Nagyit, &TSpinEdit::changed);
    wheel(120, Qt::ControlModifier);
    QCOMPARE(form.Nagyit->Text(), QStringLiteral("2"));
    QCOMPARE(form.ImgView->Scale(), 2.0f);
    wheel(60, Qt::ControlModifier);
    QCOMPARE(form.Nagyit->Text(), QStringLiteral("2"));
    wheel(60, Qt::ControlModifier);
    QCOMPARE(form.Nagyit->Text(), QStringLiteral("3"));
    for (int i = 0; i < 4; ++i)
        wheel(-120, Qt::ControlModifier);
    QCOMPARE(form.Nagyit->Text(), QStringLiteral("1"));
    QCOMPARE(changes.count(), 4); // 2, 3, 2, 1
    form.Nagyit->SetText(QStringLiteral("-3"));
    wheel(120, Qt::ControlModifier);
    QCOMPARE(form.Nagyit->Text(), QStringLiteral("1"));
    QCOMPARE(form.ImgView->Scale(), 1.0f);
    wheel(-120, {});
    QCOMPARE(form.Nagyit->Text(), QStringLiteral("1"));
}

// Shift held over the picture shows the region a click would take there, with the tool's own
// threshold, following the tool and the tolerance; it changes no pixel, no status text and no
// history, and a click with Shift held does what a click without it does.
void WindowTest::previewShowsTheRegionAndChangesNothing() {
    TForm1 form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // A 20 x 12 picture of grey 9 with a 6 x 5 block of grey 54 at (3, 2): from the block at
    // tolerance 0.3 the fill stops at a difference of 44, the magnet takes 45, the background.
    TBitmap32 picture;
    picture.SetSize(20, 12);
    std::fill_n(picture.Bits(), 20 * 12, Color32(9, 9, 9));
    for (int y = 2; y <= 6; ++y)
        for (int x = 3; x <= 8; ++x)
            picture.SetPixel(x, y, Color32(54, 54, 54));
    form.Document().Open(std::move(picture), QString());
    form.ImgView->Refresh();
    const TBitmap32& bmp = form.Document().Picture();
    const TBitmap32 before = bmp;
    const QString status = form.Ido->Caption();
    const std::size_t steps = form.History().UndoSteps();

    const auto hover = [&](std::int32_t x, std::int32_t y, bool shift) {
        form.ImgView->OnMouseMove(form.ImgView, shift ? TShiftState(ssShift) : TShiftState(0), x, y,
                                  nullptr);
    };
    const auto regionSize = [&] {
        const TBool2darray& bits = form.ImgView->OverlayBits();
        int n = 0;
        for (int y = 0; y < bits.Rows(); ++y)
            for (int x = 0; x < bits.Columns(); ++x)
                n += bits.Get(x, y);
        return n;
    };
    form.ComboBox2->SetItemIndex(0); // fill
    form.TrackBar1->setValue(30);
    hover(5, 4, false);
    QTest::qWait(50);
    QVERIFY(!form.ImgView->HasOverlay()); // no Shift, no preview
    hover(5, 4, true);
    QTRY_VERIFY(form.ImgView->HasOverlay());
    QCOMPARE(regionSize(), 30);
    QCOMPARE(form.ImgView->OverlayLeft(), 3);
    QCOMPARE(form.ImgView->OverlayTop(), 2);
    form.ComboBox2->SetItemIndex(1); // magnet: its rounded threshold takes 45
    QTRY_COMPARE(regionSize(), 20 * 12);
    QCOMPARE(form.ImgView->OverlayLeft(), 0);
    form.ComboBox2->SetItemIndex(0);
    QTRY_COMPARE(regionSize(), 30);
    form.TrackBar1->setValue(100);
    QTRY_COMPARE(regionSize(), 20 * 12);
    hover(15, 10, false); // Shift let go while moving
    QTRY_VERIFY(!form.ImgView->HasOverlay());
    form.TrackBar1->setValue(30);
    hover(5, 4, true);
    QTRY_COMPARE(regionSize(), 30);

    // Shift released anywhere in the window: the overlay goes.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(form.TrackBar1, &release);
    QVERIFY(!form.ImgView->HasOverlay());
    QCOMPARE(bmp, before);
    QCOMPARE(form.Ido->Caption(), status);
    QCOMPARE(form.History().UndoSteps(), steps);

    // A click with Shift held does exactly what one without it does.
    hover(5, 4, true);
    form.ComboBox1->SetItemIndex(1); // Color (rgb)
    form.ImgViewMouseUp(form.ImgView, mbLeft, ssShift, 5, 4, nullptr);
    const TBitmap32 withShift = bmp;
    QVERIFY(withShift != before);
    QVERIFY(form.Undo());
    QCOMPARE(bmp, before);
    form.ImgViewMouseUp(form.ImgView, mbLeft, 0, 5, 4, nullptr);
    QCOMPARE(bmp, withShift);
}

// The document's run keeps a step and gives the box of the change; undo and redo give theirs;
// a run that changes nothing keeps nothing; saving makes the picture unmodified.
void WindowTest::documentRunsUndoesAndSaves() {
    TDocument document;
    document.Load(picture_);
    const TBitmap32 loaded = document.Picture();
    QCOMPARE(document.LoadedFile(), picture_);
    QVERIFY(!document.Modified());

    TToolRun run;
    run.X = 8;
    run.Y = 9;
    run.FillColor = 0xFFFF0000u;
    run.SeedColor = document.Picture().Pixel(8, 9);
    run.Tolerance = 0.3;
    run.FillType = fmNone;
    TToolResult result = document.Run(run);
    QCOMPARE(result.Count, 96);
    QVERIFY(!result.Changed());
    QVERIFY(!document.History().CanUndo() && !document.Modified());

    run.FillType = fmColor;
    std::uint32_t tick = 40;
    std::int32_t elapsed = -1;
    result = document.Run(
        run, [&] { return tick += 3; }, elapsed);
    QCOMPARE(elapsed, 3);
    QVERIFY(result.Changed());
    QVERIFY(document.Modified() && document.History().CanUndo());
    // Every changed pixel lies in the box: the block at (5, 6), 12 x 8.
    QVERIFY(result.Left <= 5 && result.Top <= 6 && result.Right >= 16 && result.Bottom >= 13);
    const TBitmap32 filled = document.Picture();
    QCOMPARE(filled.Pixel(5, 6), TColor32(0xFFFF0000u));

    TPixelBox box;
    QVERIFY(document.Undo(&box));
    QVERIFY(document.Picture() == loaded);
    QCOMPARE(box.Left, 5);
    QCOMPARE(box.Top, 6);
    QCOMPARE(box.Right, 16);
    QCOMPARE(box.Bottom, 13);
    QVERIFY(!document.Modified());
    box = {};
    QVERIFY(document.Redo(&box));
    QVERIFY(document.Picture() == filled);
    QVERIFY(box.Left <= 5 && box.Top <= 6 && box.Right >= 16 && box.Bottom >= 13);
    QVERIFY(!document.Redo());

    const QString target = dir_.filePath(QStringLiteral("document.png"));
    QCOMPARE(document.Name(), QStringLiteral("fixture.bmp"));
    document.SaveTo(target);
    QVERIFY(!document.Modified());
    QCOMPARE(document.SaveFile(), target);
    QCOMPARE(document.Name(), QStringLiteral("document.png"));
    QVERIFY(ReadPicture(target) == filled);
    // A failed save changes nothing; a load starts afresh.
    QVERIFY_THROWS_EXCEPTION(PictureError,
                             document.SaveTo(dir_.filePath(QStringLiteral("none/x.png"))));
    QCOMPARE(document.SaveFile(), target);
    document.Load(other_);
    QVERIFY(document.SaveFile().isEmpty() && !document.History().CanUndo());
}

// Whatever writes the picture lets the readers stop first; a load that fails changes nothing.
void WindowTest::documentStopsReadersBeforeEveryChange() {
    TDocument document;
    int stops = 0;
    bool unchangedAtStop = true;
    TBitmap32 seen;
    document.BeforeChange = [&] {
        ++stops;
        unchangedAtStop = unchangedAtStop && document.Picture() == seen;
    };
    document.Load(picture_);
    QVERIFY(stops >= 1);
    seen = document.Picture();
    TToolRun run;
    run.X = 5;
    run.Y = 6;
    run.SeedColor = seen.Pixel(5, 6);
    run.FillColor = 0xFF00FF00u;
    run.Tolerance = 0.3;
    for (const auto& write : std::initializer_list<std::function<void()>>{
             [&] { document.Run(run); }, [&] { document.Undo(); }, [&] { document.Redo(); },
             [&] { document.Open(TBitmap32(), QString()); }}) {
        const int before = stops;
        write();
        QVERIFY(stops > before);
        seen = document.Picture();
    }
    QVERIFY(unchangedAtStop);

    document.Load(picture_);
    const TBitmap32 kept = document.Picture();
    const QString damaged = dir_.filePath(QStringLiteral("document-damaged.bmp"));
    {
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("BM broken");
    }
    QVERIFY_THROWS_EXCEPTION(PictureError, document.Load(damaged));
    QVERIFY(document.Picture() == kept);
    QCOMPARE(document.LoadedFile(), picture_);
}

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "window_test.moc"
