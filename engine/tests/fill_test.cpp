// The fill: thresholds, what each mode writes, the seed colour, and agreement with the plain
// reference on random pictures.
#include "reference.h"
#include "test_pictures.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

const TColor32 kA = Color32(50, 60, 70);
const TColor32 kRed = Color32(255, 0, 0);

struct ThresholdCase {
    int position; // the window's tolerance slider, 0..100
    int fill, magnet;
};

// The fill compares with the exact product, the magnet with it rounded to double: at 30 the
// double nearest 0.3 lies below 0.3, yet 0.3 * 150 rounds up to 45 exactly.
const ThresholdCase kThresholds[] = {
    {0, 0, 0},       {20, 30, 30}, {30, 44, 45},   {82, 122, 122},
    {100, 150, 150}, {1, 1, 1},    {99, 148, 148},
};

TEST(Threshold, LargestPassingDifferenceAtSliderPositions) {
    for (const ThresholdCase& c : kThresholds) {
        EXPECT_EQ(FillMaxDifference(c.position / 100.0), c.fill) << c.position;
        EXPECT_EQ(MagnetMaxDifference(c.position / 100.0), c.magnet) << c.position;
    }
    EXPECT_EQ(FillMaxDifference(-0.01), -1);
    EXPECT_EQ(FillMaxDifference(std::nan("")), -1);
    EXPECT_EQ(MagnetMaxDifference(std::nan("")), -1);
    EXPECT_EQ(FillMaxDifference(1.71), 255);
    EXPECT_EQ(FillMaxDifference(1.7), 254); // the double nearest 1.7 lies below it
    EXPECT_EQ(MagnetMaxDifference(1e300), 255);
    EXPECT_EQ(FillMaxDifference(-0.0), 0);
}

// A, A + d, A in a row with the seed on the left: the middle pixel decides everything.
TEST(Threshold, BoundaryDifferencesOnEachChannel) {
    for (const ThresholdCase& c : kThresholds) {
        for (int channel = 0; channel < 3; ++channel) {
            for (int extra : {0, 1}) {
                const int dFill = c.fill + extra, dMagnet = c.magnet + extra;
                auto raised = [&](int d) {
                    int rgb[3] = {RedComponent(kA), GreenComponent(kA), BlueComponent(kA)};
                    rgb[channel] += d;
                    return Color32(rgb[0], rgb[1], rgb[2]);
                };
                TBitmap32 fill = Solid(3, 1, kA);
                fill.SetPixel(1, 0, raised(dFill));
                EXPECT_EQ(FillRegion(fill, 0, 0, kRed, kA, c.position / 100.0, fmColor, 0.1),
                          extra ? 0 : 3)
                    << "fill, position " << c.position << " d " << dFill;
                TBitmap32 magnet = Solid(3, 1, kA);
                magnet.SetPixel(1, 0, raised(dMagnet));
                std::int32_t outline = 0;
                EXPECT_EQ(MagnetRegion(magnet, 0, 0, kRed, kA, c.position / 100.0, true, outline),
                          extra ? 0 : 3)
                    << "magnet, position " << c.position << " d " << dMagnet;
            }
        }
    }
}

TEST(Fill, AlphaTakesNoPartInTheTest) {
    TBitmap32 bmp = Solid(4, 1, kA);
    bmp.SetPixel(1, 0, (kA & 0x00FFFFFFu) | 0x00000000u);
    bmp.SetPixel(2, 0, (kA & 0x00FFFFFFu) | 0x7F000000u);
    EXPECT_EQ(FillRegion(bmp, 0, 0, 0x10203040u, kA, 0, fmColor, 0.1), 4);
    EXPECT_EQ(bmp, Solid(4, 1, 0x10203040u));
}

TEST(Fill, ModesThatWriteNothingStillCountTheRegion) {
    const TBitmap32 picture = FromRows({"AAB", "ABB", "AAA"}, kA, Color32(0, 0, 0));
    for (int mode : {0, 9, 128, 255}) {
        TBitmap32 bmp = picture;
        EXPECT_EQ(FillRegion(bmp, 0, 0, kRed, kA, 0, std::uint8_t(mode), 0.1), 6) << mode;
        EXPECT_EQ(bmp, picture) << mode;
    }
}

TEST(Fill, WrittenAlphaIsTheFillColoursInModeOneAnd255Otherwise) {
    const TColor32 seeThrough = Color32(10, 20, 30, 0);
    for (int mode = 1; mode <= 8; ++mode) {
        TBitmap32 bmp = Solid(2, 1, seeThrough);
        FillRegion(bmp, 0, 0, Color32(1, 2, 3, 77), seeThrough, 0, std::uint8_t(mode), 0.1);
        EXPECT_EQ(AlphaComponent(bmp.Pixel(0, 0)), mode == 1 ? 77 : 255) << mode;
    }
}

TEST(Fill, EachPixelIsRecolouredOnceEvenWhenItsNewColourStillPasses) {
    // +Light on a 1-level difference keeps every new colour within the tolerance; a pixel tested
    // again would be lightened twice.
    TBitmap32 bmp = Solid(30, 30, Color32(100, 100, 100));
    EXPECT_EQ(FillRegion(bmp, 15, 15, 0, Color32(100, 100, 100), 0.2, fmLight, 0.1), 900);
    EXPECT_EQ(bmp, Solid(30, 30, Color32(110, 110, 110)));
}

