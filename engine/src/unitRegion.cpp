#include "regionlab/unitRegion.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace regionlab {

using ext = long double; // 64-bit significand: every colour formula is evaluated in it

void TBitmap32::SetSize(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0)
        throw std::length_error("Bitmap size is negative");
    if (std::int64_t(width) * height > MaxPixels)
        throw std::length_error("Bitmap is too large");
    std::vector<TColor32> pixels(std::size_t(width) * std::size_t(height), 0);
    pixels_.swap(pixels);
    width_ = width;
    height_ = height;
}

TBool2darray::TBool2darray(std::int32_t columns, std::int32_t rows)
    : columns_(columns), rows_(rows),
      flags_(std::size_t(columns) * std::size_t(rows), std::uint8_t(0)) {}

void TBool2darray::Clear() noexcept {
    std::vector<std::uint8_t>().swap(flags_);
    columns_ = rows_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Colour conversions

void RGBToHSL(double R, double G, double B, double& H, double& L, double& S) {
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

double HueToChannel(double M1, double M2, double Hue) {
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

void HSLToRGB(double H, double L, double S, double& R, double& G, double& B) {
    double M2;
    if (L > 0.5)
        M2 = double((1 - ext(L)) * S + L);
    else
        M2 = double((1 + ext(S)) * L);
    const double M1 = double(2 * ext(L) - M2);
    const double hueR = double(ext(H) + 120);
    const double hueB = double(ext(H) - 120);
    R = HueToChannel(M1, M2, hueR);
    G = HueToChannel(M1, M2, H);
    B = HueToChannel(M1, M2, hueB);
}

// ---------------------------------------------------------------------------------------------
// Recolour modes

namespace {

// Nearest integer, ties to even. A value no 64-bit integer holds (NaN included) gives the
// x87 "integer indefinite" 0x8000000000000000, whose low 8 bits, all that a channel keeps, are 0.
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

TColor32 Recolor(TColor32 Pixel, TColor32 FillColor, std::uint8_t FillType, double Strength) {
    const std::uint8_t R = RedComponent(Pixel), G = GreenComponent(Pixel), B = BlueComponent(Pixel);
    double r = Channel(R), g = Channel(G), b = Channel(B);
    switch (FillType) {
    case fmColor:
        return FillColor;
    case fmHue: {
        double Hf, Lf, Sf, Hp, Lp, Sp;
        RGBToHSL(Channel(RedComponent(FillColor)), Channel(GreenComponent(FillColor)),
                 Channel(BlueComponent(FillColor)), Hf, Lf, Sf);
        RGBToHSL(r, g, b, Hp, Lp, Sp);
        HSLToRGB(Hf, Lp, Sp, r, g, b);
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
    default:
        return Pixel; // None and 9..255 write nothing
    }
    return Finish(r, g, b);
}

// ---------------------------------------------------------------------------------------------
// Thresholds

namespace {
int MaxDifferenceAtMost(ext t) noexcept {
    if (!(t >= 0)) // negative or NaN: nothing passes
        return -1;
    if (t >= 255)
        return 255;
    return int(t); // truncation: the largest whole d with d <= t
}
} // namespace

int FillMaxDifference(double Tolerance) noexcept {
    // A double times 150 is exact with a 64-bit significand: the fill compares with the
    // exact product.
    return MaxDifferenceAtMost(ext(Tolerance) * 150);
}

int MagnetMaxDifference(double Tolerance) noexcept {
    const double threshold = double(ext(Tolerance) * 150);
    return MaxDifferenceAtMost(threshold);
}

// ---------------------------------------------------------------------------------------------
// Work area and driver

namespace {

// The engine's work area: the visited grid lives for one call, the queue for the program.
TBool2darray Visited;

// Breadth-first queue of pending pixels: a ring of 2^k entries that doubles when the frontier
// outgrows it, so any region of a picture that fits in memory is grown completely.
struct Queue {
    std::vector<std::int32_t> QueueX, QueueY;
    std::size_t head = 0, size = 0;

    void Reset() {
        if (QueueX.empty()) {
            QueueX.resize(1 << 16);
            QueueY.resize(1 << 16);
        }
        head = size = 0;
    }
    void Push(std::int32_t x, std::int32_t y) {
        if (size == QueueX.size())
            Grow();
        const std::size_t at = (head + size) & (QueueX.size() - 1);
        QueueX[at] = x;
        QueueY[at] = y;
        ++size;
    }
    void Pop(std::int32_t& x, std::int32_t& y) noexcept {
        x = QueueX[head];
        y = QueueY[head];
        head = (head + 1) & (QueueX.size() - 1);
        --size;
    }
    void Grow() {
        const std::size_t n = QueueX.size();
        std::vector<std::int32_t> nx(2 * n), ny(2 * n);
        for (std::size_t i = 0; i < size; ++i) {
            nx[i] = QueueX[(head + i) & (n - 1)];
            ny[i] = QueueY[(head + i) & (n - 1)];
        }
        QueueX.swap(nx);
        QueueY.swap(ny);
        head = 0;
    }
} Pending;

// Releases the grid on every way out of an entry operation.
struct GridGuard {
    ~GridGuard() { Visited.Clear(); }
};

// A neighbour step examines right, left, below, above (only the coordinate that changed is
// tested against the bitmap), skips visited neighbours, applies the tool's test and, for an
// accepted neighbour, its action, then marks and queues it. Count is the number of pixels
// accepted so far in this call.
template <class Tool>
void Neighbours(TBitmap32& Bitmap, std::int32_t X, std::int32_t Y, std::int64_t& Count,
                Tool& tool) {
    auto examine = [&](std::int32_t x, std::int32_t y) {
        const TColor32 c = Bitmap.Pixel(x, y);
        if (Visited.Get(x, y) || !tool.Accepts(c))
            return;
        tool.Act(Bitmap, x, y, c);
        Visited.Set(x, y);
        ++Count;
        Pending.Push(x, y);
    };
    if (X + 1 < Bitmap.Width())
        examine(X + 1, Y);
    if (X - 1 >= 0)
        examine(X - 1, Y);
    if (Y + 1 < Bitmap.Height())
        examine(X, Y + 1);
    if (Y - 1 >= 0)
        examine(X, Y - 1);
}

// The seed is processed first but not marked: it joins the region only when a neighbour step
// accepts it again. Leaves Visited holding the region for the caller's after-work.
template <class Tool>
std::int64_t ScanRegion(TBitmap32& Bitmap, std::int32_t X, std::int32_t Y, Tool& tool) {
    Visited = TBool2darray(Bitmap.Width(), Bitmap.Height());
    Pending.Reset();
    std::int64_t Count = 0;
    Neighbours(Bitmap, X, Y, Count, tool);
    std::int32_t x, y;
    while (Pending.size != 0) {
        Pending.Pop(x, y);
        Neighbours(Bitmap, x, y, Count, tool);
    }
    return Count;
}

// Per-channel membership: |C - Cs| <= MaxDiff for red, green and blue.
struct Test {
    int Rs, Gs, Bs, MaxDiff;
    Test(TColor32 SeedColor, int maxDiff)
        : Rs(RedComponent(SeedColor)), Gs(GreenComponent(SeedColor)), Bs(BlueComponent(SeedColor)),
          MaxDiff(maxDiff) {}
    bool Accepts(TColor32 c) const noexcept {
        return std::abs(int(RedComponent(c)) - Rs) <= MaxDiff &&
               std::abs(int(GreenComponent(c)) - Gs) <= MaxDiff &&
               std::abs(int(BlueComponent(c)) - Bs) <= MaxDiff;
    }
};

struct FillNeighbours : Test {
    TColor32 FillColor;
    std::uint8_t FillType;
    double Strength;
    FillNeighbours(TColor32 fillColor, TColor32 seedColor, double tolerance, std::uint8_t fillType,
                   double strength)
        : Test(seedColor, FillMaxDifference(tolerance)), FillColor(fillColor), FillType(fillType),
          Strength(strength) {}
    void Act(TBitmap32& Bitmap, std::int32_t x, std::int32_t y, TColor32 c) const {
        if (RecolorWrites(FillType))
            Bitmap.SetPixel(x, y, Recolor(c, FillColor, FillType, Strength));
    }
};

struct MagnetNeighbours : Test {
    MagnetNeighbours(TColor32 seedColor, double tolerance)
        : Test(seedColor, MagnetMaxDifference(tolerance)) {}
    void Act(TBitmap32&, std::int32_t, std::int32_t, TColor32) const noexcept {}
};

} // namespace

std::int32_t FillRegion(TBitmap32& Bitmap, std::int32_t X, std::int32_t Y, TColor32 FillColor,
                        TColor32 SeedColor, double Tolerance, std::uint8_t FillType,
                        double Strength) {
    if (!Bitmap.Contains(X, Y))
        return 0;
    GridGuard guard;
    FillNeighbours step(FillColor, SeedColor, Tolerance, FillType, Strength);
    return std::int32_t(ScanRegion(Bitmap, X, Y, step));
}

std::int32_t MagnetRegion(TBitmap32& Bitmap, std::int32_t X, std::int32_t Y, TColor32 FillColor,
                          TColor32 SeedColor, double Tolerance, bool Outline,
                          std::int32_t& OutlineCount) {
    if (!Bitmap.Contains(X, Y)) {
        if (Outline)
            OutlineCount = 0;
        return 0;
    }
    GridGuard guard;
    MagnetNeighbours step(SeedColor, Tolerance);
    const std::int64_t count = ScanRegion(Bitmap, X, Y, step);
    if (Outline)
        OutlineCount = PaintOutline(Bitmap, FillColor, Visited);
    return std::int32_t(count);
}

std::int32_t PaintOutline(TBitmap32& Bitmap, TColor32 Color, const TBool2darray& Grid) {
    std::int32_t painted = 0;
    if (Bitmap.Height() - 2 <= 0)
        return 0;
    for (std::int32_t row = 1; row <= Bitmap.Height() - 2; ++row)
        for (std::int32_t column = 1; column <= Bitmap.Width() - 2; ++column)
            if (Grid.Get(column, row) &&
                (!Grid.Get(column - 1, row) || !Grid.Get(column + 1, row) ||
                 !Grid.Get(column, row - 1) || !Grid.Get(column, row + 1))) {
                Bitmap.SetPixel(column, row, Color);
                ++painted;
            }
    return painted;
}

} // namespace regionlab
