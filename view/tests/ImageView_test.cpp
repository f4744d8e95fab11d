// TImgView geometry, position conversion and drawing, on the offscreen platform.
#include "PaintCounter.h"
#include "regionlab/ImageView.h"

#include <QScreen>
#include <QScrollBar>
#include <QtTest>
#include <cmath>
#include <limits>
#include <optional>

using namespace regionlab;

namespace {

// One call of OnMouseUp as a handler saw it. x and y are picture coordinates, not viewport ones,
// and may be negative or lie past the picture's edge.
struct Release {
    TMouseButton button;
    TShiftState shift;
    std::int32_t x, y;
};

// A shown view whose viewport is exactly vpW by vpH.
void SizeViewport(TImgView& view, int vpW, int vpH) {
    // Both scroll bars take room even when there is nothing to scroll, so the view has to be
    // larger than the wanted viewport by one bar in each direction.
    const int thickness = view.verticalScrollBar()->sizeHint().width();
    view.resize(vpW + thickness, vpH + view.horizontalScrollBar()->sizeHint().height());
    // A second call on the same view only resizes it, which recentresOnNewPictureSize uses to
    // check a resize.
    if (!view.isVisible()) {
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    // A failed check leaves only this helper. The failure is recorded, but the calling test
    // carries on.
    QCOMPARE(view.ViewportSize(), QSize(vpW, vpH));
}

// Fills the view's own bitmap with colours that depend on both coordinates, so a picture drawn
// shifted or with its axes swapped shows wrong colours. The pixels are written directly into the
// bitmap, hence the Refresh at the end.
void Load(TImgView& view, int w, int h) {
    view.Bitmap().SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            view.Bitmap().SetPixel(x, y, Color32(x * 37 + y, y * 59 + x, (x ^ y) * 11, 255));
    view.Refresh();
}

} // namespace

// Qt Test finds the private slots through the meta-object. A slot named like a test plus _data
// runs first and fills a table, then the test runs once for each row.
class ImageViewTest : public QObject {
    Q_OBJECT

private slots:
    void positionOfRelease_data();
    void positionOfRelease();
    void rowFollowsVerticalScroll();
    void scaleSetter_data();
    void scaleSetter();
    void equalScaleDoesNotRepaint();
    void recentresOnNewPictureSize();
    void screenShowsWhatClickHits_data();
    void screenShowsWhatClickHits();
    void transparentPixelsShowTheirColour();
    void overlayCoversExactlyTheRegion_data();
    void overlayCoversExactlyTheRegion();
    void captureRules();
    void releaseAfterPressElsewhere_data();
    void releaseAfterPressElsewhere();
    void scrollBarThickness();
    void handlersOnlyWhenAssigned();
    void startsEmptyWithScrollBarsAndGrip();
    void showsAPictureOwnedElsewhere();
    void refreshPixelsRepaintsTheirScreenPixels_data();
    void refreshPixelsRepaintsTheirScreenPixels();
};

// Offset is half the free room when the zoomed picture fits the viewport, otherwise minus the
// scroll position. Column is the distance from the offset divided by the scale, cut towards zero
// and not clamped to the picture. The values streamed into a row must follow the order and types
// of these columns.
void ImageViewTest::positionOfRelease_data() {
    QTest::addColumn<int>("pictureWidth");
    QTest::addColumn<float>("scale");
    QTest::addColumn<int>("viewportWidth");
    QTest::addColumn<int>("scroll");
    QTest::addColumn<int>("viewX");
    QTest::addColumn<int>("column");
    QTest::addColumn<float>("offset");

    // (400 - 100) / 2 = 150 is the margin, so view x 150 is column 0.
    QTest::newRow("zoom 1 margin start") << 100 << 1.0f << 400 << 0 << 150 << 0 << 150.0f;
    QTest::newRow("zoom 1 last column") << 100 << 1.0f << 400 << 0 << 249 << 99 << 150.0f;
    // Column 100 is one past the last of 100 columns: a release beside the picture is still
    // reported, and the handler has to check the range itself.
    QTest::newRow("zoom 1 past the edge") << 100 << 1.0f << 400 << 0 << 250 << 100 << 150.0f;
    QTest::newRow("zoom 2 first block") << 100 << 2.0f << 400 << 0 << 100 << 0 << 100.0f;
    QTest::newRow("zoom 2 first block end") << 100 << 2.0f << 400 << 0 << 101 << 0 << 100.0f;
    // One pixel left of the picture: (99 - 100) / 2 = -0.5 is cut to 0, so column 0 alone does not
    // prove that the pointer is on the picture. At view x 98 the result is -1.
    QTest::newRow("zoom 2 truncates to 0") << 100 << 2.0f << 400 << 0 << 99 << 0 << 100.0f;
    QTest::newRow("zoom 2 left of picture") << 100 << 2.0f << 400 << 0 << 98 << -1 << 100.0f;
    // The margin (401 - 100) / 2 = 150.5 is kept as a fraction in the offset, but the picture
    // starts at the whole pixel 150: view x 150 gives column 0 and 151 gives column 1.
    QTest::newRow("odd viewport half margin") << 100 << 1.0f << 401 << 0 << 150 << 0 << 150.5f;
    QTest::newRow("odd viewport next") << 100 << 1.0f << 401 << 0 << 151 << 1 << 150.5f;
    QTest::newRow("scrolled") << 1000 << 1.0f << 400 << 250 << 10 << 260 << -250.0f;
    // (10 + 250) / 3 = 86.67, cut to 86.
    QTest::newRow("scrolled at zoom 3") << 1000 << 3.0f << 400 << 250 << 10 << 86 << -250.0f;
    // With no picture the zoomed width is 0 and the margin is half the viewport, 200, so view x 0
    // lies 200 columns to the left.
    QTest::newRow("empty picture") << 0 << 1.0f << 400 << 0 << 0 << -200 << 200.0f;
    QTest::newRow("empty picture middle") << 0 << 1.0f << 400 << 0 << 200 << 0 << 200.0f;
    // Below factor 1 the real factor divides: no division by zero, the pixel under the pointer.
    QTest::newRow("factor 0.001 origin") << 100 << 0.001f << 400 << 0 << 200 << 0 << 200.0f;
    // The expected value is computed from the float itself, because 0.001f is slightly more than
    // 0.001: the quotient is just under 1000 and is cut to 999. The zoomed width, 0.1, rounds to
    // 0, which puts the offset at 200.
    QTest::newRow("factor 0.001 right")
        << 100 << 0.001f << 400 << 0 << 201 << int(std::trunc(1 / double(0.001f))) << 200.0f;
    QTest::newRow("factor 0.001 left")
        << 100 << 0.001f << 400 << 0 << 199 << int(std::trunc(-1 / double(0.001f))) << 200.0f;
    // The zoomed width is 50, the margin 175, and (176 - 175) / 0.5 = 2: one screen pixel steps
    // over two columns.
    QTest::newRow("factor 0.5") << 100 << 0.5f << 400 << 0 << 176 << 2 << 175.0f;
}

void ImageViewTest::positionOfRelease() {
    QFETCH(int, pictureWidth);
    QFETCH(float, scale);
    QFETCH(int, viewportWidth);
    QFETCH(int, scroll);
    QFETCH(int, viewX);
    QFETCH(int, column);
    QFETCH(float, offset);

    TImgView view;
    SizeViewport(view, viewportWidth, 300);
    view.SetScale(scale);
    if (pictureWidth > 0)
        Load(view, pictureWidth, 20);
    // The scroll position is set last, because a scroll bar clamps its value to a range that
    // follows from the zoomed size, and because loading a new size centres the picture again.
    view.horizontalScrollBar()->setValue(scroll);
    QCOMPARE(view.OffsetX(), offset);

    // The optional tells a handler that was never called from one that reported column 0.
    std::optional<Release> got;
    view.OnMouseUp = [&](QObject* sender, TMouseButton b, TShiftState s, std::int32_t x,
                         std::int32_t y, TCustomLayer* layer) {
        // A failed comparison in here returns from the lambda only. Then got stays empty and the
        // QVERIFY after the click stops the test.
        QCOMPARE(sender, &view);
        QCOMPARE(layer, nullptr);
        got = Release{b, s, x, y};
    };
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(viewX, 150));
    QVERIFY(got.has_value());
    QCOMPARE(got->x, column);
    QCOMPARE(got->button, mbLeft);
    QCOMPARE(got->shift, TShiftState(ssShift));
    // The public conversion must agree with what the mouse event reported, since other tests here
    // take their expected values from it.
    QCOMPARE(view.PictureColumn(viewX), column);
}

