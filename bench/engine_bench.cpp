// Engine throughput on 4096 x 4096 pictures of four kinds; reports pixels per second of the
// picture (not of the region) beside a read-compare-write pass, the floor any fill pays. Then
// the soft edges' accuracy on scenes of known coverage and their cost beside the hard fill's.
#include "coverage_scenes.h"
#include "gap_scene.h"
#include "pictures.h"

#include <benchmark/benchmark.h>
#include <map>
#include <string>

using namespace regionlab;
using namespace regionlab::bench;

namespace {

constexpr std::int32_t kSize = 4096;

const TBitmap32& Original(PictureKind kind) {
    static std::map<PictureKind, TBitmap32> cache;
    auto it = cache.find(kind);
    if (it == cache.end())
        it = cache.emplace(kind, MakePicture(kind, kSize)).first;
    return it->second;
}

void Fill(benchmark::State& state, PictureKind kind, std::uint8_t mode) {
    const TBitmap32& original = Original(kind);
    std::int32_t x, y;
    Seed(kind, kSize, x, y);
    const double tolerance = kind == PictureKind::Gradient ? 0.1 : 0.3;
    std::int64_t count = 0;
    TBitmap32 bmp; // assigned, not built, in the loop: freeing 64 MB is no part of a fill
    for (auto _ : state) {
        state.PauseTiming();
        bmp = original;
        state.ResumeTiming();
        count = FillRegion(bmp, x, y, Color32(255, 0, 0), bmp.Pixel(x, y), tolerance, mode, 0.1);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    state.counters["region"] = double(count);
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSize) * kSize);
}

void Magnet(benchmark::State& state, PictureKind kind) {
    const TBitmap32& original = Original(kind);
    std::int32_t x, y;
    Seed(kind, kSize, x, y);
    const double tolerance = kind == PictureKind::Gradient ? 0.1 : 0.3;
    std::int64_t count = 0;
    std::int32_t outline = 0;
    TBitmap32 bmp; // assigned, not built, in the loop: freeing 64 MB is no part of a fill
    for (auto _ : state) {
        state.PauseTiming();
        bmp = original;
        state.ResumeTiming();
        count =
            MagnetRegion(bmp, x, y, Color32(255, 0, 0), bmp.Pixel(x, y), tolerance, true, outline);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    state.counters["region"] = double(count);
    state.counters["outline"] = double(outline);
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSize) * kSize);
}

// A small region in a large picture: a 10 x 10 block of its own colour in the middle of the
// one-colour picture, filled back and forth between two colours, so that every call grows the
// same 100 pixels. What a click on a detail costs; it must not pay for the picture's size.
void SmallRegion(benchmark::State& state) {
    TBitmap32 bmp = Original(PictureKind::OneColour);
    const std::int32_t c = kSize / 2;
    const TColor32 colours[2] = {Color32(10, 20, 30), Color32(200, 20, 30)};
    for (std::int32_t y = c; y < c + 10; ++y)
        for (std::int32_t x = c; x < c + 10; ++x)
            bmp.SetPixel(x, y, colours[0]);
    std::int64_t count = 0, i = 0;
    for (auto _ : state) {
        const TColor32 to = colours[++i & 1];
        count = FillRegion(bmp, c + 5, c + 5, to, bmp.Pixel(c + 5, c + 5), 0, fmColor, 0.1);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    state.counters["region"] = double(count);
}

// The floor: read every pixel, compare it with the seed colour, write the matches.
void ReadCompareWrite(benchmark::State& state) {
    const TBitmap32& original = Original(PictureKind::OneColour);
    TBitmap32 bmp; // assigned, not built, in the loop: freeing 64 MB is no part of a fill
    for (auto _ : state) {
        state.PauseTiming();
        bmp = original;
        state.ResumeTiming();
        const TColor32 seed = bmp.Pixel(0, 0);
        TColor32* p = bmp.Bits();
        const std::int64_t n = std::int64_t(kSize) * kSize;
        for (std::int64_t i = 0; i < n; ++i)
            if (p[i] == seed)
                p[i] = 0xFFFF0000u;
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSize) * kSize);
}

