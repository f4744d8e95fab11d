// Repainting the image view over an 8000 x 8000 picture: one full viewport paint per
// iteration at several zoom factors, and a paint after a scroll step. Also the two shares of
// the live region preview: growing a whole picture's region, and painting its overlay.
#include "regionlab/ImageView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace regionlab;

namespace {

constexpr int kSide = 8000;

TImgView& View() {
    static TImgView* view = [] {
        auto* v = new TImgView;
        v->resize(1280, 960);
        v->show();
        TBitmap32& bmp = v->Bitmap();
        bmp.SetSize(kSide, kSide);
        for (int y = 0; y < kSide; ++y) {
            TColor32* line = bmp.ScanLine(y);
            for (int x = 0; x < kSide; ++x)
                line[x] = Color32(x, y, x ^ y, 255);
        }
        v->Refresh();
        return v;
    }();
    return *view;
}

void Repaint(benchmark::State& state, float scale) {
    TImgView& view = View();
    view.SetScale(scale);
    QImage target(view.viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        view.viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(target.width()) * target.height());
}

void ScrollAndRepaint(benchmark::State& state) {
    TImgView& view = View();
    view.SetScale(1.0f);
    QImage target(view.viewport()->size(), QImage::Format_RGB32);
    QScrollBar* bar = view.horizontalScrollBar();
    int step = 0;
    for (auto _ : state) {
        bar->setValue((step++ * 97) % bar->maximum());
        view.viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

// The region preview's share of what the user waits for: a repaint with an overlay covering
// the whole picture (a region as large as it gets), at factor 1 and 3. The engine's share is
// engine_bench's.
void RepaintWithOverlay(benchmark::State& state, float scale) {
    TImgView& view = View();
    view.SetScale(scale);
    TBool2darray all(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
        std::fill_n(all.Row(y), all.WordsPerRow(), ~TBool2darray::Word(0));
    if (kSide % 64) // the bits past the last column stay clear
        for (int y = 0; y < kSide; ++y)
            all.Row(y)[all.WordsPerRow() - 1] &= (TBool2darray::Word(1) << (kSide % 64)) - 1;
    view.SetOverlay(0, 0, std::move(all), Color32(0, 255, 255));
    QImage target(view.viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        view.viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    view.ClearOverlay();
    state.SetItemsProcessed(state.iterations() * std::int64_t(target.width()) * target.height());
}

// The preview's other share: the engine growing a region of a whole 4096 x 4096 picture (one
// colour, so every pixel) into bits and a box, as the preview thread does.
void PreviewRegionOfAWholePicture(benchmark::State& state) {
    static const TBitmap32 picture = [] {
        TBitmap32 b;
        b.SetSize(4096, 4096);
        std::fill_n(b.Bits(), std::size_t(4096) * 4096, Color32(90, 140, 200));
        return b;
    }();
    TRegion region;
    for (auto _ : state) {
        const std::int32_t n = SelectRegion(picture, 2048, 2048, picture.Pixel(2048, 2048), 0.3,
                                            TRegionRule::Fill, region);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(4096) * 4096);
}

} // namespace

BENCHMARK(PreviewRegionOfAWholePicture)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RepaintWithOverlay, zoom_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RepaintWithOverlay, zoom_3, 3.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, zoom_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, zoom_2, 2.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, zoom_8, 8.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, zoom_0_001, 0.001f)->Unit(benchmark::kMillisecond);
BENCHMARK(ScrollAndRepaint)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