void ImageViewTest::rowFollowsVerticalScroll() {
    TImgView view;
    SizeViewport(view, 300, 200);
    Load(view, 30, 1000);
    // The picture was centred when loaded, so the position is moved explicitly. View y 10 then
    // gives row 10 + 250 = 260.
    view.verticalScrollBar()->setValue(250);
    QCOMPARE(view.OffsetY(), -250.0f);
    std::int32_t row = -1;
    view.OnMouseUp = [&](QObject*, TMouseButton, TShiftState, std::int32_t, std::int32_t y,
                         TCustomLayer*) { row = y; };
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, QPoint(150, 10));
    QCOMPARE(row, 260);
}

// Pairs of a value passed to SetScale and the value Scale must return. Anything below 0.001 is
// raised to 0.001.
void ImageViewTest::scaleSetter_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("stored");
    QTest::newRow("zero") << 0.0f << 0.001f;
    QTest::newRow("negative") << -3.0f << 0.001f;
    QTest::newRow("below minimum") << 0.0005f << 0.001f;
    // NaN compares false with every number, so a plain less-than check against the minimum would
    // let it through.
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0.001f;
    QTest::newRow("minimum") << 0.001f << 0.001f;
    QTest::newRow("two") << 2.0f << 2.0f;
    // The scale itself has no upper limit here, but 50 x 1e30 does not fit into 64 bits, so the
    // zoomed width is expected to stop at 4e18.
    QTest::newRow("huge") << 1.0e30f << 1.0e30f;
}