// Close gaps with N = 32 on line art: dense (cells of 64 pixels, gaps up to 40) and sparse (cells
// of 680). "first" is a click on the picture as loaded (a fill in mode color, on a fresh copy);
// "repeat" the preview of the same region again, through the cache the window keeps; "off" the
// same fill without the option, for the ratio.
struct TArt {
    TBitmap32 Picture;
    std::int32_t X, Y;
};
const TArt& Art(std::int32_t Cell) {
    static std::map<std::int32_t, TArt> cache;
    auto it = cache.find(Cell);
    if (it == cache.end()) {
        TArt art{LineArt(kSize, Cell, 40), 0, 0};
        // a cell near the picture's centre, between its ring or wedge and its upper wall, whose
        // region without the option spans most of the picture (its gaps lead out)
        for (std::int32_t c = kSize / 2 / Cell; c < kSize / Cell; ++c) {
            art.X = c * Cell + Cell / 2;
            art.Y = c * Cell + Cell / 8;
            TRegion r;
            if (SelectRegion(art.Picture, art.X, art.Y, art.Picture.Pixel(art.X, art.Y), 0.3,
                             TRegionRule::Fill, r) > std::int64_t(kSize) * kSize / 2)
                break;
        }
        it = cache.emplace(Cell, std::move(art)).first;
    }
    return it->second;
}

