// Line art whose cells are known, and the figures of a close-gaps fill seeded in each cell.
//
// The scene: a grid of square cells on white paper, each wall an antialiased line 2 to 3 px
// wide (exact area coverage, centred at a random fraction of a pixel, so most walls have grey
// rows). In each 2 x 2 block of cells the wall between the top two and the wall between the
// left two are cut by a gap; every other wall is whole, so a gap is the only way between its two
// cells and what a fill takes across it is that gap's doing. A gap's width is the number of
// pixels that pass the tolerance along the wall's fully inked row: the cut's ends are grey
// pixels (covered 20 % to 100 %) that stay walls at the tolerance used.
// Inside the cells: wedges (two lines of 2 to 3 px meeting at a point, 10 to 30 degrees apart)
// whose inside belongs to the host cell, five-pointed stars and rings whose insides are cells of
// their own. Interior of a cell: its pixels more than 2 px from every inked pixel and from the
// centre line of every wall (a closed gap is filled up to its middle, so the line across a gap
// is the border between the two cells).
#pragma once

#include "regionlab/unitRegion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace regionlab::testing {

struct TGapScene {
    static constexpr double kTolerance = 0.2; // 30 levels: a pixel inked over 11.8 % is a wall
    TBitmap32 Picture;
    std::int32_t Grid = 0, Cell = 0;
    std::vector<double> Lines;              // centre of wall k (between cells k and k + 1)
    std::vector<std::int32_t> Owner;        // per pixel: its cell's interior, -1 off every interior
    std::vector<std::int32_t> SeedX, SeedY; // per cell
    struct TGap {
        std::int32_t A, B, Width;
    };
    std::vector<TGap> Gaps;
    struct TWedge {
        std::int32_t CellId;
        double TipX, TipY, Angle, Dir, Length;
    };
    std::vector<TWedge> Wedges;
    std::int32_t CellCount() const { return std::int32_t(SeedX.size()); }
};

namespace gapscene {

inline double Overlap(double lo, double hi, double p) { // pixel p spans [p - 0.5, p + 0.5]
    return std::clamp(std::min(hi, p + 0.5) - std::max(lo, p - 0.5), 0.0, 1.0);
}

inline void Darken(std::vector<float>& ink, std::int32_t w, std::int32_t x, std::int32_t y,
                   double cover) {
    float& c = ink[std::size_t(y) * w + x];
    c = std::max(c, float(std::min(1.0, cover)));
}

// A segment with round ends, Width across, its coverage approximated by distance.
inline void Segment(std::vector<float>& ink, std::int32_t size, double x0, double y0, double x1,
                    double y1, double width) {
    const double len = std::hypot(x1 - x0, y1 - y0), ux = (x1 - x0) / len, uy = (y1 - y0) / len;
    const std::int32_t l = std::max(0, std::int32_t(std::min(x0, x1) - width - 2)),
                       r = std::min(size - 1, std::int32_t(std::max(x0, x1) + width + 2)),
                       t = std::max(0, std::int32_t(std::min(y0, y1) - width - 2)),
                       b = std::min(size - 1, std::int32_t(std::max(y0, y1) + width + 2));
    for (std::int32_t y = t; y <= b; ++y)
        for (std::int32_t x = l; x <= r; ++x) {
            const double along = std::clamp((x - x0) * ux + (y - y0) * uy, 0.0, len);
            const double d = std::hypot(x - (x0 + along * ux), y - (y0 + along * uy));
            if (width / 2 + 0.5 - d > 0)
                Darken(ink, size, x, y, width / 2 + 0.5 - d);
        }
}

} // namespace gapscene

