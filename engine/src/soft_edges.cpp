// The soft edges' pass: the edge band from the region's bits, then A, B and the coverage of each
// pixel of the band from a window of the picture around it.
#include "soft_edges.h"

#include "color.h"

#include <algorithm>
#include <cmath>

namespace regionlab::detail {

namespace {

constexpr std::int32_t kRadius = 3; // the window A and B are read from: 7 x 7 pixels

// Bit masks over a frame of the picture: the growth's box widened by the window and one more
// pixel (so every window of the band and the neighbours of every pixel in it are inside), and by
// kRadius more on each side, so that seven bits centred on any pixel of the band are one read.
// Positions off the picture are part of the frame, masked where they matter.
class TMasks {
public:
    TMasks(const TBitmap32& Bitmap, const TRegionPlanes& Planes, const TBox& Box)
        : width_(Bitmap.Width()), height_(Bitmap.Height()) {
        x0_ = std::max(Box.Left - kRadius - 1, 0) - kRadius;
        y0_ = std::max(Box.Top - kRadius - 1, 0) - kRadius;
        const std::int32_t x1 = std::min(Box.Right + kRadius + 1, width_ - 1) + kRadius;
        const std::int32_t y1 = std::min(Box.Bottom + kRadius + 1, height_ - 1) + kRadius;
        columns_ = x1 - x0_ + 1;
        rows_ = y1 - y0_ + 1;
        words_ = WordsFor(columns_);
        const std::size_t size = std::size_t(words_) * std::size_t(rows_);
        region_.assign(size, 0);
        near_.assign(size, 0);
        core_.assign(size, 0);
        Build(Planes);
    }

    std::int32_t X0() const noexcept { return x0_; }
    std::int32_t Y0() const noexcept { return y0_; }
    std::int32_t Columns() const noexcept { return columns_; }
    std::int32_t Rows() const noexcept { return rows_; }
    std::int32_t Words() const noexcept { return words_; }
    const Word* RegionRow(std::int32_t y) const noexcept { return Row(region_, y); }
    const Word* NearRow(std::int32_t y) const noexcept { return Row(near_, y); }
    const Word* CoreRow(std::int32_t y) const noexcept { return Row(core_, y); }

    // Bits x - kRadius .. x + kRadius of a row of a mask, as bits 0..6.
    static unsigned Window(const Word* Row, std::int32_t j) noexcept {
        const std::int32_t w = WordOf(j);
        const int b = BitOf(j);
        Word v = Row[w] >> b;
        if (b > kWordBits - (2 * kRadius + 1))
            v |= Row[w + 1] << (kWordBits - b);
        return unsigned(v & ((Word(1) << (2 * kRadius + 1)) - 1));
    }
    // The frame's bit index of column x.
    std::int32_t Bit(std::int32_t x) const noexcept { return x - x0_; }

private:
    Word* Row(std::vector<Word>& m, std::int32_t y) noexcept {
        return m.data() + std::size_t(y - y0_) * std::size_t(words_);
    }
    const Word* Row(const std::vector<Word>& m, std::int32_t y) const noexcept {
        return m.data() + std::size_t(y - y0_) * std::size_t(words_);
    }

    // Column x of the frame's word i starts at x0_ + 64 i; copies the plane's region bits there.
    void CopyRegion(const TRegionPlanes& Planes, std::int32_t y) {
        const Word* plane = Planes.RegionRow(y);
        const std::int32_t planeWords = Planes.WordsPerRow();
        Word* out = Row(region_, y);
        for (std::int32_t i = 0; i < words_; ++i) {
            const std::int64_t s = x0_ + ColumnOf(i);
            Word v = 0;
            if (s < 0) {
                v = plane[0] << -s;
            } else if (s < width_) {
                const std::int32_t ws = std::int32_t(s >> 6);
                const int sh = int(s & 63);
                v = plane[ws * TRegionPlanes::Step] >> sh;
                if (sh != 0 && ws + 1 < planeWords)
                    v |= plane[(ws + 1) * TRegionPlanes::Step] << (kWordBits - sh);
            }
            out[i] = v;
        }
        if (columns_ % kWordBits != 0)
            out[words_ - 1] &= kAll >> (kWordBits - columns_ % kWordBits);
    }

