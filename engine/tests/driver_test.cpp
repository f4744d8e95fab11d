// The growth shared by both tools: counts, the unmarked seed, seeds outside the picture and
// regions far larger than any fixed queue.
#include "test_pictures.h"
#include "words.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

const TColor32 kGrey = Color32(90, 90, 90);
const TColor32 kRed = Color32(255, 0, 0);

struct SizeCase {
    std::int32_t w, h, x, y;
    std::int32_t expected;
};

// On a one-colour picture every pixel passes, so the count is the whole picture, except that a
// seed with no neighbour at all counts 0 (it is never accepted again).
TEST(Driver, CountsOnOneColourPictures) {
    const SizeCase cases[] = {
        {1, 1, 0, 0, 0},
        {2, 1, 0, 0, 2},
        {1, 2, 0, 1, 2},
        {3, 3, 1, 1, 9},
        {274, 273, 0, 0, 74802},
        {300, 300, 0, 0, 90000},
        {300, 300, 150, 150, 90000},
        {75000, 1, 0, 0, 75000},
        {75001, 1, 0, 0, 75001},
        {1, 75001, 0, 75000, 75001},
    };
    for (const SizeCase& c : cases) {
        TBitmap32 fill = Solid(c.w, c.h, kGrey);
        EXPECT_EQ(FillRegion(fill, c.x, c.y, kRed, kGrey, 0, fmColor, 0.1), c.expected)
            << c.w << "x" << c.h;
        const std::int64_t painted =
            std::count(fill.Bits(), fill.Bits() + std::int64_t(c.w) * c.h, kRed);
        EXPECT_EQ(painted, c.expected) << c.w << "x" << c.h;

        TBitmap32 magnet = Solid(c.w, c.h, kGrey);
        std::int32_t outline = -7;
        EXPECT_EQ(MagnetRegion(magnet, c.x, c.y, kRed, kGrey, 0, true, outline), c.expected);
        EXPECT_EQ(outline, 0);
    }
}

TEST(Driver, IsolatedSeedIsNeitherChangedNorCounted) {
    TBitmap32 bmp = FromRows({"BBBBB", "BBBBB", "BBABB", "BBBBB", "BBBBB"}, kGrey, kRed);
    const TBitmap32 before = bmp;
    EXPECT_EQ(FillRegion(bmp, 2, 2, Color32(0, 0, 255), kGrey, 0, fmColor, 0.1), 0);
    EXPECT_EQ(bmp, before);
}

TEST(Driver, SeedOutsideThePictureChangesNothing) {
    const std::pair<std::int32_t, std::int32_t> seeds[] = {
        {-1, 0}, {0, -1}, {5, 0}, {0, 4}, {INT32_MIN, INT32_MIN}, {INT32_MAX, 2}};
    for (auto [x, y] : seeds) {
        TBitmap32 bmp = Solid(5, 4, kGrey);
        EXPECT_EQ(FillRegion(bmp, x, y, kRed, kGrey, 1, fmColor, 0.1), 0);
        std::int32_t outline = 42;
        EXPECT_EQ(MagnetRegion(bmp, x, y, kRed, kGrey, 1, true, outline), 0);
        EXPECT_EQ(outline, 0);
        outline = 42;
        EXPECT_EQ(MagnetRegion(bmp, x, y, kRed, kGrey, 1, false, outline), 0);
        EXPECT_EQ(outline, 42);
        EXPECT_EQ(bmp, Solid(5, 4, kGrey));
    }
    TBitmap32 empty;
    std::int32_t outline = 42;
    EXPECT_EQ(FillRegion(empty, 0, 0, kRed, 0, 1, fmColor, 0.1), 0);
    EXPECT_EQ(MagnetRegion(empty, 0, 0, kRed, 0, 1, true, outline), 0);
    EXPECT_EQ(outline, 0);
}

TEST(Driver, SeedOnEveryEdgeAndCorner) {
    for (auto [x, y] : {std::pair{0, 0}, {6, 0}, {0, 4}, {6, 4}, {3, 0}, {0, 2}, {6, 2}, {3, 4}}) {
        TBitmap32 bmp = Solid(7, 5, kGrey);
        EXPECT_EQ(FillRegion(bmp, x, y, kRed, kGrey, 0, fmColor, 0.1), 35);
        EXPECT_EQ(bmp, Solid(7, 5, kRed));
    }
}

TEST(Driver, NoFlagSurvivesACall) {
    TBitmap32 bmp = Solid(20, 20, kGrey);
    EXPECT_EQ(FillRegion(bmp, 3, 3, kGrey, kGrey, 0, fmNone, 0.1), 400);
    // the same region again: had a flag survived, pixels would be skipped
    EXPECT_EQ(FillRegion(bmp, 3, 3, kRed, kGrey, 0, fmColor, 0.1), 400);
    EXPECT_EQ(bmp, Solid(20, 20, kRed));
}

