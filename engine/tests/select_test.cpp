// SelectRegion against the plain reference on random pictures, at every vector level: the
// count, the smallest box and every bit of the region, for both rules, with the picture left
// as it was; and the count equal to what the tools themselves return.
#include "reference.h"
#include "test_hooks.h"
#include "test_pictures.h"
#include "vector_levels.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <limits>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

// One selection to try. The seed colour is kept apart from the position, because a run may match
// against a colour that the seed pixel does not have.
struct Case {
    std::int32_t x, y;
    TColor32 seed;
    double tolerance;
    TRegionRule rule;
};

// Names the case in every failure message; the seed colour is not part of the text.
std::string Describe(const TBitmap32& b, const Case& c) {
    return std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + " seed (" +
           std::to_string(c.x) + "," + std::to_string(c.y) + ") tolerance " +
           std::to_string(c.tolerance) + (c.rule == TRegionRule::Fill ? " fill" : " magnet");
}

// Grows the region twice, by the reference and by SelectRegion, then compares from coarse to fine:
// count, box, size of the bit array, each bit. An ASSERT that fails leaves only this call, so the
// caller goes on with its next case.
void Check(const TBitmap32& picture, const Case& c) {
    const std::string what = Describe(picture, c);
    TBitmap32 copy = picture;
    // The cast comes before the product. The double 0.3 lies slightly below 0.3, so where long
    // double is wider than double this stays just under 45, while the double product below rounds
    // to 45.
    const long double fillT = (long double)c.tolerance * 150;
    const double magnetT = c.tolerance * 150;
    const reference::Result want = reference::Grow(
        copy, c.x, c.y,
        [&](TColor32 p) {
            // Within takes a long double, but magnetT was rounded before it is widened here, so
            // the two rules keep their different thresholds.
            return c.rule == TRegionRule::Fill ? reference::Within(p, c.seed, fillT)
                                               : reference::Within(p, c.seed, magnetT);
        },
        [](TBitmap32&, std::int32_t, std::int32_t) {});

    TRegion region;
    region.Left = 7; // a stale region is replaced whole
    const std::int32_t n = SelectRegion(picture, c.x, c.y, c.seed, c.tolerance, c.rule, region);
    ASSERT_EQ(n, want.count) << what;
    // Grow's action here is empty, so copy still holds the original pixels and shows whether the
    // selection wrote to the picture.
    ASSERT_TRUE(copy == picture) << what;

    // The tools count the same region.
    TBitmap32 tool = picture;
    std::int32_t outline = 0;
    EXPECT_EQ(n, c.rule == TRegionRule::Fill
                     ? FillRegion(tool, c.x, c.y, 0, c.seed, c.tolerance, fmNone, 0.1)
                     : MagnetRegion(tool, c.x, c.y, 0, c.seed, c.tolerance, false, outline))
        << what;

    // Reversed limits, so that the first pixel of the region sets all four sides.
    std::int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            if (want.region[std::size_t(y) * picture.Width() + x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // An empty region leaves those limits reversed, so this must return before any width or height
    // is computed from them.
    if (n == 0) {
        EXPECT_TRUE(region.Empty()) << what;
        EXPECT_EQ(region.Bits.Columns(), 0) << what;
        return;
    }
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    ASSERT_EQ((std::array{region.Left, region.Top, region.Right, region.Bottom}),
              (std::array{left, top, right, bottom}))
        << what;
    ASSERT_EQ(region.Bits.Columns(), right - left + 1) << what;
    ASSERT_EQ(region.Bits.Rows(), bottom - top + 1) << what;
    // The region's bits count from the corner of its box, the reference's from the corner of the
    // picture.
    for (std::int32_t y = top; y <= bottom; ++y) {
        for (std::int32_t x = left; x <= right; ++x)
            ASSERT_EQ(region.Bits.Get(x - left, y - top),
                      bool(want.region[std::size_t(y) * picture.Width() + x]))
                << what << " at " << x << "," << y;
        // bits past the last column stay clear
        const TBool2darray::Word last = region.Bits.Row(y - top)[region.Bits.WordsPerRow() - 1];
        // A box 70 wide uses 70 % 64 = 6 bits of its last word, so shifting by 6 must leave 0. At
        // a width of 64 the word is full and there is nothing to check.
        const int used = (right - left + 1) % 64;
        if (used != 0) {
            ASSERT_EQ(last >> used, 0u) << what;
        }
    }
}

class SelectRegionTest : public regionlab::testing::AtVectorLevel {};

TEST_P(SelectRegionTest, MatchesTheReference) {
    std::mt19937 rng(4242);
    const double tolerances[] = {
        0, 0.1, 0.3, 0.5, 1, -0.2, std::numeric_limits<double>::quiet_NaN()};
    auto one = [&](std::int32_t w, std::int32_t h) {
        const TBitmap32 picture = RandomPicture(rng, w, h, 1 + rng() % 4, rng() % 10);
        Case c{std::int32_t(rng() % w), std::int32_t(rng() % h), 0,
               tolerances[rng() % std::size(tolerances)],
               rng() % 2 ? TRegionRule::Fill : TRegionRule::Magnet};
        // About a quarter of the seeds get a random colour, which may accept no neighbour at all
        // and so reach the empty case.
        c.seed = rng() % 4 ? picture.Pixel(c.x, c.y) : Color32(rng(), rng(), rng());
        Check(picture, c);
    };
    for (int i = 0; i < 600; ++i)
        one(1 + rng() % 200, 1 + rng() % 40);
    for (int i = 0; i < 20; ++i)
        one(64 + rng() % 400, 64 + rng() % 300);
}

// At 0.3 the magnet's rounded threshold takes a difference of 45 where the fill stops at 44.
TEST_P(SelectRegionTest, EachRuleItsThresholdAndTheSeedRules) {
    // The reds differ by 45, which is 0.3 * 150.
    const TColor32 base = Color32(100, 100, 100), near = Color32(145, 100, 100);
    TBitmap32 b = Solid(130, 5, base);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 70; x < 130; ++x)
            b.SetPixel(x, y, near);
    Check(b, {3, 2, base, 0.3, TRegionRule::Fill});
    Check(b, {3, 2, base, 0.3, TRegionRule::Magnet});
    TRegion r;
    // Fixed numbers as well as Check, so that an error shared by engine and reference would still
    // show: columns 0 to 69 over 5 rows, 350 pixels.
    EXPECT_EQ(SelectRegion(b, 3, 2, base, 0.3, TRegionRule::Fill, r), 70 * 5);
    EXPECT_EQ(r.Right, 69);
    EXPECT_EQ(SelectRegion(b, 3, 2, base, 0.3, TRegionRule::Magnet, r), 130 * 5);
    EXPECT_EQ(r.Right, 129);

    // An isolated seed, a seed outside, an empty picture: nothing, an empty box.
    TBitmap32 dot = Solid(3, 3, Color32(0, 0, 0));
    dot.SetPixel(1, 1, Color32(255, 255, 255));
    // The white seed at (1,1) matches its own colour but is not counted, since only accepted
    // neighbours are and all of them are black. (3,0) is one column past the right edge.
    for (auto [x, y] : {std::pair{1, 1}, std::pair{-1, 0}, std::pair{3, 0}}) {
        r.Right = 5;
        EXPECT_EQ(SelectRegion(dot, x, y, Color32(255, 255, 255), 0, TRegionRule::Fill, r), 0);
        EXPECT_TRUE(r.Empty());
    }
    EXPECT_EQ(SelectRegion(TBitmap32(), 0, 0, 0, 1, TRegionRule::Magnet, r), 0);
}

REGIONLAB_AT_EVERY_VECTOR_LEVEL(SelectRegionTest);

} // namespace