void ImageViewTest::scaleSetter() {
    QFETCH(float, value);
    QFETCH(float, stored);
    TImgView view;
    SizeViewport(view, 200, 100);
    Load(view, 50, 40);
    view.SetScale(value);
    QCOMPARE(view.Scale(), stored);
    // The product is formed in long double to keep float rounding out of the expected value. At
    // the minimum scale, 50 x 0.001 = 0.05 rounds to a zoomed width of 0, so painting must cope
    // with that too.
    const long double w = 50.0L * stored;
    QCOMPARE(view.ZoomedWidth(), w < 4e18L ? std::int64_t(std::nearbyint(w)) : std::int64_t(4e18));
    QVERIFY(view.grab().width() == view.width()); // paints without trouble at any factor
}

void ImageViewTest::equalScaleDoesNotRepaint() {
    TImgView view;
    SizeViewport(view, 200, 100);
    Load(view, 50, 40);
    view.SetScale(2.0f);
    // Lets the repaint caused by the first SetScale and the load happen before counting starts,
    // otherwise it would be counted against the second call.
    QTest::qWait(20);
    PaintCounter paints(view.viewport());
    const int range = view.horizontalScrollBar()->maximum();
    view.SetScale(2.0f);
    QTest::qWait(20);
    QCOMPARE(paints.count, 0);
    QCOMPARE(view.horizontalScrollBar()->maximum(), range);
    // The counterpart of the zero above: a real change has to reach the counter, which shows that
    // the counter works.
    view.SetScale(3.0f);
    QTest::qWait(20);
    QVERIFY(paints.count > 0);

    // Zoomed size rounds half to even: 5 x 2.5 = 12.5 -> 12, 7 x 2.5 = 17.5 -> 18.
    Load(view, 5, 7);
    view.SetScale(2.5f);
    QCOMPARE(view.ZoomedWidth(), 12);
    QCOMPARE(view.ZoomedHeight(), 18);
}

