// Close gaps: the engine against the plain rule (gap_reference.h) on random small pictures of
// walls and broken lines, for the fill, the magnet and the selection, with and without a cache;
// then drawn cases: passages one pixel either side of the gap, a narrow wedge, a seed in a gap,
// a region with no core, the global option and the refusal.
#include "gap_reference.h"
#include "test_hooks.h"
#include "test_pictures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

constexpr TColor32 kPaper = Color32(250, 250, 240), kInk = Color32(20, 20, 30);

// Random walls and broken lines on paper.
TBitmap32 LineArt(std::mt19937& rng, std::int32_t w, std::int32_t h) {
    TBitmap32 b = Solid(w, h, kPaper);
    const int dots = rng() % 4 == 0 ? 0 : int(rng() % 30);
    for (std::int64_t i = 0; i < std::int64_t(w) * h; ++i)
        if (int(rng() % 400) < dots)
            b.Bits()[i] = kInk;
    for (int lines = rng() % 6; lines > 0; --lines) {
        const bool across = rng() % 2;
        const std::int32_t at = across ? rng() % h : rng() % w, len = across ? w : h;
        const std::int32_t thick = 1 + rng() % 3;
        const std::int32_t gap = rng() % (len / 2 + 1), gapLen = rng() % 12;
        for (std::int32_t t = 0; t < len; ++t)
            for (std::int32_t k = 0; k < thick; ++k) {
                if (t >= gap && t < gap + gapLen)
                    continue;
                const std::int32_t x = across ? t : at + k, y = across ? at + k : t;
                if (x < w && y < h)
                    b.SetPixel(x, y, kInk);
            }
    }
    if (rng() % 3 == 0) // a diagonal line
        for (std::int32_t t = 0; t < std::min(w, h); ++t)
            if (t % 9 < 6)
                b.SetPixel(t, t, kInk);
    return b;
}

std::vector<bool> R0(TBitmap32 picture, const TToolRun& run, long double threshold) {
    return reference::Grow(
               picture, run.X, run.Y,
               [&](TColor32 c) { return reference::Within(c, run.SeedColor, threshold); },
               [](TBitmap32&, std::int32_t, std::int32_t) {}, run.Options.Connectivity)
        .region;
}

std::vector<bool> Expected(const TBitmap32& picture, const TToolRun& run) {
    const long double t = run.Tool == TTool::Fill ? (long double)run.Tolerance * 150
                                                  : (long double)(run.Tolerance * 150);
    return reference::ClosedRegion(picture.Width(), picture.Height(), R0(picture, run, t), run.X,
                                   run.Y, run.Options.CloseGaps, run.Options.Connectivity);
}

std::vector<bool> Selected(const TBitmap32& picture, const TToolRun& run, TGapCache* cache,
                           std::int32_t& count) {
    TRegion r;
    count = SelectRegion(picture, run.X, run.Y, run.SeedColor, run.Tolerance,
                         run.Tool == TTool::Fill ? TRegionRule::Fill : TRegionRule::Magnet, r,
                         run.Options, cache);
    std::vector<bool> in(std::size_t(picture.Width()) * picture.Height(), false);
    for (std::int32_t y = r.Top; y <= r.Bottom; ++y)
        for (std::int32_t x = r.Left; x <= r.Right; ++x)
            in[std::size_t(y) * picture.Width() + x] = r.Bits.Get(x - r.Left, y - r.Top);
    return in;
}

// The fill or the magnet by the rule, on a copy of the picture.
TBitmap32 ToolByRule(const TBitmap32& picture, const TToolRun& run, const std::vector<bool>& in,
                     std::int32_t& outline) {
    TBitmap32 out = picture;
    const std::int32_t w = picture.Width(), h = picture.Height();
    auto at = [&](std::int32_t x, std::int32_t y) { return bool(in[std::size_t(y) * w + x]); };
    outline = 0;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            if (!at(x, y))
                continue;
            if (run.Tool == TTool::Fill) {
                if (RecolorWrites(run.FillType))
                    out.SetPixel(
                        x, y,
                        Recolor(picture.Pixel(x, y), run.FillColor, run.FillType, run.Strength));
            } else if (run.Outline && x > 0 && y > 0 && x < w - 1 && y < h - 1 &&
                       (!at(x - 1, y) || !at(x + 1, y) || !at(x, y - 1) || !at(x, y + 1))) {
                out.SetPixel(x, y, run.FillColor);
                ++outline;
            }
        }
    return out;
}