// Grid x Grid cells of Cell px; Widths gives the gaps' widths in order (two per 2 x 2 block).
inline TGapScene MakeGapScene(std::int32_t Grid, std::int32_t Cell,
                              const std::vector<std::int32_t>& Widths) {
    using namespace gapscene;
    TGapScene s;
    s.Grid = Grid;
    s.Cell = Cell;
    const std::int32_t size = Grid * Cell;
    std::vector<float> ink(std::size_t(size) * size, 0.f);
    std::uint32_t state = 12345; // a small fixed generator: the scene is the same everywhere
    auto unit = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1u << 24);
    };
    std::vector<double> width(Grid);
    for (std::int32_t k = 0; k + 1 < Grid; ++k) {
        s.Lines.push_back((k + 1) * Cell - 0.5 + unit()); // centre, a random fraction off
        width[k] = 2 + unit();
    }
    for (std::int32_t k = 0; k < Grid; ++k)
        for (std::int32_t c = 0; c < Grid; ++c)
            s.SeedX.push_back(c * Cell + 12), s.SeedY.push_back(k * Cell + 12);
    // cuts[vertical][line k] -> intervals along the line taken out of the ink
    struct TCut {
        double Lo, Hi;
    };
    std::vector<std::vector<TCut>> cuts[2] = {std::vector<std::vector<TCut>>(Grid),
                                              std::vector<std::vector<TCut>>(Grid)};
    std::size_t next = 0;
    for (std::int32_t by = 0; by + 1 < Grid; by += 2)
        for (std::int32_t bx = 0; bx + 1 < Grid; bx += 2)
            for (int vertical = 1; vertical >= 0 && next < Widths.size(); --vertical) {
                const std::int32_t w = Widths[next++];
                // vertical: the wall between (bx, by) and (bx + 1, by), on line bx, along rows
                // of cell by; otherwise the wall between (bx, by) and (bx, by + 1)
                const std::int32_t line = vertical ? bx : by, along = vertical ? by : bx;
                const std::int32_t p = along * Cell + Cell / 2 - w / 2; // first passing pixel
                const double eL = 0.8 * unit(), eR = 0.8 * unit();
                cuts[vertical][line].push_back({p - 0.5 - eL, p + w - 0.5 + eR});
                const std::int32_t a = by * Grid + bx;
                s.Gaps.push_back({a, vertical ? a + 1 : a + Grid, w});
            }
    for (int vertical = 0; vertical < 2; ++vertical)
        for (std::int32_t k = 0; k + 1 < Grid; ++k) {
            const double lo = s.Lines[k] - width[k] / 2, hi = s.Lines[k] + width[k] / 2;
            for (std::int32_t across = std::int32_t(lo) - 1; across <= std::int32_t(hi) + 1;
                 ++across) {
                const double c = Overlap(lo, hi, across);
                if (c <= 0)
                    continue;
                for (std::int32_t t = 0; t < size; ++t) {
                    double cut = 0;
                    for (const TCut& g : cuts[vertical][k])
                        cut += Overlap(g.Lo, g.Hi, t);
                    const std::int32_t x = vertical ? across : t, y = vertical ? t : across;
                    Darken(ink, size, x, y, c * (1 - cut));
                }
            }
        }
    // the shapes inside the cells, round their centres (kept 20 px and more from the walls)
    const double pi = std::acos(-1.0);
    std::vector<std::int32_t> shapeCell(std::size_t(Grid) * Grid, -1);
    struct TShape {
        bool Star;
        double X, Y, R;
        std::vector<double> Px, Py;
    };
    std::vector<TShape> shapes;
    for (std::int32_t i = 0; i < Grid * Grid; ++i) {
        const double cx = (i % Grid) * Cell + Cell / 2.0 + 0.3, cy = (i / Grid) * Cell + Cell / 2.0;
        const double lw = 2 + unit();
        switch (i % 4) {
        case 0: { // a wedge, 10 to 30 degrees
            const double angle = (10 + 5 * ((i / 4) % 5)) * pi / 180, dir = unit() * 2 * pi;
            const double len = 0.5 * Cell, tx = cx - std::cos(dir) * len / 2,
                         ty = cy - std::sin(dir) * len / 2;
            for (int side = -1; side <= 1; side += 2)
                Segment(ink, size, tx, ty, tx + len * std::cos(dir + side * angle / 2),
                        ty + len * std::sin(dir + side * angle / 2), lw);
            s.Wedges.push_back({i, tx, ty, angle, dir, len});
            break;
        }
        case 1:   // a star
        case 2: { // a ring
            TShape sh{i % 4 == 1, cx, cy, 0.32 * Cell, {}, {}};
            const int n = sh.Star ? 10 : 96;
            for (int v = 0; v < n; ++v) {
                const double r = sh.Star && v % 2 ? sh.R * 0.45 : sh.R, a = 2 * pi * v / n - pi / 2;
                sh.Px.push_back(cx + r * std::cos(a));
                sh.Py.push_back(cy + r * std::sin(a));
            }
            for (int v = 0; v < n; ++v)
                Segment(ink, size, sh.Px[v], sh.Py[v], sh.Px[(v + 1) % n], sh.Py[(v + 1) % n], lw);
            shapeCell[i] = std::int32_t(s.SeedX.size());
            s.SeedX.push_back(std::int32_t(std::lround(cx)));
            s.SeedY.push_back(std::int32_t(std::lround(cy)));
            shapes.push_back(std::move(sh));
            break;
        }
        default:
            break;
        }
    }
    s.Picture.SetSize(size, size);
    for (std::size_t i = 0; i < ink.size(); ++i) {
        const int v = int(std::lround(255 * (1 - ink[i])));
        s.Picture.Bits()[i] = Color32(v, v, v);
    }
    // interiors: more than 2 px from every inked pixel and from the walls' centre lines
    std::vector<bool> nearInk(ink.size(), false);
    for (std::int32_t y = 0; y < size; ++y)
        for (std::int32_t x = 0; x < size; ++x)
            if (ink[std::size_t(y) * size + x] > 0)
                for (std::int32_t dy = -2; dy <= 2; ++dy)
                    for (std::int32_t dx = -2; dx <= 2; ++dx)
                        if (dx * dx + dy * dy <= 4 && x + dx >= 0 && x + dx < size && y + dy >= 0 &&
                            y + dy < size)
                            nearInk[std::size_t(y + dy) * size + x + dx] = true;
    auto inside = [](const TShape& sh, double x, double y) {
        if (!sh.Star)
            return std::hypot(x - sh.X, y - sh.Y) < sh.R;
        bool in = false; // even-odd rule over the outline's centre line
        const std::size_t n = sh.Px.size();
        for (std::size_t i = 0, j = n - 1; i < n; j = i++)
            if ((sh.Py[i] > y) != (sh.Py[j] > y) &&
                x < (sh.Px[j] - sh.Px[i]) * (y - sh.Py[i]) / (sh.Py[j] - sh.Py[i]) + sh.Px[i])
                in = !in;
        return in;
    };
    s.Owner.assign(ink.size(), -1);
    auto cellOf = [&](double v, std::int32_t& k) { // -1 within 2 px of a centre line
        k = 0;
        for (double line : s.Lines) {
            if (std::abs(v - line) <= 2)
                return false;
            k += v > line;
        }
        return true;
    };
    for (std::int32_t y = 0; y < size; ++y)
        for (std::int32_t x = 0; x < size; ++x) {
            std::int32_t cx, cy;
            if (nearInk[std::size_t(y) * size + x] || !cellOf(x, cx) || !cellOf(y, cy))
                continue;
            std::int32_t id = cy * Grid + cx;
            if (shapeCell[id] >= 0) {
                const TShape& sh =
                    shapes[std::size_t(std::count_if(shapeCell.begin(), shapeCell.begin() + id,
                                                     [](std::int32_t v) { return v >= 0; }))];
                if (inside(sh, x, y))
                    id = shapeCell[id];
            }
            s.Owner[std::size_t(y) * size + x] = id;
        }
    return s;
}

