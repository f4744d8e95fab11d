#include "regionlab/ImageView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSizeGrip>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace regionlab {

namespace {

constexpr float kMinScale = 0.001f;

// Zoomed sizes far beyond any screen are kept finite so that 64-bit arithmetic never wraps.
constexpr long double kZoomLimit = 4.0e18L;

std::int64_t ZoomedLength(std::int32_t length, float scale) {
    const long double product = static_cast<long double>(length) * scale;
    if (!(product < kZoomLimit))
        return static_cast<std::int64_t>(kZoomLimit);
    return static_cast<std::int64_t>(std::nearbyint(product)); // ties to even
}

int ClampToInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

bool IsWhole(float scale) {
    return scale >= 1.0f && std::trunc(scale) == scale;
}

TShiftState ShiftState(const QMouseEvent* event) {
    TShiftState shift = 0;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ShiftModifier)
        shift |= ssShift;
    if (mods & Qt::AltModifier)
        shift |= ssAlt;
    if (mods & Qt::ControlModifier)
        shift |= ssCtrl;
    const Qt::MouseButtons buttons = event->buttons();
    if (buttons & Qt::LeftButton)
        shift |= ssLeft;
    if (buttons & Qt::RightButton)
        shift |= ssRight;
    if (buttons & Qt::MiddleButton)
        shift |= ssMiddle;
    return shift;
}

bool ToButton(Qt::MouseButton button, TMouseButton& out) {
    switch (button) {
    case Qt::LeftButton:
        out = mbLeft;
        return true;
    case Qt::RightButton:
        out = mbRight;
        return true;
    case Qt::MiddleButton:
        out = mbMiddle;
        return true;
    default:
        return false;
    }
}

// Screen pixels are whole; a fractional position (high-density screens) belongs to the pixel
// that contains it.
std::int64_t ScreenX(const QMouseEvent* event) {
    return static_cast<std::int64_t>(std::floor(event->position().x()));
}
std::int64_t ScreenY(const QMouseEvent* event) {
    return static_cast<std::int64_t>(std::floor(event->position().y()));
}

// The shift between viewport and zoomed-picture coordinates: the negated offset truncated
// toward zero. Drawing and position conversion both use it, so they cannot disagree.
std::int64_t Shift(float offset) {
    return static_cast<std::int64_t>(std::trunc(-offset));
}

// The system's scroll bars are 17 pixels thick at 96 dpi and grow with the screen's density; the
// viewport, the centring and every click position depend on it, so the style's own thickness
// is not used.
class SystemScrollBar : public QScrollBar {
public:
    SystemScrollBar(Qt::Orientation orientation, QWidget* parent)
        : QScrollBar(orientation, parent) {}

    QSize sizeHint() const override {
        QSize size = QScrollBar::sizeHint();
        const int thickness = TImgView::ScrollBarThickness(logicalDpiY());
        if (orientation() == Qt::Horizontal)
            size.setHeight(thickness);
        else
            size.setWidth(thickness);
        return size;
    }
};

} // namespace

int TImgView::ScrollBarThickness(int logicalDpi) noexcept {
    return (17 * logicalDpi + 48) / 96;
}

