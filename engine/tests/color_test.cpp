// Colour model conversions and the recolour modes, on the values where the 64-bit evaluation
// decides the result.
#include "regionlab/unitRegion.h"
#include "test_hooks.h"
#include "test_pictures.h"

#include <cfenv>
#include <cmath>
#include <gtest/gtest.h>

using namespace regionlab;

namespace {

struct HslCase {
    double r, g, b, h, l, s;
};

TEST(ColourModel, RgbToHslOfPrimariesSecondariesAndGreys) {
    const HslCase cases[] = {
        {1, 0, 0, 0, 0.5, 1},   {1, 1, 0, 60, 0.5, 1},  {0, 1, 0, 120, 0.5, 1},
        {0, 1, 1, 180, 0.5, 1}, {0, 0, 1, 240, 0.5, 1}, {1, 0, 1, 300, 0.5, 1},
        {0, 0, 0, 0, 0, 0},     {1, 1, 1, 0, 1, 0},     {0.25, 0.25, 0.25, 0, 0.25, 0},
    };
    for (const HslCase& c : cases) {
        double h = -1, l = -1, s = -1;
        RGBToHSL(c.r, c.g, c.b, h, l, s);
        EXPECT_EQ(h, c.h) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(l, c.l) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(s, c.s) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(ColourModel, RoundTripOfAnOrangeBrown) {
    double h, l, s;
    RGBToHSL(200.0 / 255, 100.0 / 255, 50.0 / 255, h, l, s);
    EXPECT_DOUBLE_EQ(h, 20);
    EXPECT_DOUBLE_EQ(s, 0.6);
    EXPECT_DOUBLE_EQ(l, 250.0 / 510);
    double r, g, b;
    HSLToRGB(h, l, s, r, g, b);
    EXPECT_EQ(std::nearbyint(r * 255), 200);
    EXPECT_EQ(std::nearbyint(g * 255), 100);
    EXPECT_EQ(std::nearbyint(b * 255), 50);
}

TEST(ColourModel, HslToRgbEdges) {
    double r, g, b;
    HSLToRGB(0, 0.5, 1, r, g, b);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    for (double hue : {0.0, 77.0, 200.0, 359.0}) {
        HSLToRGB(hue, 0.3, 0, r, g, b);
        EXPECT_EQ(r, 0.3);
        EXPECT_EQ(g, 0.3);
        EXPECT_EQ(b, 0.3);
    }
}

TEST(ColourModel, HueToChannelBandsAndSingleCorrection) {
    const std::pair<double, double> cases[] = {
        {30, 0.5}, {60, 1}, {180, 1}, {210, 0.5}, {240, 0}, {360, 0}, {-120, 0}, {480, 1}, {720, 0},
    };
    for (auto [hue, expected] : cases)
        EXPECT_EQ(HueToChannel(0, 1, hue), expected) << "hue " << hue;
}

// One channel value through a mode, on a grey pixel so that all three channels agree.
struct ChannelCase {
    std::uint8_t mode;
    int in, out;
};

TEST(RecolourModes, WorkedValuesWithStrengthOneTenth) {
    const ChannelCase cases[] = {
        // +Light: the last two are ties that plain double arithmetic gets wrong (6 and 16)
        {3, 100, 110},
        {3, 200, 220},
        {3, 231, 254},
        {3, 232, 255},
        {3, 5, 5},
        {3, 15, 17},
        // +Saturation: 120 and 130 are ties (plain double: 106 and 118)
        {4, 255, 255},
        {4, 200, 194},
        {4, 100, 84},
        {4, 24, 1},
        {4, 23, 0},
        {4, 0, 0},
        {4, 120, 107},
        {4, 130, 117},
        // blend towards 255; 10 is a tie (plain double: 34)
        {7, 0, 26},
        {7, 100, 116},
        {7, 255, 255},
        {7, 10, 35},
        // blend towards the level 1
        {8, 255, 230},
        {8, 100, 90},
        {8, 0, 0},
    };
    for (const ChannelCase& c : cases) {
        const TColor32 out = Recolor(Color32(c.in, c.in, c.in, 17), 0xFF00FF00u, c.mode, 0.1);
        EXPECT_EQ(out, Color32(c.out, c.out, c.out, 255))
            << "mode " << int(c.mode) << " on " << c.in;
    }
}

TEST(RecolourModes, ContrastModesMoveChannelsAroundTheirMean) {
    const TColor32 pixel = Color32(200, 100, 50, 0);
    EXPECT_EQ(Recolor(pixel, 0, fmContrastUp, 0.1), Color32(208, 98, 43));
    EXPECT_EQ(Recolor(pixel, 0, fmContrastDown, 0.1), Color32(192, 102, 57));
    for (std::uint8_t mode : {fmContrastUp, fmContrastDown})
        EXPECT_EQ(Recolor(Color32(90, 90, 90, 3), 0, mode, 0.1), Color32(90, 90, 90));
}

TEST(RecolourModes, HueModeKeepsLightnessAndSaturation) {
    const TColor32 pixel = Color32(200, 100, 50, 9);
    EXPECT_EQ(Recolor(pixel, Color32(0, 255, 0), fmHue, 0.1), Color32(50, 200, 50));
    EXPECT_EQ(Recolor(pixel, Color32(128, 128, 128), fmHue, 0.1), Color32(200, 50, 50));
    for (TColor32 fill : {Color32(0, 255, 0), Color32(12, 34, 250), 0u})
        EXPECT_EQ(Recolor(Color32(90, 90, 90, 0), fill, fmHue, 0.1), Color32(90, 90, 90));
}

TEST(RecolourModes, ColourModeWritesAllBitsOthersLeaveThePixel) {
    const TColor32 pixel = Color32(1, 2, 3, 4), fill = Color32(10, 20, 30, 40);
    EXPECT_EQ(Recolor(pixel, fill, fmColor, 0.1), fill);
    for (int mode : {0, 9, 200, 255}) {
        EXPECT_FALSE(RecolorWrites(std::uint8_t(mode)));
        EXPECT_EQ(Recolor(pixel, fill, std::uint8_t(mode), 0.1), pixel);
    }
}

TEST(RecolourModes, FinishClampsOutOfRangeAndNaNStrengths) {
    const TColor32 pixel = Color32(200, 100, 0);
    // +Light by 2 triples every channel: 200 and 100 overflow to 255, 0 stays 0
    EXPECT_EQ(Recolor(pixel, 0, fmLight, 2.0), Color32(255, 255, 0));
    // a NaN strength makes every channel NaN, which the finish turns into 0
    EXPECT_EQ(Recolor(pixel, 0, fmLight, std::nan("")), Color32(0, 0, 0));
    EXPECT_EQ(Recolor(pixel, 0, fmBlendWhite, std::nan("")), Color32(0, 0, 0));
    // a blend that rounds past 255 keeps only the low 8 bits: 255*2 - 200 = 310 -> 54
    EXPECT_EQ(Recolor(pixel, 0, fmBlendWhite, 2.0), Color32(54, 154, 254));
}

// The model rounds to nearest whatever mode the caller left set: under FE_UPWARD every product,
// quotient and llrint would round up. The caller's mode is back when a call returns. The
// picture's runs are all short, so every pixel is recoloured after the growth, and with sharing
// forced half of them by a second thread, which must round to nearest as well.
class NumericModel : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { SetForcedSharing(GetParam()); }
    void TearDown() override { SetForcedSharing(-1); }
};

TEST_P(NumericModel, TheCallersRoundingModeChangesNoResult) {
    std::mt19937 rng(5);
    const TBitmap32 picture = regionlab::testing::RandomPicture(rng, 40, 23, 24, 60);
    const TColor32 fill = Color32(40, 170, 220);
    struct Results {
        std::vector<TBitmap32> filled;
        std::vector<TColor32> recoloured;
        double h, l, s, r, g, b, channel;
        int magnetDifference;
    };
    const auto run = [&] {
        Results out;
        for (std::uint8_t mode = fmColor; mode <= fmBlendOne; ++mode)
            for (double strength : {0.1, 0.37}) {
                TBitmap32 bmp = picture;
                EXPECT_EQ(FillRegion(bmp, 3, 4, fill, picture.Pixel(3, 4), 2, mode, strength),
                          40 * 23);
                out.filled.push_back(bmp);
                for (TColor32 c :
                     {Color32(15, 15, 15), Color32(200, 100, 50), Color32(1, 254, 128)})
                    out.recoloured.push_back(Recolor(c, fill, mode, strength));
            }
        RGBToHSL(0.1, 0.7, 0.3, out.h, out.l, out.s);
        HSLToRGB(200.3, 0.3, 0.7, out.r, out.g, out.b);
        out.channel = HueToChannel(0.1, 0.9, 37.1);
        out.magnetDifference = MagnetMaxDifference(0.3); // 0.3 * 150 rounds up to 45
        return out;
    };
    const Results nearest = run();
    EXPECT_EQ(nearest.magnetDifference, 45);
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const Results other = run();
        EXPECT_EQ(std::fegetround(), mode);
        std::fesetround(FE_TONEAREST);
        EXPECT_TRUE(other.filled == nearest.filled) << "mode " << mode;
        EXPECT_EQ(other.recoloured, nearest.recoloured) << "mode " << mode;
        EXPECT_EQ(other.h, nearest.h);
        EXPECT_EQ(other.l, nearest.l);
        EXPECT_EQ(other.s, nearest.s);
        EXPECT_EQ(other.r, nearest.r);
        EXPECT_EQ(other.g, nearest.g);
        EXPECT_EQ(other.b, nearest.b);
        EXPECT_EQ(other.channel, nearest.channel);
        EXPECT_EQ(other.magnetDifference, 45) << "mode " << mode;
    }
}

INSTANTIATE_TEST_SUITE_P(Sharing, NumericModel, ::testing::Values(-1, 0));

} // namespace