void GapsFirst(benchmark::State& state, std::int32_t Cell, int Gap) {
    const TArt& art = Art(Cell);
    TToolRun run;
    run.X = art.X;
    run.Y = art.Y;
    run.SeedColor = art.Picture.Pixel(art.X, art.Y);
    run.Tolerance = 0.3;
    run.FillColor = Color32(255, 0, 0);
    run.FillType = fmColor;
    run.Options.CloseGaps = std::uint8_t(Gap);
    TBitmap32 bmp;
    TToolResult r;
    for (auto _ : state) {
        state.PauseTiming();
        bmp = art.Picture;
        state.ResumeTiming();
        r = RunTool(bmp, run);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    TRegion plain;
    state.counters["region"] = double(r.Count);
    state.counters["without"] = double(
        SelectRegion(art.Picture, art.X, art.Y, run.SeedColor, 0.3, TRegionRule::Fill, plain));
}

// The quality of close gaps with N = 16 on line art with known cells (gap_scene.h): one
// iteration fills from a seed in every cell. Counters: the worst share of a cell's interior
// filled (the seed's own, or one behind a gap wider than N), the most of any cell taken behind a
// gap of N or less, the least of a neighbour taken behind a wider gap, the narrowest gap passed,
// the widest closed, and the least of a wedge's inside filled.
void GapsQuality(benchmark::State& state) {
    constexpr std::int32_t n = 16;
    static const regionlab::testing::TGapScene scene = regionlab::testing::MeasureScene();
    const std::vector<std::int32_t> component = regionlab::testing::GapComponents(scene, n);
    regionlab::testing::TGapFigures f;
    for (auto _ : state)
        f = regionlab::testing::MeasureCloseGaps(scene, n);
    double worst = 1, leak = 0, wider = 1, wedge = 1;
    for (std::int32_t c = 0; c < scene.CellCount(); ++c)
        for (std::int32_t d = 0; d < scene.CellCount(); ++d)
            if (component[c] == component[d])
                worst = std::min(worst, f.Reached[c][d]);
            else
                leak = std::max(leak, f.Reached[c][d]);
    std::int32_t passed = 65, closed = 0;
    for (const auto& g : scene.Gaps) {
        const double across = std::min(f.Reached[g.A][g.B], f.Reached[g.B][g.A]);
        if (g.Width > n)
            wider = std::min(wider, across);
        if (across > 0)
            passed = std::min(passed, g.Width);
        else
            closed = std::max(closed, g.Width);
    }
    for (const auto& w : f.Wedges)
        wedge = std::min(wedge, w.Filled);
    state.counters["worst_interior"] = worst;
    state.counters["closed_gap_leak"] = leak;
    state.counters["wider_gap_neighbour"] = wider;
    state.counters["narrowest_passed"] = passed;
    state.counters["widest_closed"] = closed;
    state.counters["worst_wedge"] = wedge;
}

void GapsRepeat(benchmark::State& state, std::int32_t Cell, TTool Tool) {
    const TArt& art = Art(Cell);
    TBitmap32 bmp = art.Picture;
    TToolOptions options;
    options.CloseGaps = 32;
    TGapCache cache;
    TRegion region;
    const TColor32 seed = bmp.Pixel(art.X, art.Y);
    SelectRegion(bmp, art.X, art.Y, seed, 0.3, TRegionRule::Magnet, region, options, &cache);
    std::int32_t count = 0, step = 0;
    for (auto _ : state) {
        // the pointer moves within the cell
        const std::int32_t x = art.X + (++step % 9) - 4;
        if (Tool == TTool::Magnet) {
            TToolRun run;
            run.Tool = TTool::Magnet;
            run.X = x;
            run.Y = art.Y;
            run.SeedColor = seed;
            run.Tolerance = 0.3;
            run.Outline = false; // painting it would change the picture
            run.Options = options;
            run.GapCache = &cache;
            count = RunTool(bmp, run).Count;
        } else {
            count = SelectRegion(bmp, x, art.Y, seed, 0.3, TRegionRule::Magnet, region, options,
                                 &cache);
        }
        benchmark::DoNotOptimize(region.Bits.Row(0));
    }
    state.counters["region"] = double(count);
}

// Soft edges. Accuracy: on a 512 x 512 scene of known coverage (a shape with curves, a hole,
// corners and a thin spur, drawn at 8 x 8 samples a pixel and reduced by area), the mean absolute
// channel difference from the truth (the scene drawn with M(A) for A) over the band of partial
// coverage and its neighbours, for the soft fill and for the hard one; the time is the soft
// fill's. Cost: the same scene at 4096 x 4096, hard and soft side by side.
const scenes::TScene& Scene(std::int32_t size, bool gradient) {
    static std::map<std::pair<std::int32_t, bool>, scenes::TScene> cache;
    auto it = cache.find({size, gradient});
    if (it == cache.end())
        it = cache
                 .emplace(std::pair{size, gradient},
                          scenes::Draw(size, gradient, scenes::kShape, size > 1024))
                 .first;
    return it->second;
}

TToolRun SceneRun(const scenes::TScene& scene, std::uint8_t mode, bool soft) {
    TToolRun run;
    run.X = scene.SeedX;
    run.Y = scene.SeedY;
    run.SeedColor = scene.Picture.Pixel(run.X, run.Y);
    run.FillColor = 0xFFF0C814u;
    run.FillType = mode;
    run.Strength = 0.5;
    run.Tolerance = 0.3;
    run.Options.SoftEdges = soft;
    return run;
}

void SoftAccuracy(benchmark::State& state, bool gradient, std::uint8_t mode) {
    constexpr std::int32_t size = 512;
    const scenes::TScene& scene = Scene(size, gradient);
    const TToolRun run = SceneRun(scene, mode, true);
    TBitmap32 bmp;
    for (auto _ : state) {
        state.PauseTiming();
        bmp = scene.Picture;
        state.ResumeTiming();
        RunTool(bmp, run);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    const TColor32 m = Recolor(scenes::kShape, run.FillColor, mode, run.Strength);
    const TBitmap32 truth = scenes::Draw(size, gradient, m).Picture;
    const std::vector<bool> band = scenes::Band(scene);
    TBitmap32 hard = scene.Picture;
    RunTool(hard, SceneRun(scene, mode, false));
    state.counters["soft_error"] = scenes::BandError(bmp, truth, band);
    state.counters["hard_error"] = scenes::BandError(hard, truth, band);
}

void SoftCost(benchmark::State& state, bool gradient, std::uint8_t mode, bool soft) {
    const scenes::TScene& scene = Scene(kSize, gradient);
    const TToolRun run = SceneRun(scene, mode, soft);
    TBitmap32 bmp;
    std::int64_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bmp = scene.Picture;
        state.ResumeTiming();
        count = RunTool(bmp, run).Count;
        benchmark::DoNotOptimize(bmp.Bits());
    }
    state.counters["region"] = double(count);
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSize) * kSize);
}