void ExpectBoxHoldsChanges(const TBitmap32& before, const TBitmap32& after, const TToolResult& r,
                           const std::string& what) {
    for (std::int32_t y = 0; y < before.Height(); ++y)
        for (std::int32_t x = 0; x < before.Width(); ++x)
            if (before.Pixel(x, y) != after.Pixel(x, y)) {
                ASSERT_TRUE(x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom) << what;
            }
}

TEST(CloseGaps, MatchesTheRuleOnRandomPictures) {
    std::mt19937 rng(2812);
    for (int i = 0; i < 400; ++i) {
        const std::int32_t w = 1 + rng() % 40, h = 1 + rng() % 40;
        const TBitmap32 picture = LineArt(rng, w, h);
        TToolRun run;
        run.Tool = i % 3 == 2 ? TTool::Magnet : TTool::Fill;
        run.Options.Connectivity = i % 2 ? 8 : 4;
        run.Options.CloseGaps = std::uint8_t(1 + rng() % 10);
        run.X = rng() % w;
        run.Y = rng() % h;
        run.SeedColor = rng() % 8 ? picture.Pixel(run.X, run.Y) : kPaper;
        run.Tolerance = 0.3;
        run.FillColor = Color32(200, 10, 10);
        run.FillType = std::uint8_t(1 + rng() % 8);
        run.Strength = 0.4;
        run.Outline = rng() % 4 != 0;
        const std::string what = "case " + std::to_string(i) + " " + std::to_string(w) + "x" +
                                 std::to_string(h) + " seed " + std::to_string(run.X) + "," +
                                 std::to_string(run.Y) + " gap " +
                                 std::to_string(run.Options.CloseGaps) + " connectivity " +
                                 std::to_string(run.Options.Connectivity);
        const std::vector<bool> expected = Expected(picture, run);
        const std::int64_t count = std::count(expected.begin(), expected.end(), true);

        // the selection, alone and twice through one cache (the second from its copy), and
        // from a second seed in the same cache
        TGapCache cache;
        std::int32_t selected = 0;
        for (TGapCache* c : {static_cast<TGapCache*>(nullptr), &cache, &cache}) {
            ASSERT_EQ(Selected(picture, run, c, selected), expected) << what;
            ASSERT_EQ(selected, count) << what;
        }
        TToolRun other = run;
        other.X = rng() % w;
        other.Y = rng() % h;
        ASSERT_EQ(Selected(picture, other, &cache, selected), Expected(picture, other)) << what;

        // the tool, alone and after the selection filled the cache
        std::int32_t outline = 0;
        const TBitmap32 byRule = ToolByRule(picture, run, expected, outline);
        Selected(picture, run, &cache, selected);
        for (TGapCache* c : {static_cast<TGapCache*>(nullptr), &cache}) {
            TBitmap32 ours = picture;
            run.GapCache = c;
            const TToolResult r = RunTool(ours, run);
            ASSERT_EQ(r.Count, count) << what;
            ASSERT_TRUE(ours == byRule) << what;
            if (run.Tool == TTool::Magnet) {
                ASSERT_EQ(r.OutlineCount, run.Outline ? outline : 0) << what;
            }
            ExpectBoxHoldsChanges(picture, ours, r, what);
        }
    }
}

