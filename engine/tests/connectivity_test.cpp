// Connectivity 8 against the plain reference grown over eight neighbours: every pixel, the count
// and the outline count of both tools and every bit of the selection must agree, on random
// pictures, blocks, 1-pixel diagonal lines (which only diagonals connect, across word ends and
// tile corners) and noise of one colour in two (which percolates over eight neighbours only),
// with the growth by runs alone, with a tiny store of pending seeds (the sweep), going on by
// tiles early, and with the tiles and the row-ahead classifier shared with a second thread in
// small blocks; at every vector level. Also the seed rule, the outline rule and the refusal of
// any other connectivity.
#include "reference.h"
#include "test_hooks.h"
#include "test_pictures.h"
#include "vector_levels.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <utility>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

const TColor32 kA = Color32(200, 40, 40), kB = Color32(10, 10, 120);

struct Case {
    std::int32_t x, y;
    TColor32 seed;
    double tolerance;
    std::uint8_t fillType;
    std::size_t storeLimit = 0;  // 0: the default store
    std::int64_t tileSwitch = 0; // 0: the default switch to growth by tiles
    int sharing = -1;            // -1: the default sharing with a second thread
};

std::string Describe(const TBitmap32& b, const Case& c) {
    return std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + " seed (" +
           std::to_string(c.x) + "," + std::to_string(c.y) + ") tolerance " +
           std::to_string(c.tolerance) + " type " + std::to_string(c.fillType) + " store " +
           std::to_string(c.storeLimit) + " tiles after " + std::to_string(c.tileSwitch) +
           " sharing " + std::to_string(c.sharing);
}

struct Hooks {
    explicit Hooks(const Case& c) {
        SetSpanStoreLimit(c.storeLimit);
        SetTileSwitch(c.tileSwitch);
        SetForcedSharing(c.sharing);
    }
    ~Hooks() {
        SetSpanStoreLimit(0);
        SetTileSwitch(0);
        SetForcedSharing(-1);
    }
};

// The fill, the magnet with and without its outline, and the selection by both rules.
void Compare(const TBitmap32& picture, const Case& c) {
    const std::string what = Describe(picture, c);
    const Hooks hooks(c);
    const TColor32 paint = Color32(1, 2, 3, 4);
    TToolRun run;
    run.X = c.x;
    run.Y = c.y;
    run.FillColor = paint;
    run.SeedColor = c.seed;
    run.Tolerance = c.tolerance;
    run.FillType = c.fillType;
    run.Options.Connectivity = 8;

    TBitmap32 ours, theirs;
    // in place where the new colour fails the test, and always on the planes
    for (int way = 0; way < 3; ++way) {
        const bool inPlace = way < 2;
        SetFillInPlace(inPlace);
        SetInPlaceHandOver(way == 1 ? 1 + c.x % 5 : 0); // after a few runs
        ours = picture;
        theirs = picture;
        EXPECT_EQ(RunTool(ours, run).Count,
                  reference::Fill(theirs, c.x, c.y, paint, c.seed, c.tolerance, c.fillType, 0.1, 8))
            << "fill " << what << " way " << way;
        EXPECT_TRUE(ours == theirs) << "fill pixels " << what << " way " << way;
    }
    SetFillInPlace(true);
    SetInPlaceHandOver(0);

    run.Tool = TTool::Magnet;
    for (bool outline : {true, false}) {
        ours = picture;
        theirs = picture;
        run.Outline = outline;
        std::int32_t theirOutline = 0;
        const TToolResult result = RunTool(ours, run);
        EXPECT_EQ(result.Count, reference::Magnet(theirs, c.x, c.y, paint, c.seed, c.tolerance,
                                                  outline, theirOutline, 8))
            << "magnet " << what;
        EXPECT_EQ(result.OutlineCount, theirOutline) << "outline " << what;
        EXPECT_TRUE(ours == theirs) << "magnet pixels " << what;
    }

    for (TRegionRule rule : {TRegionRule::Fill, TRegionRule::Magnet}) {
        const long double fillT = (long double)c.tolerance * 150;
        const double magnetT = c.tolerance * 150;
        TBitmap32 copy = picture;
        const reference::Result want = reference::Grow(
            copy, c.x, c.y,
            [&](TColor32 p) {
                return rule == TRegionRule::Fill ? reference::Within(p, c.seed, fillT)
                                                 : reference::Within(p, c.seed, magnetT);
            },
            [](TBitmap32&, std::int32_t, std::int32_t) {}, 8);
        TRegion region;
        ASSERT_EQ(SelectRegion(picture, c.x, c.y, c.seed, c.tolerance, rule, region, run.Options),
                  want.count)
            << "select " << what;
        std::int64_t bits = 0;
        for (std::int32_t y = region.Top; y <= region.Bottom; ++y)
            for (std::int32_t x = region.Left; x <= region.Right; ++x)
                if (region.Bits.Get(x - region.Left, y - region.Top)) {
                    ASSERT_TRUE(want.region[std::size_t(y) * picture.Width() + x])
                        << "select " << what << " at " << x << "," << y;
                    ++bits;
                }
        EXPECT_EQ(bits, want.count) << "select bits " << what;
    }
}

