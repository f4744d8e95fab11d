// Close gaps on line art whose cells are known (gap_scene.h), with N = 16: a fill seeded in any
// cell takes at least 99.5 % of its interior (wedges' insides and the tips of stars included),
// takes nothing of a cell behind a gap of 16 px or less, and at least 90 % of a cell behind a
// wider gap. The figures are printed for the record (engine_bench's CloseGaps/quality sums them).
#include "gap_scene.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

constexpr std::int32_t kN = 16;

TEST(CloseGapsArt, CellsFilledGapsClosedWiderGapsPassed) {
    const TGapScene s = MeasureScene();
    ASSERT_EQ(s.Gaps.size(), 32u);
    const std::vector<std::int32_t> component = GapComponents(s, kN);
    const TGapFigures f = MeasureCloseGaps(s, kN);

    double worst = 2;
    std::int32_t worstCell = -1;
    for (std::int32_t c = 0; c < s.CellCount(); ++c)
        for (std::int32_t d = 0; d < s.CellCount(); ++d) {
            if (component[d] != component[c]) {
                EXPECT_EQ(f.Reached[c][d], 0) << "cell " << d << " entered from " << c;
                continue;
            }
            EXPECT_GE(f.Reached[c][d], d == c ? 0.995 : 0.9) << "cell " << d << " from " << c;
            if (f.Reached[c][d] < worst)
                worst = f.Reached[c][d], worstCell = d;
        }
    std::printf("worst interior fill (own cell or one behind a wider gap): %.5f (cell %d)\n", worst,
                worstCell);
    for (const TGapScene::TGap& g : s.Gaps)
        std::printf("gap %2d px: %s, neighbour filled %.4f / %.4f (either way)\n", g.Width,
                    g.Width > kN ? "passed" : "closed", f.Reached[g.A][g.B], f.Reached[g.B][g.A]);
    for (std::size_t k = 0; k < s.Wedges.size(); ++k) {
        const TGapFigures::TWedgeFigure& w = f.Wedges[k];
        std::printf("wedge %4.1f deg: inside %.4f filled, nearest filled pixel %.1f px from the "
                    "tip (nearest inside pixel %.1f)\n",
                    s.Wedges[k].Angle * 180 / std::acos(-1.0), w.Filled, w.TipDistance,
                    w.FirstInterior);
        EXPECT_GT(w.Pixels, 0) << "wedge " << k; // the scene gives every wedge an inside
        EXPECT_GE(w.Filled, 0.995) << "wedge " << k;
    }
}

} // namespace