void ImageViewTest::recentresOnNewPictureSize() {
    TImgView view;
    SizeViewport(view, 400, 300);
    Load(view, 100, 100);
    QCOMPARE(view.OffsetX(), 150.0f);
    QCOMPARE(view.OffsetY(), 100.0f);

    Load(view, 1000, 800); // centre point (500, 400) goes to the viewport's middle
    // 1000 / 2 - 400 / 2 = 300 across and 800 / 2 - 300 / 2 = 250 down. The range ends at 1000 -
    // 400 = 600.
    QCOMPARE(view.horizontalScrollBar()->value(), 300);
    QCOMPARE(view.verticalScrollBar()->value(), 250);
    QCOMPARE(view.horizontalScrollBar()->maximum(), 600);
    QCOMPARE(view.OffsetX(), -300.0f);

    // A change of zoom keeps the scroll position; a new size at zoom 2 centres again.
    view.SetScale(2.0f);
    QCOMPARE(view.horizontalScrollBar()->value(), 300);
    Load(view, 1001, 801);
    // The centre is a whole picture pixel: 1001 / 2 gives 500, which is screen pixel 1000 at zoom
    // 2, less half the viewport = 800. Halving the zoomed width 2002 instead would give 801.
    // Likewise 801 / 2 gives 400, then 800 - 150 = 650.
    QCOMPARE(view.horizontalScrollBar()->value(), 800);
    QCOMPARE(view.verticalScrollBar()->value(), 650);

    // A picture of the same size keeps the position; the bitmap content is simply shown.
    view.horizontalScrollBar()->setValue(17);
    Load(view, 1001, 801);
    QCOMPARE(view.horizontalScrollBar()->value(), 17);

    // Without centring, a new picture size goes back to the top left corner instead of keeping the
    // old position.
    view.SetCentered(false);
    Load(view, 900, 900);
    QCOMPARE(view.horizontalScrollBar()->value(), 0);
    QCOMPARE(view.verticalScrollBar()->value(), 0);

    view.SetCentered(true);
    view.SetScale(1.0f);
    Load(view, 10, 10); // smaller than the viewport: centred by margin
    QCOMPARE(view.OffsetX(), 195.0f);
    QCOMPARE(view.OffsetY(), 145.0f);

    // A resized view keeps the picture centred.
    SizeViewport(view, 301, 200);
    // (301 - 10) / 2 = 145.5, with no new Load in between: the resize alone updates the offset.
    QCOMPARE(view.OffsetX(), 145.5f);
}

void ImageViewTest::screenShowsWhatClickHits_data() {
    QTest::addColumn<float>("scale");
    QTest::addColumn<int>("pictureWidth");
    QTest::addColumn<int>("scroll");
    QTest::newRow("zoom 1 centred") << 1.0f << 61 << 0;
    QTest::newRow("zoom 1 scrolled") << 1.0f << 500 << 37;
    QTest::newRow("zoom 2 odd margin") << 2.0f << 41 << 0;
    QTest::newRow("zoom 3 scrolled") << 3.0f << 150 << 101;
    QTest::newRow("zoom 7") << 7.0f << 13 << 0;
    QTest::newRow("zoom 0.5") << 0.5f << 300 << 0;
    // At this zoom the whole viewport lies inside one bitmap pixel: view x 0 to 200 is 4321 to
    // 4521 in the zoomed picture, which is column 4 throughout.
    QTest::newRow("zoom 1000") << 1000.0f << 13 << 4321;
}

// Every viewport pixel shows the colour of the bitmap pixel a release there reports.
void ImageViewTest::screenShowsWhatClickHits() {
    QFETCH(float, scale);
    QFETCH(int, pictureWidth);
    QFETCH(int, scroll);
    TImgView view;
    SizeViewport(view, 201, 151);
    view.SetScale(scale);
    // The height differs from the width, for example 61 x 41, so exchanged axes cannot go
    // unnoticed.
    Load(view, pictureWidth, pictureWidth * 2 / 3 + 1);
    view.horizontalScrollBar()->setValue(scroll);
    view.verticalScrollBar()->setValue(scroll);
    const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), QSize(201, 151));
    const QRgb background = view.palette().color(QPalette::Button).rgb();
    const TBitmap32& bmp = view.Bitmap();
    // Drawing starts at the offset cut to a whole pixel: with 41 columns at zoom 2 the margin is
    // 59.5 and the picture's first screen column is 59.
    const std::int64_t left = std::int64_t(std::trunc(view.OffsetX()));
    const std::int64_t top = std::int64_t(std::trunc(view.OffsetY()));
    int pictureCount = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const std::int32_t c = view.PictureColumn(x), r = view.PictureRow(y);
            // The conversion cuts towards zero, so at zoom 2 the screen pixel just left of the
            // picture also yields column 0, which the bitmap contains. Only the comparison with
            // left and top shows that background is expected there.
            const bool onPicture = x >= left && y >= top && x < left + view.ZoomedWidth() &&
                                   y < top + view.ZoomedHeight() && bmp.Contains(c, r);
            const QRgb want = onPicture ? (bmp.Pixel(c, r) | 0xFF000000u) : background;
            if (shot.pixel(x, y) != want)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 shows %3, click gives %4,%5 = %6")
                                     .arg(x)
                                     .arg(y)
                                     .arg(shot.pixel(x, y), 8, 16)
                                     .arg(c)
                                     .arg(r)
                                     .arg(want, 8, 16)));
            pictureCount += onPicture;
        }
    }
    // Guards against a pass in which the viewport shows nothing but background.
    QVERIFY(pictureCount > 0);
}

