#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace regionlab::bench {

const char* Name(PictureKind kind) {
    switch (kind) {
    case PictureKind::OneColour:
        return "one_colour";
    case PictureKind::Gradient:
        return "gradient";
    case PictureKind::Noise:
        return "noise";
    case PictureKind::Maze:
        return "maze";
    case PictureKind::HalfNoise:
        return "half_noise";
    }
    return "?";
}

namespace {

// A perfect maze of 1-pixel corridors on the odd cells, carved by a randomised depth-first
// search (iterative, so big mazes need no deep stack).
void CarveMaze(TBitmap32& bmp, std::mt19937& rng) {
    const std::int32_t n = bmp.Width();
    const TColor32 wall = Color32(0, 0, 0), path = Color32(255, 255, 255);
    for (std::int32_t y = 0; y < n; ++y)
        for (std::int32_t x = 0; x < n; ++x)
            bmp.SetPixel(x, y, wall);
    const std::int32_t cells = (n - 1) / 2;
    if (cells <= 0)
        return;
    std::vector<std::uint8_t> seen(std::size_t(cells) * cells, 0);
    std::vector<std::int32_t> stack{0};
    seen[0] = 1;
    bmp.SetPixel(1, 1, path);
    static const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    while (!stack.empty()) {
        const std::int32_t c = stack.back();
        const std::int32_t cx = c % cells, cy = c / cells;
        int options[4], k = 0;
        for (int d = 0; d < 4; ++d) {
            const std::int32_t nx = cx + dx[d], ny = cy + dy[d];
            if (nx >= 0 && ny >= 0 && nx < cells && ny < cells && !seen[ny * cells + nx])
                options[k++] = d;
        }
        if (k == 0) {
            stack.pop_back();
            continue;
        }
        const int d = options[rng() % k];
        const std::int32_t nx = cx + dx[d], ny = cy + dy[d];
        seen[ny * cells + nx] = 1;
        bmp.SetPixel(2 * cx + 1 + dx[d], 2 * cy + 1 + dy[d], path);
        bmp.SetPixel(2 * nx + 1, 2 * ny + 1, path);
        stack.push_back(ny * cells + nx);
    }
}

} // namespace

TBitmap32 MakePicture(PictureKind kind, std::int32_t size, std::uint32_t randomSeed) {
    TBitmap32 bmp;
    bmp.SetSize(size, size);
    std::mt19937 rng(randomSeed);
    switch (kind) {
    case PictureKind::OneColour:
        for (std::int64_t i = 0; i < std::int64_t(size) * size; ++i)
            bmp.Bits()[i] = Color32(90, 140, 200);
        break;
    case PictureKind::Gradient: {
        // A smooth photo-like gradient with mild noise and a ragged dark blob in the middle.
        std::uniform_int_distribution<int> noise(-3, 3);
        const double c = size / 2.0, r0 = size / 3.0;
        for (std::int32_t y = 0; y < size; ++y)
            for (std::int32_t x = 0; x < size; ++x) {
                const double d = std::hypot(x - c, y - c);
                const double ragged = r0 * (1 + 0.15 * std::sin(std::atan2(y - c, x - c) * 13));
                int base = 100 + int(60.0 * x / size) + noise(rng);
                if (d < ragged)
                    base = 30 + noise(rng);
                bmp.SetPixel(x, y, Color32(base, base + 20, base + 40));
            }
        break;
    }
    case PictureKind::Noise:
    case PictureKind::HalfNoise: {
        // Two-colour noise, 65% white: above the square lattice's site percolation threshold
        // (about 59.3%), so the white pixels around the seed form one huge, maximally ragged
        // region. At 50% every 4-connected region would be tiny and any fill trivially fast;
        // over eight neighbours the threshold is about 40.7%, so at 50% (HalfNoise) the
        // 8-connected region is huge and ragged.
        // A white cross at the seed makes sure it starts inside that region.
        const int white = kind == PictureKind::Noise ? 65 : 50;
        std::uniform_int_distribution<int> percent(0, 99);
        for (std::int64_t i = 0; i < std::int64_t(size) * size; ++i)
            bmp.Bits()[i] = percent(rng) < white ? Color32(255, 255, 255) : Color32(0, 0, 0);
        const std::int32_t c = size / 2;
        for (std::int32_t d = -2; d <= 2 && size >= 5; ++d) {
            bmp.SetPixel(c + d, c, Color32(255, 255, 255));
            bmp.SetPixel(c, c + d, Color32(255, 255, 255));
        }
        break;
    }
    case PictureKind::Maze:
        CarveMaze(bmp, rng);
        break;
    }
    return bmp;
}

