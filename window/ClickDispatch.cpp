// The click dispatch: a button released over the picture runs the panel's tool there, shows the
// engine's time and counts, and repaints what changed.
#include "Unit1.h"

namespace regionlab {

void TForm1::ImgViewMouseUp(QObject*, TMouseButton, TShiftState, std::int32_t X, std::int32_t Y,
                            TCustomLayer*) {
    const int tool = ComboBox2->ItemIndex();
    if (tool != 0 && tool != 1) {
        ImgView->Refresh(); // no tool runs; the view repaints all the same
        UpdatePreview();
        return;
    }
    TToolRun run;
    run.Tool = tool == 1 ? TTool::Magnet : TTool::Fill;
    run.X = X;
    run.Y = Y;
    run.FillColor = Color32FromColor(ColorDialog1->Color);
    run.SeedColor = document_.Picture().PixelS(X, Y);
    run.Tolerance = TrackBar1->value() / 100.0;
    run.Options = toolOptions_;
    if (run.Tool == TTool::Fill)
        run.FillType = static_cast<std::uint8_t>(ComboBox1->ItemIndex() & 0xFF);
    std::int32_t elapsed = 0; // the engine's time alone
    const TToolResult result = document_.Run(run, TickCount, elapsed);
    if (run.Tool == TTool::Magnet)
        Ido->SetCaption(QStringLiteral("Idő: %1  (%2 / %3)")
                            .arg(elapsed)
                            .arg(result.Count)
                            .arg(result.OutlineCount));
    else
        Ido->SetCaption(QStringLiteral("Idő: %1  (%2)").arg(elapsed).arg(result.Count));
    // Only what changed is repainted: the engine writes behind the view's back.
    ImgView->RefreshPixels(result.Left, result.Top, result.Right, result.Bottom);
    UpdatePreview(); // the region under the pointer may have changed with the picture
}

} // namespace regionlab