// The interior pixels of each cell.
inline std::vector<std::int64_t> InteriorSizes(const TGapScene& s) {
    std::vector<std::int64_t> total(s.CellCount(), 0);
    for (const std::int32_t owner : s.Owner)
        if (owner >= 0)
            ++total[owner];
    return total;
}

// What a fill seeded in one cell took: the fraction of each cell's interior, read within the
// box of the pixels the fill changed.
inline std::vector<double> FilledFractions(const TGapScene& s,
                                           const std::vector<std::int64_t>& Total,
                                           const TBitmap32& after, const TToolResult& r) {
    std::vector<std::int64_t> filled(s.CellCount(), 0);
    const std::int32_t w = s.Picture.Width();
    for (std::int32_t y = r.Top; y <= r.Bottom; ++y)
        for (std::int32_t x = r.Left; x <= r.Right; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            if (s.Owner[i] >= 0 && s.Picture.Bits()[i] != after.Bits()[i])
                ++filled[s.Owner[i]];
        }
    std::vector<double> f(s.CellCount());
    for (std::size_t c = 0; c < f.size(); ++c)
        f[c] = Total[c] ? double(filled[c]) / double(Total[c]) : 0;
    return f;
}

// The cells a fill from each cell should reach: those joined through gaps wider than N.
inline std::vector<std::int32_t> GapComponents(const TGapScene& s, std::int32_t N) {
    std::vector<std::int32_t> root(s.CellCount());
    for (std::int32_t c = 0; c < s.CellCount(); ++c)
        root[c] = c;
    auto find = [&](std::int32_t c) {
        while (root[c] != c)
            c = root[c] = root[root[c]];
        return c;
    };
    for (const TGapScene::TGap& g : s.Gaps)
        if (g.Width > N)
            root[find(g.A)] = find(g.B);
    for (std::int32_t c = 0; c < s.CellCount(); ++c)
        root[c] = find(c);
    return root;
}

