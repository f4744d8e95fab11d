// The main window (TForm1) on the offscreen platform: start-up state, layout, click dispatch,
// loading through the real dialogs and buttons, saving, closing, keys, drops and the wheel.
#include "WindowTestSupport.h"

using namespace regionlab;
using namespace regionlab::test;

class FormTest : public QObject {
    Q_OBJECT

private slots:
    void startUpState();
    void layoutAndTabOrder();
    void labelMetrics();
    void typedTextRunsNoToolAndNoMode();
    void emptiedModeBoxRecoloursNothing();
    void dispatchFill();
    void dispatchMagnetAndNoTool();
    void dispatchThroughTheView();
    void loadReloadAndFailures();
    void pictureDialog();
    void colourChooser();
    void zoomEntries();
    void saveRoundTrip_data();
    void saveRoundTrip();
    void saveFailureAndShortcuts();
    void closeQuestion();
    void shortcutsDropAndWheel();
};

void FormTest::startUpState() {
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

void FormTest::layoutAndTabOrder() {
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

void FormTest::labelMetrics() {
    TForm1 form;
    QCOMPARE(QFontInfo(form.font()).family(), QStringLiteral("Liberation Sans"));
    struct Size {
        TLabel* label;
        int width;
    };
    for (const Size& size : {Size{form.Label1, 35}, Size{form.Label2, 44}, Size{form.Label3, 32},
                             Size{form.Ido, 15}}) {
        const QByteArray name = size.label->objectName().toLatin1();
        QVERIFY2(size.label->width() == size.width, name);
        QVERIFY2(size.label->height() == 13, name);
    }
    // The captions end within the controls they stand over.
    QVERIFY(form.Label1->geometry().right() <= form.ComboBox1->geometry().right());
    QVERIFY(form.Label2->geometry().right() <= form.TrackBar1->geometry().right());
}

void FormTest::typedTextRunsNoToolAndNoMode() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenPicture(Files().picture);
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

// Emptying the recolour box's field is text that is no item: the fill counts and recolours
// nothing, although the list's empty rows have empty text; picking such a row from the list
// still selects it, and the fill recolours by its mode (5, contrast up).
void FormTest::emptiedModeBoxRecoloursNothing() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenPicture(Files().picture);
    const TBitmap32& bmp = form.Document().Picture();
    const TBitmap32 original = bmp;
    Ticks ticks;
    form.TickCount = std::ref(ticks);

    form.ComboBox1->SetItemIndex(1); // Color (rgb)
    TypeInto(form.ComboBox1, QString());
    QVERIFY(form.ComboBox1->currentText().isEmpty());
    QCOMPARE(form.ComboBox1->ItemIndex(), -1);
    ticks.readings = {0, 0};
    Release(form, 5, 6);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 0  (96)"));
    QVERIFY(bmp == original);
    QVERIFY(!form.History().CanUndo());

    form.ComboBox1->showPopup();
    auto* list = form.ComboBox1->view();
    list->setCurrentIndex(list->model()->index(5, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(form.ComboBox1->ItemIndex(), 5);
    QVERIFY(form.ComboBox1->currentText().isEmpty());
    TBitmap32 expected = original;
    FillRegion(expected, 5, 6, Color32(255, 0, 0), expected.Pixel(5, 6), 0.3, 5, 0.1);
    QVERIFY(!(expected == original));
    ticks.readings = {0, 0};
    Release(form, 5, 6);
    QVERIFY(bmp == expected);
}

void FormTest::dispatchFill() {
    TForm1 form;
    form.Document().Load(Files().picture);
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

void FormTest::dispatchMagnetAndNoTool() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenPicture(Files().picture);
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

void FormTest::dispatchThroughTheView() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenPicture(Files().picture);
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

void FormTest::loadReloadAndFailures() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Reload before any choice: nothing, no box.
    QVERIFY(!ErrorBoxOf([&] { QTest::mouseClick(form.BitBtn4, Qt::LeftButton); }));
    QVERIFY(form.Document().Picture().Empty());

    form.OpenPicture(Files().picture);
    const TBitmap32& bmp = form.Document().Picture();
    QCOMPARE(bmp.Width(), 40);
    QCOMPARE(bmp.Height(), 30);
    QCOMPARE(bmp.Pixel(5, 6), Color32(20, 60, 200, 255));
    QCOMPARE(form.OpenPictureDialog1->FileName, QFileInfo(Files().picture).absoluteFilePath());
    const TBitmap32 original = bmp;

    // The tools change the picture; reloading discards the changes.
    form.ComboBox1->setCurrentIndex(1);
    Release(form, 5, 6);
    QVERIFY(!(bmp == original));
    QTest::mouseClick(form.BitBtn4, Qt::LeftButton);
    QVERIFY(bmp == original);

    // A picture of another size (extension in capitals) re-centres the view.
    form.OpenPicture(Files().other);
    QCOMPARE(bmp.Width(), 300);
    const QSize vp = form.ImgView->ViewportSize();
    QCOMPARE(form.ImgView->OffsetX(), float(vp.width() - 300) / 2);

    // Failures: the box shows the loader's message, the picture stays, and the reload button
    // tries the failed file again.
    const TBitmap32 shown = bmp;
    const QString damaged = Files().dir.filePath(QStringLiteral("damaged.bmp"));
    {
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("BM this is not a bitmap");
    }
    const QString jpg = Files().dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(QFile::copy(Files().picture, jpg));
    const QString noExtension = Files().dir.filePath(QStringLiteral("noextension"));
    QVERIFY(QFile::copy(Files().picture, noExtension));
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
    form.OpenPictureDialog1->FileName = Files().dir.path(); // a folder is not a file
    QVERIFY(!ErrorBoxOf([&] { QTest::mouseClick(form.BitBtn4, Qt::LeftButton); }));
    QVERIFY(bmp == shown);
}

void FormTest::pictureDialog() {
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
            emit d->currentChanged(Files().picture);
            for (QLabel* label : d->findChildren<QLabel*>()) {
                if (label->text() == QStringLiteral("(40 x 30)"))
                    previewSize = true;
                if (!label->pixmap().isNull() && label->pixmap().size() == QSize(40, 30))
                    previewImage = true;
            }
            if (types)
                types->setCurrentIndex(1);
            d->selectNameFilter(d->nameFilters().value(1));
            ChooseFile(d, Files().picture);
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
    QCOMPARE(form.OpenPictureDialog1->FileName, QFileInfo(Files().picture).absoluteFilePath());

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
    QCOMPARE(presetFiles, QStringList{QFileInfo(Files().picture).absoluteFilePath()});
    QCOMPARE(presetName, QFileInfo(Files().picture).absoluteFilePath());
    QCOMPARE(settledName, QFileInfo(Files().picture).absoluteFilePath());
    QCOMPARE(form.OpenPictureDialog1->FileName, QFileInfo(Files().picture).absoluteFilePath());
    QCOMPARE(form.OpenPictureDialog1->FilterIndex, 2);

    // A typed name of a missing file is accepted; loading it then fails with the box, and the
    // reload button will try that name.
    const QString missing = Files().dir.filePath(QStringLiteral("missing.bmp"));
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

void FormTest::colourChooser() {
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
    form.OpenPicture(Files().picture);
    form.ComboBox1->setCurrentIndex(1);
    Release(form, 5, 6);
    QCOMPARE(form.Document().Picture().Pixel(5, 6), Color32(0, 128, 255, 255));
}

void FormTest::zoomEntries() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenPicture(Files().other);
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

void FormTest::saveRoundTrip_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "saved.png";
    QTest::newRow("bmp") << "saved.bmp";
    QTest::newRow("webp") << "saved.webp";
}

// Save As proposes the loaded name with .png and offers the writable formats, PNG first; the
// file read back is the picture, translucent pixels included; Ctrl+S then writes there without
// asking.
void FormTest::saveRoundTrip() {
    QFETCH(QString, name);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // A translucent pixel: alpha is written and read back.
    TBitmap32 translucent = ReadPicture(Files().picture);
    translucent.SetPixel(0, 0, Color32(1, 2, 3, 128));
    form.Document().Open(std::move(translucent), Files().picture);
    form.ComboBox1->SetItemIndex(1);
    form.ColorDialog1->Color = 0x00FF00;
    Release(form, 5, 6);
    QVERIFY(form.Modified());

    const QString target = Files().dir.filePath(name);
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

void FormTest::saveFailureAndShortcuts() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Nothing loaded: nothing to save, nothing asked.
    QVERIFY(!WithModal<QFileDialog>([&] { Keys(form, Qt::Key_S, Qt::ControlModifier); },
                                    [](QFileDialog* d) { d->reject(); }));
    form.OpenPicture(Files().picture);
    form.ComboBox1->SetItemIndex(1);
    Release(form, 5, 6);

    // Ctrl+S without a file chosen asks (Cancel: nothing happens); a file that cannot be
    // written shows the box and changes nothing.
    QVERIFY(WithModal<QFileDialog>([&] { Keys(form, Qt::Key_S, Qt::ControlModifier); },
                                   [](QFileDialog* d) { d->reject(); }));
    const QString bad = Files().dir.filePath(QStringLiteral("no such folder/x.png"));
    std::optional<Box> box;
    const bool asked = WithModal<QFileDialog>(
        [&] {
            box =
                ErrorBoxOf([&] { Keys(form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); });
        },
        [&](QFileDialog* d) {
            d->setDirectory(Files().dir.path());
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

void FormTest::closeQuestion() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenPicture(Files().picture);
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
    const QString target = Files().dir.filePath(QStringLiteral("closing.png"));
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

void FormTest::shortcutsDropAndWheel() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QVERIFY(form.BitBtn2->toolTip().contains(QStringLiteral("Ctrl+O")));
    QVERIFY(form.BitBtn4->toolTip().contains(QStringLiteral("F5")));

    // Ctrl+O is the first "Load image", F5 the second.
    QVERIFY(WithModal<QFileDialog>([&] { Keys(form, Qt::Key_O, Qt::ControlModifier); },
                                   [&](QFileDialog* d) { ChooseFile(d, Files().picture); }));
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
    QVERIFY(!drop({QUrl::fromLocalFile(Files().dir.path())}));
    QVERIFY(drop({QUrl(QStringLiteral("https://example.org/a.png")),
                  QUrl::fromLocalFile(Files().other), QUrl::fromLocalFile(Files().picture)}));
    QCOMPARE(bmp.Width(), 300);
    QCOMPARE(form.OpenPictureDialog1->FileName, QFileInfo(Files().other).absoluteFilePath());
    const QString damaged = Files().dir.filePath(QStringLiteral("dropped.bmp"));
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

int RunFormTest(int argc, char** argv) {
    FormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "form_test.moc"
