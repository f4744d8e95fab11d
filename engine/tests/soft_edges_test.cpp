// Soft edges: the engine against the rule written out pixel by pixel, on random pictures with
// blended borders, in every mode, at either connectivity and global; the error over the edge
// band of scenes with known coverage against the hard fill's; what a crisp picture and the
// other tools make of the option; and the selection the undo history and the preview read.
#include "coverage_scenes.h"
#include "soft_reference.h"
#include "test_pictures.h"
#include "vector_levels.h"

#include <gtest/gtest.h>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

// Random pictures of a few colours, then softened: each pixel mixed with a neighbour by a random
// weight in some places, so that there are borders of every coverage and stray blends.
// Blends of b's neighbouring pixels, in place.
void Blend(std::mt19937& rng, TBitmap32& b) {
    const std::int32_t w = b.Width(), h = b.Height();
    const TBitmap32 crisp = b;
    std::uniform_int_distribution<int> weight(0, 64);
    for (std::int32_t y = 0; y + 1 < h; ++y)
        for (std::int32_t x = 0; x + 1 < w; ++x) {
            if (rng() % 3 == 0)
                continue;
            const TColor32 p = crisp.Pixel(x, y), q = crisp.Pixel(x + 1, y + (rng() % 2));
            const int k = weight(rng);
            auto mix = [&](int sh) {
                return (int((p >> sh) & 0xFF) * k + int((q >> sh) & 0xFF) * (64 - k) + 32) / 64;
            };
            b.SetPixel(x, y, Color32(mix(16), mix(8), mix(0), mix(24)));
        }
}

// Blocks of blockW x blockH pixels, so that regions have a core, then blended.
TBitmap32 Blended(std::mt19937& rng, std::int32_t w, std::int32_t h, std::int32_t blockW = 5,
                  std::int32_t blockH = 4) {
    TBitmap32 b = RandomPicture(rng, w, h, 2 + rng() % 3, rng() % 4);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            b.SetPixel(x, y, b.Pixel((x / blockW) * blockW, (y / blockH) * blockH));
    Blend(rng, b);
    return b;
}

// One colour with a few blocks of another, some on the picture's edges and corners, blended:
// the background's region touches every edge, its band runs along them.
TBitmap32 Spotted(std::mt19937& rng, std::int32_t w, std::int32_t h) {
    TBitmap32 b;
    b.SetSize(w, h);
    const TColor32 ground = Color32(200, 180, 40), spot = Color32(30, 60, 220, 128);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            b.SetPixel(x, y, ground);
    for (int n = 2 + int(rng() % 6); n > 0; --n) {
        const std::int32_t sw = 1 + rng() % 12, sh = 1 + rng() % 8;
        const std::int32_t x0 = n % 2 ? std::int32_t(rng() % w) : (n % 4 == 0 ? 0 : w - sw);
        const std::int32_t y0 = n % 3 ? std::int32_t(rng() % h) : (n % 2 ? 0 : h - sh);
        for (std::int32_t y = std::max(y0, 0); y < std::min(y0 + sh, h); ++y)
            for (std::int32_t x = std::max(x0, 0); x < std::min(x0 + sw, w); ++x)
                b.SetPixel(x, y, spot);
    }
    Blend(rng, b);
    return b;
}

TToolRun SoftRun(std::int32_t x, std::int32_t y, TColor32 seed, std::uint8_t mode) {
    TToolRun run;
    run.X = x;
    run.Y = y;
    run.SeedColor = seed;
    run.FillColor = 0xC0FF8000u;
    run.FillType = mode;
    run.Strength = 0.4;
    run.Tolerance = 0.2;
    run.Options.SoftEdges = true;
    return run;
}

class SoftEdgesAtLevel : public regionlab::testing::AtVectorLevel {};

