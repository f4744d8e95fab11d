// TImgView: shows a TBitmap32 at a zoom factor, centred where it is smaller than the viewport
// and panned by scroll bars where it is larger, and reports mouse events in picture columns
// and rows. Qt Widgets on top of the engine's bitmap; knows nothing of picture files.
#pragma once

#include "regionlab/unitRegion.h"

#include <QAbstractScrollArea>
#include <QSize>
#include <cstdint>
#include <functional>
#include <vector>

class QSizeGrip;

namespace regionlab {

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Modifier keys and the buttons held while an event happens.
enum TShiftStateFlag : unsigned {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
    ssDouble = 1u << 6,
};
using TShiftState = unsigned;

// The view draws no layers; handlers always receive nullptr for Layer.
class TCustomLayer;

using TImgMouseEvent = std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift,
                                          std::int32_t X, std::int32_t Y, TCustomLayer* Layer)>;
using TImgMouseMoveEvent = std::function<void(QObject* Sender, TShiftState Shift, std::int32_t X,
                                              std::int32_t Y, TCustomLayer* Layer)>;

class TImgView : public QAbstractScrollArea {
public:
    explicit TImgView(QWidget* parent = nullptr);
    ~TImgView() override;

    // The view's own bitmap, shown while SetPicture has given it no other. Writers change it
    // behind the view's back and call Refresh().
    TBitmap32& Bitmap() noexcept { return bitmap_; }
    const TBitmap32& Bitmap() const noexcept { return bitmap_; }

    // Shows a picture owned elsewhere, which must outlive the view or be taken back first
    // (nullptr: the view's own bitmap again). Its owner changes it and then calls Refresh() or
    // RefreshPixels().
    void SetPicture(const TBitmap32* Picture);
    // The picture shown.
    const TBitmap32& Picture() const noexcept { return *picture_; }

    float Scale() const noexcept { return scale_; }
    // Below 0.001 the factor becomes 0.001; an unchanged factor neither relayouts nor repaints.
    void SetScale(float value);

    bool Centered() const noexcept { return centered_; }
    void SetCentered(bool value);

    // Repaints at once from the bitmap. When the bitmap's size changed since the last look, the
    // scroll ranges follow it first and the view re-centres on the new picture.
    void Refresh();
    // Repaints at once the screen pixels of picture columns Left..Right and rows Top..Bottom
    // (inclusive; nothing when empty): what a change of those pixels needs. As Refresh() when
    // the picture's size changed.
    void RefreshPixels(std::int32_t Left, std::int32_t Top, std::int32_t Right,
                       std::int32_t Bottom);

    // A region shown over the picture without changing it (a preview of what a click would
    // take): its pixels tinted and its border drawn solid in Colour, nearest-neighbour at any
    // factor like the picture. Bits is box-sized: bit (x - Left, y - Top) is picture pixel (x, y).
    // With Coverage (one byte per pixel of the box, row by row, as a soft fill's selection
    // gives it), a pixel covered less than 255 is tinted in proportion and never drawn solid;
    // the border is then drawn on the fully covered pixels next to one that is not.
    void SetOverlay(std::int32_t Left, std::int32_t Top, TBool2darray Bits, TColor32 Colour,
                    std::vector<std::uint8_t> Coverage = {});
    void ClearOverlay();
    bool HasOverlay() const noexcept { return overlayBits_.Rows() > 0; }
    std::int32_t OverlayLeft() const noexcept { return overlayLeft_; }
    std::int32_t OverlayTop() const noexcept { return overlayTop_; }
    const TBool2darray& OverlayBits() const noexcept { return overlayBits_; }
    const std::vector<std::uint8_t>& OverlayCoverage() const noexcept { return overlayCoverage_; }

    // Assigned handlers get picture coordinates; unassigned events are not converted at all.
    TImgMouseEvent OnMouseDown;
    TImgMouseEvent OnMouseUp;
    TImgMouseMoveEvent OnMouseMove;

    // Geometry, in viewport pixels.
    QSize ViewportSize() const;
    // Bitmap size times Scale, each rounded half to even (64-bit: huge factors do not wrap).
    std::int64_t ZoomedWidth() const noexcept { return zoomedW_; }
    std::int64_t ZoomedHeight() const noexcept { return zoomedH_; }
    // Position of the zoomed picture's top-left corner in the viewport (may end in .5).
    float OffsetX() const noexcept { return offsetX_; }
    float OffsetY() const noexcept { return offsetY_; }
    // Picture column and row under a viewport position; the same conversion the handlers get.
    std::int32_t PictureColumn(std::int64_t x) const noexcept;
    std::int32_t PictureRow(std::int64_t y) const noexcept;
    // Scroll bar thickness on a screen of the given logical density: 17 at 96 dpi.
    static int ScrollBarThickness(int logicalDpi) noexcept;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ReportButton(const TImgMouseEvent& handler, QMouseEvent* event, TShiftState extra);
    void SyncBitmapSize();
    void UpdateZoomedSize();
    void UpdateScrollRanges();
    void UpdateOffsets();
    void Recentre();
    void PaintPicture(class QPainter& painter, const QRect& area) const;
    void PaintOverlay(class QPainter& painter, const QRect& area) const;
    static std::int32_t ToPicture(std::int64_t position, std::int64_t shift, float scale) noexcept;

    TBitmap32 bitmap_;
    const TBitmap32* picture_ = &bitmap_;
    float scale_ = 1.0f;
    bool centered_ = true;
    std::int32_t knownWidth_ = 0;
    std::int32_t knownHeight_ = 0;
    std::int64_t zoomedW_ = 0;
    std::int64_t zoomedH_ = 0;
    float offsetX_ = 0;
    float offsetY_ = 0;
    QSizeGrip* grip_ = nullptr;
    std::int32_t overlayLeft_ = 0;
    std::int32_t overlayTop_ = 0;
    TBool2darray overlayBits_;
    TColor32 overlayColour_ = 0;
    std::vector<std::uint8_t> overlayCoverage_;
};

} // namespace regionlab
