// The tools' options beyond the panel (connectivity, global growth): their dialog on its key, what
// a click, its undo and the live preview do with them, and that they are kept between runs.
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QSettings>
#include <QSpinBox>

using namespace regionlab;
using namespace regionlab::test;

namespace {

// Opens Picture as the document, for a fill in mode colour at the tolerance given.
void OpenForFill(TForm1& form, TBitmap32 Picture, int Tolerance) {
    form.Document().Open(std::move(Picture), QString());
    form.ImgView->Refresh();
    form.TrackBar1->setValue(Tolerance);
    form.ComboBox1->setCurrentIndex(1);
}

// Opens the tool options dialog on its key and lets Handle work it; whether it was seen.
bool WithOptionsDialog(TForm1& form, const std::function<void(TToolOptionsDialog*)>& Handle) {
    return WithModal<TToolOptionsDialog>(
        [&] { Keys(form, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier); }, Handle);
}

} // namespace

class ToolOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void dialogClickUndoAndPreview();
    void diagonalNeighbours();
    void keptBetweenRunsAndBadValuesIgnored();
    void closeGaps();
    void softEdges();
};

void ToolOptionsTest::cleanup() {
    SaveToolOptions({}); // the next test starts from the defaults
}

namespace {

// Opens the options dialog by its key, sets Global to global and closes it with OK or Cancel.
// Returns whether the dialog came and showed the options the form had.
bool ChooseGlobal(TForm1& form, bool global, bool ok) {
    const bool before = form.ToolOptions().Global;
    bool wasChecked = !before;
    const bool seen = WithOptionsDialog(form, [&](TToolOptionsDialog* dialog) {
        wasChecked = dialog->Global->isChecked();
        dialog->Global->setChecked(global);
        ok ? dialog->accept() : dialog->reject();
    });
    return seen && wasChecked == before;
}

} // namespace

void ToolOptionsTest::dialogClickUndoAndPreview() {
    TForm1 form;
    form.show();
    form.Document().Load(Files().picture);
    form.ImgView->Refresh();
    const TBitmap32& bmp = form.Document().Picture();
    const TBitmap32 original = bmp;
    QVERIFY(!form.ToolOptions().Global); // off by default

    QVERIFY(ChooseGlobal(form, true, false)); // Cancel keeps what was
    QVERIFY(!form.ToolOptions().Global);
    QVERIFY(ChooseGlobal(form, true, true));
    QVERIFY(form.ToolOptions().Global);

    // White at tolerance 0: connected, the white left of the green column; global, all the white,
    // right of the column too.
    std::int32_t white = 0;
    for (std::int32_t i = 0; i < bmp.Width() * bmp.Height(); ++i)
        white += bmp.Bits()[i] == original.Pixel(0, 0);
    form.TrackBar1->setValue(0);
    form.ComboBox1->setCurrentIndex(1);
    Ticks ticks;
    form.TickCount = std::ref(ticks);

    // The live preview grows what the click would take.
    form.ImgView->OnMouseMove(form.ImgView, TShiftState(ssShift), 0, 0, nullptr);
    QTRY_VERIFY(form.ImgView->HasOverlay());
    QCOMPARE(form.ImgView->OverlayLeft(), 0);
    const TBool2darray& bits = form.ImgView->OverlayBits();
    QCOMPARE(bits.Columns(), bmp.Width());
    QVERIFY(bits.Get(35 - form.ImgView->OverlayLeft(), 0));
    form.ImgView->OnMouseMove(form.ImgView, TShiftState(0), 0, 0, nullptr);

    ticks.readings = {0, 0};
    Release(form, 0, 0);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 0  (%1)").arg(white));
    QCOMPARE(bmp.Pixel(35, 20), TColor32(0xFFFF0000u));
    QCOMPARE(bmp.Pixel(10, 10), original.Pixel(10, 10)); // the blue block

    // Undo gives back every pixel the global run changed, those beyond the column too.
    QVERIFY(form.Undo());
    QVERIFY(bmp == original);
    QVERIFY(form.Redo());
    QCOMPARE(bmp.Pixel(35, 20), TColor32(0xFFFF0000u));
}