TEST_P(SoftEdgesAtLevel, EqualsTheRuleOnRandomPicturesInEveryMode) {
    std::mt19937 rng(29);
    {
        for (int trial = 0; trial < 60; ++trial) {
            const std::int32_t w = 1 + rng() % 90, h = 1 + rng() % 40;
            const TBitmap32 picture = Blended(rng, w, h);
            const std::int32_t x = rng() % w, y = rng() % h;
            const int connectivity = rng() % 2 ? 8 : 4;
            const bool global = rng() % 4 == 0;
            const int gaps = rng() % 3 == 0 ? 1 + int(rng() % 4) : 0;
            for (std::uint8_t mode = 0; mode <= 9; ++mode) {
                TToolRun run = SoftRun(x, y, picture.Pixel(x, y), mode);
                run.Tolerance = (rng() % 40) / 100.0;
                run.Options.Connectivity = std::uint8_t(connectivity);
                run.Options.Global = global;
                run.Options.CloseGaps = std::uint8_t(gaps);
                TBitmap32 expected = picture, actual = picture;
                const std::int64_t count =
                    reference::SoftFill(expected, x, y, run.FillColor, run.SeedColor, run.Tolerance,
                                        mode, run.Strength, connectivity, global, gaps);
                const TToolResult result = RunTool(actual, run);
                SCOPED_TRACE(::testing::Message()
                             << "trial " << trial << " mode " << int(mode) << " connectivity "
                             << connectivity << " global " << global << " gaps " << gaps);
                ASSERT_EQ(result.Count, count);
                ASSERT_TRUE(actual == expected);
                // every changed pixel lies in the box
                for (std::int32_t py = 0; py < h; ++py)
                    for (std::int32_t px = 0; px < w; ++px)
                        if (actual.Pixel(px, py) != picture.Pixel(px, py)) {
                            ASSERT_TRUE(px >= result.Left && px <= result.Right &&
                                        py >= result.Top && py <= result.Bottom);
                        }
            }
        }
    }
}

// Runs of a word or more are recoloured as the region grows, all but the pixels the band pass
// reads: wide blocks and a wide background give such runs, ending at blends, next to the picture's
// edges and corners, on pictures down to one row, taken by every path of the growth (sweeps after
// a full store of seeds, tiles, a second thread).
TEST_P(SoftEdgesAtLevel, LongRunsEqualTheRule) {
    struct THooks {
        std::size_t store;
        std::int64_t tiles;
        int sharing;
        THooks(std::size_t s, std::int64_t t, int k) : store(s), tiles(t), sharing(k) {
            SetSpanStoreLimit(store);
            SetTileSwitch(tiles);
            SetForcedSharing(sharing);
        }
        ~THooks() {
            SetSpanStoreLimit(0);
            SetTileSwitch(0);
            SetForcedSharing(-1);
        }
    };
    std::mt19937 rng(31);
    for (int trial = 0; trial < 32; ++trial) {
        const std::int32_t w = 64 + rng() % 200,
                           h = trial % 4 == 0 ? 1 + rng() % 4 : 5 + rng() % 60;
        const TBitmap32 picture =
            trial % 2 ? Spotted(rng, w, h) : Blended(rng, w, h, 20 + rng() % 120, 2 + rng() % 30);
        const std::int32_t x = rng() % w, y = rng() % h;
        const int connectivity = rng() % 2 ? 8 : 4;
        const bool global = rng() % 4 == 0;
        const int gaps = rng() % 4 == 0 ? 1 + int(rng() % 3) : 0;
        const double tolerance = (rng() % 40) / 100.0;
        static constexpr std::size_t kStores[] = {0, 8, 0, 0};
        static constexpr std::int64_t kTiles[] = {0, 0, 3, 2};
        static constexpr int kSharing[] = {-1, -1, -1, 1};
        const THooks hooks(kStores[trial % 4], kTiles[trial % 4], kSharing[trial % 4]);
        for (const std::uint8_t mode : {std::uint8_t(fmColor), std::uint8_t(2 + trial % 7)}) {
            TToolRun run = SoftRun(x, y, picture.Pixel(x, y), mode);
            run.Tolerance = tolerance;
            run.Options.Connectivity = std::uint8_t(connectivity);
            run.Options.Global = global;
            run.Options.CloseGaps = std::uint8_t(gaps);
            TBitmap32 expected = picture, actual = picture;
            const std::int64_t count =
                reference::SoftFill(expected, x, y, run.FillColor, run.SeedColor, run.Tolerance,
                                    mode, run.Strength, connectivity, global, gaps);
            const TToolResult result = RunTool(actual, run);
            SCOPED_TRACE(::testing::Message()
                         << "trial " << trial << " " << w << "x" << h << " mode " << int(mode)
                         << " connectivity " << connectivity << " global " << global << " gaps "
                         << gaps << " hooks " << trial % 4);
            ASSERT_EQ(result.Count, count);
            ASSERT_TRUE(actual == expected);
            for (std::int32_t py = 0; py < h; ++py)
                for (std::int32_t px = 0; px < w; ++px)
                    if (actual.Pixel(px, py) != picture.Pixel(px, py)) {
                        ASSERT_TRUE(px >= result.Left && px <= result.Right && py >= result.Top &&
                                    py <= result.Bottom);
                    }
        }
    }
}

