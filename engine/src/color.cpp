// The colour model: RGB <-> HSL and the new colour of one pixel in each recolour mode. Every
// formula is evaluated with a 64-bit significand and stored as double; the recolour results
// depend on that to the last bit (+Light turns 15 into 17, where plain doubles give 16).
#include "color.h"

#include <cmath>
#include <limits>

namespace regionlab {

using detail::ext;

namespace {

void RGBToHSLNearest(double R, double G, double B, double& H, double& L, double& S) {
    double max = R, min = R;
    if (G > max)
        max = G;
    if (B > max)
        max = B;
    if (G < min)
        min = G;
    if (B < min)
        min = B;
    L = double((ext(max) + min) / 2);
    if (max == min) {
        H = 0;
        S = 0;
        return;
    }
    if (L > 0.5)
        S = double((ext(max) - min) / (2 - ext(max) - min));
    else
        S = double((ext(max) - min) / (ext(max) + min));
    const double delta = double(ext(max) - min);
    if (max == R)
        H = double((ext(G) - B) / delta);
    if (max == G)
        H = double((ext(B) - R) / delta + 2);
    if (max == B)
        H = double((ext(R) - G) / delta + 4);
    H = double(ext(H) * 60);
    if (!(H >= 0))
        H = double(ext(H) + 360);
}

double HueToChannelNearest(double M1, double M2, double Hue) {
    if (Hue >= 360)
        Hue = double(ext(Hue) - 360);
    else if (!(Hue >= 0))
        Hue = double(ext(Hue) + 360);
    if (Hue < 60)
        return double(M1 + (ext(M2) - M1) * Hue / 60);
    if (Hue < 180)
        return M2;
    if (Hue < 240)
        return double(M1 + (ext(M2) - M1) * (240 - ext(Hue)) / 60);
    return M1;
}

void HSLToRGBNearest(double H, double L, double S, double& R, double& G, double& B) {
    double M2;
    if (L > 0.5)
        M2 = double((1 - ext(L)) * S + L);
    else
        M2 = double((1 + ext(S)) * L);
    const double M1 = double(2 * ext(L) - M2);
    const double hueR = double(ext(H) + 120);
    const double hueB = double(ext(H) - 120);
    R = HueToChannelNearest(M1, M2, hueR);
    G = HueToChannelNearest(M1, M2, H);
    B = HueToChannelNearest(M1, M2, hueB);
}

// Nearest integer, ties to even: llrint rounds in the current mode, which every caller has set
// to nearest (TNearestRounding). A value no 64-bit integer holds (NaN included) gives the x87
// "integer indefinite" 0x8000000000000000, whose low 8 bits, all that a channel keeps, are 0.
std::int64_t Round(ext v) noexcept {
    if (!(v > -9.2e18L && v < 9.2e18L))
        return std::numeric_limits<std::int64_t>::min();
    return std::llrint(v);
}

double Channel(std::uint8_t c) noexcept {
    return double(ext(c) / 255);
}

// Clamp to 1, then anything not >= 0 (NaN included) to 0, then back to 0..255.
TColor32 Finish(double r, double g, double b) noexcept {
    if (r > 1)
        r = 1;
    if (g > 1)
        g = 1;
    if (b > 1)
        b = 1;
    if (!(r >= 0))
        r = 0;
    if (!(g >= 0))
        g = 0;
    if (!(b >= 0))
        b = 0;
    return Color32(Round(ext(r) * 255), Round(ext(g) * 255), Round(ext(b) * 255));
}

// Modes 7 and 8: the rounded blend keeps its low 8 bits and goes through the finish as a channel.
double Blend(ext level, double Strength, std::uint8_t C) noexcept {
    const std::int64_t v = Round(level * Strength + (1 - ext(Strength)) * C);
    return double(ext(v & 0xFF) / 255);
}

} // namespace

TColor32 detail::RecolorNearest(TColor32 Pixel, TColor32 FillColor, std::uint8_t FillType,
                                double Strength) {
    if (!RecolorWrites(FillType))
        return Pixel; // 9..255 write nothing, as None does
    const std::uint8_t R = RedComponent(Pixel), G = GreenComponent(Pixel), B = BlueComponent(Pixel);
    double r = Channel(R), g = Channel(G), b = Channel(B);
    // Every mode is listed and there is no default: a mode added to the enumeration is a
    // warning here until it is given its formula.
    switch (FillMode(FillType)) {
    case fmNone:
        return Pixel;
    case fmColor:
        return FillColor;
    case fmHue: {
        double Hf, Lf, Sf, Hp, Lp, Sp;
        RGBToHSLNearest(Channel(RedComponent(FillColor)), Channel(GreenComponent(FillColor)),
                        Channel(BlueComponent(FillColor)), Hf, Lf, Sf);
        RGBToHSLNearest(r, g, b, Hp, Lp, Sp);
        HSLToRGBNearest(Hf, Lp, Sp, r, g, b);
        return Color32(Round(ext(r) * 255), Round(ext(g) * 255), Round(ext(b) * 255));
    }
    case fmLight:
        r = double(ext(r) * Strength + r);
        g = double(ext(g) * Strength + g);
        b = double(ext(b) * Strength + b);
        break;
    case fmSaturation:
        r = double(r - (1 - ext(r)) * Strength);
        g = double(g - (1 - ext(g)) * Strength);
        b = double(b - (1 - ext(b)) * Strength);
        break;
    case fmContrastUp: {
        const double m = double((ext(r) + g + b) / 3);
        r = double((ext(r) - m) * Strength + r);
        g = double((ext(g) - m) * Strength + g);
        b = double((ext(b) - m) * Strength + b);
        break;
    }
    case fmContrastDown: {
        const double m = double((ext(r) + g + b) / 3);
        r = double(r - (ext(r) - m) * Strength);
        g = double(g - (ext(g) - m) * Strength);
        b = double(b - (ext(b) - m) * Strength);
        break;
    }
    case fmBlendWhite:
        r = Blend(255, Strength, R);
        g = Blend(255, Strength, G);
        b = Blend(255, Strength, B);
        break;
    case fmBlendOne:
        r = Blend(1, Strength, R);
        g = Blend(1, Strength, G);
        b = Blend(1, Strength, B);
        break;
    }
    return Finish(r, g, b);
}

TColor32 Recolor(TColor32 Pixel, TColor32 FillColor, std::uint8_t FillType, double Strength) {
    const detail::TNearestRounding nearest;
    return detail::RecolorNearest(Pixel, FillColor, FillType, Strength);
}

void RGBToHSL(double R, double G, double B, double& H, double& L, double& S) {
    const detail::TNearestRounding nearest;
    RGBToHSLNearest(R, G, B, H, L, S);
}

void HSLToRGB(double H, double L, double S, double& R, double& G, double& B) {
    const detail::TNearestRounding nearest;
    HSLToRGBNearest(H, L, S, R, G, B);
}

double HueToChannel(double M1, double M2, double Hue) {
    const detail::TNearestRounding nearest;
    return HueToChannelNearest(M1, M2, Hue);
}

} // namespace regionlab
