// The live region preview (TRegionPreview) through the window.
#include "WindowTestSupport.h"

using namespace regionlab;
using namespace regionlab::test;

class PreviewTest : public QObject {
    Q_OBJECT

private slots:
    void previewShowsTheRegionAndChangesNothing();
};

// Shift held over the picture shows the region a click would take there, with the tool's own
// threshold, following the tool and the tolerance; it changes no pixel, no status text and no
// history, and a click with Shift held does what a click without it does.
void PreviewTest::previewShowsTheRegionAndChangesNothing() {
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

int RunPreviewTest(int argc, char** argv) {
    PreviewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "preview_test.moc"
