// When the growth by runs goes on by tiles, with the default switch: a smooth region whose edge
// is ragged stays with runs, however early the growth dives into that edge; a ragged region
// goes on by tiles, alone or after a smooth part. The pixels and count agree with the reference
// either way, over four and eight neighbours.
#include "reference.h"
#include "test_hooks.h"
#include "test_pictures.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

// A smooth left-to-right ramp with a little grain, the grain of every channel the same: from the
// top left corner, the region at tolerance 0.1 is a solid band with a ragged edge where the
// grain straddles the tolerance.
TBitmap32 Ramp(std::int32_t size) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> grain(-3, 3);
    TBitmap32 b;
    b.SetSize(size, size);
    for (std::int32_t y = 0; y < size; ++y)
        for (std::int32_t x = 0; x < size; ++x) {
            const int base = 100 + int(60.0 * x / size) + grain(rng);
            b.SetPixel(x, y, Color32(base, base + 20, base + 40));
        }
    return b;
}

// White and black, a pixel white with the given percentage, left of column flat all white (where
// the seed is).
TBitmap32 Noise(std::int32_t size, int percentWhite, std::int32_t flat) {
    std::mt19937 rng(11);
    TBitmap32 b = Solid(size, size, Color32(255, 255, 255));
    for (std::int32_t y = 0; y < size; ++y)
        for (std::int32_t x = flat; x < size; ++x)
            if (std::int32_t(rng() % 100) >= percentWhite)
                b.SetPixel(x, y, Color32(0, 0, 0));
    return b;
}

struct Case {
    const char* name;
    TBitmap32 picture;
    int connectivity;
    double tolerance;
    bool tiles; // whether the growth goes on by tiles
};

TEST(TileSwitch, SmoothRegionsStayWithRunsRaggedOnesGoByTiles) {
    const Case cases[] = {
        {"ramp, four neighbours", Ramp(2048), 4, 0.1, false},
        {"ramp, eight neighbours", Ramp(2048), 8, 0.1, false},
        {"noise over four neighbours", Noise(1024, 65, 8), 4, 0.3, true},
        {"noise over eight neighbours", Noise(1024, 50, 8), 8, 0.3, true},
        {"flat, then noise", Noise(1024, 50, 256), 8, 0.3, true},
    };
    const TColor32 paint = Color32(255, 0, 0);
    for (const Case& c : cases) {
        TToolRun run;
        run.X = 2;
        run.Y = 2;
        run.FillColor = paint;
        run.SeedColor = c.picture.Pixel(2, 2);
        run.Tolerance = c.tolerance;
        run.FillType = 1;
        run.Options.Connectivity = std::uint8_t(c.connectivity);
        TBitmap32 ours = c.picture, theirs = c.picture;
        SetFillInPlace(false); // only the planes' growth goes by tiles
        const std::int64_t before = TileGrowthCount();
        const std::int64_t count = RunTool(ours, run).Count;
        SetFillInPlace(true);
        EXPECT_EQ(TileGrowthCount() - before, c.tiles ? 1 : 0) << c.name;
        EXPECT_EQ(count, reference::Fill(theirs, 2, 2, paint, run.SeedColor, c.tolerance, 1, 0.1,
                                         c.connectivity))
            << c.name;
        EXPECT_TRUE(ours == theirs) << c.name;
    }
}

} // namespace
