// Lack of memory for the work area: std::bad_alloc reaches the caller before any pixel changes.
// Its own executable, since it replaces the global operator new.
#include "regionlab/unitRegion.h"
#include "test_hooks.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

namespace {
std::size_t failAbove = SIZE_MAX; // allocations larger than this fail
}

void* operator new(std::size_t n) {
    if (n > failAbove)
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace regionlab;

TEST(OutOfMemory, EngineThrowsBeforeChangingAPixel) {
    TBitmap32 bmp;
    bmp.SetSize(512, 512);
    for (std::int64_t i = 0; i < 512 * 512; ++i)
        bmp.Bits()[i] = Color32(7, 7, 7);
    const TBitmap32 before = bmp;

    failAbove = 16 * 1024; // less than a bit per pixel of this picture
    EXPECT_THROW(FillRegion(bmp, 10, 10, Color32(255, 0, 0), Color32(7, 7, 7), 0, 1, 0.1),
                 std::bad_alloc);
    std::int32_t outline = 5;
    EXPECT_THROW(MagnetRegion(bmp, 10, 10, Color32(255, 0, 0), Color32(7, 7, 7), 0, true, outline),
                 std::bad_alloc);
    failAbove = SIZE_MAX;
    EXPECT_EQ(bmp, before);
    EXPECT_EQ(outline, 5);

    // and the engine works again once memory is back
    EXPECT_EQ(FillRegion(bmp, 10, 10, Color32(255, 0, 0), Color32(7, 7, 7), 0, 1, 0.1), 512 * 512);
}

// A fill in place asks first for room for as many pending spans as its picture could need (about
// twelve bytes a pixel, of which it touches only what it uses); refused, the fill grows on the
// planes instead, whose few bits a pixel fit, with the same pixels.
TEST(OutOfMemory, FillInPlaceRefusedItsSpansGrowsOnThePlanes) {
    TBitmap32 picture;
    picture.SetSize(512, 512);
    for (std::int32_t y = 0; y < 512; ++y)
        for (std::int32_t x = 0; x < 512; ++x)
            picture.SetPixel(x, y,
                             (x % 7 == 3 && y % 50 != 0) ? Color32(200, 0, 0) : Color32(7, 7, 7));
    TBitmap32 expected = picture, actual = picture;
    const std::int64_t first = InPlaceFillCount();
    const std::int32_t count =
        FillRegion(expected, 10, 10, Color32(255, 0, 0), Color32(7, 7, 7), 0, 1, 0.1);
    EXPECT_EQ(InPlaceFillCount() - first, 1);
    failAbove = 256 * 1024; // the planes' 64 KiB fit, the spans' 3 MiB do not
    const std::int64_t before = InPlaceFillCount();
    EXPECT_EQ(FillRegion(actual, 10, 10, Color32(255, 0, 0), Color32(7, 7, 7), 0, 1, 0.1), count);
    failAbove = SIZE_MAX;
    EXPECT_EQ(InPlaceFillCount(), before);
    EXPECT_EQ(actual, expected);
}

// The soft fill's store of kept spans grows as the region grows; a run it finds no room for is
// left whole to the recolour afterwards, which gives the same pixels, and nothing is thrown.
TEST(OutOfMemory, SoftFillWithNoRoomForMoreKeptSpansGivesTheSamePixels) {
    // runs of 118 pixels between walls 8 wide, each wall blended on its left: every run keeps a
    // span at each end, more spans than the store's first room
    TBitmap32 picture;
    picture.SetSize(512, 512);
    for (std::int32_t y = 0; y < 512; ++y)
        for (std::int32_t x = 0; x < 512; ++x) {
            const int c = x % 128;
            picture.SetPixel(x, y,
                             c < 119    ? Color32(7, 7, 7)
                             : c == 119 ? Color32(100, 90, 80)
                                        : Color32(200, 180, 160));
        }
    TToolRun run;
    run.X = 10;
    run.Y = 10;
    run.SeedColor = Color32(7, 7, 7);
    run.FillColor = Color32(255, 0, 0);
    run.Options.SoftEdges = true;
    run.Options.Global = true;
    SetSpanStoreLimit(64); // the growth's store of seeds within the limit below
    TBitmap32 expected = picture, actual = picture;
    const std::int32_t count = RunTool(expected, run).Count;
    failAbove = 40 * 1024; // the work area taken before the growth fits (the band's kept answers
                           // are 24 KiB); the spans' store cannot grow past 2048 spans, half of
                           // what the picture keeps
    const TToolResult result = RunTool(actual, run);
    failAbove = SIZE_MAX;
    SetSpanStoreLimit(0);
    EXPECT_EQ(result.Count, count);
    EXPECT_EQ(actual, expected);
    EXPECT_NE(actual.Pixel(119, 5), picture.Pixel(119, 5)); // a soft pixel
}