// Pictures a few words wide, with the walks' first box around the seed's cell as small as it
// goes, so that it grows, by words and rows, through word ends, the picture's borders and
// diagonal steps between words; at each vector level of the growth.
TEST(CloseGaps, MatchesTheRuleAcrossWordsAsTheWalksBoxGrows) {
    std::mt19937 rng(6402);
    const TVectorLevel levels[] = {TVectorLevel::Baseline, TVectorLevel::Avx2,
                                   TVectorLevel::Avx512};
    for (int i = 0; i < 90; ++i) {
        const std::int32_t w = 60 + rng() % 140, h = 1 + rng() % 30;
        const TBitmap32 picture = LineArt(rng, w, h);
        TToolRun run;
        run.Options.Connectivity = i % 2 ? 8 : 4;
        run.Options.CloseGaps = std::uint8_t(1 + rng() % 6);
        run.X = rng() % w;
        run.Y = rng() % h;
        run.SeedColor = picture.Pixel(run.X, run.Y);
        run.Tolerance = 0.3;
        const std::string what = "case " + std::to_string(i) + " " + std::to_string(w) + "x" +
                                 std::to_string(h) + " seed " + std::to_string(run.X) + "," +
                                 std::to_string(run.Y);
        const std::vector<bool> expected = Expected(picture, run);
        SetVectorLevel(levels[i % 3]);
        TGapCache cache;
        std::int32_t selected = 0;
        for (const std::int32_t margin : {1, 0}) {
            SetGapWalkMargin(margin);
            EXPECT_EQ(Selected(picture, run, nullptr, selected), expected) << what;
        }
        SetGapWalkMargin(1);
        Selected(picture, run, &cache, selected);
        TToolRun other = run;
        other.X = rng() % w;
        other.Y = rng() % h;
        EXPECT_EQ(Selected(picture, other, &cache, selected), Expected(picture, other)) << what;
        SetGapWalkMargin(0);
    }
    SetVectorLevel(TVectorLevel::Avx512);
}

// Two rooms joined by a corridor one pixel wide that winds across word ends, by steps to the
// side (connectivity 4) or diagonal ones (8): it is shared at its middle, the seed's side
// taking the middle pixel.
TEST(CloseGaps, LongCorridorIsSharedAtItsMiddle) {
    const std::int32_t w = 150, h = 24;
    for (const int connectivity : {4, 8}) {
        TBitmap32 b = Solid(w, h, kInk);
        for (std::int32_t y = 1; y < h - 1; ++y) // the rooms, at both ends
            for (std::int32_t x = 1; x < w - 1; ++x)
                if (x < 9 || x >= w - 9)
                    b.SetPixel(x, y, kPaper);
        // the corridor goes right along a row and a row down every 20 columns (one of them
        // from column 63 to 64), by a side step or a diagonal one
        for (std::int32_t x = 9, y = 2; x < w - 9; ++x) {
            b.SetPixel(x, y, kPaper);
            if ((x - 3) % 20 == 0) {
                ++y;
                if (connectivity == 4)
                    b.SetPixel(x, y, kPaper);
            }
        }
        TToolRun run;
        run.Options.Connectivity = std::uint8_t(connectivity);
        run.Options.CloseGaps = 4;
        run.X = 3;
        run.Y = 12;
        run.SeedColor = kPaper;
        run.Tolerance = 0.3;
        const std::vector<bool> expected = Expected(b, run);
        for (const std::int32_t margin : {1, 0}) {
            SetGapWalkMargin(margin);
            std::int32_t selected = 0;
            EXPECT_EQ(Selected(b, run, nullptr, selected), expected) << connectivity;
        }
        SetGapWalkMargin(0);
        // neither all of the corridor nor none of it
        EXPECT_TRUE(expected[std::size_t(2) * w + 10]);
        EXPECT_FALSE(expected[std::size_t(12) * w + w - 3]);
    }
}

