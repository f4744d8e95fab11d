// A bitmap over the caller's pixels: every tool run on it gives, in the caller's memory, exactly
// what it gives on a bitmap that owns a copy, at every vector level and wherever the pixels start,
// and touches nothing beside them; a copy of a view owns its pixels.
#include "test_hooks.h"
#include "test_pictures.h"
#include "vector_levels.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

constexpr TColor32 kGuard = 0xDEADBEEF;
constexpr std::size_t kGuardPixels = 32;

// The picture's pixels copied into caller memory that starts Offset pixels past a cache line,
// between guard pixels.
struct CallerPixels {
    std::vector<TColor32> memory;
    TColor32* pixels;
    std::size_t count;

    CallerPixels(const TBitmap32& picture, std::size_t offset)
        : memory(std::size_t(picture.Width()) * std::size_t(picture.Height()) + 2 * kGuardPixels +
                     16,
                 kGuard),
          count(std::size_t(picture.Width()) * std::size_t(picture.Height())) {
        TColor32* start = memory.data() + kGuardPixels;
        while (reinterpret_cast<std::uintptr_t>(start) % 64 != 0)
            ++start;
        pixels = start + offset;
        std::copy_n(picture.Bits(), count, pixels);
    }
    bool GuardsKept() const {
        const TColor32* first = memory.data();
        const TColor32* end = first + memory.size();
        const auto guard = [](TColor32 c) { return c == kGuard; };
        return std::all_of(first, static_cast<const TColor32*>(pixels), guard) &&
               std::all_of(static_cast<const TColor32*>(pixels + count), end, guard);
    }
};

class BitmapView : public ::testing::TestWithParam<TVectorLevel> {
protected:
    void SetUp() override { SetVectorLevel(GetParam()); }
    void TearDown() override {
        SetVectorLevel(TVectorLevel::Avx512);
        SetForcedSharing(-1);
        SetTileSwitch(0);
    }
};

// Every fill mode and both magnets, on a blocky picture (long runs: the vector recolour paths)
// and on noise (short runs and the tiles' growth), at offsets 0 and 1..15 pixels off a line.
TEST_P(BitmapView, ToolRunsAreThoseOfAnOwnedCopy) {
    std::mt19937 rng(7);
    const TBitmap32 pictures[] = {RandomPicture(rng, 203, 97, 2, 3),
                                  RandomPicture(rng, 150, 120, 3, 40)};
    for (const bool shared : {false, true}) {
        SetForcedSharing(shared ? 0 : -1);
        SetTileSwitch(shared ? 8 : 0);
        for (const TBitmap32& picture : pictures) {
            for (int run = 0; run < 12; ++run) {
                TToolRun tool;
                tool.Tool = run < 10 ? TTool::Fill : TTool::Magnet;
                tool.FillType = std::uint8_t(run == 9 ? 200 : run);
                tool.Outline = run == 10;
                tool.X = std::int32_t(rng() % picture.Width());
                tool.Y = std::int32_t(rng() % picture.Height());
                tool.FillColor = Color32(10, 200, 30, 128);
                tool.SeedColor = picture.Pixel(tool.X, tool.Y);
                tool.Tolerance = 0.4;
                tool.Strength = 0.3;
                const std::size_t offset = std::size_t(run) % 16;

                TBitmap32 owned = picture;
                const TToolResult expected = RunTool(owned, tool);
                CallerPixels caller(picture, offset);
                TBitmap32 view = TBitmap32::View(caller.pixels, picture.Width(), picture.Height());
                ASSERT_FALSE(view.OwnsPixels());
                const TToolResult got = RunTool(view, tool);

                EXPECT_EQ(got.Count, expected.Count) << run;
                EXPECT_EQ(got.OutlineCount, expected.OutlineCount) << run;
                // The box holds every pixel changed; it may hold more (what the growth read,
                // which with a second thread depends on timing), so it is not compared.
                for (std::size_t i = 0; i < caller.count; ++i)
                    if (caller.pixels[i] != picture.Bits()[i]) {
                        const std::int32_t x = std::int32_t(i % picture.Width());
                        const std::int32_t y = std::int32_t(i / picture.Width());
                        ASSERT_TRUE(x >= got.Left && x <= got.Right && y >= got.Top &&
                                    y <= got.Bottom)
                            << "run " << run << " changed " << x << "," << y << " outside the box";
                    }
                EXPECT_EQ(view.Bits(), caller.pixels);
                EXPECT_TRUE(std::equal(owned.Bits(), owned.Bits() + caller.count, caller.pixels))
                    << "run " << run << " offset " << offset;
                EXPECT_TRUE(caller.GuardsKept()) << run;
                EXPECT_EQ(view, owned);

                TRegion fromView, fromOwned;
                const TRegionRule rule =
                    tool.Tool == TTool::Fill ? TRegionRule::Fill : TRegionRule::Magnet;
                EXPECT_EQ(
                    SelectRegion(view, tool.X, tool.Y, tool.SeedColor, 0.4, rule, fromView),
                    SelectRegion(owned, tool.X, tool.Y, tool.SeedColor, 0.4, rule, fromOwned));
                EXPECT_EQ(fromView.Left, fromOwned.Left);
                EXPECT_EQ(fromView.Bottom, fromOwned.Bottom);
                for (std::int32_t y = 0; y < fromOwned.Bits.Rows(); ++y)
                    ASSERT_TRUE(std::equal(fromOwned.Bits.Row(y),
                                           fromOwned.Bits.Row(y) + fromOwned.Bits.WordsPerRow(),
                                           fromView.Bits.Row(y)));
            }
        }
    }
}