TEST(Fill, SeedColourOtherThanTheSeedPixel) {
    const TColor32 b = Color32(0, 0, 0);
    // the seed pixel is B and fails the test against A: it never joins, its A neighbours do
    TBitmap32 bmp = FromRows({"AAAA", "ABAA", "AAAA"}, kA, b);
    EXPECT_EQ(FillRegion(bmp, 1, 1, kRed, kA, 0, fmColor, 0.1), 11);
    EXPECT_EQ(bmp.Pixel(1, 1), b);
    // a seed whose neighbours all fail against the given colour: nothing happens
    TBitmap32 lone = FromRows({"BBB", "BAB", "BBB"}, kA, b);
    const TBitmap32 before = lone;
    EXPECT_EQ(FillRegion(lone, 1, 1, kRed, kA, 0, fmColor, 0.1), 0);
    EXPECT_EQ(lone, before);
}

TEST(Fill, NegativeAndNaNTolerancesAcceptNothing) {
    for (double t : {-0.5, -1e-9, std::nan(""), -double(INFINITY)}) {
        TBitmap32 bmp = Solid(4, 4, kA);
        EXPECT_EQ(FillRegion(bmp, 1, 1, kRed, kA, t, fmColor, 0.1), 0);
        EXPECT_EQ(bmp, Solid(4, 4, kA));
    }
}

// The engine against the plain reference: every pixel and the count, for every mode, many
// tolerances and seeds on edges, corners and inside, on pictures with few and many colours.
TEST(Fill, MatchesTheReferenceOnRandomPictures) {
    std::mt19937 rng(2024);
    const double tolerances[] = {0, 0.01, 0.1, 0.3, 0.82, 1, 2, -0.1, std::nan("")};
    for (int round = 0; round < 60; ++round) {
        const std::int32_t w = 1 + rng() % 40, h = 1 + rng() % 40;
        const TBitmap32 picture = RandomPicture(rng, w, h, 2 + rng() % 4, rng() % 12);
        for (int k = 0; k < 12; ++k) {
            const std::int32_t x = (k % 4 == 0) ? 0 : (k % 4 == 1) ? w - 1 : rng() % w;
            const std::int32_t y = (k % 3 == 0) ? h - 1 : rng() % h;
            const std::uint8_t mode = std::uint8_t(k < 10 ? k : rng() % 256);
            const double tolerance = tolerances[rng() % std::size(tolerances)];
            const TColor32 fill = Color32(rng() % 256, rng() % 256, rng() % 256, rng() % 256);
            const TColor32 seed = (k % 5 == 0) ? Color32(rng(), rng(), rng()) : picture.Pixel(x, y);
            const double strength = (k % 7 == 0) ? 0.37 : 0.1;
            TBitmap32 ours = picture, theirs = picture;
            const std::int64_t expected =
                reference::Fill(theirs, x, y, fill, seed, tolerance, mode, strength);
            ASSERT_EQ(FillRegion(ours, x, y, fill, seed, tolerance, mode, strength), expected)
                << "round " << round << " case " << k;
            ASSERT_EQ(ours, theirs) << "round " << round << " case " << k;
        }
    }
}

} // namespace

namespace {

// The one tool run reports a changed box only for a run that may have written: a box around a
// square of kA in a plain picture for a writing fill or an outline, none for the fill's modes
// that write nothing, a magnet without outline, a seed outside or an isolated seed.
TEST(ToolRun, ChangedBoxOnlyWhereARunWrites) {
    TBitmap32 picture;
    picture.SetSize(200, 9);
    for (std::int32_t y = 2; y <= 6; ++y)
        for (std::int32_t x = 70; x <= 140; ++x)
            picture.SetPixel(x, y, kA);
    picture.SetPixel(5, 5, kA); // alone
    struct Case {
        const char* name;
        TTool tool;
        std::uint8_t fillType;
        bool outline;
        std::int32_t x, y;
        std::int32_t count;
        bool changed;
    };
    const Case cases[] = {
        {"fill, colour", TTool::Fill, fmColor, true, 100, 4, 355, true},
        {"fill, hue", TTool::Fill, fmHue, true, 100, 4, 355, true},
        {"fill, none", TTool::Fill, fmNone, true, 100, 4, 355, false},
        {"fill, mode 9", TTool::Fill, 9, true, 100, 4, 355, false},
        {"magnet, outline", TTool::Magnet, fmNone, true, 100, 4, 355, true},
        {"magnet, no outline", TTool::Magnet, fmColor, false, 100, 4, 355, false},
        {"seed outside", TTool::Fill, fmColor, true, 200, 4, 0, false},
        {"isolated seed", TTool::Fill, fmColor, true, 5, 5, 0, false},
    };
    for (const Case& c : cases) {
        TBitmap32 bmp = picture;
        TToolRun run;
        run.Tool = c.tool;
        run.X = c.x;
        run.Y = c.y;
        run.FillColor = kRed;
        run.SeedColor = kA;
        run.Tolerance = 0;
        run.FillType = c.fillType;
        run.Outline = c.outline;
        const TToolResult r = RunTool(bmp, run);
        EXPECT_EQ(r.Count, c.count) << c.name;
        EXPECT_EQ(r.Changed(), c.changed) << c.name;
        if (c.changed) {
            // the growth's box: at least the square, at most the picture
            EXPECT_TRUE(r.Left <= 70 && r.Top <= 2 && r.Right >= 140 && r.Bottom >= 6) << c.name;
            EXPECT_TRUE(r.Left >= 0 && r.Top >= 0 && r.Right < 200 && r.Bottom < 9) << c.name;
        } else {
            EXPECT_TRUE(bmp == picture) << c.name;
        }
    }
}

} // namespace
