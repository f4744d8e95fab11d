// A deliberately plain breadth-first fill and magnet: the behaviour the engine must reproduce,
// written for clarity, not speed. Tests compare the engine with it on many pictures.
#pragma once

#include "regionlab/unitRegion.h"

#include <deque>
#include <utility>
#include <vector>

namespace regionlab::reference {

struct Result {
    std::int64_t count = 0;
    std::vector<bool> region; // row-major, Width x Height
};

// Grows the region: the seed is examined first without being marked; each accepted neighbour
// (right, left, below, above, and with connectivity 8 the four diagonal ones after them) gets
// the action, then is marked and queued.
template <class Accept, class Action>
Result Grow(TBitmap32& bmp, std::int32_t X, std::int32_t Y, Accept accept, Action act,
            int connectivity = 4) {
    Result r;
    const std::int32_t w = bmp.Width(), h = bmp.Height();
    r.region.assign(std::size_t(w) * h, false);
    if (X < 0 || Y < 0 || X >= w || Y >= h)
        return r;
    std::deque<std::pair<std::int32_t, std::int32_t>> queue{{X, Y}};
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        const std::pair<std::int32_t, std::int32_t> next[8] = {
            {x + 1, y},     {x - 1, y},     {x, y + 1},     {x, y - 1},
            {x + 1, y + 1}, {x - 1, y + 1}, {x + 1, y - 1}, {x - 1, y - 1}};
        for (int n = 0; n < connectivity; ++n) {
            const auto [nx, ny] = next[n];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                continue;
            const std::size_t i = std::size_t(ny) * w + nx;
            if (r.region[i] || !accept(bmp.Pixel(nx, ny)))
                continue;
            act(bmp, nx, ny);
            r.region[i] = true;
            ++r.count;
            queue.emplace_back(nx, ny);
        }
    }
    return r;
}

inline bool Within(TColor32 c, TColor32 seed, long double threshold) {
    auto diff = [](int a, int b) { return a > b ? a - b : b - a; };
    // written as "fails when T < d or unordered" so that NaN accepts nothing
    return !(threshold < diff(RedComponent(c), RedComponent(seed)) || threshold != threshold) &&
           !(threshold < diff(GreenComponent(c), GreenComponent(seed))) &&
           !(threshold < diff(BlueComponent(c), BlueComponent(seed)));
}

inline std::int64_t Fill(TBitmap32& bmp, std::int32_t X, std::int32_t Y, TColor32 fillColor,
                         TColor32 seedColor, double tolerance, std::uint8_t fillType,
                         double strength, int connectivity = 4) {
    const long double t = (long double)tolerance * 150; // exact
    return Grow(
               bmp, X, Y, [&](TColor32 c) { return Within(c, seedColor, t); },
               [&](TBitmap32& b, std::int32_t x, std::int32_t y) {
                   if (RecolorWrites(fillType))
                       b.SetPixel(x, y, Recolor(b.Pixel(x, y), fillColor, fillType, strength));
               },
               connectivity)
        .count;
}

inline std::int64_t Magnet(TBitmap32& bmp, std::int32_t X, std::int32_t Y, TColor32 fillColor,
                           TColor32 seedColor, double tolerance, bool outline,
                           std::int32_t& outlineCount, int connectivity = 4) {
    const double t = tolerance * 150; // rounded to double once
    Result r = Grow(
        bmp, X, Y, [&](TColor32 c) { return Within(c, seedColor, t); },
        [](TBitmap32&, std::int32_t, std::int32_t) {}, connectivity);
    if (!outline)
        return r.count;
    const std::int32_t w = bmp.Width(), h = bmp.Height();
    auto in = [&](std::int32_t x, std::int32_t y) {
        return bool(r.region[std::size_t(y) * w + x]);
    };
    // the outline's rule is 4-neighbour whatever the connectivity
    outlineCount = 0;
    for (std::int32_t y = 1; y < h - 1; ++y)
        for (std::int32_t x = 1; x < w - 1; ++x)
            if (in(x, y) && (!in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1))) {
                bmp.SetPixel(x, y, fillColor);
                ++outlineCount;
            }
    return r.count;
}

} // namespace regionlab::reference