REGIONLAB_AT_EVERY_VECTOR_LEVEL(BitmapView);

TEST(BitmapViewOwnership, CopiesOwnTheirPixelsAndMovesLeaveTheSourceEmpty) {
    const TBitmap32 picture = Solid(37, 5, Color32(1, 2, 3));
    CallerPixels caller(picture, 3);
    TBitmap32 view = TBitmap32::View(caller.pixels, 37, 5);
    view.OuterColor = 0x12345678;

    TBitmap32 copy = view;
    EXPECT_TRUE(copy.OwnsPixels());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy.Bits()) % 64, 0u);
    EXPECT_EQ(copy, view);
    copy.SetPixel(0, 0, 0);
    EXPECT_EQ(caller.pixels[0], Color32(1, 2, 3));
    EXPECT_NE(copy, view);

    TBitmap32 assigned;
    assigned = view;
    EXPECT_TRUE(assigned.OwnsPixels());
    EXPECT_EQ(assigned.OuterColor, 0x12345678u);

    TBitmap32 moved = std::move(view);
    EXPECT_EQ(moved.Bits(), caller.pixels);
    EXPECT_EQ(view.Width(), 0);
    EXPECT_EQ(view.Bits(), nullptr);

    // A view given a size of its own lets the caller's pixels go.
    moved.SetSize(2, 2);
    EXPECT_TRUE(moved.OwnsPixels());
    EXPECT_TRUE(caller.GuardsKept());
    EXPECT_EQ(caller.pixels[36], Color32(1, 2, 3));

    // An owner moved keeps its block where it was.
    TBitmap32 owner = picture;
    const TColor32* block = owner.Bits();
    TBitmap32 taken = std::move(owner);
    EXPECT_EQ(taken.Bits(), block);
    EXPECT_TRUE(taken.OwnsPixels());
    owner = std::move(taken);
    EXPECT_EQ(owner.Bits(), block);
    EXPECT_EQ(taken.Width(), 0);
}

TEST(BitmapViewOwnership, BadViewsAreRefused) {
    TColor32 one = 0;
    EXPECT_THROW(TBitmap32::View(&one, -1, 1), std::length_error);
    EXPECT_THROW(TBitmap32::View(&one, 65536, 65536), std::length_error);
    EXPECT_THROW(TBitmap32::View(nullptr, 1, 1), std::invalid_argument);
    EXPECT_TRUE(TBitmap32::View(nullptr, 0, 5).Empty());
    // A seed outside a view is a run that changes nothing, as on any bitmap.
    TBitmap32 view = TBitmap32::View(&one, 1, 1);
    TToolRun run;
    run.X = 1;
    run.FillColor = 0xFFFFFFFF;
    EXPECT_EQ(RunTool(view, run).Count, 0);
    EXPECT_EQ(one, 0u);
}

} // namespace
