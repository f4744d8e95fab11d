// Lack of memory for the work area: std::bad_alloc reaches the caller before any pixel changes.
// Its own executable, since it replaces the global operator new.
#include "regionlab/unitRegion.h"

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