REGIONLAB_AT_EVERY_VECTOR_LEVEL(SoftEdgesAtLevel);

// A picture of two plain colours and no blend has no partial pixel: the soft fill is the hard one.
TEST(SoftEdges, CrispPictureIsFilledAsWithoutTheOption) {
    const TBitmap32 picture = FromRows({"BBBBBBBBBB", "BAAAAAABBB", "BAAAAAAABB", "BBAAAAAABB",
                                        "BAAAAAAAAB", "BAAABBAAAB", "BBBBBBBBBB"},
                                       0xFF204080u, 0xFFE0D0C0u);
    for (std::uint8_t mode = 1; mode <= 8; ++mode) {
        TToolRun run = SoftRun(3, 3, picture.Pixel(3, 3), mode);
        TBitmap32 soft = picture, hard = picture;
        RunTool(soft, run);
        run.Options.SoftEdges = false;
        RunTool(hard, run);
        EXPECT_TRUE(soft == hard) << "mode " << int(mode);
    }
}

// Along a plain shape's border nearly every window's core and far side are each one colour, and
// the band's few levels come back over and over: the answers given again for them are the rule's,
// inside and outside alike. The seed's colour is off the shape's, so that the thin spur, which
// has no core, takes A from it while the wide parts take the shape's own; the box spans several
// words of the planes, on a plain and on a gradient background.
TEST(SoftEdges, SceneBordersEqualTheRule) {
    for (bool gradient : {false, true}) {
        const scenes::TScene scene = scenes::Draw(300, gradient);
        for (const std::uint8_t mode : {std::uint8_t(fmColor), std::uint8_t(2), std::uint8_t(5)}) {
            for (const TColor32 seed : {scenes::kShape, scenes::kShape + 0x030201u}) {
                TToolRun run = SoftRun(scene.SeedX, scene.SeedY, seed, mode);
                run.Tolerance = 0.3;
                TBitmap32 expected = scene.Picture, actual = scene.Picture;
                const std::int64_t count =
                    reference::SoftFill(expected, run.X, run.Y, run.FillColor, run.SeedColor,
                                        run.Tolerance, mode, run.Strength, 4, false, 0);
                SCOPED_TRACE(::testing::Message() << "gradient " << gradient << " mode "
                                                  << int(mode) << " seed " << seed);
                EXPECT_EQ(RunTool(actual, run).Count, count);
                EXPECT_TRUE(actual == expected);
                EXPECT_FALSE(actual == scene.Picture);
            }
        }
    }
}