TImgView::TImgView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBar(new SystemScrollBar(Qt::Horizontal, this));
    setVerticalScrollBar(new SystemScrollBar(Qt::Vertical, this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grip_ = new QSizeGrip(this);
    setCornerWidget(grip_);
    // Every viewport pixel is painted by paintEvent, background included.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    horizontalScrollBar()->setSingleStep(16);
    verticalScrollBar()->setSingleStep(16);
    UpdateScrollRanges();
    UpdateOffsets();
    // Releases of the right and middle buttons are addressed by Qt to the widget that saw the
    // press; only the left button holds the mouse for the view.
    qApp->installEventFilter(this);
}

TImgView::~TImgView() {
    qApp->removeEventFilter(this);
}

QSize TImgView::ViewportSize() const {
    return viewport()->size();
}

void TImgView::SetScale(float value) {
    if (!(value >= kMinScale)) // NaN too
        value = kMinScale;
    if (value == scale_)
        return;
    SyncBitmapSize(); // a new picture re-centres at the factor it was loaded under
    scale_ = value;
    UpdateZoomedSize();
    UpdateScrollRanges();
    UpdateOffsets();
    viewport()->update();
}

void TImgView::SetCentered(bool value) {
    if (value == centered_)
        return;
    centered_ = value;
    UpdateOffsets();
    viewport()->update();
}

void TImgView::Refresh() {
    SyncBitmapSize();
    viewport()->repaint();
}

void TImgView::SetPicture(const TBitmap32* Picture) {
    picture_ = Picture ? Picture : &bitmap_;
    SyncBitmapSize();
    viewport()->update();
}

void TImgView::RefreshPixels(std::int32_t Left, std::int32_t Top, std::int32_t Right,
                             std::int32_t Bottom) {
    if (Right < Left || Bottom < Top)
        return;
    if (picture_->Width() != knownWidth_ || picture_->Height() != knownHeight_ ||
        !IsWhole(scale_)) {
        Refresh();
        return;
    }
    // Picture column c covers the screen columns the click conversion maps to c: from c x z to
    // (c + 1) x z - 1, shifted like the picture. One pixel more on each side costs nothing and
    // keeps any rounding of the painter inside.
    const auto span = [this](std::int32_t first, std::int32_t last, float offset) {
        const double z = scale_, shift = static_cast<double>(Shift(offset));
        const double from = std::floor(first * z) - shift - 1;
        const double to = std::ceil((static_cast<double>(last) + 1) * z) - shift + 1;
        return std::pair<int, int>(
            static_cast<int>(std::clamp(from, -1.0, static_cast<double>(INT_MAX / 2))),
            static_cast<int>(std::clamp(to, -1.0, static_cast<double>(INT_MAX / 2))));
    };
    const auto [x0, x1] = span(Left, Right, offsetX_);
    const auto [y0, y1] = span(Top, Bottom, offsetY_);
    const QRect area = QRect(QPoint(x0, y0), QPoint(x1, y1)) & viewport()->rect();
    if (!area.isEmpty())
        viewport()->repaint(area);
}

void TImgView::SyncBitmapSize() {
    if (picture_->Width() == knownWidth_ && picture_->Height() == knownHeight_)
        return;
    knownWidth_ = picture_->Width();
    knownHeight_ = picture_->Height();
    UpdateZoomedSize();
    UpdateScrollRanges();
    Recentre();
    UpdateOffsets();
    viewport()->update();
}

void TImgView::UpdateZoomedSize() {
    zoomedW_ = ZoomedLength(picture_->Width(), scale_);
    zoomedH_ = ZoomedLength(picture_->Height(), scale_);
}

void TImgView::UpdateScrollRanges() {
    const QSize vp = ViewportSize();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setPageStep(std::max(1, vp.width()));
    v->setPageStep(std::max(1, vp.height()));
    h->setRange(0, ClampToInt(std::max<std::int64_t>(0, zoomedW_ - vp.width())));
    v->setRange(0, ClampToInt(std::max<std::int64_t>(0, zoomedH_ - vp.height())));
}

void TImgView::Recentre() {
    const QSize vp = ViewportSize();
    if (!centered_) {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
        return;
    }
    auto position = [this](std::int32_t length, int viewport) {
        const double centre = static_cast<double>(length / 2) * scale_ - viewport / 2.0;
        return ClampToInt(
            static_cast<std::int64_t>(std::trunc(std::clamp(centre, -9.0e18, 9.0e18))));
    };
    horizontalScrollBar()->setValue(position(picture_->Width(), vp.width()));
    verticalScrollBar()->setValue(position(picture_->Height(), vp.height()));
}

void TImgView::UpdateOffsets() {
    const QSize vp = ViewportSize();
    if (centered_ && vp.width() > zoomedW_)
        offsetX_ = static_cast<float>(vp.width() - zoomedW_) / 2.0f;
    else
        offsetX_ = -static_cast<float>(horizontalScrollBar()->value());
    if (centered_ && vp.height() > zoomedH_)
        offsetY_ = static_cast<float>(vp.height() - zoomedH_) / 2.0f;
    else
        offsetY_ = -static_cast<float>(verticalScrollBar()->value());
}

std::int32_t TImgView::ToPicture(std::int64_t position, std::int64_t shift, float scale) noexcept {
    const std::int64_t p = position + shift;
    std::int64_t q;
    if (IsWhole(scale)) {
        const std::int64_t z = scale < 9.0e18f ? static_cast<std::int64_t>(scale)
                                               : std::numeric_limits<std::int64_t>::max();
        q = p / z;
    } else {
        // Fractional factors (the window's 0.001 among them) divide by the real factor: a whole
        // part of 0 would otherwise divide by zero.
        const double d = std::trunc(static_cast<double>(p) / static_cast<double>(scale));
        q = static_cast<std::int64_t>(std::clamp(d, -9.0e18, 9.0e18));
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        q, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t TImgView::PictureColumn(std::int64_t x) const noexcept {
    return ToPicture(x, Shift(offsetX_), scale_);
}

std::int32_t TImgView::PictureRow(std::int64_t y) const noexcept {
    return ToPicture(y, Shift(offsetY_), scale_);
}

void TImgView::paintEvent(QPaintEvent* event) {
    SyncBitmapSize();
    QPainter painter(viewport());
    const QRect area = event->rect() & viewport()->rect();
    painter.fillRect(area, palette().color(QPalette::Button));
    if (!picture_->Empty())
        PaintPicture(painter, area);
    if (HasOverlay() && !picture_->Empty())
        PaintOverlay(painter, area);
}

void TImgView::SetOverlay(std::int32_t Left, std::int32_t Top, TBool2darray Bits, TColor32 Colour,
                          std::vector<std::uint8_t> Coverage) {
    overlayCoverage_ = std::move(Coverage);
    if (overlayCoverage_.size() != std::size_t(Bits.Columns()) * std::size_t(Bits.Rows()))
        overlayCoverage_.clear();
    overlayLeft_ = Left;
    overlayTop_ = Top;
    overlayBits_ = std::move(Bits);
    overlayColour_ = Colour;
    viewport()->update();
}

void TImgView::ClearOverlay() {
    if (!HasOverlay())
        return;
    overlayBits_.Clear();
    overlayCoverage_.clear();
    viewport()->update();
}

// The overlay over the part of the picture inside area: each screen pixel takes the picture
// pixel the click conversion gives, as the picture itself does; a region pixel is tinted, and
// drawn solid when one of its four neighbours lies outside the region. Cost: a few bit tests per
// visible pixel of the overlay's box, whatever the region's size.
void TImgView::PaintOverlay(QPainter& painter, const QRect& area) const {
    const std::int64_t sx = Shift(offsetX_), sy = Shift(offsetY_);
    const std::int64_t ox = -sx, oy = -sy;
    const std::int32_t columns = overlayBits_.Columns(), rows = overlayBits_.Rows();
    const std::int64_t x0 = std::max<std::int64_t>(area.left(), ox);
    const std::int64_t y0 = std::max<std::int64_t>(area.top(), oy);
    const std::int64_t x1 = std::min<std::int64_t>(area.right() + 1, ox + zoomedW_);
    const std::int64_t y1 = std::min<std::int64_t>(area.bottom() + 1, oy + zoomedH_);
    if (x0 >= x1 || y0 >= y1 || columns <= 0)
        return;
    const int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
    // Region membership of picture pixel (x, y) in box coordinates; outside the box: none.
    const auto in = [&](std::int64_t x, std::int64_t y) {
        return x >= 0 && y >= 0 && x < columns && y < rows &&
               overlayBits_.Get(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    };
    std::vector<std::int64_t> boxColumn(static_cast<std::size_t>(w));
    for (int i = 0; i < w; ++i)
        boxColumn[static_cast<std::size_t>(i)] =
            std::int64_t(ToPicture(x0 + i, sx, scale_)) - overlayLeft_;
    const QRgb solid = qRgb(RedComponent(overlayColour_), GreenComponent(overlayColour_),
                            BlueComponent(overlayColour_));
    const QRgb tint = qPremultiply(qRgba(qRed(solid), qGreen(solid), qBlue(solid), 112));
    // A soft selection's coverage of a pixel of the box, 0 outside it.
    const auto coverage = [&](std::int64_t x, std::int64_t y) -> int {
        if (x < 0 || y < 0 || x >= columns || y >= rows)
            return 0;
        return overlayCoverage_[std::size_t(y) * std::size_t(columns) + std::size_t(x)];
    };
    QImage part(w, h, QImage::Format_ARGB32_Premultiplied);
    bool any = false;
    for (int j = 0; j < h; ++j) {
        auto* out = reinterpret_cast<QRgb*>(part.scanLine(j));
        const std::int64_t y = std::int64_t(ToPicture(y0 + j, sy, scale_)) - overlayTop_;
        if (y < 0 || y >= rows) {
            std::fill_n(out, w, 0u);
            continue;
        }
        for (int i = 0; i < w; ++i) {
            const std::int64_t x = boxColumn[static_cast<std::size_t>(i)];
            if (!in(x, y)) {
                out[i] = 0;
                continue;
            }
            any = true;
            if (!overlayCoverage_.empty()) {
                const int c = coverage(x, y);
                const bool border =
                    c == 255 && (coverage(x - 1, y) < 255 || coverage(x + 1, y) < 255 ||
                                 coverage(x, y - 1) < 255 || coverage(x, y + 1) < 255);
                out[i] = border     ? solid
                         : c == 255 ? tint
                                    : qPremultiply(qRgba(qRed(solid), qGreen(solid), qBlue(solid),
                                                         112 * c / 255));
                continue;
            }
            const bool border = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
            out[i] = border ? solid : tint;
        }
    }
    if (any)
        painter.drawImage(QPoint(static_cast<int>(x0), static_cast<int>(y0)), part);
}

// Draws the part of the picture inside area. Only visible pixels are touched: at factor 1 the
// bitmap's own memory is handed to the painter; otherwise each screen pixel takes the bitmap
// pixel that the position conversion gives for it, so a click hits exactly what is shown.
void TImgView::PaintPicture(QPainter& painter, const QRect& area) const {
    const std::int64_t ox = -Shift(offsetX_);
    const std::int64_t oy = -Shift(offsetY_);
    const std::int64_t x0 = std::max<std::int64_t>(area.left(), ox);
    const std::int64_t y0 = std::max<std::int64_t>(area.top(), oy);
    const std::int64_t x1 = std::min<std::int64_t>(area.right() + 1, ox + zoomedW_);
    const std::int64_t y1 = std::min<std::int64_t>(area.bottom() + 1, oy + zoomedH_);
    if (x0 >= x1 || y0 >= y1)
        return;
    const int w = static_cast<int>(x1 - x0);
    const int h = static_cast<int>(y1 - y0);
    const std::int32_t width = picture_->Width();
    const std::int32_t height = picture_->Height();

    if (scale_ == 1.0f) {
        const auto* first = picture_->ScanLine(static_cast<std::int32_t>(y0 - oy)) + (x0 - ox);
        // Format_RGB32 ignores the alpha byte: a picture with transparent pixels shows its
        // colours.
        const QImage part(reinterpret_cast<const uchar*>(first), w, h,
                          static_cast<qsizetype>(width) * 4, QImage::Format_RGB32);
        painter.drawImage(QPoint(static_cast<int>(x0), static_cast<int>(y0)), part);
        return;
    }

    const std::int64_t sx = Shift(offsetX_);
    const std::int64_t sy = Shift(offsetY_);
    std::vector<std::int32_t> columns(static_cast<std::size_t>(w));
    for (int i = 0; i < w; ++i)
        columns[static_cast<std::size_t>(i)] =
            std::clamp(ToPicture(x0 + i, sx, scale_), 0, width - 1);
    QImage part(w, h, QImage::Format_RGB32);
    std::int32_t previousRow = -1;
    for (int j = 0; j < h; ++j) {
        auto* out = reinterpret_cast<TColor32*>(part.scanLine(j));
        const std::int32_t row = std::clamp(ToPicture(y0 + j, sy, scale_), 0, height - 1);
        if (row == previousRow) {
            std::copy_n(reinterpret_cast<const TColor32*>(part.constScanLine(j - 1)), w, out);
            continue;
        }
        previousRow = row;
        const TColor32* in = picture_->ScanLine(row);
        for (int i = 0; i < w; ++i)
            out[i] = in[columns[static_cast<std::size_t>(i)]] | 0xFF000000u;
    }
    painter.drawImage(QPoint(static_cast<int>(x0), static_cast<int>(y0)), part);
}

void TImgView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRanges();
    UpdateOffsets();
}

void TImgView::scrollContentsBy(int, int) {
    UpdateOffsets();
    viewport()->update();
}

void TImgView::mousePressEvent(QMouseEvent* event) {
    ReportButton(OnMouseDown, event, 0);
}

void TImgView::mouseDoubleClickEvent(QMouseEvent* event) {
    ReportButton(OnMouseDown, event, ssDouble);
}

void TImgView::mouseReleaseEvent(QMouseEvent* event) {
    ReportButton(OnMouseUp, event, 0);
}

void TImgView::ReportButton(const TImgMouseEvent& handler, QMouseEvent* event, TShiftState extra) {
    event->accept();
    TMouseButton button;
    if (!handler || !ToButton(event->button(), button))
        return;
    // Only a left press holds the mouse for the view; other buttons count over the view only.
    if (event->type() == QEvent::MouseButtonRelease && button != mbLeft &&
        !viewport()->rect().contains(
            QPoint(ClampToInt(ScreenX(event)), ClampToInt(ScreenY(event)))))
        return;
    SyncBitmapSize();
    const TImgMouseEvent call = handler; // the handler may reassign itself
    call(this, button, ShiftState(event) | extra, PictureColumn(ScreenX(event)),
         PictureRow(ScreenY(event)), nullptr);
}

// A right or middle release over the viewport reaches the view wherever the press was: Qt
// hands it to the widget that saw the press, and the view takes it from there. That widget
// still gets its release, so that it can end whatever its own press began. Only the input's
// own delivery counts (spontaneous): the copies Qt passes on to the parents are not clicks.
bool TImgView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonRelease || !event->spontaneous() ||
        watched == viewport() || !watched->isWidgetType() || !OnMouseUp)
        return false;
    auto* release = static_cast<QMouseEvent*>(event);
    if ((release->button() != Qt::RightButton && release->button() != Qt::MiddleButton) ||
        (release->buttons() & Qt::LeftButton)) // a held left button keeps its capture
        return false;
    const QPoint global = release->globalPosition().toPoint();
    if (QApplication::widgetAt(global) != viewport())
        return false;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && !modal->isAncestorOf(this))
        return false;
    QMouseEvent here(release->type(), viewport()->mapFromGlobal(release->globalPosition()),
                     release->globalPosition(), release->button(), release->buttons(),
                     release->modifiers(), release->pointingDevice());
    ReportButton(OnMouseUp, &here, 0);
    return false;
}

void TImgView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!OnMouseMove)
        return;
    SyncBitmapSize();
    const TImgMouseMoveEvent call = OnMouseMove;
    call(this, ShiftState(event), PictureColumn(ScreenX(event)), PictureRow(ScreenY(event)),
         nullptr);
}

} // namespace regionlab