// A picture of two cells side by side, split by a wall `thick` pixels wide with a gap of `gap`
// pixels in it, the cells `room` pixels wide; transposed for a passage across rows.
struct TTwoCells {
    TBitmap32 picture;
    std::int32_t wallX, gapTop, room;
};
TTwoCells TwoCells(int room, int gap, int thick) {
    TTwoCells c;
    c.room = room;
    c.wallX = room;
    c.gapTop = room;
    const std::int32_t w = 2 * room + thick, h = 2 * room + gap;
    c.picture = Solid(w, h, kPaper);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = room; x < room + thick; ++x)
            if (y < c.gapTop || y >= c.gapTop + gap)
                c.picture.SetPixel(x, y, kInk);
    return c;
}

TBitmap32 Transposed(const TBitmap32& b) {
    TBitmap32 t;
    t.SetSize(b.Height(), b.Width());
    for (std::int32_t y = 0; y < b.Height(); ++y)
        for (std::int32_t x = 0; x < b.Width(); ++x)
            t.SetPixel(y, x, b.Pixel(x, y));
    return t;
}

TRegion Select(const TBitmap32& b, std::int32_t x, std::int32_t y, int gap, int connectivity = 4) {
    TToolOptions o;
    o.CloseGaps = std::uint8_t(gap);
    o.Connectivity = std::uint8_t(connectivity);
    TRegion r;
    SelectRegion(b, x, y, kPaper, 0.3, TRegionRule::Fill, r, o);
    return r;
}

bool In(const TRegion& r, std::int32_t x, std::int32_t y) {
    return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom &&
           r.Bits.Get(x - r.Left, y - r.Top);
}

TEST(CloseGaps, PassagesOfTheGapAreClosedOneWiderPass) {
    for (int n : {1, 2, 3, 16, 17, 64})
        for (int gap = std::max(1, n - 1); gap <= n + 2; ++gap)
            for (int connectivity : {4, 8})
                for (bool across : {false, true}) {
                    const TTwoCells c = TwoCells(n + 4, gap, 1 + gap % 2);
                    const TBitmap32 b = across ? Transposed(c.picture) : c.picture;
                    auto at = [&](std::int32_t x, std::int32_t y) {
                        return across ? std::pair{y, x} : std::pair{x, y};
                    };
                    const auto [sx, sy] = at(2, 2);
                    const TRegion r = Select(b, sx, sy, n, connectivity);
                    const auto [fx, fy] = at(c.picture.Width() - 3, c.picture.Height() - 3);
                    const std::string what = "gap " + std::to_string(gap) + " N " +
                                             std::to_string(n) + (across ? " across" : "");
                    EXPECT_EQ(In(r, fx, fy), gap > n) << what;
                    // a closed gap is filled from the seed's side to its middle
                    const auto [gx, gy] = at(c.wallX, c.gapTop + gap / 2);
                    EXPECT_TRUE(In(r, gx, gy)) << what;
                }
}

// A wall along the diagonal, three pixels across a row, with `cut` of its rows cut out; the gap
// is the distance between the nearest centres of wall pixels on either side of it.
TEST(CloseGaps, DiagonalGapsCloseBelowTheDisc) {
    for (int n : {2, 3, 8, 16, 17})
        for (int cut = 1; cut <= n + 4; ++cut) {
            const std::int32_t size = 3 * n + 3 * cut + 20;
            TBitmap32 b = Solid(size, size, kPaper);
            const std::int32_t from = size / 2 - cut / 2;
            for (std::int32_t t = 0; t < size; ++t)
                for (std::int32_t k = -1; k <= 1; ++k)
                    if ((t < from || t >= from + cut) && t + k >= 0 && t + k < size)
                        b.SetPixel(t + k, t, kInk);
            // the nearest two wall pixels across the gap: (from, from - 1), (from+cut-1, from+cut)
            const double ends = std::hypot(double(cut - 1), double(cut + 1));
            const TRegion r = Select(b, size - 2, 1, n);
            const bool passed = In(r, 1, size - 2);
            if (ends < n + 1) {
                EXPECT_FALSE(passed) << "cut " << cut << " N " << n;
            }
            if (ends >= n + 3) {
                EXPECT_TRUE(passed) << "cut " << cut << " N " << n;
            }
        }
}