    // The region with every position off the picture set: the erosion's input, so that a
    // pixel on the picture's border is not an edge for that alone.
    void Eroding(std::int32_t y, Word* out) const {
        if (y < 0 || y >= height_) {
            std::fill(out, out + words_, kAll);
            return;
        }
        const Word* r = Row(region_, y);
        std::copy(r, r + words_, out);
        for (std::int32_t j = 0; j < -x0_; ++j)
            out[WordOf(j)] |= Word(1) << BitOf(j);
        for (std::int32_t j = width_ - x0_; j < columns_; ++j)
            out[WordOf(j)] |= Word(1) << BitOf(j);
    }

    // Bit j of the result holds bit j - 1 (From the left) or j + 1 (from the right) of m.
    Word FromLeft(const Word* m, std::int32_t w) const noexcept {
        return (m[w] << 1) | (w > 0 ? m[w - 1] >> (kWordBits - 1) : 0);
    }
    Word FromRight(const Word* m, std::int32_t w) const noexcept {
        return (m[w] >> 1) | (w + 1 < words_ ? m[w + 1] << (kWordBits - 1) : 0);
    }

    void Build(const TRegionPlanes& Planes) {
        for (std::int32_t y = std::max(y0_, 0); y < std::min(y0_ + rows_, height_); ++y)
            CopyRegion(Planes, y);
        std::vector<Word> up(words_), mid(words_), down(words_), h(words_), v(words_);
        for (std::int32_t y = y0_ + 1; y < y0_ + rows_ - 1; ++y) {
            const Word *a = Row(region_, y - 1), *b = Row(region_, y), *c = Row(region_, y + 1);
            for (std::int32_t w = 0; w < words_; ++w)
                h[w] = a[w] | b[w] | c[w];
            Eroding(y - 1, up.data());
            Eroding(y, mid.data());
            Eroding(y + 1, down.data());
            for (std::int32_t w = 0; w < words_; ++w)
                v[w] = up[w] & mid[w] & down[w];
            Word* n = Row(near_, y);
            Word* k = Row(core_, y);
            for (std::int32_t w = 0; w < words_; ++w) {
                n[w] = h[w] | FromLeft(h.data(), w) | FromRight(h.data(), w);
                k[w] = v[w] & FromLeft(v.data(), w) & FromRight(v.data(), w) & b[w];
            }
        }
    }

