// The global option: every pixel of the picture that passes the tool's test is the region,
// connected to the seed or not. Checked against a per-pixel test on random pictures, flat and
// ragged, at either connectivity and every vector level: the fill's pixels in every mode, the
// count and the changed box; the magnet's outline by its 4-neighbour rule; SelectRegion's bits.
#include "reference.h"
#include "test_pictures.h"
#include "vector_levels.h"

#include <gtest/gtest.h>
#include <limits>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

// The per-pixel rule: which pixels pass the tool's test.
std::vector<bool> Passing(const TBitmap32& b, TColor32 seed, long double threshold) {
    std::vector<bool> in(std::size_t(b.Width()) * b.Height());
    for (std::int32_t y = 0; y < b.Height(); ++y)
        for (std::int32_t x = 0; x < b.Width(); ++x)
            in[std::size_t(y) * b.Width() + x] = reference::Within(b.Pixel(x, y), seed, threshold);
    return in;
}

std::int64_t CountOf(const std::vector<bool>& in) {
    return std::count(in.begin(), in.end(), true);
}

// Pictures of long flat runs (whole words and more, so the fill recolours runs as it classifies)
// over ragged noise, from a small palette so that the passing pixels lie all over the picture.
TBitmap32 Mixed(std::mt19937& rng, std::int32_t w, std::int32_t h) {
    TBitmap32 b = RandomPicture(rng, w, h, 1 + rng() % 4, rng() % 3 == 0 ? 0 : rng() % 12);
    const TColor32 flat = b.Pixel(rng() % w, rng() % h);
    for (int bands = rng() % 4; bands > 0; --bands) {
        const std::int32_t y = rng() % h, x0 = rng() % w, x1 = x0 + rng() % (w - x0);
        for (std::int32_t x = x0; x <= x1; ++x)
            b.SetPixel(x, y, flat);
    }
    return b;
}

class GlobalTool : public regionlab::testing::AtVectorLevel {};

TEST_P(GlobalTool, EveryPassingPixelIsTheRegion) {
    std::mt19937 rng(1217);
    const double tolerances[] = {0,    0.05, 0.2,  0.3,
                                 0.82, 1,    -0.1, std::numeric_limits<double>::quiet_NaN()};
    for (int i = 0; i < 400; ++i) {
        const std::int32_t w = i < 300 ? 1 + rng() % 200 : 200 + rng() % 400;
        const std::int32_t h = 1 + rng() % 40;
        const TBitmap32 picture = Mixed(rng, w, h);
        TToolRun run;
        run.Options.Global = true;
        run.Options.Connectivity = i % 2 ? 8 : 4; // connection plays no part
        run.X = rng() % w;
        run.Y = rng() % h;
        run.SeedColor = rng() % 4 ? picture.Pixel(run.X, run.Y) : Color32(rng(), rng(), rng());
        run.FillColor = Color32(1, 2, 3, 4);
        run.Tolerance = tolerances[rng() % std::size(tolerances)];
        run.FillType = i % 20 == 19 ? std::uint8_t(rng()) : std::uint8_t(i % 10);
        run.Strength = rng() % 2 ? 0.1 : 0.7;
        const std::string what = std::to_string(w) + "x" + std::to_string(h) + " case " +
                                 std::to_string(i) + " type " + std::to_string(run.FillType);

        // the fill: each passing pixel recoloured once, by its own colour
        const std::vector<bool> fillIn =
            Passing(picture, run.SeedColor, (long double)run.Tolerance * 150);
        TBitmap32 expected = picture, ours = picture;
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x)
                if (fillIn[std::size_t(y) * w + x] && RecolorWrites(run.FillType))
                    expected.SetPixel(
                        x, y,
                        Recolor(picture.Pixel(x, y), run.FillColor, run.FillType, run.Strength));
        const TToolResult fill = RunTool(ours, run);
        ASSERT_EQ(fill.Count, CountOf(fillIn)) << what;
        ASSERT_TRUE(ours == expected) << what;
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                if (ours.Pixel(x, y) != picture.Pixel(x, y)) {
                    ASSERT_TRUE(x >= fill.Left && x <= fill.Right && y >= fill.Top &&
                                y <= fill.Bottom)
                        << what;
                }
            }

        // the magnet: the passing pixels by its own threshold, outlined by the 4-neighbour rule
        const std::vector<bool> magnetIn =
            Passing(picture, run.SeedColor, double(run.Tolerance * 150));
        auto in = [&](std::int32_t x, std::int32_t y) {
            return bool(magnetIn[std::size_t(y) * w + x]);
        };
        expected = picture;
        std::int32_t outline = 0;
        for (std::int32_t y = 1; y < h - 1; ++y)
            for (std::int32_t x = 1; x < w - 1; ++x)
                if (in(x, y) &&
                    (!in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1))) {
                    expected.SetPixel(x, y, run.FillColor);
                    ++outline;
                }
        ours = picture;
        run.Tool = TTool::Magnet;
        const TToolResult magnet = RunTool(ours, run);
        ASSERT_EQ(magnet.Count, CountOf(magnetIn)) << what;
        ASSERT_EQ(magnet.OutlineCount, outline) << what;
        ASSERT_TRUE(ours == expected) << what;

        TRegion region;
        ASSERT_EQ(SelectRegion(picture, run.X, run.Y, run.SeedColor, run.Tolerance,
                               TRegionRule::Fill, region, run.Options),
                  CountOf(fillIn))
            << what;
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                const bool bit = !region.Empty() && x >= region.Left && x <= region.Right &&
                                 y >= region.Top && y <= region.Bottom &&
                                 region.Bits.Get(x - region.Left, y - region.Top);
                ASSERT_EQ(bit, bool(fillIn[std::size_t(y) * w + x])) << what;
            }
    }
}

// What connection decides, global does not: an isolated seed joins by its own test, a region cut
// off from the seed joins, and a seed outside the picture still changes nothing.
TEST_P(GlobalTool, ConnectionPlaysNoPart) {
    const TColor32 a = Color32(200, 10, 10), b = Color32(10, 10, 200);
    const TBitmap32 picture = FromRows({"BBBBB", "BABBB", "BBBBB", "BBBAA", "BBBAA"}, a, b);
    TToolRun run;
    run.Options.Global = true;
    run.X = 1;
    run.Y = 1;
    run.SeedColor = a;
    run.FillColor = Color32(0, 255, 0);
    run.Tolerance = 0.1;
    TBitmap32 ours = picture;
    EXPECT_EQ(RunTool(ours, run).Count, 5);
    EXPECT_EQ(ours.Pixel(1, 1), run.FillColor);
    EXPECT_EQ(ours.Pixel(4, 4), run.FillColor);
    run.Options.Global = false;
    ours = picture;
    EXPECT_EQ(RunTool(ours, run).Count, 0); // connected: the isolated seed stays out

    run.Options.Global = true;
    for (auto [x, y] : {std::pair{-1, 0}, {5, 0}, {0, 5}, {0, -1}}) {
        run.X = x;
        run.Y = y;
        ours = picture;
        const TToolResult r = RunTool(ours, run);
        EXPECT_EQ(r.Count, 0);
        EXPECT_FALSE(r.Changed());
        EXPECT_TRUE(ours == picture);
    }
}

REGIONLAB_AT_EVERY_VECTOR_LEVEL(GlobalTool);

} // namespace
