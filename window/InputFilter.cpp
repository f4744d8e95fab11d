// What the pointer and the keys do over the window besides the controls' own work: Shift and
// the pointer steer the live preview, Ctrl+wheel over the picture steps the zoom.
#include "Application.h"
#include "Unit1.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

namespace regionlab {

void TForm1::UpdatePreview() {
    const int tool = ComboBox2->ItemIndex();
    const TBitmap32& bitmap = document_.Picture();
    if (!shiftHeld_ || !pointerOverView_ || (tool != 0 && tool != 1) ||
        !bitmap.Contains(pointerX_, pointerY_)) {
        preview_->Withdraw();
        ImgView->ClearOverlay();
        return;
    }
    // What the click dispatch would read.
    TPreviewRequest request;
    request.X = pointerX_;
    request.Y = pointerY_;
    request.SeedColor = bitmap.PixelS(pointerX_, pointerY_);
    request.Tolerance = TrackBar1->value() / 100.0;
    request.Rule = tool == 1 ? TRegionRule::Magnet : TRegionRule::Fill;
    request.Options = toolOptions_;
    preview_->Request(request);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Shift, wherever the focus is, and the pointer leaving the picture steer the preview; the
    // events go on to their receivers unchanged.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift && isActiveWindow() &&
            !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            const bool held = event->type() == QEvent::KeyPress;
            if (held != shiftHeld_) {
                shiftHeld_ = held;
                UpdatePreview();
            }
        }
        return false;
    case QEvent::Leave:
        if (watched == ImgView->viewport()) {
            pointerOverView_ = false;
            UpdatePreview();
        }
        return false;
    case QEvent::ToolTip: // the view's tooltip would cover the preview it describes
        return shiftHeld_ && (watched == ImgView || watched == ImgView->viewport());
    case QEvent::WindowDeactivate:
        if (watched == this && shiftHeld_) { // a release we will not see
            shiftHeld_ = false;
            UpdatePreview();
        }
        return false;
    default:
        break;
    }
    if (watched != ImgView->viewport() || event->type() != QEvent::Wheel)
        return QWidget::eventFilter(watched, event);
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier))
        return false;
    // A notch is 120; finer wheels step once their turns add up to one.
    wheelAngle_ += wheel->angleDelta().y();
    const int steps = wheelAngle_ / 120;
    wheelAngle_ -= steps * 120;
    if (steps != 0) {
        const std::int64_t next = std::clamp<std::int64_t>(
            std::int64_t(Nagyit->Value()) + steps, 1, std::numeric_limits<std::int32_t>::max());
        const QString text = QString::number(next);
        if (Nagyit->Text() != text)
            Guarded([&] { Nagyit->SetText(text); }); // as if typed: NagyitChange follows
    }
    wheel->accept();
    return true;
}

} // namespace regionlab
