// The magnet: outline shapes, the untouched region, and agreement with the fill's region.
#include "reference.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

// The two colours differ only in red, by 180. A tolerance of 0.3 allows 45 (tolerance times 150),
// so kB never joins a region grown from kA in these tables.
const TColor32 kA = Color32(200, 10, 10, 255);
const TColor32 kB = Color32(20, 10, 10, 255);
const TColor32 kPaint = Color32(0, 0, 255, 128);

// The lists refer to string arrays that live as long as the cases array they are braced into, so a
// case copied out must not outlive it.
struct OutlineCase {
    const char* name;
    std::initializer_list<std::string> rows;
    std::int32_t x, y;
    double tolerance;
    std::int32_t count, outline;
    // Needs as many rows and columns as the picture; any other character demands the pixel's
    // original colour.
    std::initializer_list<std::string> painted; // 'P' where the outline colour must be
};

// Pixels on the picture's border count towards the region but are never painted. In "half and
// half" 18 pixels match, and column 2 touches B in all six rows, yet only rows 1 to 4 are
// outlined. Pictures two pixels wide or high therefore have no outline at all.
TEST(Magnet, OutlineCases) {
    const OutlineCase cases[] = {
        {"one colour",
         {"AAAAA", "AAAAA", "AAAAA", "AAAAA", "AAAAA"},
         2,
         2,
         0.3,
         25,
         0,
         {".....", ".....", ".....", ".....", "....."}},
        {"inner block",
         {"BBBBB", "BAAAB", "BAAAB", "BAAAB", "BBBBB"},
         2,
         2,
         0,
         9,
         8,
         {".....", ".PPP.", ".P.P.", ".PPP.", "....."}},
        {"half and half",
         {"AAABBB", "AAABBB", "AAABBB", "AAABBB", "AAABBB", "AAABBB"},
         0,
         0,
         0,
         18,
         4,
         {"......", "..P...", "..P...", "..P...", "..P...", "......"}},
        {"isolated seed",
         {"BBBBB", "BBBBB", "BBABB", "BBBBB", "BBBBB"},
         2,
         2,
         0,
         0,
         0,
         {".....", ".....", ".....", ".....", "....."}},
        {"two rows", {"AAAB", "AABB"}, 0, 0, 0, 5, 0, {"....", "...."}},
        {"two columns", {"AB", "AB", "AA", "BA"}, 0, 0, 0, 5, 0, {"..", "..", "..", ".."}},
    };
    for (const OutlineCase& c : cases) {
        TBitmap32 bmp = FromRows(c.rows, kA, kB);
        const TBitmap32 before = bmp;
        // Starts at an impossible value, so the cases expecting 0 also prove that the call writes
        // it.
        std::int32_t outline = -1;
        EXPECT_EQ(MagnetRegion(bmp, c.x, c.y, kPaint, kA, c.tolerance, true, outline), c.count)
            << c.name;
        EXPECT_EQ(outline, c.outline) << c.name;
        std::int32_t y = 0;
        for (const std::string& row : c.painted) {
            for (std::int32_t x = 0; x < bmp.Width(); ++x)
                EXPECT_EQ(bmp.Pixel(x, y), row[x] == 'P' ? kPaint : before.Pixel(x, y))
                    << c.name << " at " << x << "," << y;
            ++y;
        }
    }
}

TEST(Magnet, WithoutOutlineNothingChangesAndTheCountStays) {
    TBitmap32 bmp = FromRows({"BBBBB", "BAAAB", "BAAAB", "BAAAB", "BBBBB"}, kA, kB);
    const TBitmap32 before = bmp;
    // An arbitrary value that must survive: with the outline flag false the output argument is
    // left alone, not zeroed.
    std::int32_t outline = 1234;
    EXPECT_EQ(MagnetRegion(bmp, 2, 2, kPaint, kA, 0, false, outline), 9);
    EXPECT_EQ(outline, 1234);
    EXPECT_EQ(bmp, before);
}

// The outline of a region big enough to have needed many queue compactions is still painted
// from the whole region.
TEST(Magnet, LargeRegionInsideARing) {
    // The one-pixel ring of kB keeps the whole 300 by 300 square off the picture's border, so its
    // full edge can be painted: 4 * 300 - 4 = 1196.
    TBitmap32 bmp = Solid(302, 302, kB);
    for (std::int32_t y = 1; y <= 300; ++y)
        for (std::int32_t x = 1; x <= 300; ++x)
            bmp.SetPixel(x, y, kA);
    std::int32_t outline = 0;
    EXPECT_EQ(MagnetRegion(bmp, 1, 1, kPaint, kA, 0, true, outline), 90000);
    EXPECT_EQ(outline, 1196);
    EXPECT_EQ(std::count(bmp.Bits(), bmp.Bits() + 302 * 302, kPaint), 1196);
}