void ImageViewTest::overlayCoversExactlyTheRegion_data() {
    QTest::addColumn<float>("scale");
    QTest::newRow("zoom 1") << 1.0f;
    QTest::newRow("zoom 3") << 3.0f;
}

// The overlay changes exactly the screen pixels of region pixels: solid on the region's border,
// tinted inside; the picture is untouched and comes back when the overlay goes.
void ImageViewTest::overlayCoversExactlyTheRegion() {
    QFETCH(float, scale);
    TImgView view;
    SizeViewport(view, 201, 151);
    view.SetScale(scale);
    Load(view, 40, 30);
    // A copy, so that the comparison at the end can tell whether the overlay wrote into the
    // bitmap.
    const TBitmap32 before = view.Bitmap();
    const QImage plain = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A 12 x 9 box at (6, 5) holding a ring: its middle 4 x 3 is not region.
    TBool2darray bits(12, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            if (!(x >= 4 && x < 8 && y >= 3 && y < 6))
                bits.Set(x, y);
    // The view takes bits by move, so the test keeps its own copy to compute the expected pixels
    // from.
    const TBool2darray region = bits;
    const TColor32 colour = Color32(0, 255, 255);
    view.SetOverlay(6, 5, std::move(bits), colour);
    QVERIFY(view.HasOverlay());
    const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The bounds are checked before Get, and everything outside the box counts as not region. That
    // makes the outermost region pixels of the box border pixels.
    const auto in = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < 12 && y < 9 && region.Get(x, y);
    };
    int solid = 0, tinted = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const int c = view.PictureColumn(x) - 6, r = view.PictureRow(y) - 5;
            // Needed for the same reason as in screenShowsWhatClickHits: a converted position
            // alone does not tell whether the screen pixel lies on the picture.
            const bool onPicture = x >= std::trunc(view.OffsetX()) &&
                                   y >= std::trunc(view.OffsetY()) &&
                                   x < std::trunc(view.OffsetX()) + view.ZoomedWidth() &&
                                   y < std::trunc(view.OffsetY()) + view.ZoomedHeight();
            if (!onPicture || !in(c, r)) {
                QCOMPARE(shot.pixel(x, y), plain.pixel(x, y));
                continue;
            }
            // A region pixel is border when one of its four direct neighbours is not region.
            // Diagonal neighbours do not count.
            const bool border = !in(c - 1, r) || !in(c + 1, r) || !in(c, r - 1) || !in(c, r + 1);
            if (border) {
                QCOMPARE(shot.pixel(x, y), qRgb(0, 255, 255));
                ++solid;
            } else {
                // Only a difference from the plain picture is required inside, so the exact
                // mixture of the tint stays open.
                QVERIFY(shot.pixel(x, y) != plain.pixel(x, y));
                ++tinted;
            }
        }
    // Each picture pixel covers zoom x zoom screen pixels. Even at zoom 3 the picture, 120 x 90,
    // fits the viewport, so no border pixel is cut off: 52 x 9 = 468 solid ones are expected.
    const int perPixel = int(scale) * int(scale);
    // Border: the box's edge (38 pixels) and the 14 around the hole (its corners' diagonal
    // neighbours touch it only by a corner).
    QCOMPARE(solid, (38 + 14) * perPixel);
    QVERIFY(tinted > 0);
    QCOMPARE(view.Bitmap(), before);
    view.ClearOverlay();
    QCOMPARE(view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32), plain);
}

// The pixels have alpha 0, and the view must still paint their colour opaquely instead of letting
// the background through.
void ImageViewTest::transparentPixelsShowTheirColour() {
    for (float scale : {1.0f, 2.0f}) {
        TImgView view;
        SizeViewport(view, 100, 100);
        view.SetScale(scale);
        view.Bitmap().SetSize(10, 10);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                view.Bitmap().SetPixel(x, y, Color32(200, 10 * x, 10 * y, 0));
        view.Refresh();
        const QImage shot = view.viewport()->grab().toImage();
        // Pixel (3, 4) was given (200, 30, 40). At scale 2 the margin is 40 and the point is (46,
        // 48), the first screen pixel of its 2 x 2 block.
        const QPoint p(view.OffsetX() + 3 * scale, view.OffsetY() + 4 * scale);
        QCOMPARE(shot.pixel(p), qRgb(200, 30, 40));
    }
}