// Background kB crossed by 1-pixel diagonal lines of kA, each way, of random lengths.
TBitmap32 DiagonalLines(std::mt19937& rng, std::int32_t w, std::int32_t h, int lines) {
    TBitmap32 b = Solid(w, h, kB);
    for (int i = 0; i < lines; ++i) {
        std::int32_t x = rng() % w, y = rng() % h;
        const int dx = rng() % 2 ? 1 : -1;
        for (std::int32_t n = 1 + rng() % (2 * (w + h)); n > 0 && b.Contains(x, y); --n) {
            b.SetPixel(x, y, kA);
            x += dx;
            ++y;
        }
    }
    return b;
}

// Two colours, each pixel kA with the given percentage.
TBitmap32 Noise(std::mt19937& rng, std::int32_t w, std::int32_t h, int percentA) {
    TBitmap32 b = Solid(w, h, kB);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            if (std::int32_t(rng() % 100) < percentA)
                b.SetPixel(x, y, kA);
    return b;
}

class EightConnected : public regionlab::testing::AtVectorLevel {};

TEST_P(EightConnected, MatchesTheReference) {
    std::mt19937 rng(8888);
    const double tolerances[] = {0, 0.05, 0.1, 0.3, 0.82, 1, -0.1};
    auto one = [&](std::int32_t w, std::int32_t h) {
        TBitmap32 picture;
        switch (rng() % 4) {
        case 0:
            picture = RandomPicture(rng, w, h, 1 + rng() % 4, rng() % 3 ? rng() % 12 : 0);
            break;
        case 1:
            picture = DiagonalLines(rng, w, h, 1 + rng() % 12);
            break;
        case 2:
            picture = Noise(rng, w, h, 35 + rng() % 30);
            break;
        default: { // blocks, so long runs cross many words
            const TBitmap32 cells = RandomPicture(rng, 1 + w / 40, 1 + h / 3, 2, 0);
            picture = Solid(w, h, 0);
            for (std::int32_t y = 0; y < h; ++y)
                for (std::int32_t x = 0; x < w; ++x)
                    picture.SetPixel(x, y, cells.Pixel(x / 40, y / 3));
        }
        }
        Case c{std::int32_t(rng() % w), std::int32_t(rng() % h), 0, 0, 0};
        if (rng() % 4 == 0)
            c.x = rng() % 2 ? 0 : w - 1;
        c.seed = rng() % 5 ? picture.Pixel(c.x, c.y) : rng() % 2 ? kA : Color32(rng(), rng(), 0);
        c.tolerance = tolerances[rng() % std::size(tolerances)];
        c.fillType = std::uint8_t(rng() % 10);
        c.storeLimit = rng() % 4 == 0 ? 1 + rng() % 6 : 0;
        c.tileSwitch = rng() % 3 == 0 ? 1 + rng() % 40 : 0;
        c.sharing = rng() % 3 == 0 ? int(rng() % 3) : -1;
        Compare(picture, c);
    };
    for (int i = 0; i < 500; ++i)
        one(1 + rng() % 160, 1 + rng() % 30);
    for (int i = 0; i < 30; ++i)
        one(100 + rng() % 201, 100 + rng() % 201);
    // wide and short: rows classified by chunks of 512 columns, whose ends diagonals cross
    for (int i = 0; i < 60; ++i)
        one(513 + rng() % 600, 2 + rng() % 6);
    one(1000, 300);
    one(4097, 3);
}