// Diagonal neighbours: a click crosses a 1-pixel diagonal line of another colour that stops the
// 4-connected fill; the preview and undo follow.
void ToolOptionsTest::diagonalNeighbours() {
    TForm1 form;
    form.show();
    TBitmap32 picture;
    picture.SetSize(12, 12);
    std::fill_n(picture.Bits(), 12 * 12, Color32(255, 255, 255));
    for (int i = 0; i < 12; ++i)
        picture.SetPixel(i, i, Color32(0, 0, 0)); // the line from corner to corner
    OpenForFill(form, std::move(picture), 0);
    const TBitmap32& bmp = form.Document().Picture();
    const TBitmap32 original = bmp;
    Ticks ticks;
    form.TickCount = std::ref(ticks);
    ticks.readings = {0, 0};
    Release(form, 5, 0);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 0  (66)")); // above the line only
    QVERIFY(form.Undo());

    bool seen = WithOptionsDialog(form, [&](TToolOptionsDialog* dialog) {
        QVERIFY(!dialog->Diagonal->isChecked());
        dialog->Diagonal->setChecked(true);
        dialog->accept();
    });
    QVERIFY(seen);
    QCOMPARE(int(form.ToolOptions().Connectivity), 8);
    form.ImgView->OnMouseMove(form.ImgView, TShiftState(ssShift), 5, 0, nullptr);
    QTRY_VERIFY(form.ImgView->HasOverlay());
    QCOMPARE(form.ImgView->OverlayTop(), 0);
    QCOMPARE(form.ImgView->OverlayBits().Rows(), 12); // both sides of the line
    form.ImgView->OnMouseMove(form.ImgView, TShiftState(0), 5, 0, nullptr);
    ticks.readings = {0, 0};
    Release(form, 5, 0);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 0  (132)"));
    QCOMPARE(bmp.Pixel(0, 11), TColor32(0xFFFF0000u));
    QVERIFY(form.Undo());
    QVERIFY(bmp == original);
}

void ToolOptionsTest::keptBetweenRunsAndBadValuesIgnored() {
    {
        TForm1 form;
        form.show();
        QVERIFY(ChooseGlobal(form, true, true));
    }
    {
        TForm1 next; // the next run of the program
        QVERIFY(next.ToolOptions().Global);
        TToolOptions eight = next.ToolOptions();
        eight.Connectivity = 8;
        next.SetToolOptions(eight);
    }
    QCOMPARE(int(LoadToolOptions().Connectivity), 8);
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("regionlab"),
                       QStringLiteral("regionlab"));
    settings.setValue(QStringLiteral("tools/global"), QStringLiteral("maybe"));
    settings.setValue(QStringLiteral("tools/connectivity"), 6);
    settings.sync();
    QVERIFY(!LoadToolOptions().Global);
    QCOMPARE(int(LoadToolOptions().Connectivity), 4);
}

// Close gaps: chosen in the dialog (its width kept while it is off), a click and the preview stop
// at a gap of two pixels that the default passes, undo gives the picture back, and a repeated
// preview after an undo sees the picture as it is again.
void ToolOptionsTest::closeGaps() {
    TForm1 form;
    form.show();
    TBitmap32 picture;
    picture.SetSize(30, 12);
    std::fill_n(picture.Bits(), 30 * 12, Color32(255, 255, 255));
    for (int y = 0; y < 12; ++y)
        if (y != 5 && y != 6)
            picture.SetPixel(15, y, Color32(0, 0, 0)); // a wall with a gap of two
    OpenForFill(form, std::move(picture), 0);
    const TBitmap32& bmp = form.Document().Picture();
    const TBitmap32 original = bmp;
    Ticks ticks;
    form.TickCount = std::ref(ticks);

    const bool seen = WithOptionsDialog(form, [&](TToolOptionsDialog* dialog) {
        QVERIFY(!dialog->CloseGaps->isChecked());
        QVERIFY(!dialog->GapWidth->isEnabled());
        dialog->CloseGaps->setChecked(true);
        QVERIFY(dialog->GapWidth->isEnabled());
        dialog->GapWidth->setValue(3);
        dialog->accept();
    });
    QVERIFY(seen);
    QCOMPARE(int(form.ToolOptions().CloseGaps), 3);
    QCOMPARE(int(LoadToolOptions().CloseGaps), 3);

    for (int round = 0; round < 2; ++round) { // the second after an undo, on the same picture
        form.ImgView->OnMouseMove(form.ImgView, TShiftState(ssShift), 3, 3, nullptr);
        QTRY_VERIFY(form.ImgView->HasOverlay());
        QCOMPARE(form.ImgView->OverlayLeft(), 0);
        QCOMPARE(form.ImgView->OverlayBits().Columns(), 16); // the left cell and the gap
        form.ImgView->OnMouseMove(form.ImgView, TShiftState(0), 3, 3, nullptr);
        ticks.readings = {0, 0};
        Release(form, 3, 3);
        QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 0  (182)")); // 15 x 12 and the gap
        QCOMPARE(bmp.Pixel(15, 5), TColor32(0xFFFF0000u));
        QCOMPARE(bmp.Pixel(16, 5), Color32(255, 255, 255));
        QVERIFY(form.Undo());
        QVERIFY(bmp == original);
    }

    // off, the width chosen is offered again
    TToolOptions off = form.ToolOptions();
    off.CloseGaps = 0;
    form.SetToolOptions(off);
    WithOptionsDialog(form, [&](TToolOptionsDialog* dialog) {
        QVERIFY(!dialog->CloseGaps->isChecked());
        QCOMPARE(dialog->GapWidth->value(), 3);
        dialog->reject();
    });
    ticks.readings = {0, 0};
    Release(form, 3, 3);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 0  (350)")); // through the gap
}

