// The engine's tool run against the plain reference on many random pictures: every pixel, the
// count and the outline count must agree for both tools, the box returned must hold every pixel
// that changed, every FillType, tolerances inside and outside
// 0..1 (NaN included), odd strengths, seed colours other than the seed pixel's and seeds on
// edges and corners. The pictures mix pixel noise (ragged regions of short runs) with blocks
// (long runs across many words, so both ways the fill recolours are used), and some rounds cap
// the store of pending runs so that the recovery sweep has to finish the growth, and some make the
// growth go on by tiles, as a large ragged region does, after a few steps, half of those with the
// tiles shared between two threads in small blocks, so that tiles change hands often. Each test
// runs once for every vector instruction level, so that the paths a processor without AVX-512 or
// AVX2 takes are checked here too.
#include "reference.h"
#include "test_hooks.h"
#include "test_pictures.h"
#include "vector_levels.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

// A random picture enlarged into blocks of cw x ch pixels.
TBitmap32 Blocky(std::mt19937& rng, std::int32_t w, std::int32_t h, int colours, int spread) {
    std::uniform_int_distribution<std::int32_t> cw(1, 150), ch(1, 6);
    const std::int32_t bw = cw(rng), bh = ch(rng);
    const TBitmap32 cells =
        RandomPicture(rng, (w + bw - 1) / bw, (h + bh - 1) / bh, colours, spread);
    TBitmap32 bmp;
    bmp.SetSize(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            bmp.SetPixel(x, y, cells.Pixel(x / bw, y / bh));
    return bmp;
}

struct Round {
    std::int32_t w, h, x, y;
    double tolerance, strength;
    std::uint8_t fillType;
    TColor32 seed;
    std::size_t storeLimit;  // 0: the default store
    std::int64_t tileSwitch; // 0: the default switch to growth by tiles
    int tileSharing = -1;    // -1: the default sharing of tiles between threads
};

std::string Describe(const Round& r) {
    return std::to_string(r.w) + "x" + std::to_string(r.h) + " seed (" + std::to_string(r.x) + "," +
           std::to_string(r.y) + ") tolerance " + std::to_string(r.tolerance) + " type " +
           std::to_string(r.fillType) + " strength " + std::to_string(r.strength) + " store " +
           std::to_string(r.storeLimit) + " tiles after " + std::to_string(r.tileSwitch) +
           " shared in blocks of 2^" + std::to_string(r.tileSharing);
}

// Every pixel the run changed lies in the box it returned; a run that changed nothing may still
// return one (a recolour to the same colour), but then it must lie inside the picture.
void ExpectChangesInBox(const TBitmap32& before, const TBitmap32& after, const TToolResult& result,
                        const std::string& what) {
    if (result.Changed()) {
        EXPECT_TRUE(result.Left >= 0 && result.Top >= 0 && result.Right < before.Width() &&
                    result.Bottom < before.Height())
            << what;
    }
    for (std::int32_t y = 0; y < before.Height(); ++y)
        for (std::int32_t x = 0; x < before.Width(); ++x)
            if (before.Pixel(x, y) != after.Pixel(x, y)) {
                ASSERT_TRUE(x >= result.Left && x <= result.Right && y >= result.Top &&
                            y <= result.Bottom)
                    << "pixel (" << x << "," << y << ") changed outside the box, " << what;
            }
}

void Compare(const TBitmap32& picture, const Round& r) {
    SetSpanStoreLimit(r.storeLimit);
    SetTileSwitch(r.tileSwitch);
    SetForcedSharing(r.tileSharing);
    const TColor32 paint = Color32(1, 2, 3, 4);

    TToolRun run;
    run.X = r.x;
    run.Y = r.y;
    run.FillColor = paint;
    run.SeedColor = r.seed;
    run.Tolerance = r.tolerance;
    run.FillType = r.fillType;
    run.Strength = r.strength;

    TBitmap32 ours, theirs;
    TToolResult result;
    // in place where the new colour fails the test, handed over to the planes after a few runs,
    // and always on the planes
    for (int way = 0; way < 3; ++way) {
        const bool inPlace = way < 2;
        SetFillInPlace(inPlace);
        SetInPlaceHandOver(way == 1 ? 1 + r.w % 5 : 0);
        const std::string what = Describe(r) + (way == 0   ? " in place"
                                                : way == 1 ? " handed over"
                                                           : " on the planes");
        ours = picture;
        theirs = picture;
        result = RunTool(ours, run);
        EXPECT_EQ(result.Count, reference::Fill(theirs, r.x, r.y, paint, r.seed, r.tolerance,
                                                r.fillType, r.strength))
            << "fill " << what;
        EXPECT_EQ(result.OutlineCount, 0) << "fill " << what;
        EXPECT_TRUE(ours == theirs) << "fill pixels " << what;
        ExpectChangesInBox(picture, ours, result, "fill " + what);
    }
    SetFillInPlace(true);
    SetInPlaceHandOver(0);

    for (bool outline : {true, false}) {
        ours = picture;
        theirs = picture;
        run.Tool = TTool::Magnet;
        run.Outline = outline;
        std::int32_t theirOutline = 0;
        result = RunTool(ours, run);
        EXPECT_EQ(result.Count, reference::Magnet(theirs, r.x, r.y, paint, r.seed, r.tolerance,
                                                  outline, theirOutline))
            << "magnet " << Describe(r);
        EXPECT_EQ(result.OutlineCount, theirOutline) << "outline " << Describe(r);
        EXPECT_TRUE(ours == theirs) << "magnet pixels " << Describe(r);
        ExpectChangesInBox(picture, ours, result, "magnet " + Describe(r));
    }
    SetSpanStoreLimit(0);
    SetTileSwitch(0);
    SetForcedSharing(-1);
}

class RandomPictures : public regionlab::testing::AtVectorLevel {};

TEST_P(RandomPictures, EngineMatchesTheReference) {
    std::mt19937 rng(20240611);
    const double tolerances[] = {0,
                                 0.02,
                                 0.05,
                                 0.1,
                                 0.2,
                                 0.3,
                                 0.5,
                                 0.82,
                                 1,
                                 1.8,
                                 -0.1,
                                 -0.0,
                                 std::numeric_limits<double>::quiet_NaN()};
    const double strengths[] = {0.1, 0, 1, 0.5, -0.3, 2.5, 1e300};
    std::uniform_real_distribution<double> unit(0, 1);

    auto one = [&](std::int32_t w, std::int32_t h) {
        Round r{};
        r.w = w;
        r.h = h;
        const int colours = 1 + rng() % 4, spread = rng() % 3 == 0 ? 0 : rng() % 12;
        const TBitmap32 picture = rng() % 2 ? RandomPicture(rng, w, h, colours, spread)
                                            : Blocky(rng, w, h, colours, spread);
        // a third of the seeds on an edge or in a corner
        r.x = rng() % w;
        r.y = rng() % h;
        switch (rng() % 6) {
        case 0:
            r.x = rng() % 2 ? 0 : w - 1;
            break;
        case 1:
            r.y = rng() % 2 ? 0 : h - 1;
            break;
        default:
            break;
        }
        r.tolerance = rng() % 4 == 0 ? unit(rng) : tolerances[rng() % std::size(tolerances)];
        r.strength = rng() % 3 == 0 ? unit(rng) * 3 - 1 : strengths[rng() % std::size(strengths)];
        r.fillType = rng() % 5 == 0 ? std::uint8_t(rng()) : std::uint8_t(rng() % 10);
        // a quarter of the seed colours are not the seed pixel's (another colour, or alpha only)
        const TColor32 own = picture.Pixel(r.x, r.y);
        r.seed = rng() % 4   ? own
                 : rng() % 2 ? Color32(rng(), rng(), rng(), rng())
                             : own ^ 0xFF000000u;
        r.storeLimit = rng() % 4 == 0 ? 1 + rng() % 6 : 0;
        // a third grow by tiles, from the start or after some steps by runs
        r.tileSwitch = rng() % 3 == 0 ? 1 + rng() % 40 : 0;
        r.tileSharing = r.tileSwitch != 0 && rng() % 2 ? int(rng() % 3) : -1;
        Compare(picture, r);
    };

    for (int i = 0; i < 1500; ++i)
        one(1 + rng() % 160, 1 + rng() % 30);
    for (int i = 0; i < 40; ++i)
        one(100 + rng() % 201, 100 + rng() % 201);
    one(1000, 300);
    one(777, 431);
    one(4097, 3);
}

// Every FillType on one ragged picture, with the seed's region large enough to hold most
// colours of the palette, so each mode's tables or cache meet many colours.
TEST_P(RandomPictures, EveryFillTypeOnALargeRegion) {
    std::mt19937 rng(99);
    const TBitmap32 picture = RandomPicture(rng, 257, 190, 3, 20);
    for (int type = 0; type <= 255; ++type)
        for (double tolerance : {0.4, 1.0})
            for (std::int64_t tiles : {0, 1})
                Compare(picture, Round{257, 190, 128, 95, tolerance, 0.1, std::uint8_t(type),
                                       picture.Pixel(128, 95), 0, tiles, tiles ? type % 2 : -1});
}

// Regions large and ragged enough to go on by tiles of their own accord, shared between two
// threads as they are by default (on two cores, once the growth is large) and in blocks of two
// tiles from the start: 65 % noise, whose region crosses
// from one thread's blocks to the other's thousands of times, and the same noise under a grid
// of walls with one gap per cell side, which makes the region wind through long corridors.
TEST_P(RandomPictures, LargeRaggedRegionsSharedBetweenThreads) {
    std::mt19937 rng(7);
    const std::int32_t w = 1201, h = 1100;
    TBitmap32 noise;
    noise.SetSize(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            noise.SetPixel(x, y, rng() % 100 < 65 ? Color32(250, 250, 250) : Color32(5, 5, 5));
    TBitmap32 walled = noise;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            if ((x % 40 == 0 && y % 40 != 20) || (y % 40 == 0 && x % 40 != 20))
                walled.SetPixel(x, y, Color32(5, 5, 5));
    for (const TBitmap32* picture : {&noise, &walled})
        for (int blocks : {-1, 1})
            for (std::uint8_t type : {fmNone, fmHue})
                Compare(*picture, Round{w, h, 620, 530, 0.3, 0.3, type, Color32(250, 250, 250), 0,
                                        0, blocks});
}

REGIONLAB_AT_EVERY_VECTOR_LEVEL(RandomPictures);

} // namespace