// An H-shaped tree of 1-pixel corridors whose branches of one depth are all reached at the same
// step: its breadth-first frontier passes 190,000 pixels in a 2,000 x 2,000 picture, far more
// than a fixed store of 80,000 entries could hold.
TBitmap32 HTree(std::int32_t size, std::int32_t half, std::int64_t& corridorPixels) {
    TBitmap32 bmp = Solid(size, size, Color32(0, 0, 0));
    const TColor32 path = Color32(255, 255, 255);
    std::function<void(std::int32_t, std::int32_t, std::int32_t, bool)> draw =
        [&](std::int32_t cx, std::int32_t cy, std::int32_t h, bool horizontal) {
            if (h < 1)
                return;
            for (std::int32_t d = -h; d <= h; ++d)
                bmp.SetPixel(horizontal ? cx + d : cx, horizontal ? cy : cy + d, path);
            if (horizontal) {
                draw(cx - h, cy, h, false);
                draw(cx + h, cy, h, false);
            } else {
                draw(cx, cy - h, h / 2, true);
                draw(cx, cy + h, h / 2, true);
            }
        };
    draw(size / 2, size / 2, half, true);
    corridorPixels = std::count(bmp.Bits(), bmp.Bits() + std::int64_t(size) * size, path);
    return bmp;
}

TEST(Driver, FrontierBeyondAnyFixedQueueIsGrownCompletely) {
    std::int64_t corridor = 0;
    TBitmap32 bmp = HTree(2000, 500, corridor);
    ASSERT_GT(corridor, 1000000);
    const TColor32 white = Color32(255, 255, 255);
    EXPECT_EQ(FillRegion(bmp, 1000, 1000, kRed, white, 0, fmColor, 0.1), corridor);
    EXPECT_EQ(std::count(bmp.Bits(), bmp.Bits() + 2000 * 2000, kRed), corridor);
    EXPECT_EQ(std::count(bmp.Bits(), bmp.Bits() + 2000 * 2000, white), 0);
}

TEST(Bitmap, RefusesNegativeSizesAndMorePixelsThanACountHolds) {
    TBitmap32 bmp = Solid(3, 2, kGrey);
    EXPECT_THROW(bmp.SetSize(65536, 65536), std::length_error);
    EXPECT_THROW(bmp.SetSize(-1, 5), std::length_error);
    EXPECT_THROW(bmp.SetSizeForOverwrite(65536, 65536), std::length_error);
    EXPECT_EQ(bmp, Solid(3, 2, kGrey));
    // SetSize zeroes what SetSizeForOverwrite leaves; the latter only sizes.
    bmp.SetSizeForOverwrite(4, 5);
    EXPECT_EQ(bmp.Width(), 4);
    EXPECT_EQ(bmp.Height(), 5);
    std::fill_n(bmp.Bits(), 20, kGrey);
    bmp.SetSize(5, 4);
    EXPECT_EQ(std::count(bmp.Bits(), bmp.Bits() + 20, TColor32(0)), 20);
}

// The pixels start on a cache line however the picture came to be, small or large (the allocator
// takes large blocks from the system, which puts a header before them).
TEST(Bitmap, PixelsStartOnACacheLine) {
    for (const std::int32_t side : {1, 3, 100, 1500}) {
        TBitmap32 sized, overwritten;
        sized.SetSize(side, side);
        overwritten.SetSizeForOverwrite(side, side);
        const TBitmap32 copied = sized;
        TBitmap32 assigned;
        assigned = overwritten;
        for (const TBitmap32* b :
             std::initializer_list<const TBitmap32*>{&sized, &overwritten, &copied, &assigned})
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b->Bits()) % 64, 0u) << side;
    }
}

// A row may be 2^31 - 1 pixels wide: its word count, and the first column of the word after its
// last, no longer fit 32-bit arithmetic.
TEST(Bitmap, WordArithmeticOfTheWidestRows) {
    EXPECT_EQ(detail::WordsFor(INT32_MAX), 33554432);
    EXPECT_EQ(detail::WordsFor(INT32_MAX - 63), 33554431);
    EXPECT_EQ(detail::WordsFor(0), 0);
    EXPECT_EQ(detail::WordOf(INT32_MAX), 33554431);
    EXPECT_EQ(detail::ColumnOf(detail::WordsFor(INT32_MAX)), std::int64_t(1) << 31);
    const TBool2darray grid(INT32_MAX, 0);
    EXPECT_EQ(grid.WordsPerRow(), 33554432);
}

// The runs of a word that hold a seed, against a bit-by-bit walk, on words of every density.
TEST(Bitmap, RunsThroughSeedsTakeWholeRunsWithinTheWord) {
    std::mt19937_64 rng(5);
    for (int i = 0; i < 20000; ++i) {
        const int density = i % 8;
        detail::Word open = rng(), seeds = rng();
        for (int k = 0; k < density % 4; ++k)
            open |= rng();
        for (int k = 0; k < density / 2; ++k)
            seeds &= rng();
        detail::Word expected = 0;
        for (int b = 0; b < 64;) {
            if (!((open >> b) & 1)) {
                ++b;
                continue;
            }
            int e = b;
            while (e + 1 < 64 && ((open >> (e + 1)) & 1))
                ++e;
            const detail::Word run = detail::BitRange(b, e);
            if (seeds & run)
                expected |= run;
            b = e + 1;
        }
        ASSERT_EQ(detail::RunsThrough(open, seeds), expected) << std::hex << open << " " << seeds;
    }
    EXPECT_EQ(detail::RunsThrough(detail::kAll, 1), detail::kAll);
    EXPECT_EQ(detail::RunsThrough(detail::kAll, detail::Word(1) << 63), detail::kAll);
    EXPECT_EQ(detail::RunsThrough(0, detail::kAll), 0u);
}

} // namespace