void ImageViewTest::captureRules() {
    TImgView view;
    SizeViewport(view, 200, 200);
    Load(view, 100, 100);
    std::vector<Release> got;
    view.OnMouseUp = [&](QObject*, TMouseButton b, TShiftState s, std::int32_t x, std::int32_t y,
                         TCustomLayer*) {
        got.push_back({b, s, x, y});
    };
    // A left release reaches the view outside it too (the press captured the mouse).
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(-20, 300));
    // Right and middle releases count only over the view.
    QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, QPoint(-20, 100));
    // The viewport is 200 high, so y 250 lies below it and this release is dropped.
    QTest::mouseRelease(view.viewport(), Qt::MiddleButton, {}, QPoint(100, 250));
    QTest::mouseRelease(view.viewport(), Qt::MiddleButton, Qt::ControlModifier, QPoint(51, 52));
    QCOMPARE(got.size(), std::size_t(2));
    QCOMPARE(got[0].button, mbLeft);
    // The margin is 50 on both axes: -20 - 50 = -70 and 300 - 50 = 250. Positions outside the
    // picture are passed on unclamped.
    QCOMPARE(got[0].x, -70);
    QCOMPARE(got[0].y, 250);
    QCOMPARE(got[1].button, mbMiddle);
    QCOMPARE(got[1].shift, TShiftState(ssCtrl));
    QCOMPARE(got[1].x, 1);
    QCOMPARE(got[1].y, 2);
}

void ImageViewTest::releaseAfterPressElsewhere_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("overView");
    QTest::addColumn<bool>("reported");
    QTest::newRow("right over the view") << int(Qt::RightButton) << true << true;
    QTest::newRow("middle over the view") << int(Qt::MiddleButton) << true << true;
    QTest::newRow("right over the panel") << int(Qt::RightButton) << false << false;
    // The left press captured the mouse for the control under it.
    QTest::newRow("left over the view") << int(Qt::LeftButton) << true << false;
}

