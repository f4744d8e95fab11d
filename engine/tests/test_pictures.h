// Small picture builders shared by the engine tests.
#pragma once

#include "regionlab/unitRegion.h"

#include <initializer_list>
#include <random>
#include <string>

namespace regionlab::testing {

inline TBitmap32 Solid(std::int32_t w, std::int32_t h, TColor32 c) {
    TBitmap32 b;
    b.SetSize(w, h);
    for (std::int64_t i = 0; i < std::int64_t(w) * h; ++i)
        b.Bits()[i] = c;
    return b;
}

// One character per pixel, rows top to bottom; the palette maps characters to colours.
inline TBitmap32 FromRows(std::initializer_list<std::string> rows, TColor32 a, TColor32 b) {
    TBitmap32 bmp;
    bmp.SetSize(std::int32_t(rows.begin()->size()), std::int32_t(rows.size()));
    std::int32_t y = 0;
    for (const std::string& row : rows) {
        for (std::int32_t x = 0; x < bmp.Width(); ++x)
            bmp.SetPixel(x, y, row[x] == 'A' ? a : b);
        ++y;
    }
    return bmp;
}

// Random picture drawn from a small palette so that regions of every shape appear.
inline TBitmap32 RandomPicture(std::mt19937& rng, std::int32_t w, std::int32_t h, int colours,
                               int spread) {
    std::vector<TColor32> palette;
    std::uniform_int_distribution<int> byte(0, 255), jitter(-spread, spread);
    for (int i = 0; i < colours; ++i)
        palette.push_back(Color32(byte(rng), byte(rng), byte(rng), byte(rng)));
    TBitmap32 bmp;
    bmp.SetSize(w, h);
    std::uniform_int_distribution<int> pick(0, colours - 1);
    auto clampByte = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    for (std::int64_t i = 0; i < std::int64_t(w) * h; ++i) {
        const TColor32 c = palette[pick(rng)];
        bmp.Bits()[i] = Color32(clampByte(RedComponent(c) + jitter(rng)),
                                clampByte(GreenComponent(c) + jitter(rng)),
                                clampByte(BlueComponent(c) + jitter(rng)), byte(rng));
    }
    return bmp;
}

} // namespace regionlab::testing