// The worst case for the option: every pixel of two-colour noise is on an edge.
void SoftNoise(benchmark::State& state, bool soft) {
    const TBitmap32& original = Original(PictureKind::Noise);
    std::int32_t x, y;
    Seed(PictureKind::Noise, kSize, x, y);
    TToolRun run;
    run.X = x;
    run.Y = y;
    run.SeedColor = original.Pixel(x, y);
    run.FillColor = Color32(255, 0, 0);
    run.Tolerance = 0.3;
    run.Options.SoftEdges = soft;
    TBitmap32 bmp;
    std::int64_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bmp = original;
        state.ResumeTiming();
        count = RunTool(bmp, run).Count;
        benchmark::DoNotOptimize(bmp.Bits());
    }
    state.counters["region"] = double(count);
}

void RegisterSoftEdges() {
    for (bool gradient : {false, true}) {
        const std::string background = gradient ? "gradient" : "plain";
        for (std::uint8_t mode = fmColor; mode < FillModeCount; ++mode) {
            benchmark::RegisterBenchmark(
                ("SoftEdges/accuracy/" + background + "/mode" + std::to_string(mode)).c_str(),
                [gradient, mode](benchmark::State& s) { SoftAccuracy(s, gradient, mode); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (std::uint8_t mode : {fmColor, fmHue, fmLight})
            for (bool soft : {false, true})
                benchmark::RegisterBenchmark(("SoftEdges/cost/" + background + "/mode" +
                                              std::to_string(mode) + (soft ? "/soft" : "/hard"))
                                                 .c_str(),
                                             [gradient, mode, soft](benchmark::State& s) {
                                                 SoftCost(s, gradient, mode, soft);
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
    }
    for (bool soft : {false, true})
        benchmark::RegisterBenchmark(
            (std::string("SoftEdges/cost/noise/mode1") + (soft ? "/soft" : "/hard")).c_str(),
            [soft](benchmark::State& s) { SoftNoise(s, soft); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}

const PictureKind kKinds[] = {PictureKind::OneColour, PictureKind::Gradient, PictureKind::Noise,
                              PictureKind::Maze};

int Register() {
    for (PictureKind kind : kKinds) {
        for (std::uint8_t mode = 0; mode < FillModeCount; ++mode)
            benchmark::RegisterBenchmark(
                (std::string("Fill/mode") + std::to_string(mode) + "/" + Name(kind)).c_str(),
                [kind, mode](benchmark::State& s) { Fill(s, kind, mode); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("Magnet/") + Name(kind)).c_str(),
                                     [kind](benchmark::State& s) { Magnet(s, kind); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const std::int32_t cell : {64, 680}) {
        const std::string art = cell == 64 ? "dense" : "sparse";
        for (const int gap : {32, 0})
            benchmark::RegisterBenchmark(
                ("CloseGaps/first/" + art + (gap == 0 ? "/off" : "/32")).c_str(),
                [cell, gap](benchmark::State& s) { GapsFirst(s, cell, gap); })
                ->Iterations(8) // each on a fresh copy of 64 MB, which is not timed
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        for (const TTool tool : {TTool::Fill, TTool::Magnet})
            benchmark::RegisterBenchmark(
                ("CloseGaps/repeat/" + art + (tool == TTool::Fill ? "/preview" : "/magnet"))
                    .c_str(),
                [cell, tool](benchmark::State& s) { GapsRepeat(s, cell, tool); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    benchmark::RegisterBenchmark("CloseGaps/quality/16", GapsQuality)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Fill/small_region", SmallRegion)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Floor/read_compare_write", ReadCompareWrite)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    RegisterSoftEdges();
    return 0;
}
const int registered = Register();

} // namespace

BENCHMARK_MAIN();