// The figures of a fill with close gaps N seeded in every cell (mode Color on a copy, put back
// after each): Reached[c][d], the fraction of cell d's interior the fill from cell c took; per
// wedge, the fraction of its inside (its cell's interior within its angle and length from the
// tip) the fill from its own cell took, how near the tip the nearest filled pixel of it lies and
// the nearest of its pixels at all.
struct TGapFigures {
    std::vector<std::vector<double>> Reached;
    struct TWedgeFigure {
        double Filled = 0, TipDistance = 0, FirstInterior = 0;
        std::int64_t Pixels = 0;
    };
    std::vector<TWedgeFigure> Wedges;
};

inline TGapFigures::TWedgeFigure MeasureWedge(const TGapScene& s, const TGapScene::TWedge& w,
                                              const TBitmap32& after) {
    std::int64_t filled = 0;
    TGapFigures::TWedgeFigure f;
    f.TipDistance = f.FirstInterior = 1e9;
    const std::int32_t size = s.Picture.Width();
    for (std::int32_t y = std::max(0, std::int32_t(w.TipY - w.Length) - 1);
         y <= std::min(size - 1, std::int32_t(w.TipY + w.Length) + 1); ++y)
        for (std::int32_t x = std::max(0, std::int32_t(w.TipX - w.Length) - 1);
             x <= std::min(size - 1, std::int32_t(w.TipX + w.Length) + 1); ++x) {
            const std::size_t i = std::size_t(y) * size + x;
            const double dx = x - w.TipX, dy = y - w.TipY, d = std::hypot(dx, dy);
            const double off = std::remainder(std::atan2(dy, dx) - w.Dir, 2 * std::acos(-1.0));
            if (s.Owner[i] != w.CellId || d > w.Length || std::abs(off) > w.Angle / 2)
                continue;
            ++f.Pixels;
            f.FirstInterior = std::min(f.FirstInterior, d);
            if (s.Picture.Bits()[i] != after.Bits()[i])
                ++filled, f.TipDistance = std::min(f.TipDistance, d);
        }
    f.Filled = f.Pixels ? double(filled) / double(f.Pixels) : 0;
    return f;
}

inline TGapFigures MeasureCloseGaps(const TGapScene& s, std::int32_t N) {
    TGapFigures out;
    out.Wedges.resize(s.Wedges.size());
    TBitmap32 work = s.Picture;
    const std::vector<std::int64_t> total = InteriorSizes(s);
    for (std::int32_t c = 0; c < s.CellCount(); ++c) {
        TToolRun run;
        run.X = s.SeedX[c];
        run.Y = s.SeedY[c];
        run.FillColor = Color32(255, 0, 0);
        run.SeedColor = s.Picture.Pixel(run.X, run.Y);
        run.Tolerance = TGapScene::kTolerance;
        run.FillType = fmColor;
        run.Options.CloseGaps = std::uint8_t(N);
        const TToolResult r = RunTool(work, run);
        out.Reached.push_back(FilledFractions(s, total, work, r));
        for (std::size_t k = 0; k < s.Wedges.size(); ++k)
            if (s.Wedges[k].CellId == c)
                out.Wedges[k] = MeasureWedge(s, s.Wedges[k], work);
        if (r.Changed()) // put the paper back
            for (std::int32_t y = r.Top; y <= r.Bottom; ++y)
                for (std::int32_t x = r.Left; x <= r.Right; ++x)
                    work.SetPixel(x, y, s.Picture.Pixel(x, y));
    }
    return out;
}

// The scene of the measure: 8 x 8 cells of 128 px, gaps of 1 to 20 px, then 22 to 64 px.
inline TGapScene MeasureScene() {
    std::vector<std::int32_t> widths;
    for (std::int32_t w = 1; w <= 20; ++w)
        widths.push_back(w);
    for (std::int32_t w : {22, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64})
        widths.push_back(w);
    return MakeGapScene(8, 128, widths);
}

} // namespace regionlab::testing