// Two full diagonals of a 600 x 600 picture, which meet in the middle: they cross word ends
// (columns 63 and 64), tile corners ((63, 63) to (64, 64)) and the ends of the chunks of words
// a row is classified by (columns 511 and 512), so each path must carry diagonals across them;
// seeds on a word's end and a tile's corner go straight to the tiles when they take over at
// once. Over eight neighbours the region is both lines; over four, the 2 x 2 block where they
// meet.
TEST_P(EightConnected, DiagonalsAcrossWordsAndTiles) {
    constexpr std::int32_t n = 600;
    TBitmap32 b = Solid(n, n, kB);
    for (std::int32_t i = 0; i < n; ++i) {
        b.SetPixel(i, i, kA);
        b.SetPixel(n - 1 - i, i, kA);
    }
    for (std::int32_t seedAt : {0, 63, 299, 512}) {
        for (std::size_t store : {std::size_t(0), std::size_t(1)})
            for (std::int64_t tiles : {0, 1})
                for (int sharing : {-1, 0}) {
                    const Case c{seedAt, seedAt, kA, 0, fmColor, store, tiles, sharing};
                    Compare(b, c);
                    const Hooks hooks(c);
                    TToolRun run;
                    run.X = run.Y = seedAt;
                    run.SeedColor = kA;
                    run.FillType = fmNone;
                    run.Options.Connectivity = 8;
                    TBitmap32 copy = b;
                    EXPECT_EQ(RunTool(copy, run).Count, 2 * n) << Describe(b, c);
                    run.Options.Connectivity = 4;
                    EXPECT_EQ(RunTool(copy, run).Count, seedAt == n / 2 - 1 ? 4 : 0)
                        << Describe(b, c);
                }
    }
}

// Noise of one colour in two: over four neighbours the seed's region is small, over eight it
// spans the picture. Large enough to go on by tiles of its own accord and to share them and the
// rows ahead with a second thread, by default and in blocks of two tiles from the start.
TEST_P(EightConnected, PercolatingNoiseSharedBetweenThreads) {
    std::mt19937 rng(88);
    const TBitmap32 noise = Noise(rng, 1201, 1100, 50);
    TBitmap32 lines = DiagonalLines(rng, 1201, 1100, 400);
    for (auto [sharing, type] : {std::pair{-1, fmNone}, std::pair{1, fmHue}}) {
        Compare(noise, Case{600, 550, noise.Pixel(600, 550), 0, type, 0, 0, sharing});
        Compare(lines, Case{600, 550, kA, 0, type, 0, 0, sharing});
    }
}

REGIONLAB_AT_EVERY_VECTOR_LEVEL(EightConnected);