// A press over another control of the window, the release over the view: Qt addresses the
// release to the control that saw the press, as the tests here do.
void ImageViewTest::releaseAfterPressElsewhere() {
    QFETCH(int, button);
    QFETCH(bool, overView);
    QFETCH(bool, reported);
    QWidget window;
    // The window owns both children and deletes them.
    auto* view = new TImgView(&window);
    auto* panel = new QWidget(&window);
    // The view is sized as a whole here and its viewport is whatever the scroll bars leave, so the
    // expected position is taken from PictureColumn and PictureRow below.
    view->setGeometry(0, 0, 300, 200);
    panel->setGeometry(300, 0, 100, 200);
    window.resize(400, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Load(*view, 100, 100);
    std::vector<Release> got;
    view->OnMouseUp = [&](QObject*, TMouseButton b, TShiftState s, std::int32_t x, std::int32_t y,
                          TCustomLayer*) {
        got.push_back({b, s, x, y});
    };

    const auto b = Qt::MouseButton(button);
    QTest::mousePress(panel, b, {}, QPoint(50, 50));
    const QPoint inView = view->viewport()->mapTo(&window, QPoint(120, 80));
    // The release goes to the panel, so its point is given in panel coordinates. The panel starts
    // at x 300, which makes x negative for a point over the view.
    const QPoint at = overView ? panel->mapFrom(&window, inView) : QPoint(60, 60);
    // Shift is held only for the release, so the reported shift state must come from the release
    // and not from the press.
    QTest::mouseRelease(panel, b, Qt::ShiftModifier, at);
    if (!reported) {
        QCOMPARE(got.size(), std::size_t(0));
        return;
    }
    QCOMPARE(got.size(), std::size_t(1));
    QCOMPARE(got[0].button, b == Qt::RightButton ? mbRight : mbMiddle);
    QCOMPARE(got[0].shift, TShiftState(ssShift));
    QCOMPARE(got[0].x, view->PictureColumn(120));
    QCOMPARE(got[0].y, view->PictureRow(80));
}

void ImageViewTest::scrollBarThickness() {
    TImgView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int thickness = TImgView::ScrollBarThickness(view.logicalDpiY());
    // The bars take exactly their thickness and no frame takes any more, the condition
    // SizeViewport relies on.
    QCOMPARE(view.ViewportSize(), QSize(400 - thickness, 300 - thickness));
    QCOMPARE(view.horizontalScrollBar()->height(), thickness);
    QCOMPARE(view.verticalScrollBar()->width(), thickness);
    QCOMPARE(TImgView::ScrollBarThickness(96), 17);
    // The thickness grows with the resolution from 17 at 96 dpi: 17 x 120 / 96 = 21.25 gives 21,
    // and twice the resolution gives 34.
    QCOMPARE(TImgView::ScrollBarThickness(120), 21);
    QCOMPARE(TImgView::ScrollBarThickness(192), 34);
}

void ImageViewTest::handlersOnlyWhenAssigned() {
    TImgView view;
    SizeViewport(view, 200, 200);
    Load(view, 100, 100);
    int downs = 0, ups = 0, moves = 0;
    std::int32_t downX = -1;
    TShiftState doubleShift = 0;
    view.OnMouseUp = [&](QObject*, TMouseButton, TShiftState, std::int32_t, std::int32_t,
                         TCustomLayer*) { ++ups; };
    // Only the release handler is set at this point, so the press and the move have to pass
    // without a handler to call.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(60, 60));
    QTest::mouseMove(view.viewport(), QPoint(70, 70));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(70, 70));
    QCOMPARE(ups, 1);

    view.OnMouseDown = [&](QObject*, TMouseButton, TShiftState s, std::int32_t x, std::int32_t,
                           TCustomLayer*) {
        ++downs;
        downX = x;
        doubleShift = s;
    };
    view.OnMouseMove = [&](QObject*, TShiftState, std::int32_t, std::int32_t, TCustomLayer*) {
        ++moves;
    };
    // A double click: press, release, double-click press, release.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(75, 60));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(75, 60));
    // The double click is followed by an explicit release. With the first release and the one from
    // the single click, that makes three.
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(75, 60));
    QVERIFY(downs >= 2);
    QCOMPARE(downX, 25);
    // Each press overwrites doubleShift, so it holds the state of the last one, which must carry
    // the double-click bit. Other bits may be set as well.
    QVERIFY(doubleShift & ssDouble);
    QCOMPARE(ups, 3); // a double click releases twice
    QTest::mouseMove(view.viewport(), QPoint(80, 80));
    QVERIFY(moves >= 1);

    // Without handlers, events neither call anything nor repaint.
    view.OnMouseUp = nullptr;
    view.OnMouseDown = nullptr;
    view.OnMouseMove = nullptr;
    // Repaints still pending from before are delivered first, so the counter sees only what the
    // next events cause.
    QTest::qWait(20);
    PaintCounter paints(view.viewport());
    const int before = ups + downs + moves;
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(60, 60));
    QTest::mouseMove(view.viewport(), QPoint(90, 90));
    QTest::qWait(20);
    QCOMPARE(ups + downs + moves, before);
    QCOMPARE(paints.count, 0);
}

void ImageViewTest::startsEmptyWithScrollBarsAndGrip() {
    TImgView view;
    SizeViewport(view, 300, 200);
    QVERIFY(view.Bitmap().Empty());
    QCOMPARE(view.Scale(), 1.0f);
    QVERIFY(view.Centered());
    // The bars and the corner widget between them are shown although an empty picture leaves
    // nothing to scroll.
    QVERIFY(view.horizontalScrollBar()->isVisible());
    QVERIFY(view.verticalScrollBar()->isVisible());
    QVERIFY(view.cornerWidget() && view.cornerWidget()->isVisible());
    QCOMPARE(view.ZoomedWidth(), 0);
    const QImage shot = view.viewport()->grab().toImage();
    const QRgb background = view.palette().color(QPalette::Button).rgb();
    QCOMPARE(shot.pixel(0, 0), background);
    QCOMPARE(shot.pixel(150, 100), background);
    // The last pixel of the viewport: the background must reach the far corner as well.
    QCOMPARE(shot.pixel(299, 199), background);
}

