// Close gaps written out plainly from its rule (the engine's header, above TToolOptions): every
// distance by brute force, every walk a breadth-first search over the whole picture.
#pragma once

#include "reference.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace regionlab::reference {

// Steps through the pixels with In set from the pixels with From set: -1 where none leads.
inline std::vector<int> Steps(std::int32_t w, std::int32_t h, const std::vector<bool>& In,
                              const std::vector<std::pair<std::int32_t, std::int32_t>>& From,
                              int connectivity) {
    std::vector<int> d(std::size_t(w) * h, -1);
    std::deque<std::pair<std::int32_t, std::int32_t>> queue;
    for (const auto& [x, y] : From) {
        d[std::size_t(y) * w + x] = 0;
        queue.emplace_back(x, y);
    }
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        const int dx[8] = {1, -1, 0, 0, 1, -1, 1, -1}, dy[8] = {0, 0, 1, -1, 1, 1, -1, -1};
        for (int n = 0; n < connectivity; ++n) {
            const std::int32_t nx = x + dx[n], ny = y + dy[n];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                continue;
            const std::size_t i = std::size_t(ny) * w + nx;
            if (!In[i] || d[i] >= 0)
                continue;
            d[i] = d[std::size_t(y) * w + x] + 1;
            queue.emplace_back(nx, ny);
        }
    }
    return d;
}

// The core of R0 for gaps of n pixels: pixels whose centre (even n), or one of whose corners (odd
// n), is at least (n + 1) / 2 from the centre of every wall pixel, the outside included.
inline std::vector<bool> Core(std::int32_t w, std::int32_t h, const std::vector<bool>& r0, int n) {
    std::vector<std::pair<std::int32_t, std::int32_t>> walls;
    for (std::int32_t y = -1; y <= h; ++y)
        for (std::int32_t x = -1; x <= w; ++x)
            if (x < 0 || y < 0 || x >= w || y >= h || !r0[std::size_t(y) * w + x])
                walls.emplace_back(x, y);
    // a point in half pixels: (px / 2, py / 2)
    auto clear = [&](std::int64_t px, std::int64_t py) {
        for (const auto& [x, y] : walls) {
            const std::int64_t dx = px - 2 * x, dy = py - 2 * y;
            if (dx * dx + dy * dy < std::int64_t(n + 1) * (n + 1))
                return false;
        }
        return true;
    };
    std::vector<bool> core(std::size_t(w) * h, false);
    if (n % 2 == 0) {
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x)
                core[std::size_t(y) * w + x] = clear(2 * x, 2 * y);
    } else {
        for (std::int32_t y = -1; y < h; ++y)
            for (std::int32_t x = -1; x < w; ++x)
                if (clear(2 * x + 1, 2 * y + 1))
                    for (std::int32_t by = y; by <= y + 1; ++by)
                        for (std::int32_t bx = x; bx <= x + 1; ++bx)
                            if (bx >= 0 && by >= 0 && bx < w && by < h)
                                core[std::size_t(by) * w + bx] = true;
    }
    return core;
}

// The region with close gaps n, given R0 (the region without) and the seed.
inline std::vector<bool> ClosedRegion(std::int32_t w, std::int32_t h, const std::vector<bool>& r0,
                                      std::int32_t X, std::int32_t Y, int n, int connectivity) {
    const std::vector<bool> core = Core(w, h, r0, n);
    // the nearest core pixel from the seed, the first in row order among the nearest
    std::vector<bool> walk = r0;
    walk[std::size_t(Y) * w + X] = true;
    const std::vector<int> fromSeed = Steps(w, h, walk, {{X, Y}}, connectivity);
    int best = INT_MAX;
    std::pair<std::int32_t, std::int32_t> start{-1, -1};
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            if (core[i] && fromSeed[i] >= 0 && fromSeed[i] < best) {
                best = fromSeed[i];
                start = {x, y};
            }
        }
    if (start.first < 0)
        return r0;
    const std::vector<int> cell = Steps(w, h, core, {start}, n >= 2 ? 8 : connectivity);
    std::vector<std::pair<std::int32_t, std::int32_t>> ours, others;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            if (core[i])
                (cell[i] >= 0 ? ours : others).emplace_back(x, y);
        }
    const std::vector<int> dS = Steps(w, h, r0, ours, connectivity);
    const std::vector<int> dO = Steps(w, h, r0, others, connectivity);
    std::vector<bool> region(std::size_t(w) * h, false);
    for (std::size_t i = 0; i < region.size(); ++i)
        region[i] = r0[i] && dS[i] >= 0 && (dO[i] < 0 || dS[i] <= dO[i]);
    return region;
}

} // namespace regionlab::reference
