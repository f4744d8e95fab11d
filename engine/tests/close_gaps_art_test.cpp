// Close gaps on line art whose cells are known (gap_scene.h), with N = 16: a fill seeded in any
// cell takes at least 99.5 % of its interior (wedges' insides and the tips of stars included),
// takes nothing of a cell behind a gap of 16 px or less, and at least 90 % of a cell behind a
// wider gap. The figures are printed for the record.
#include "gap_scene.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <numeric>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

constexpr std::int32_t kN = 16;

// The cells a fill from each cell should reach: those joined through gaps wider than N.
std::vector<std::int32_t> Components(const TGapScene& s) {
    std::vector<std::int32_t> root(s.CellCount());
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](std::int32_t c) {
        while (root[c] != c)
            c = root[c] = root[root[c]];
        return c;
    };
    for (const TGapScene::TGap& g : s.Gaps)
        if (g.Width > kN)
            root[find(g.A)] = find(g.B);
    for (std::int32_t c = 0; c < s.CellCount(); ++c)
        root[c] = find(c);
    return root;
}

// A wedge's inside: interior pixels of its cell within its angle and length from the tip.
struct TWedgeFigure {
    double Filled = 0, TipDistance = 0, FirstInterior = 0;
};
TWedgeFigure MeasureWedge(const TGapScene& s, const TGapScene::TWedge& w, const TBitmap32& before,
                          const TBitmap32& after) {
    std::int64_t total = 0, filled = 0;
    double nearestFilled = 1e9, nearest = 1e9;
    const std::int32_t size = s.Picture.Width();
    for (std::int32_t y = std::max(0, std::int32_t(w.TipY - w.Length) - 1);
         y <= std::min(size - 1, std::int32_t(w.TipY + w.Length) + 1); ++y)
        for (std::int32_t x = std::max(0, std::int32_t(w.TipX - w.Length) - 1);
             x <= std::min(size - 1, std::int32_t(w.TipX + w.Length) + 1); ++x) {
            const std::size_t i = std::size_t(y) * size + x;
            const double dx = x - w.TipX, dy = y - w.TipY, d = std::hypot(dx, dy);
            double off = std::atan2(dy, dx) - w.Dir;
            off = std::remainder(off, 2 * std::acos(-1.0));
            if (s.Owner[i] != w.CellId || d > w.Length || std::abs(off) > w.Angle / 2)
                continue;
            ++total;
            nearest = std::min(nearest, d);
            if (before.Bits()[i] != after.Bits()[i])
                ++filled, nearestFilled = std::min(nearestFilled, d);
        }
    return {total ? double(filled) / double(total) : 0, nearestFilled, nearest};
}

TEST(CloseGapsArt, CellsFilledGapsClosedWiderGapsPassed) {
    std::vector<std::int32_t> widths;
    for (std::int32_t w = 1; w <= 20; ++w)
        widths.push_back(w);
    for (std::int32_t w : {22, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64})
        widths.push_back(w);
    const TGapScene s = MakeGapScene(8, 128, widths);
    ASSERT_EQ(s.Gaps.size(), widths.size());
    const std::vector<std::int32_t> component = Components(s);

    TBitmap32 work = s.Picture;
    double worst = 2;
    std::int32_t worstCell = -1;
    std::vector<std::vector<double>> reached(s.CellCount());
    for (std::int32_t c = 0; c < s.CellCount(); ++c) {
        TToolRun run;
        run.X = s.SeedX[c];
        run.Y = s.SeedY[c];
        run.FillColor = Color32(255, 0, 0);
        run.SeedColor = s.Picture.Pixel(run.X, run.Y);
        run.Tolerance = TGapScene::kTolerance;
        run.FillType = fmColor;
        run.Options.CloseGaps = kN;
        const TToolResult r = RunTool(work, run);
        reached[c] = FilledFractions(s, s.Picture, work);
        if (c < s.Grid * s.Grid)
            for (const TGapScene::TWedge& w : s.Wedges)
                if (component[w.CellId] == component[c]) {
                    const TWedgeFigure f = MeasureWedge(s, w, s.Picture, work);
                    if (w.CellId == c)
                        std::printf("wedge %4.1f deg: inside %.4f filled, nearest filled pixel "
                                    "%.1f px from the tip (nearest interior pixel %.1f)\n",
                                    w.Angle * 180 / std::acos(-1.0), f.Filled, f.TipDistance,
                                    f.FirstInterior);
                    EXPECT_GE(f.Filled, 0.995) << "wedge in cell " << w.CellId << " from " << c;
                }
        if (r.Changed()) // put the paper back
            for (std::int32_t y = r.Top; y <= r.Bottom; ++y)
                for (std::int32_t x = r.Left; x <= r.Right; ++x)
                    work.SetPixel(x, y, s.Picture.Pixel(x, y));
        for (std::int32_t d = 0; d < s.CellCount(); ++d) {
            if (component[d] == component[c]) {
                EXPECT_GE(reached[c][d], d == c ? 0.995 : 0.9) << "cell " << d << " from " << c;
                if (reached[c][d] < worst)
                    worst = reached[c][d], worstCell = d;
            } else {
                EXPECT_EQ(reached[c][d], 0) << "cell " << d << " entered from " << c;
            }
        }
    }
    std::printf("worst interior fill (own cell or a cell behind a wider gap): %.5f (cell %d)\n",
                worst, worstCell);
    for (const TGapScene::TGap& g : s.Gaps)
        std::printf("gap %2d px: %s, neighbour filled %.4f / %.4f (either way)\n", g.Width,
                    g.Width > kN ? "passed" : "closed", reached[g.A][g.B], reached[g.B][g.A]);
}

} // namespace
