// The fill in place: which fills take it, and its regions against the reference on shapes that
// make a span fill work hardest (corridors that turn back, teeth hanging from a spine, a spiral),
// whose spans go back into the rows they came from again and again.
#include "reference.h"
#include "test_hooks.h"
#include "test_pictures.h"
#include "vector_levels.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

const TColor32 kOpen = Color32(200, 200, 200), kWall = Color32(20, 20, 20);

TBitmap32 Draw(std::int32_t w, std::int32_t h,
               const std::function<bool(std::int32_t, std::int32_t)>& open) {
    TBitmap32 b = Solid(w, h, kWall);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            if (open(x, y))
                b.SetPixel(x, y, kOpen);
    return b;
}

// Corridors one pixel high, joined at alternate ends.
TBitmap32 Serpentine(std::int32_t w, std::int32_t h) {
    return Draw(w, h, [=](std::int32_t x, std::int32_t y) {
        if (y % 2 == 0)
            return true;
        return (y / 2) % 2 == 0 ? x == w - 1 : x == 0;
    });
}

// The same turned on its side: columns one pixel wide, joined at alternate ends, so every row
// holds a run per column and each step down or up goes back into rows already looked at.
TBitmap32 Columns(std::int32_t w, std::int32_t h) {
    return Draw(w, h, [=](std::int32_t x, std::int32_t y) {
        if (x % 2 == 0)
            return true;
        return (x / 2) % 2 == 0 ? y == h - 1 : y == 0;
    });
}

// Teeth one pixel wide hanging from a spine along the top, of lengths that vary.
TBitmap32 Comb(std::int32_t w, std::int32_t h) {
    return Draw(w, h, [=](std::int32_t x, std::int32_t y) {
        return y == 0 || (x % 2 == 0 && y < 1 + (x * 7) % h);
    });
}

// A square spiral whose walls and corridor are one pixel wide.
TBitmap32 Spiral(std::int32_t n) {
    TBitmap32 b = Solid(n, n, kWall);
    std::int32_t x0 = 0, y0 = 0, x1 = n - 1, y1 = n - 1;
    while (x0 <= x1 && y0 <= y1) {
        for (std::int32_t x = x0; x <= x1; ++x)
            b.SetPixel(x, y0, kOpen);
        for (std::int32_t y = y0; y <= y1; ++y)
            b.SetPixel(x1, y, kOpen);
        if (y1 - y0 >= 2)
            for (std::int32_t x = x0; x <= x1; ++x)
                b.SetPixel(x, y1, kOpen);
        if (x1 - x0 >= 2)
            for (std::int32_t y = y0 + 2; y <= y1; ++y)
                b.SetPixel(x0, y, kOpen);
        x0 += 2;
        y0 += 2;
        x1 -= 2;
        y1 -= 2;
    }
    return b;
}

class InPlaceFill : public regionlab::testing::AtVectorLevel {};