void ImageViewTest::showsAPictureOwnedElsewhere() {
    TImgView view;
    SizeViewport(view, 300, 200);
    Load(view, 10, 10); // the view's own
    TBitmap32 other;
    other.SetSize(100, 60);
    // The pixels lie in one block in memory and are filled before SetPicture, so no Refresh is
    // needed for them.
    std::fill_n(other.Bits(), 100 * 60, Color32(0, 200, 0, 255));
    view.SetPicture(&other);
    // The addresses are compared: the view shows this very bitmap, not a copy of it.
    QCOMPARE(&view.Picture(), &other);
    QCOMPARE(view.ZoomedWidth(), 100);
    QCOMPARE(view.OffsetX(), 100.0f); // centred on the new size
    int column = -1;
    view.OnMouseUp = [&](QObject*, TMouseButton, TShiftState, std::int32_t x, std::int32_t,
                         TCustomLayer*) { column = x; };
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(105, 50));
    // The margin is (300 - 100) / 2 = 100, so view x 105 is column 5.
    QCOMPARE(column, 5);
    QCOMPARE(view.viewport()->grab().toImage().pixelColor(150, 100), QColor(0, 200, 0));

    view.SetPicture(nullptr); // the view's own again
    QCOMPARE(&view.Picture(), &view.Bitmap());
    QCOMPARE(view.ZoomedWidth(), 10);
}

void ImageViewTest::refreshPixelsRepaintsTheirScreenPixels_data() {
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("scroll"); // horizontal scroll position; -1 centred
    QTest::newRow("zoom 1, centred") << 1 << -1;
    QTest::newRow("zoom 3, centred") << 3 << -1;
    QTest::newRow("zoom 7, scrolled") << 7 << 123;
}

// A change behind the view's back and RefreshPixels on its box: the screen shows the new colours
// of the box (on the offscreen platform, the window's grab is what was painted), and the
// repaint stays near the box.
void ImageViewTest::refreshPixelsRepaintsTheirScreenPixels() {
    QFETCH(int, zoom);
    QFETCH(int, scroll);
    TImgView view;
    SizeViewport(view, 400, 300);
    TBitmap32 picture;
    picture.SetSize(100, 80);
    std::fill_n(picture.Bits(), 100 * 80, Color32(200, 200, 200, 255));
    view.SetPicture(&picture);
    view.SetScale(float(zoom));
    // A negative value leaves the position where the view itself put it.
    if (scroll >= 0)
        view.horizontalScrollBar()->setValue(scroll);
    view.Refresh();
    // The first full painting must be over before the counter is created and the pixels are
    // changed. Otherwise a late one would show the new colours without any help from
    // RefreshPixels.
    QTest::qWait(20);

    PaintCounter paints(view.viewport());
    const TColor32 red = Color32(255, 0, 0, 255);
    for (int y = 20; y <= 24; ++y)
        for (int x = 30; x <= 33; ++x)
            picture.SetPixel(x, y, red);
    picture.SetPixel(90, 70, red); // changed, but outside the box: stays as painted
    // Both corners belong to the box: columns 30 to 33 and rows 20 to 24, which is 4 x 5 pixels.
    view.RefreshPixels(30, 20, 33, 24);
    // The event loop has not run since the call, so the repaint must have happened inside
    // RefreshPixels.
    QCOMPARE(paints.count, 1);
    // Grabbing the viewport widget would paint it anew and show the pixel at (90, 70) in red. The
    // screen's copy of the window holds what was really painted, and is cut down to the viewport.
    const QImage screen = view.screen()
                              ->grabWindow(view.winId())
                              .toImage()
                              .copy(QRect(view.viewport()->pos(), view.ViewportSize()));
    for (int i = 0; i < 400; ++i)
        for (int j = 0; j < 300; ++j) {
            const std::int32_t x = view.PictureColumn(i), y = view.PictureRow(j);
            // Skips the background. The offsets have to be checked as well, because positions just
            // left of or above the picture can convert to column or row 0.
            if (view.OffsetX() > i || view.OffsetY() > j || x >= 100 || y >= 80)
                continue;
            const bool inBox = x >= 30 && x <= 33 && y >= 20 && y <= 24;
            QCOMPARE(screen.pixelColor(i, j), inBox ? QColor(255, 0, 0) : QColor(200, 200, 200));
        }
    const QRect box = paints.area.boundingRect();
    // Four screen pixels of slack are allowed in each direction. At zoom 7 the repainted area may
    // be at most 32 x 39, far less than the viewport.
    QVERIFY(box.width() <= 4 * zoom + 4 && box.height() <= 5 * zoom + 4);

    // An empty box repaints nothing.
    view.RefreshPixels(5, 5, 4, 5);
    // The left column 5 is greater than the right column 4, so the box holds no pixel and the
    // count stays at 1.
    QCOMPARE(paints.count, 1);
}

// Supplies main with the application object that widgets need. The generated moc file is included
// after it because the class with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(ImageViewTest)
#include "ImageView_test.moc"
