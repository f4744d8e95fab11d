// The soft edges' rule (the engine's header, TToolOptions::SoftEdges) written out pixel by pixel,
// for clarity, not speed: the fill the engine must reproduce with the option on.
#pragma once

#include "gap_reference.h"
#include "reference.h"

#include <algorithm>
#include <cmath>

namespace regionlab::reference {

// The region a fill takes: connected (connectivity 4 or 8) or every passing pixel (global).
inline Result FillRegionOf(TBitmap32& bmp, std::int32_t X, std::int32_t Y, TColor32 seedColor,
                           double tolerance, int connectivity, bool global) {
    const long double t = (long double)tolerance * 150;
    auto pass = [&](TColor32 c) { return Within(c, seedColor, t); };
    if (!global)
        return Grow(
            bmp, X, Y, pass, [](TBitmap32&, std::int32_t, std::int32_t) {}, connectivity);
    Result r;
    r.region.assign(std::size_t(bmp.Width()) * bmp.Height(), false);
    if (!bmp.Contains(X, Y))
        return r;
    for (std::int32_t y = 0; y < bmp.Height(); ++y)
        for (std::int32_t x = 0; x < bmp.Width(); ++x)
            if (pass(bmp.Pixel(x, y))) {
                r.region[std::size_t(y) * bmp.Width() + x] = true;
                ++r.count;
            }
    return r;
}

// Works in two steps: settle the region as a mask, then repaint pixel by pixel. Pixels away from
// the region's edge get the plain recolour or stay as they are; those along the edge, on both
// sides of it, are modelled as a mix of a nearby inside and outside mean and take that share of
// the recolour.
inline std::int64_t SoftFill(TBitmap32& bmp, std::int32_t X, std::int32_t Y, TColor32 fillColor,
                             TColor32 seedColor, double tolerance, std::uint8_t fillType,
                             double strength, int connectivity = 4, bool global = false,
                             int closeGaps = 0) {
    Result r = FillRegionOf(bmp, X, Y, seedColor, tolerance, connectivity, global);
    if (closeGaps != 0 && !global && r.count != 0) {
        r.region = ClosedRegion(bmp.Width(), bmp.Height(), r.region, X, Y, closeGaps, connectivity);
        // ClosedRegion hands back only a mask, so the count has to be taken again from it.
        r.count = std::count(r.region.begin(), r.region.end(), true);
    }
    // A fill type that writes nothing still reports the region's size, with the picture untouched.
    if (r.count == 0 || !RecolorWrites(fillType))
        return r.count;
    const long double t = (long double)tolerance * 150;
    // The loop overwrites bmp in row order while the window below looks up and left, so colours
    // must come from this copy or already painted pixels would enter the means.
    const TBitmap32 before = bmp;
    const std::int32_t w = bmp.Width(), h = bmp.Height();
    auto in = [&](std::int32_t x, std::int32_t y) {
        return bool(r.region[std::size_t(y) * w + x]);
    };
    auto passes = [&](std::int32_t x, std::int32_t y) {
        return Within(before.Pixel(x, y), seedColor, t);
    };
    // how many of the eight neighbours on the picture are in the region, and how many there are
    auto neighbours = [&](std::int32_t x, std::int32_t y, int& inside, int& all) {
        // Neighbours off the picture count in neither number: a corner of a larger picture has 3,
        // so a region reaching the border can still have core pixels there.
        inside = all = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx != 0 || dy != 0) && bmp.Contains(x + dx, y + dy)) {
                    ++all;
                    inside += in(x + dx, y + dy);
                }
    };
    auto core = [&](std::int32_t x, std::int32_t y) {
        int inside, all;
        neighbours(x, y, inside, all);
        return in(x, y) && inside == all;
    };
    // A pixel that passes the tolerance but lies outside the region is neither core nor far, so it
    // enters neither mean.
    auto far = [&](std::int32_t x, std::int32_t y) {
        int inside, all;
        neighbours(x, y, inside, all);
        return !in(x, y) && !passes(x, y) && inside == 0;
    };
    auto channel = [](TColor32 c, int ch) { return int((c >> (8 * ch)) & 0xFF); };
    auto round = [](long double v) {
        return TColor32(std::clamp<long double>(std::nearbyintl(v), 0, 255));
    };
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const TColor32 p = before.Pixel(x, y);
            int inside, all;
            neighbours(x, y, inside, all);
            const bool band = in(x, y) ? !core(x, y) : (!passes(x, y) && inside > 0);
            const TColor32 hard = in(x, y) ? Recolor(p, fillColor, fillType, strength) : p;
            // Written first, so that each continue below leaves the hard result standing.
            bmp.SetPixel(x, y, hard);
            if (!band)
                continue;
            long double A[4] = {}, B[4] = {};
            int nA = 0, nB = 0;
            for (std::int32_t qy = y - 3; qy <= y + 3; ++qy)
                for (std::int32_t qx = x - 3; qx <= x + 3; ++qx) {
                    if (!bmp.Contains(qx, qy))
                        continue;
                    const TColor32 q = before.Pixel(qx, qy);
                    if (core(qx, qy)) {
                        ++nA;
                        for (int ch = 0; ch < 4; ++ch)
                            A[ch] += channel(q, ch);
                    } else if (far(qx, qy)) {
                        ++nB;
                        for (int ch = 0; ch < 4; ++ch)
                            B[ch] += channel(q, ch);
                    }
                }
            // Without a far pixel there is no outside mean to divide out, and the hard result
            // stays.
            if (nB == 0)
                continue;
            for (int ch = 0; ch < 4; ++ch) {
                // A region too thin to have a core pixel nearby uses the seed colour as its inside
                // mean.
                A[ch] = nA > 0 ? A[ch] / nA : channel(seedColor, ch);
                B[ch] /= nB;
            }
            long double dot = 0, norm = 0;
            // Alpha has no part in the share, though it is averaged and shifted like the other
            // channels.
            for (int ch = 0; ch < 3; ++ch) {
                dot += (channel(p, ch) - B[ch]) * (A[ch] - B[ch]);
                norm += (A[ch] - B[ch]) * (A[ch] - B[ch]);
            }
            if (norm < 1)
                continue;
            // With A 200, B 100 and p 150 in all three channels, dot is 15000 and norm 30000, so a
            // is 0.5.
            const long double a = std::clamp<long double>(dot / norm, 0, 1);
            TColor32 rounded = 0;
            for (int ch = 0; ch < 4; ++ch)
                rounded |= round(A[ch]) << (8 * ch);
            const TColor32 m = Recolor(rounded, fillColor, fillType, strength);
            TColor32 soft = 0;
            // Subtracting the same rounded mean that was recoloured leaves just the recolour's
            // effect: p 150, a 0.5 and a mean of 200 recoloured to 40 give 150 - 80 = 70.
            for (int ch = 0; ch < 4; ++ch)
                soft |= round(channel(p, ch) + a * (channel(m, ch) - channel(rounded, ch)))
                        << (8 * ch);
            bmp.SetPixel(x, y, (in(x, y) && a == 1) || (!in(x, y) && a == 0) ? hard : soft);
        }
    // Softened pixels outside the region are not counted.
    return r.count;
}

} // namespace regionlab::reference
