// A view of three bytes a pixel (TBitmap32::View3): every tool run on it gives, in the caller's
// bytes, exactly the blue, green and red it gives on the same picture in words of alpha 255, and
// the same counts and regions, at every vector level, by runs, tiles and two threads, with its
// rows starting anywhere, and touches no byte beside the pixels.
#include "test_hooks.h"
#include "test_pictures.h"
#include "vector_levels.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace regionlab;
using namespace regionlab::testing;

namespace {

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 64;

// The picture's blue, green and red in caller memory that starts Offset bytes past a cache line,
// between guard bytes.
struct CallerBytes {
    std::vector<std::uint8_t> memory;
    std::uint8_t* pixels;
    std::size_t bytes;

    CallerBytes(const TBitmap32& picture, std::size_t offset)
        : memory(3 * std::size_t(picture.Width()) * std::size_t(picture.Height()) +
                     2 * kGuardBytes + 64,
                 kGuard),
          bytes(3 * std::size_t(picture.Width()) * std::size_t(picture.Height())) {
        std::uint8_t* start = memory.data() + kGuardBytes;
        while (reinterpret_cast<std::uintptr_t>(start) % 64 != 0)
            ++start;
        pixels = start + offset;
        for (std::size_t i = 0; i < bytes / 3; ++i) {
            const TColor32 c = picture.Bits()[i];
            pixels[3 * i] = BlueComponent(c);
            pixels[3 * i + 1] = GreenComponent(c);
            pixels[3 * i + 2] = RedComponent(c);
        }
    }
    bool GuardsKept() const {
        const auto guard = [](std::uint8_t b) { return b == kGuard; };
        return std::all_of(memory.data(), static_cast<const std::uint8_t*>(pixels), guard) &&
               std::all_of(static_cast<const std::uint8_t*>(pixels + bytes),
                           memory.data() + memory.size(), guard);
    }
};

// The same picture in words, every alpha 255: what a view of three bytes reads.
TBitmap32 Opaque(const TBitmap32& picture) {
    TBitmap32 words = picture;
    for (std::int64_t i = 0; i < std::int64_t(words.Width()) * words.Height(); ++i)
        words.Bits()[i] |= 0xFF000000u;
    return words;
}

// Blocks of three colours 67 pixels wide and 5 rows tall, every 13th pixel a shade off: long runs
// of one colour, which the vector recolour paths take without a look-up, broken by pixels that
// need one, rows and runs ending at every column within a group of sixteen.
TBitmap32 Blocky(std::mt19937& rng, std::int32_t w, std::int32_t h) {
    const TBitmap32 palette = RandomPicture(rng, 3, 1, 3, 0);
    TBitmap32 bmp;
    bmp.SetSize(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const TColor32 c = palette.Pixel((x / 67 + y / 5) % 3, 0) | 0xFF000000u;
            bmp.SetPixel(x, y, (std::int64_t(y) * w + x) % 13 == 0 ? c ^ 0x00010203u : c);
        }
    return bmp;
}

class ThreeBytePictures : public ::testing::TestWithParam<TVectorLevel> {
protected:
    void SetUp() override { SetVectorLevel(GetParam()); }
    void TearDown() override {
        SetVectorLevel(TVectorLevel::Avx512);
        SetForcedSharing(-1);
        SetTileSwitch(0);
    }
};

// Every fill mode and both magnets, 4- and 8-connected, grown from a seed and globally, with gaps
// closed and soft edges, on blocks of one colour (long runs: the vector recolour paths), jittered
// colours and noise (short runs and the tiles' growth), widths with and without a partial last
// word.
TEST_P(ThreeBytePictures, ToolRunsAreThoseOfThePictureInWords) {
    std::mt19937 rng(11);
    const TBitmap32 pictures[] = {
        Opaque(RandomPicture(rng, 203, 97, 2, 3)), Opaque(RandomPicture(rng, 128, 70, 2, 3)),
        Opaque(RandomPicture(rng, 150, 120, 3, 40)), Blocky(rng, 230, 61)};
    int runs = 0;
    for (const bool shared : {false, true}) {
        SetForcedSharing(shared ? 0 : -1);
        SetTileSwitch(shared ? 8 : 0);
        for (const TBitmap32& picture : pictures) {
            for (int run = 0; run < 16; ++run) {
                TToolRun tool;
                tool.Tool = run < 12 ? TTool::Fill : TTool::Magnet;
                tool.FillType = std::uint8_t(run == 9 ? 200 : run % 9);
                tool.Outline = run != 13;
                tool.X = std::int32_t(rng() % picture.Width());
                tool.Y = std::int32_t(rng() % picture.Height());
                tool.FillColor = Color32(10, 200, 30, 128);
                tool.SeedColor = picture.Pixel(tool.X, tool.Y);
                tool.Tolerance = 0.4;
                tool.Strength = 0.3;
                const std::size_t option = std::size_t(runs++);
                tool.Options.Connectivity = option % 2 == 0 ? 4 : 8;
                tool.Options.Global = option % 5 == 3;
                tool.Options.CloseGaps = option % 7 == 2 ? 3 : 0;
                tool.Options.SoftEdges = run == 10 || run == 11;
                const std::size_t offset = option % 64;

                TBitmap32 words = picture;
                const TToolResult expected = RunTool(words, tool);
                CallerBytes caller(picture, offset);
                TBitmap32 view = TBitmap32::View3(caller.pixels, picture.Width(), picture.Height());
                ASSERT_EQ(view.PixelBytes(), 3);
                const TToolResult got = RunTool(view, tool);

                const auto where = ::testing::Message()
                                   << "run " << run << " offset " << offset << " connectivity "
                                   << int(tool.Options.Connectivity) << " global "
                                   << tool.Options.Global << " gaps "
                                   << int(tool.Options.CloseGaps);
                EXPECT_EQ(got.Count, expected.Count) << where;
                EXPECT_EQ(got.OutlineCount, expected.OutlineCount) << where;
                EXPECT_TRUE(caller.GuardsKept()) << where;
                EXPECT_EQ(view.Bytes3(), caller.pixels);
                for (std::int32_t y = 0; y < picture.Height(); ++y)
                    for (std::int32_t x = 0; x < picture.Width(); ++x) {
                        const std::uint8_t* p =
                            caller.pixels + 3 * (std::size_t(y) * picture.Width() + x);
                        const TColor32 want = words.Pixel(x, y);
                        ASSERT_TRUE(p[0] == BlueComponent(want) && p[1] == GreenComponent(want) &&
                                    p[2] == RedComponent(want))
                            << where << " at " << x << "," << y;
                        if (words.Pixel(x, y) != picture.Pixel(x, y)) {
                            ASSERT_TRUE(x >= got.Left && x <= got.Right && y >= got.Top &&
                                        y <= got.Bottom)
                                << where << " changed " << x << "," << y << " outside the box";
                        }
                    }

                TRegion fromView, fromWords;
                const TRegionRule rule =
                    tool.Tool == TTool::Fill ? TRegionRule::Fill : TRegionRule::Magnet;
                CallerBytes unchanged(picture, offset);
                const TBitmap32 still =
                    TBitmap32::View3(unchanged.pixels, picture.Width(), picture.Height());
                EXPECT_EQ(SelectRegion(still, tool.X, tool.Y, tool.SeedColor, 0.4, rule, fromView,
                                       tool.Options),
                          SelectRegion(picture, tool.X, tool.Y, tool.SeedColor, 0.4, rule,
                                       fromWords, tool.Options))
                    << where;
                EXPECT_EQ(fromView.Left, fromWords.Left);
                EXPECT_EQ(fromView.Top, fromWords.Top);
                EXPECT_EQ(fromView.Right, fromWords.Right);
                EXPECT_EQ(fromView.Bottom, fromWords.Bottom);
                for (std::int32_t y = 0; y < fromWords.Bits.Rows(); ++y)
                    ASSERT_TRUE(std::equal(fromWords.Bits.Row(y),
                                           fromWords.Bits.Row(y) + fromWords.Bits.WordsPerRow(),
                                           fromView.Bits.Row(y)))
                        << where;
                EXPECT_TRUE(unchanged.GuardsKept());
            }
        }
    }
}

REGIONLAB_AT_EVERY_VECTOR_LEVEL(ThreeBytePictures);

// A grid's outline painted on a view of three bytes is the one painted on words.
class ThreeByteGrids : public regionlab::testing::AtVectorLevel {};

TEST_P(ThreeByteGrids, GridOutlinesAreThoseOfThePictureInWords) {
    std::mt19937 rng(5);
    const TBitmap32 picture = Opaque(RandomPicture(rng, 131, 40, 3, 10));
    TBool2darray grid(131, 40);
    for (std::int32_t y = 0; y < 40; ++y)
        for (std::int32_t x = 0; x < 131; ++x)
            if (rng() % 3 != 0)
                grid.Set(x, y);
    TBitmap32 words = picture;
    CallerBytes caller(picture, 7);
    TBitmap32 view = TBitmap32::View3(caller.pixels, 131, 40);
    const TColor32 colour = Color32(1, 2, 3);
    EXPECT_EQ(PaintOutline(view, colour, grid), PaintOutline(words, colour, grid));
    EXPECT_GT(PaintOutline(words, colour, grid), 0);
    EXPECT_EQ(view, words);
    EXPECT_TRUE(caller.GuardsKept());
}

REGIONLAB_AT_EVERY_VECTOR_LEVEL(ThreeByteGrids);

// Reads as well as writes stay within the pixels: the picture ends where a page no access may
// touch begins, so a vector step that loads a byte beyond the last row faults. Every mode, the
// magnet and a global fill, in rows whose last word is partial.
TEST_P(ThreeByteGrids, NoByteBesideThePixelsIsRead) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    std::mt19937 rng(9);
    for (const std::int32_t w : {67, 100, 129}) {
        const TBitmap32 picture = Opaque(RandomPicture(rng, w, 23, 2, 3));
        const std::size_t bytes = 3 * std::size_t(w) * 23;
        const std::size_t pages = (bytes + page - 1) / page;
        void* block =
            mmap(nullptr, (pages + 2) * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(block, MAP_FAILED);
        auto* first = static_cast<std::uint8_t*>(block) + page;
        ASSERT_EQ(mprotect(first, pages * page, PROT_READ | PROT_WRITE), 0);
        std::uint8_t* pixels = first + pages * page - bytes;
        for (int run = 0; run < 11; ++run) {
            for (std::size_t i = 0; i < bytes / 3; ++i) {
                const TColor32 c = picture.Bits()[i];
                pixels[3 * i] = BlueComponent(c);
                pixels[3 * i + 1] = GreenComponent(c);
                pixels[3 * i + 2] = RedComponent(c);
            }
            TToolRun tool;
            tool.Tool = run < 9 ? TTool::Fill : TTool::Magnet;
            tool.FillType = std::uint8_t(run);
            tool.Options.Global = run == 10;
            tool.X = w - 1;
            tool.Y = 22;
            tool.SeedColor = picture.Pixel(tool.X, tool.Y);
            tool.FillColor = Color32(200, 10, 10);
            tool.Tolerance = 0.5;
            TBitmap32 view = TBitmap32::View3(pixels, w, 23), words = picture;
            EXPECT_EQ(RunTool(view, tool).Count, RunTool(words, tool).Count) << w << " " << run;
            EXPECT_EQ(view, words) << w << " " << run;
        }
        munmap(block, (pages + 2) * page);
    }
}

TEST(ThreeByteView, PixelsCopiesAndBadViews) {
    std::uint8_t bytes[2 * 3 * 3 + 1] = {};
    TBitmap32 view = TBitmap32::View3(bytes + 1, 3, 2); // off any alignment
    EXPECT_FALSE(view.OwnsPixels());
    EXPECT_EQ(view.Bits(), nullptr);
    view.SetPixel(2, 1, Color32(10, 20, 30, 40)); // alpha dropped
    EXPECT_EQ(bytes[1 + 15], 30);
    EXPECT_EQ(bytes[1 + 16], 20);
    EXPECT_EQ(bytes[1 + 17], 10);
    EXPECT_EQ(view.Pixel(2, 1), Color32(10, 20, 30));
    EXPECT_EQ(view.Pixel(0, 0), Color32(0, 0, 0));

    TBitmap32 copy = view;
    EXPECT_TRUE(copy.OwnsPixels());
    EXPECT_EQ(copy.PixelBytes(), 4);
    EXPECT_EQ(copy.Pixel(2, 1), Color32(10, 20, 30));
    EXPECT_EQ(copy, view);
    copy.SetPixel(0, 0, Color32(1, 1, 1));
    EXPECT_NE(copy, view);
    EXPECT_EQ(bytes[1], 0);

    TBitmap32 moved = std::move(view);
    EXPECT_EQ(moved.Bytes3(), bytes + 1);
    EXPECT_EQ(view.Bytes3(), nullptr);
    moved.SetSize(2, 2);
    EXPECT_EQ(moved.PixelBytes(), 4);
    EXPECT_TRUE(moved.OwnsPixels());

    EXPECT_THROW(TBitmap32::View3(bytes, -1, 1), std::length_error);
    EXPECT_THROW(TBitmap32::View3(nullptr, 1, 1), std::invalid_argument);
    EXPECT_TRUE(TBitmap32::View3(nullptr, 0, 5).Empty());
}

} // namespace