TEST_P(InPlaceFill, WindingShapesMatchTheReference) {
    struct Shape {
        const char* name;
        TBitmap32 picture;
    };
    // widths on either side of a word's end, so runs and spans cross words
    const Shape shapes[] = {
        {"serpentine", Serpentine(129, 40)},
        {"columns", Columns(130, 33)},
        {"comb", Comb(191, 50)},
        {"spiral", Spiral(97)},
        {"columns, narrow", Columns(64, 9)},
        {"serpentine, one column", Serpentine(1, 9)},
    };
    const TColor32 paint = Color32(255, 0, 0);
    // handed over to the planes after a few runs too: the spans left must hold all the rest
    for (const std::int64_t handOver : {0, 1, 3})
        for (const Shape& s : shapes)
            for (int connectivity : {4, 8}) {
                const std::int32_t w = s.picture.Width(), h = s.picture.Height();
                // seeds at the ends, in the middle and on a wall (a failing seed grows from its
                // neighbours)
                const std::pair<std::int32_t, std::int32_t> seeds[] = {
                    {0, 0}, {w - 1, h - 1}, {w / 2, h / 2}, {w - 1, 0}, {0, h - 1}, {1, 1}};
                for (const auto& [x, y] : seeds) {
                    if (!s.picture.Contains(x, y))
                        continue;
                    const std::string what = std::string(s.name) + " seed (" + std::to_string(x) +
                                             "," + std::to_string(y) + ") over " +
                                             std::to_string(connectivity) + " handed over after " +
                                             std::to_string(handOver);
                    TToolRun run;
                    run.X = x;
                    run.Y = y;
                    run.FillColor = paint;
                    run.SeedColor = kOpen;
                    run.Tolerance = 0.1;
                    run.FillType = fmColor;
                    run.Options.Connectivity = std::uint8_t(connectivity);
                    TBitmap32 ours = s.picture, theirs = s.picture;
                    const std::int64_t before = InPlaceFillCount();
                    SetInPlaceHandOver(handOver);
                    const TToolResult result = RunTool(ours, run);
                    SetInPlaceHandOver(0);
                    EXPECT_EQ(InPlaceFillCount() - before, 1) << what;
                    EXPECT_EQ(result.Count, reference::Fill(theirs, x, y, paint, kOpen, 0.1,
                                                            fmColor, 0.1, connectivity))
                        << what;
                    EXPECT_TRUE(ours == theirs) << what;
                    // the box returned is the region's own (the planes' box is their words')
                    if (result.Count != 0 && handOver == 0) {
                        std::int32_t top = h, bottom = -1, left = w, right = -1;
                        for (std::int32_t py = 0; py < h; ++py)
                            for (std::int32_t px = 0; px < w; ++px)
                                if (ours.Pixel(px, py) != s.picture.Pixel(px, py)) {
                                    top = std::min(top, py);
                                    bottom = std::max(bottom, py);
                                    left = std::min(left, px);
                                    right = std::max(right, px);
                                }
                        EXPECT_EQ(result.Top, top) << what;
                        EXPECT_EQ(result.Bottom, bottom) << what;
                        EXPECT_EQ(result.Left, left) << what;
                        EXPECT_EQ(result.Right, right) << what;
                    }
                }
            }
}

REGIONLAB_AT_EVERY_VECTOR_LEVEL(InPlaceFill);

// Every fill without soft edges grows in place. Where no new colour can pass the test, it takes
// each run as it is; otherwise it checks each run's new colours first and hands the growth over
// to the planes at the first run with one that passes, which a taken pixel would otherwise be
// taken for again. A global fill, which has nothing to hand over, goes in place only in the
// first case. Either way the pixels are the reference's.
TEST(InPlaceFillChoice, EveryFillBeginsInPlace) {
    const TColor32 grey = Color32(100, 100, 100);
    struct Case {
        const char* name;
        std::uint8_t fillType;
        TColor32 fillColor;
        double strength;
        bool soft, global;
        bool inPlace;
    };
    const Case cases[] = {
        {"colour unlike the region", fmColor, Color32(255, 0, 0), 0.1, false, false, true},
        {"colour within the tolerance", fmColor, Color32(105, 95, 110), 0.1, false, false, true},
        {"lighter, out of the tolerance", fmLight, 0, 1.0, false, false, true},
        {"lighter, within the tolerance", fmLight, 0, 0.01, false, false, true},
        {"hue, a mix of channels", fmHue, Color32(0, 0, 255), 0.1, false, false, true},
        {"soft edges", fmColor, Color32(255, 0, 0), 0.1, true, false, false},
        {"global, colour unlike the region", fmColor, Color32(255, 0, 0), 0.1, false, true, true},
        {"global, colour within the tolerance", fmColor, Color32(105, 95, 110), 0.1, false, true,
         false},
    };
    // a grey square with a gradient inside the tolerance, on black, and one grey pixel apart
    TBitmap32 picture = Solid(150, 90, 0);
    for (std::int32_t y = 10; y < 80; ++y)
        for (std::int32_t x = 10; x < 140; ++x)
            picture.SetPixel(x, y, Color32(95 + x % 11, 100, 100));
    picture.SetPixel(145, 85, grey);
    for (const Case& c : cases) {
        TToolRun run;
        run.X = 50;
        run.Y = 40;
        run.FillColor = c.fillColor;
        run.SeedColor = grey;
        run.Tolerance = 0.1; // 15 either way
        run.FillType = c.fillType;
        run.Strength = c.strength;
        run.Options.SoftEdges = c.soft;
        run.Options.Global = c.global;
        TBitmap32 ours = picture, theirs = picture;
        const std::int64_t before = InPlaceFillCount();
        const std::int32_t count = RunTool(ours, run).Count;
        EXPECT_EQ(InPlaceFillCount() - before, c.inPlace ? 1 : 0) << c.name;
        if (!c.soft && !c.global) {
            EXPECT_EQ(count, reference::Fill(theirs, 50, 40, c.fillColor, grey, 0.1, c.fillType,
                                             c.strength))
                << c.name;
            EXPECT_TRUE(ours == theirs) << c.name;
        }
        if (c.global) {
            EXPECT_EQ(count, 70 * 130 + 1) << c.name;
        }
    }
}