// Soft edges: the check box reaches the click, the preview tints the blended border by its
// coverage, undo gives back the pixels beyond the region the soft fill changed too, and the choice
// is kept between runs.
void ToolOptionsTest::softEdges() {
    TForm1 form;
    form.show();
    TBitmap32 picture;
    picture.SetSize(12, 6);
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 12; ++x)
            picture.SetPixel(x, y, x < 5 ? Color32(16, 32, 48) : Color32(128, 128, 128));
    for (std::int32_t y = 0; y < 6; ++y)
        picture.SetPixel(5, y, Color32(72, 72, 80)); // half of each
    OpenForFill(form, std::move(picture), 30);
    const TBitmap32& bmp = form.Document().Picture();
    const TBitmap32 original = bmp;
    Ticks ticks;
    form.TickCount = std::ref(ticks);

    const bool seen = WithOptionsDialog(form, [&](TToolOptionsDialog* dialog) {
        QVERIFY(!dialog->SoftEdges->isChecked()); // off by default
        dialog->SoftEdges->setChecked(true);
        dialog->accept();
    });
    QVERIFY(seen);
    QVERIFY(form.ToolOptions().SoftEdges);

    form.ImgView->OnMouseMove(form.ImgView, TShiftState(ssShift), 1, 2, nullptr);
    QTRY_VERIFY(form.ImgView->HasOverlay());
    QCOMPARE(form.ImgView->OverlayBits().Columns(), 6); // the region and the blended column
    const std::vector<std::uint8_t>& coverage = form.ImgView->OverlayCoverage();
    QCOMPARE(coverage.size(), std::size_t(6 * 6));
    QCOMPARE(int(coverage[2 * 6 + 5]), 140); // 0.55 of 255
    QCOMPARE(int(coverage[2 * 6 + 1]), 255);
    form.ImgView->OnMouseMove(form.ImgView, TShiftState(0), 1, 2, nullptr);

    ticks.readings = {0, 0};
    Release(form, 1, 2);
    QCOMPARE(form.Ido->text(), QStringLiteral("Idő: 0  (30)"));
    QCOMPARE(bmp.Pixel(5, 2), Color32(203, 54, 54)); // p + 0.55 (red - A)
    QCOMPARE(bmp.Pixel(1, 2), TColor32(0xFFFF0000u));
    QCOMPARE(bmp.Pixel(6, 2), original.Pixel(6, 2));
    QVERIFY(form.Undo());
    QVERIFY(bmp == original);
    QVERIFY(form.Redo());
    QCOMPARE(bmp.Pixel(5, 2), Color32(203, 54, 54));
    QVERIFY(LoadToolOptions().SoftEdges);
}

int RunToolOptionsTest(int argc, char** argv) {
    ToolOptionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tooloptions_test.moc"