    std::int32_t width_, height_;
    std::int32_t x0_, y0_, columns_, rows_, words_;
    std::vector<Word> region_, near_, core_;
};

// M of a rounded A: the same few colours come back all along a plain region's border.
class TRecolourMemo {
public:
    TRecolourMemo(TColor32 FillColor, std::uint8_t FillType, double Strength)
        : fill_(FillColor), type_(FillType), strength_(Strength) {}
    TColor32 operator()(TColor32 c) {
        Entry& e = entries_[(c * 0x9E3779B1u) >> 26];
        if (!e.Valid || e.Key != c)
            e = {true, c, RecolorNearest(c, fill_, type_, strength_)};
        return e.Value;
    }

private:
    struct Entry {
        bool Valid = false;
        TColor32 Key = 0, Value = 0;
    };
    TColor32 fill_;
    std::uint8_t type_;
    double strength_;
    Entry entries_[64];
};

std::uint8_t Byte(TColor32 c, int channel) noexcept {
    return std::uint8_t(c >> (8 * channel));
}

// Nearest, ties to even (the caller rounds to nearest), clamped to 0..255.
std::int64_t ClampedRound(long double v) noexcept {
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return std::llrint(v);
}

} // namespace

std::vector<TSoftPixel> FindSoftPixels(const TBitmap32& Bitmap, const TRegionPlanes& Planes,
                                       const TBox& Box, const TTest& Test, TColor32 SeedColor,
                                       TColor32 FillColor, std::uint8_t FillType, double Strength) {
    std::vector<TSoftPixel> out;
    if (Box.Right < Box.Left || Box.Bottom < Box.Top)
        return out;
    const TMasks masks(Bitmap, Planes, Box);
    TRecolourMemo recolour(FillColor, FillType, Strength);
    const bool writes = RecolorWrites(FillType);
    const std::int32_t width = Bitmap.Width(), height = Bitmap.Height();
    const std::int32_t top = std::max(Box.Top - 1, 0),
                       bottom = std::min(Box.Bottom + 1, height - 1);
    const std::int32_t left = std::max(Box.Left - 1, 0), right = std::min(Box.Right + 1, width - 1);
    for (std::int32_t y = top; y <= bottom; ++y) {
        const Word *region = masks.RegionRow(y), *near = masks.NearRow(y), *core = masks.CoreRow(y);
        const TColor32* row = Bitmap.ScanLine(y);
        for (std::int32_t w = WordOf(masks.Bit(left)); w <= WordOf(masks.Bit(right)); ++w) {
            Word band = (near[w] & ~region[w]) | (region[w] & ~core[w]);
            while (band != 0) {
                const std::int32_t x =
                    masks.X0() + std::int32_t(ColumnOf(w)) + std::countr_zero(band);
                band &= band - 1;
                if (x < left || x > right)
                    continue;
                const TColor32 p = row[x];
                const bool inside = (region[w] >> BitOf(masks.Bit(x))) & 1;
                // a passing pixel outside a 4-connected region belongs to another one
                if (!inside && Test.Passes(p))
                    continue;
                // A: the core of the region in the window; B: the far side's failing pixels.
                std::int64_t sumA[4] = {}, sumB[4] = {};
                std::int64_t nA = 0, nB = 0;
                const std::int32_t j = masks.Bit(x) - kRadius;
                unsigned valid = (1u << (2 * kRadius + 1)) - 1;
                if (x - kRadius < 0)
                    valid &= valid << (kRadius - x);
                if (x + kRadius >= width)
                    valid &= valid >> (x + kRadius - width + 1);
                for (std::int32_t qy = std::max(y - kRadius, 0);
                     qy <= std::min(y + kRadius, height - 1); ++qy) {
                    unsigned a = TMasks::Window(masks.CoreRow(qy), j) & valid;
                    unsigned b = ~TMasks::Window(masks.NearRow(qy), j) & valid;
                    const TColor32* q = Bitmap.ScanLine(qy) + (x - kRadius);
                    for (; a != 0; a &= a - 1) {
                        const TColor32 c = q[std::countr_zero(a)];
                        for (int ch = 0; ch < 4; ++ch)
                            sumA[ch] += Byte(c, ch);
                        ++nA;
                    }
                    for (; b != 0; b &= b - 1) {
                        const TColor32 c = q[std::countr_zero(b)];
                        if (Test.Passes(c))
                            continue;
                        for (int ch = 0; ch < 4; ++ch)
                            sumB[ch] += Byte(c, ch);
                        ++nB;
                    }
                }
                if (nB == 0)
                    continue; // no far side: the hard fill's answer
                long double A[4], B[4];
                for (int ch = 0; ch < 4; ++ch) {
                    A[ch] = nA != 0 ? (long double)sumA[ch] / nA : Byte(SeedColor, ch);
                    B[ch] = (long double)sumB[ch] / nB;
                }
                long double dot = 0, norm = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    const long double d = A[ch] - B[ch];
                    dot += (Byte(p, ch) - B[ch]) * d;
                    norm += d * d;
                }
                if (norm < 1)
                    continue; // A and B alike: no telling how much is covered
                const long double alpha = std::clamp(dot / norm, 0.0L, 1.0L);
                if (inside ? alpha == 1 : alpha == 0)
                    continue;
                TColor32 colour = p;
                if (writes) {
                    TColor32 a = 0;
                    for (int ch = 0; ch < 4; ++ch)
                        a |= TColor32(ClampedRound(A[ch])) << (8 * ch);
                    const TColor32 m = recolour(a);
                    colour = 0;
                    for (int ch = 0; ch < 4; ++ch) {
                        const long double v =
                            Byte(p, ch) + alpha * ((long double)Byte(m, ch) - Byte(a, ch));
                        colour |= TColor32(ClampedRound(v)) << (8 * ch);
                    }
                }
                out.push_back({x, y, inside, alpha, colour});
            }
        }
    }
    return out;
}

} // namespace regionlab::detail