// A hue fill over a reddish part, whose new colours fail, and a grey part, whose colours the hue
// leaves as they were: a run longer than the pieces the check works in is taken in place up to
// the grey and handed over there, on words and on three bytes a pixel.
TEST(InPlaceFillChoice, HandsOverWithinARun) {
    const TColor32 seed = Color32(100, 60, 60), reddish = Color32(104, 58, 61),
                   greyish = Color32(80, 80, 80);
    TBitmap32 picture = Solid(1500, 7, Color32(0, 0, 0));
    for (std::int32_t y = 1; y < 6; ++y)
        for (std::int32_t x = 0; x < 1500; ++x)
            picture.SetPixel(x, y, x < 1100 ? reddish : greyish);
    TToolRun run;
    run.X = 5;
    run.Y = 3;
    run.FillColor = Color32(0, 0, 255);
    run.SeedColor = seed;
    run.Tolerance = 0.2; // 30 either way
    run.FillType = fmHue;
    for (bool three : {false, true}) {
        std::vector<std::uint8_t> bytes(std::size_t(3) * 1500 * 7);
        for (std::int32_t y = 0; y < 7; ++y)
            for (std::int32_t x = 0; x < 1500; ++x) {
                const TColor32 c = picture.Pixel(x, y);
                std::uint8_t* p = &bytes[3 * (std::size_t(y) * 1500 + x)];
                p[0] = BlueComponent(c);
                p[1] = GreenComponent(c);
                p[2] = RedComponent(c);
            }
        TBitmap32 ours = three ? TBitmap32::View3(bytes.data(), 1500, 7) : picture;
        TBitmap32 theirs = picture;
        const std::int64_t before = InPlaceFillCount();
        const std::int32_t count = RunTool(ours, run).Count;
        EXPECT_EQ(InPlaceFillCount() - before, 1);
        EXPECT_EQ(count, reference::Fill(theirs, 5, 3, run.FillColor, seed, 0.2, fmHue, 0.1));
        EXPECT_EQ(count, 5 * 1500);
        for (std::int32_t y = 0; y < 7; ++y)
            for (std::int32_t x = 0; x < 1500; ++x)
                ASSERT_EQ(ours.Pixel(x, y) & 0xFFFFFFu, theirs.Pixel(x, y) & 0xFFFFFFu)
                    << x << "," << y << (three ? " three bytes" : "");
    }

    // A run handed over in the middle of a span: the span's runs after it, which only the run
    // above reaches, go with it.
    TBitmap32 rows = FromRows({"AAAAAAAAAAAAAAAAAAAA", //
                               "BBBBBB.AAAAAAAAAAAAA", //
                               "...................."},
                              reddish, Color32(0, 0, 0));
    for (std::int32_t x = 0; x < 6; ++x)
        rows.SetPixel(x, 1, greyish);
    TBitmap32 ours = rows, theirs = rows;
    run.X = 3;
    run.Y = 0;
    EXPECT_EQ(RunTool(ours, run).Count,
              reference::Fill(theirs, 3, 0, run.FillColor, seed, 0.2, fmHue, 0.1));
    EXPECT_TRUE(ours == theirs);
}

} // namespace
