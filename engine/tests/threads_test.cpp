// Two threads growing regions in their own pictures at the same time: each thread keeps its own
// work area, so both get what the reference gets for them alone. The pictures differ in size, so
// that a shared work area would be resized and cleared under the other thread's growth.
#include "reference.h"
#include "test_pictures.h"

#include <gtest/gtest.h>
#include <thread>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

struct Case {
    TBitmap32 picture, filled, outlined;
    std::int32_t x, y;
    std::uint8_t fillType;
    std::int64_t fillCount, magnetCount;
    std::int32_t outlineCount = 0;
};

const TColor32 kPaint = Color32(1, 2, 3, 4);

std::vector<Case> MakeCases(unsigned seed, std::int32_t w, std::int32_t h) {
    std::mt19937 rng(seed);
    std::vector<Case> cases(40);
    for (Case& c : cases) {
        c.picture = RandomPicture(rng, w, h, 2, 6);
        c.x = rng() % w;
        c.y = rng() % h;
        c.fillType = std::uint8_t(rng() % 9);
        const TColor32 seedColor = c.picture.Pixel(c.x, c.y);
        c.filled = c.picture;
        c.fillCount = reference::Fill(c.filled, c.x, c.y, kPaint, seedColor, 0.3, c.fillType, 0.4);
        c.outlined = c.picture;
        c.magnetCount =
            reference::Magnet(c.outlined, c.x, c.y, kPaint, seedColor, 0.3, true, c.outlineCount);
    }
    return cases;
}

// The number of cases where the engine differs from the reference, over several rounds.
void RunCases(const std::vector<Case>& cases, int& differing) {
    for (int round = 0; round < 20; ++round)
        for (const Case& c : cases) {
            const TColor32 seedColor = c.picture.Pixel(c.x, c.y);
            TBitmap32 bmp = c.picture;
            const std::int32_t count =
                FillRegion(bmp, c.x, c.y, kPaint, seedColor, 0.3, c.fillType, 0.4);
            differing += count != c.fillCount || !(bmp == c.filled);
            bmp = c.picture;
            std::int32_t outline = -1;
            const std::int32_t grown =
                MagnetRegion(bmp, c.x, c.y, kPaint, seedColor, 0.3, true, outline);
            differing +=
                grown != c.magnetCount || outline != c.outlineCount || !(bmp == c.outlined);
        }
}

TEST(Threads, TwoThreadsFillTheirOwnPicturesAtOnce) {
    const std::vector<Case> a = MakeCases(7, 300, 220), b = MakeCases(8, 130, 410);
    int differingA = 0, differingB = 0;
    std::thread first(RunCases, std::cref(a), std::ref(differingA));
    std::thread second(RunCases, std::cref(b), std::ref(differingB));
    first.join();
    second.join();
    EXPECT_EQ(differingA, 0);
    EXPECT_EQ(differingB, 0);
}

} // namespace