TEST(CloseGaps, WedgeIsFilledToItsTip) {
    // a 20 degree wedge opening into the left cell; the right cell is closed off by a gap of N
    const int n = 8;
    const std::int32_t w = 120, h = 60;
    TBitmap32 b = Solid(w, h, kPaper);
    for (std::int32_t y = 0; y < h; ++y)
        if (y < 25 || y >= 25 + n)
            b.SetPixel(80, y, kInk);
    const double slope = std::tan(20.0 * std::acos(-1.0) / 180.0);
    std::vector<std::pair<std::int32_t, std::int32_t>> inside;
    for (std::int32_t x = 10; x < 70; ++x) { // tip at (10, 30), opening to the right
        const std::int32_t top = 30 - std::int32_t(std::lround((x - 10) * slope));
        b.SetPixel(x, 30, kInk);
        b.SetPixel(x, top, kInk);
        for (std::int32_t y = top + 1; y < 30; ++y)
            inside.emplace_back(x, y);
    }
    for (std::int32_t y = 0; y < h; ++y) // the left cell's wall behind the tip
        b.SetPixel(5, y, kInk);
    const TRegion r = Select(b, 40, 50, n);
    for (const auto& [x, y] : inside)
        EXPECT_TRUE(In(r, x, y)) << x << "," << y;
    EXPECT_FALSE(In(r, 100, 30));
    EXPECT_TRUE(In(r, 78, 50));
}

TEST(CloseGaps, SeedInAGapOrWithoutCore) {
    const TTwoCells c = TwoCells(20, 6, 2);
    // in the gap: the region is one cell, the gap's pixels on its side, and the seed
    const TRegion r = Select(c.picture, c.wallX, c.gapTop + 3, 8);
    EXPECT_TRUE(In(r, c.wallX, c.gapTop + 3));
    EXPECT_NE(In(r, 2, 2), In(r, c.picture.Width() - 3, 2));
    // a corridor narrower than the gap holds no core: the region is the one without the option
    TBitmap32 corridor = Solid(50, 7, kInk);
    for (std::int32_t x = 1; x < 49; ++x)
        for (std::int32_t y = 1; y < 6; ++y)
            corridor.SetPixel(x, y, kPaper);
    TRegion plain, closed;
    const std::int32_t n0 = SelectRegion(corridor, 3, 3, kPaper, 0.3, TRegionRule::Fill, plain);
    EXPECT_EQ(SelectRegion(corridor, 3, 3, kPaper, 0.3, TRegionRule::Fill, closed,
                           TToolOptions{4, false, 12}),
              n0);
    EXPECT_EQ(closed.Bits.Row(2)[0], plain.Bits.Row(2)[0]);
}

TEST(CloseGaps, GlobalIgnoresItAndOver64IsRefused) {
    std::mt19937 rng(64);
    const TBitmap32 picture = LineArt(rng, 37, 23);
    TToolRun run;
    run.SeedColor = kPaper;
    run.Tolerance = 0.3;
    run.FillColor = Color32(1, 2, 3);
    run.Options.Global = true;
    TBitmap32 plain = picture, closed = picture;
    const TToolResult a = RunTool(plain, run);
    run.Options.CloseGaps = 9;
    const TToolResult b = RunTool(closed, run);
    EXPECT_EQ(a.Count, b.Count);
    EXPECT_TRUE(plain == closed);

    run.Options.Global = false;
    run.Options.CloseGaps = 65;
    TBitmap32 untouched = picture;
    EXPECT_THROW(RunTool(untouched, run), std::invalid_argument);
    EXPECT_TRUE(untouched == picture);
    TRegion r;
    r.Right = 7;
    EXPECT_THROW(SelectRegion(picture, 1, 1, kPaper, 0.3, TRegionRule::Fill, r, run.Options),
                 std::invalid_argument);
    EXPECT_EQ(r.Right, 7);
}

} // namespace