// The seed's rule over eight neighbours: it joins when it passes and one of its eight
// neighbours does; a failing seed gives what its eight neighbours reach, each of them, also
// when the store of pending seeds has room for one only.
TEST(Connectivity, SeedRule) {
    struct Row {
        const char* name;
        std::initializer_list<std::string> rows;
        TColor32 seed;
        std::int32_t four, eight;
    };
    const Row table[] = {
        {"a diagonal neighbour only", {"A..", ".A.", "..."}, kA, 0, 2},
        {"a failing seed, four diagonal neighbours", {"A.A", "...", "A.A"}, kA, 0, 4},
        {"a failing seed, a straight and a diagonal neighbour", {"AA.", "...", "A.."}, kA, 2, 3},
        {"isolated", {"...", ".A.", "..."}, kA, 0, 0},
        {"a straight neighbour", {"...", ".AA", "..A"}, kA, 3, 3},
        {"a failing seed, four straight neighbours", {".A.", "A.A", ".A."}, kA, 4, 4},
    };
    for (const Row& r : table)
        for (int connectivity : {4, 8})
            for (std::size_t store : {std::size_t(0), std::size_t(1)}) {
                const Hooks hooks(Case{1, 1, 0, 0, 0, store});
                TBitmap32 b = FromRows(r.rows, kA, kB);
                const TBitmap32 before = b;
                TToolRun run;
                run.X = run.Y = 1;
                run.SeedColor = r.seed;
                run.FillColor = Color32(0, 255, 0);
                run.Options.Connectivity = std::uint8_t(connectivity);
                const std::int32_t want = connectivity == 8 ? r.eight : r.four;
                EXPECT_EQ(RunTool(b, run).Count, want)
                    << r.name << " over " << connectivity << " store " << store;
                std::int32_t changed = 0;
                for (std::int32_t y = 0; y < 3; ++y)
                    for (std::int32_t x = 0; x < 3; ++x)
                        changed += b.Pixel(x, y) != before.Pixel(x, y);
                EXPECT_EQ(changed, want)
                    << r.name << " over " << connectivity << " store " << store;
            }
}

// The outline keeps its 4-neighbour rule: a 1-pixel diagonal is outline wherever it is looked
// at (all but its ends on the picture's edge), a solid block only around its edge.
TEST(Connectivity, OutlineOfAnEightConnectedRegion) {
    const TColor32 paint = Color32(0, 255, 0);
    TBitmap32 b = FromRows(
        {"A......", ".A.....", "..A....", "...A...", "....A..", ".....A.", "......A"}, kA, kB);
    TToolRun run;
    run.Tool = TTool::Magnet;
    run.X = run.Y = 3;
    run.SeedColor = kA;
    run.FillColor = paint;
    run.Options.Connectivity = 8;
    TToolResult result = RunTool(b, run);
    EXPECT_EQ(result.Count, 7);
    EXPECT_EQ(result.OutlineCount, 5);
    for (std::int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(b.Pixel(i, i), i == 0 || i == 6 ? kA : paint) << i;

    // two blocks touching at a corner: one region over eight, each outlined as over four
    b = FromRows({"........", ".AAA....", ".AAA....", ".AAA....", "....AAA.", "....AAA.",
                  "....AAA.", "........"},
                 kA, kB);
    run.X = run.Y = 2;
    result = RunTool(b, run);
    EXPECT_EQ(result.Count, 18);
    EXPECT_EQ(result.OutlineCount, 16);
    EXPECT_EQ(b.Pixel(2, 2), kA);
    EXPECT_EQ(b.Pixel(5, 5), kA);
}

// Any connectivity but 4 and 8 is refused before anything changes, whatever the seed.
TEST(Connectivity, OtherValuesAreRefused) {
    const TBitmap32 original = Solid(5, 5, kA);
    for (int connectivity : {0, 1, 2, 3, 5, 6, 7, 9, 16, 255})
        for (TTool tool : {TTool::Fill, TTool::Magnet})
            for (std::int32_t x : {2, -1}) {
                TBitmap32 b = original;
                TToolRun run;
                run.Tool = tool;
                run.X = x;
                run.Y = 2;
                run.SeedColor = kA;
                run.FillColor = kB;
                run.Options.Connectivity = std::uint8_t(connectivity);
                EXPECT_THROW(RunTool(b, run), std::invalid_argument) << connectivity;
                EXPECT_TRUE(b == original) << connectivity;
                TRegion region;
                region.Right = 9;
                EXPECT_THROW(SelectRegion(b, x, 2, kA, 0, TRegionRule::Fill, region, run.Options),
                             std::invalid_argument)
                    << connectivity;
                EXPECT_EQ(region.Right, 9) << connectivity;
            }
}

} // namespace