TEST(Magnet, AlphaOnlyDifferencesAreAccepted) {
    TBitmap32 bmp = Solid(3, 3, kA);
    // Clears only the alpha of the centre; all 9 pixels must still match.
    bmp.SetPixel(1, 1, kA & 0x00FFFFFFu);
    std::int32_t outline = 0;
    EXPECT_EQ(MagnetRegion(bmp, 0, 0, kPaint, kA, 0, true, outline), 9);
}

TEST(Magnet, NegativeToleranceAcceptsNothing) {
    TBitmap32 bmp = Solid(5, 5, kA);
    // Unlike the call without an outline, this one must overwrite the 3 with 0.
    std::int32_t outline = 3;
    EXPECT_EQ(MagnetRegion(bmp, 2, 2, kPaint, kA, -0.5, true, outline), 0);
    EXPECT_EQ(outline, 0);
    EXPECT_EQ(bmp, Solid(5, 5, kA));
}

// On random pictures the magnet matches the plain reference, and where both thresholds agree
// its region is the fill's: the fill (mode 1 with a colour no picture pixel has) marks the
// region, the magnet's outline must be the outline of that region.
TEST(Magnet, MatchesTheReferenceAndTheFillsRegion) {
    std::mt19937 rng(77);
    // 0.3 is stored slightly below its decimal value: times 150 it rounds to 45 in double but
    // stays just under 45 in a wider long double, so the two tools' limits can differ there.
    const double tolerances[] = {0, 0.05, 0.2, 0.3, 0.5, 1, -1};
    for (int round = 0; round < 80; ++round) {
        const std::int32_t w = 1 + rng() % 36, h = 1 + rng() % 36;
        const TBitmap32 picture = RandomPicture(rng, w, h, 2 + rng() % 3, rng() % 10);
        const std::int32_t x = rng() % w, y = rng() % h;
        const double tolerance = tolerances[rng() % std::size(tolerances)];
        // Every fourth round takes a random seed colour, which the pixel at the start point need
        // not match.
        const TColor32 seed = (round % 4 == 0) ? Color32(rng(), rng(), rng()) : picture.Pixel(x, y);

        TBitmap32 ours = picture, theirs = picture;
        // Different starting values, so the comparison fails if neither call writes its count.
        std::int32_t ourOutline = -1, theirOutline = -2;
        const std::int32_t count =
            MagnetRegion(ours, x, y, kPaint, seed, tolerance, true, ourOutline);
        EXPECT_EQ(count,
                  reference::Magnet(theirs, x, y, kPaint, seed, tolerance, true, theirOutline))
            << round;
        EXPECT_EQ(ourOutline, theirOutline) << round;
        EXPECT_EQ(ours, theirs) << round;

        if (FillMaxDifference(tolerance) != MagnetMaxDifference(tolerance))
            continue;
        TBitmap32 filled = picture;
        const TColor32 marker = 0x01ABCDEFu; // alpha 1: RandomPicture never leaves it by chance
        ASSERT_EQ(FillRegion(filled, x, y, marker, seed, tolerance, fmColor, 0.1), count) << round;
        TBitmap32 expected = picture;
        std::int32_t painted = 0;
        // Leaving out the border also keeps the four neighbour reads inside the picture.
        for (std::int32_t py = 1; py < h - 1; ++py)
            for (std::int32_t px = 1; px < w - 1; ++px) {
                // A pixel is in the region if the fill turned it into the marker; one that already
                // held the marker would not count.
                auto in = [&](std::int32_t qx, std::int32_t qy) {
                    return filled.Pixel(qx, qy) == marker && picture.Pixel(qx, qy) != marker;
                };
                // Diagonal neighbours are ignored: a pixel whose only outside neighbour is
                // diagonal stays unpainted.
                if (in(px, py) &&
                    (!in(px - 1, py) || !in(px + 1, py) || !in(px, py - 1) || !in(px, py + 1))) {
                    expected.SetPixel(px, py, kPaint);
                    ++painted;
                }
            }
        EXPECT_EQ(ourOutline, painted) << round;
        EXPECT_EQ(ours, expected) << round;
    }
}

} // namespace
