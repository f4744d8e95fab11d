// What an undo step costs on a 4096 x 4096 picture: the memory a step keeps for a 100-pixel fill
// and for a fill of the whole picture, and the median time of undo and redo of each, beside the
// engine's own run and the window's whole click (capture, run, record).
// Usage: undo_bench [RUNS]
#include "UndoHistory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace regionlab;
using Clock = std::chrono::steady_clock;

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void Measure(const char* name, const TBitmap32& picture, std::int32_t x, std::int32_t y, int runs) {
    TToolRun run;
    run.X = x;
    run.Y = y;
    run.FillColor = 0xFFFF0000u;
    run.SeedColor = picture.Pixel(x, y);
    run.Tolerance = 0.3;
    run.FillType = fmColor;

    std::vector<double> engine, click, undo, redo;
    std::size_t bytes = 0;
    std::int32_t count = 0;
    for (int i = 0; i < runs; ++i) {
        TBitmap32 bmp = picture;
        engine.push_back(Ms([&] { count = RunTool(bmp, run).Count; }));
        bmp = picture;
        TUndoHistory history;
        click.push_back(Ms([&] {
            auto capture = history.Capture(bmp, run);
            RunTool(bmp, run);
            history.Record(std::move(capture), bmp);
        }));
        bytes = history.LastStepBytes();
        const TBitmap32 after = bmp;
        undo.push_back(Ms([&] { history.Undo(bmp); }));
        if (!(bmp == picture))
            std::abort();
        redo.push_back(Ms([&] { history.Redo(bmp); }));
        if (!(bmp == after))
            std::abort();
    }
    std::printf(
        "%-22s pixels %9d  step %10zu bytes (%.2f per pixel)  engine %8.3f ms  click %8.3f ms"
        "  undo %8.3f ms  redo %8.3f ms\n",
        name, count, bytes, double(bytes) / count, Median(engine), Median(click), Median(undo),
        Median(redo));
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    constexpr std::int32_t side = 4096;
    TBitmap32 picture;
    picture.SetSize(side, side);
    std::fill_n(picture.Bits(), std::size_t(side) * side, Color32(200, 200, 200));
    // A 10 x 10 block far from the background's colour: the 100-pixel fill.
    for (std::int32_t y = 2000; y < 2010; ++y)
        for (std::int32_t x = 1000; x < 1010; ++x)
            picture.SetPixel(x, y, Color32(10, 20, 30));
    Measure("100-pixel fill", picture, 1005, 2005, runs);
    std::fill_n(picture.Bits(), std::size_t(side) * side, Color32(200, 200, 200));
    Measure("whole-picture fill", picture, 5, 5, runs);
}