namespace {

// Darkens the pixel to Ink by Cover (0..1): the antialiased edge of a line.
void Ink(TBitmap32& b, std::int32_t x, std::int32_t y, double Cover) {
    if (!b.Contains(x, y) || Cover <= 0)
        return;
    const int v = int(std::lround(255 * (1 - std::min(1.0, Cover))));
    if (v < RedComponent(b.Pixel(x, y)))
        b.SetPixel(x, y, Color32(v, v, v));
}

// A line from (x0, y0) to (x1, y1), Width pixels across, with a soft edge of one pixel.
void Line(TBitmap32& b, double x0, double y0, double x1, double y1, double Width) {
    const double len = std::hypot(x1 - x0, y1 - y0);
    if (len == 0)
        return;
    const double ux = (x1 - x0) / len, uy = (y1 - y0) / len;
    const std::int32_t left = std::int32_t(std::min(x0, x1) - Width - 1),
                       right = std::int32_t(std::max(x0, x1) + Width + 1),
                       top = std::int32_t(std::min(y0, y1) - Width - 1),
                       bottom = std::int32_t(std::max(y0, y1) + Width + 1);
    for (std::int32_t y = std::max(0, top); y <= std::min(b.Height() - 1, bottom); ++y)
        for (std::int32_t x = std::max(0, left); x <= std::min(b.Width() - 1, right); ++x) {
            const double t = (x - x0) * ux + (y - y0) * uy;
            if (t < -0.5 || t > len + 0.5)
                continue;
            const double across = std::abs((x - x0) * uy - (y - y0) * ux);
            Ink(b, x, y, Width / 2 + 0.5 - across);
        }
}

} // namespace

TBitmap32 LineArt(std::int32_t size, std::int32_t Cell, std::int32_t MaxGap,
                  std::uint32_t randomSeed) {
    TBitmap32 b;
    b.SetSize(size, size);
    std::fill_n(b.Bits(), std::int64_t(size) * size, Color32(255, 255, 255));
    std::mt19937 rng(randomSeed);
    std::uniform_real_distribution<double> unit(0, 1);
    // the walls: for each crossing, the wall to the right and the one below
    for (std::int32_t gy = 0; gy * Cell < size; ++gy)
        for (std::int32_t gx = 0; gx * Cell < size; ++gx)
            for (int down = 0; down < 2; ++down) {
                const double x0 = gx * Cell, y0 = gy * Cell;
                const double x1 = down ? x0 : x0 + Cell, y1 = down ? y0 + Cell : y0;
                const double width = 2 + (rng() % 2);
                if (rng() % 2 == 0) {
                    Line(b, x0, y0, x1, y1, width);
                    continue;
                }
                const double gap = 1 + rng() % MaxGap;
                const double at = 4 + unit(rng) * std::max(0.0, Cell - 8 - gap);
                const double ux = (x1 - x0) / Cell, uy = (y1 - y0) / Cell;
                // the gap is measured between the lines' soft edges
                Line(b, x0, y0, x0 + ux * (at - 0.5), y0 + uy * (at - 0.5), width);
                Line(b, x0 + ux * (at + gap + 0.5), y0 + uy * (at + gap + 0.5), x1, y1, width);
            }
    const double pi = std::acos(-1.0);
    for (std::int32_t gy = 0; gy * Cell < size; ++gy)
        for (std::int32_t gx = 0; gx * Cell < size; ++gx) {
            const double cx = gx * Cell + Cell / 2.0, cy = gy * Cell + Cell / 2.0;
            const std::uint32_t pick = rng() % 8;
            if (pick < 2) { // a wedge from a point near one corner
                const double a = unit(rng) * 2 * pi, spread = (10 + unit(rng) * 20) * pi / 180;
                const double r = Cell * 0.35;
                const double px = cx - std::cos(a + spread / 2) * r * 0.8,
                             py = cy - std::sin(a + spread / 2) * r * 0.8;
                Line(b, px, py, px + std::cos(a) * r, py + std::sin(a) * r, 2);
                Line(b, px, py, px + std::cos(a + spread) * r, py + std::sin(a + spread) * r, 2);
            } else if (pick == 2) { // a ring
                const double r = Cell * (0.1 + 0.2 * unit(rng));
                for (int s = 0; s < 64; ++s)
                    Line(b, cx + r * std::cos(s * pi / 32), cy + r * std::sin(s * pi / 32),
                         cx + r * std::cos((s + 1) * pi / 32), cy + r * std::sin((s + 1) * pi / 32),
                         2);
            }
        }
    return b;
}

void Seed(PictureKind kind, std::int32_t size, std::int32_t& x, std::int32_t& y) {
    x = y = size / 2;
    if (kind == PictureKind::Maze)
        x = y = 1;
    if (kind == PictureKind::Gradient)
        x = y = 2; // the gradient background around the blob
}

} // namespace regionlab::bench
