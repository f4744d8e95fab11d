// Scenes whose every pixel's coverage is known: a shape drawn at 8 x 8 samples a pixel and
// reduced by area, over a plain background or a gradient. The shape has curves (a disc), a hole,
// straight slanted sides and sharp corners (a tilted square joined to the disc), and a thin
// spur. The truth of a recolour is the same scene with the shape's colour A replaced by M(A),
// reduced the same way. Shared by the engine's tests and its benchmark.
#pragma once

#include "regionlab/unitRegion.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace regionlab::scenes {

struct TScene {
    TBitmap32 Picture;
    std::vector<std::uint8_t> Coverage; // samples of the shape, 0..64, per pixel
    std::int32_t SeedX = 0, SeedY = 0;  // a pixel fully inside the shape
};

constexpr TColor32 kShape = 0xFF28A05Au;      // A: (40, 160, 90)
constexpr TColor32 kBackground = 0xFFE6E6DCu; // plain: (230, 230, 220)

// Is the sample at (u, v), in pixels of the reduced scene of size s, inside the shape?
inline bool InShape(double u, double v, double s) {
    const double cx = 0.42 * s, cy = 0.5 * s, r = 0.28 * s;
    const double dx = u - cx, dy = v - cy;
    const bool disc = dx * dx + dy * dy <= r * r;
    const double hx = u - (cx - 0.08 * s), hy = v - (cy - 0.05 * s);
    const bool hole = hx * hx + hy * hy <= (0.09 * s) * (0.09 * s);
    // a square tilted by 30 degrees, its centre to the right of the disc
    const double qx = u - 0.72 * s, qy = v - 0.45 * s;
    const double c = 0.8660254037844386, sn = 0.5;
    const double a = c * qx + sn * qy, b = -sn * qx + c * qy;
    const bool square = std::abs(a) <= 0.16 * s && std::abs(b) <= 0.16 * s;
    // a spur two and a half pixels wide, slanted, from the disc downwards
    const double t = (v - cy) / (0.45 * s);
    const bool spur = t > 0 && t < 1 && std::abs(u - (cx - 0.1 * s + 0.2 * s * t)) <= 1.25;
    return (disc && !hole) || square || spur;
}

// The background at a sample: plain, or a gradient across the picture from a warm red to a
// cool blue (every level of it at least 65 from the shape's colour in green).
inline void Background(bool gradient, double u, double v, double s, double ch[3]) {
    if (!gradient) {
        ch[0] = 230, ch[1] = 230, ch[2] = 220;
        return;
    }
    const double f = (u + 0.5 * v) / (1.5 * s);
    ch[0] = 230 - 180 * f;
    ch[1] = 40 + 50 * f;
    ch[2] = 50 + 170 * f;
}

// The scene of size s x s with the shape in colour Shape, reduced from 8 x 8 samples a pixel.
// Quick: a pixel whose 3 x 3 probes all agree is taken as wholly in or out without its 64
// samples, for large scenes drawn for their cost rather than their exact coverage.
inline TScene Draw(std::int32_t s, bool gradient, TColor32 Shape = kShape, bool quick = false) {
    TScene scene;
    scene.Picture.SetSize(s, s);
    scene.Coverage.assign(std::size_t(s) * s, 0);
    const double shape[3] = {double(RedComponent(Shape)), double(GreenComponent(Shape)),
                             double(BlueComponent(Shape))};
    for (std::int32_t y = 0; y < s; ++y)
        for (std::int32_t x = 0; x < s; ++x) {
            double sum[3] = {0, 0, 0};
            int k = 0;
            if (quick) {
                int probes = 0;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i)
                        probes += InShape(x + i * 0.5, y + j * 0.5, s);
                if (probes == 0 || probes == 9) {
                    double ch[3] = {shape[0], shape[1], shape[2]};
                    if (probes == 0)
                        Background(gradient, x + 0.5, y + 0.5, s, ch);
                    scene.Coverage[std::size_t(y) * s + x] = std::uint8_t(probes == 9 ? 64 : 0);
                    scene.Picture.SetPixel(
                        x, y, Color32(std::lround(ch[0]), std::lround(ch[1]), std::lround(ch[2])));
                    continue;
                }
            }
            for (int j = 0; j < 8; ++j)
                for (int i = 0; i < 8; ++i) {
                    const double u = x + (i + 0.5) / 8, v = y + (j + 0.5) / 8;
                    double ch[3];
                    if (InShape(u, v, s)) {
                        ++k;
                        ch[0] = shape[0], ch[1] = shape[1], ch[2] = shape[2];
                    } else {
                        Background(gradient, u, v, s, ch);
                    }
                    for (int n = 0; n < 3; ++n)
                        sum[n] += ch[n];
                }
            scene.Coverage[std::size_t(y) * s + x] = std::uint8_t(k);
            scene.Picture.SetPixel(x, y,
                                   Color32(std::lround(sum[0] / 64), std::lround(sum[1] / 64),
                                           std::lround(sum[2] / 64)));
        }
    scene.SeedX = std::int32_t(0.42 * s + 0.2 * s);
    scene.SeedY = std::int32_t(0.5 * s);
    return scene;
}

// The edge band: pixels of partial coverage and their eight neighbours.
inline std::vector<bool> Band(const TScene& Scene) {
    const std::int32_t s = Scene.Picture.Width();
    std::vector<bool> band(std::size_t(s) * s, false);
    for (std::int32_t y = 0; y < s; ++y)
        for (std::int32_t x = 0; x < s; ++x) {
            const int k = Scene.Coverage[std::size_t(y) * s + x];
            if (k == 0 || k == 64)
                continue;
            for (std::int32_t dy = -1; dy <= 1; ++dy)
                for (std::int32_t dx = -1; dx <= 1; ++dx)
                    if (Scene.Picture.Contains(x + dx, y + dy))
                        band[std::size_t(y + dy) * s + x + dx] = true;
        }
    return band;
}

// The mean absolute difference of red, green and blue over the band, in levels of 255.
inline double BandError(const TBitmap32& Result, const TBitmap32& Truth,
                        const std::vector<bool>& Band) {
    double sum = 0;
    std::int64_t n = 0;
    for (std::size_t i = 0; i < Band.size(); ++i) {
        if (!Band[i])
            continue;
        const TColor32 a = Result.Bits()[i], b = Truth.Bits()[i];
        sum += std::abs(RedComponent(a) - RedComponent(b)) +
               std::abs(GreenComponent(a) - GreenComponent(b)) +
               std::abs(BlueComponent(a) - BlueComponent(b));
        n += 3;
    }
    return n == 0 ? 0 : sum / double(n);
}

} // namespace regionlab::scenes