// The measure of the option: over the band of partial coverage and its neighbours, the soft
// fill's colours stay within 2 levels of the truth on average, for every mode, on a plain and
// on a gradient background, where the hard fill's are clearly further off.
TEST(SoftEdges, BandErrorIsSmallOnScenesOfKnownCoverage) {
    for (bool gradient : {false, true}) {
        const scenes::TScene scene = scenes::Draw(160, gradient);
        const std::vector<bool> band = scenes::Band(scene);
        for (std::uint8_t mode = 1; mode <= 8; ++mode) {
            TToolRun run = SoftRun(scene.SeedX, scene.SeedY,
                                   scene.Picture.Pixel(scene.SeedX, scene.SeedY), mode);
            run.FillColor = 0xFFF0C814u;
            run.Strength = 0.5;
            run.Tolerance = 0.3;
            const TColor32 m = Recolor(scenes::kShape, run.FillColor, mode, run.Strength);
            const TBitmap32 truth = scenes::Draw(160, gradient, m).Picture;
            TBitmap32 soft = scene.Picture, hard = scene.Picture;
            RunTool(soft, run);
            run.Options.SoftEdges = false;
            RunTool(hard, run);
            const double softError = scenes::BandError(soft, truth, band);
            const double hardError = scenes::BandError(hard, truth, band);
            SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " gradient " << gradient
                                              << " soft " << softError << " hard " << hardError);
            EXPECT_LE(softError, 2.0);
            EXPECT_LT(softError, hardError * 0.6);
        }
    }
}

// The selection of a soft fill holds every pixel the fill changes, and the coverage says which
// are the region's own; the magnet takes no part in the option.
TEST(SoftEdges, SelectionHoldsEveryChangeAndMagnetIgnoresTheOption) {
    const scenes::TScene scene = scenes::Draw(64, true);
    TToolRun run =
        SoftRun(scene.SeedX, scene.SeedY, scene.Picture.Pixel(scene.SeedX, scene.SeedY), fmColor);
    TRegion region, hardRegion;
    const std::int32_t n = SelectRegion(scene.Picture, run.X, run.Y, run.SeedColor, run.Tolerance,
                                        TRegionRule::Fill, region, run.Options);
    SelectRegion(scene.Picture, run.X, run.Y, run.SeedColor, run.Tolerance, TRegionRule::Fill,
                 hardRegion);
    TBitmap32 filled = scene.Picture;
    EXPECT_EQ(RunTool(filled, run).Count, n);
    ASSERT_EQ(region.Coverage.size(),
              std::size_t(region.Right - region.Left + 1) * (region.Bottom - region.Top + 1));
    std::int32_t partial = 0;
    for (std::int32_t y = 0; y < scene.Picture.Height(); ++y)
        for (std::int32_t x = 0; x < scene.Picture.Width(); ++x) {
            const bool inBox =
                x >= region.Left && x <= region.Right && y >= region.Top && y <= region.Bottom;
            const bool set = inBox && region.Bits.Get(x - region.Left, y - region.Top);
            if (filled.Pixel(x, y) != scene.Picture.Pixel(x, y)) {
                ASSERT_TRUE(set) << x << "," << y;
            }
            const bool hard = x >= hardRegion.Left && x <= hardRegion.Right &&
                              y >= hardRegion.Top && y <= hardRegion.Bottom &&
                              hardRegion.Bits.Get(x - hardRegion.Left, y - hardRegion.Top);
            if (!inBox)
                continue;
            const int c =
                region.Coverage[std::size_t(y - region.Top) * (region.Right - region.Left + 1) +
                                (x - region.Left)];
            if (!set) {
                EXPECT_EQ(c, 0);
            } else if (!hard) {
                EXPECT_GT(c, 0); // a pixel beyond the region is set only when partly covered
            }
            partial += c > 0 && c < 255;
        }
    EXPECT_GT(partial, 50);
    EXPECT_TRUE(hardRegion.Coverage.empty());

    TBitmap32 soft = scene.Picture, hard = scene.Picture;
    run.Tool = TTool::Magnet;
    const TToolResult a = RunTool(soft, run);
    run.Options.SoftEdges = false;
    const TToolResult b = RunTool(hard, run);
    EXPECT_TRUE(soft == hard);
    EXPECT_EQ(a.OutlineCount, b.OutlineCount);
}

} // namespace
