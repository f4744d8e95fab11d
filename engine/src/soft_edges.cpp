// The soft edges' pass: the edge band from the region's bits, then A, B and the coverage of each
// pixel of the band from a window of the picture around it.
#include "soft_edges.h"

#include "color.h"

#include <algorithm>
#include <cmath>

namespace regionlab::detail {

namespace {

constexpr std::int32_t kRadius = kSoftWindow;

// Bit masks over a frame of the picture: the growth's box widened by the window and one more
// pixel (so every window of the band and the neighbours of every pixel in it are inside), and by
// kRadius more on each side. Positions off the picture are part of the frame, masked where they
// matter. Only the rows the band's windows read at a time are kept, in rings of kRing rows made as
// the band moves down: masks of the whole box would be fresh memory of bits per pixel, whose page
// faults cost more than the whole pass.
constexpr std::int32_t kRing = 16; // a power of two above the window's rows and two more

class TMasks {
public:
    // Room for the widest frame of the picture, made before the box is known.
    explicit TMasks(const TBitmap32& Bitmap) : width_(Bitmap.Width()), height_(Bitmap.Height()) {
        const std::int32_t words = WordsFor(width_ + 4 * kRadius + 2);
        const std::size_t size = std::size_t(words) * kRing;
        region_.resize(size);
        near_.resize(size);
        core_.resize(size);
        up_.resize(std::size_t(words));
        mid_.resize(std::size_t(words));
        down_.resize(std::size_t(words));
        h_.resize(std::size_t(words));
        v_.resize(std::size_t(words));
    }

    // The frame of Box; no rows made yet.
    void Begin(const TBox& Box) noexcept {
        x0_ = std::max(Box.Left - kRadius - 1, 0) - kRadius;
        y0_ = std::max(Box.Top - kRadius - 1, 0) - kRadius;
        const std::int32_t x1 = std::min(Box.Right + kRadius + 1, width_ - 1) + kRadius;
        const std::int32_t y1 = std::min(Box.Bottom + kRadius + 1, height_ - 1) + kRadius;
        columns_ = x1 - x0_ + 1;
        rows_ = y1 - y0_ + 1;
        words_ = WordsFor(columns_);
        nextRegion_ = y0_;
        nextMasks_ = y0_ + 1;
    }

    // Makes the near and core rows up to y (and the region's up to y + 1); rows more than
    // kRing - 1 above the last made are gone.
    void MakeRows(const TRegionPlanes& Planes, std::int32_t y) {
        y = std::min(y, y0_ + rows_ - 2);
        for (; nextMasks_ <= y; ++nextMasks_) {
            for (; nextRegion_ <= nextMasks_ + 1; ++nextRegion_)
                CopyRegion(Planes, nextRegion_);
            MakeMasks(nextMasks_);
        }
    }

    std::int32_t X0() const noexcept { return x0_; }
    const Word* RegionRow(std::int32_t y) const noexcept { return Row(region_, y); }
    const Word* NearRow(std::int32_t y) const noexcept { return Row(near_, y); }
    const Word* CoreRow(std::int32_t y) const noexcept { return Row(core_, y); }

    // The frame's bit index of column x.
    std::int32_t Bit(std::int32_t x) const noexcept { return x - x0_; }

private:
    Word* Row(std::vector<Word>& m, std::int32_t y) noexcept {
        return m.data() + std::size_t((y - y0_) & (kRing - 1)) * std::size_t(words_);
    }
    const Word* Row(const std::vector<Word>& m, std::int32_t y) const noexcept {
        return m.data() + std::size_t((y - y0_) & (kRing - 1)) * std::size_t(words_);
    }

    // Column x of the frame's word i starts at x0_ + 64 i; copies the plane's region bits there.
    void CopyRegion(const TRegionPlanes& Planes, std::int32_t y) {
        if (y < 0 || y >= height_) {
            std::fill(Row(region_, y), Row(region_, y) + words_, Word(0));
            return;
        }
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

    // The near and core rows of y, from the region's rows y - 1 .. y + 1.
    void MakeMasks(std::int32_t y) {
        std::vector<Word>&up = up_, &mid = mid_, &down = down_, &h = h_, &v = v_;
        {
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
    std::int32_t x0_ = 0, y0_ = 0, columns_ = 0, rows_ = 0, words_ = 0;
    std::vector<Word> region_, near_, core_;
    std::vector<Word> up_, mid_, down_, h_, v_;   // rows of work
    std::int32_t nextRegion_ = 0, nextMasks_ = 0; // the next rows to make
};

// The four bytes of a colour in four 16-bit lanes, so that one addition sums each channel.
std::uint64_t Lanes(TColor32 c) noexcept {
    const std::uint64_t v = c;
    return (v & 0xFF) | ((v & 0xFF00) << 8) | ((v & 0xFF0000) << 16) | ((v & 0xFF000000) << 24);
}
std::int64_t Lane(std::uint64_t sum, int channel) noexcept {
    return std::int64_t((sum >> (16 * channel)) & 0xFFFF);
}

// The sums of a column of the window: its core and far pixels in rows y - kRadius .. y + kRadius,
// with the channels in 16-bit lanes (49 x 255 fits). Consecutive rows of the band mostly read the
// same columns, so a column's sums slide down a row by one pixel in and one out; the windows of
// neighbouring band pixels share six columns of seven.
struct TColumnSums {
    std::uint64_t SumA = 0, SumB = 0;
    std::int32_t NA = 0, NB = 0;
    std::int32_t Row = INT32_MIN; // the row the sums are for
};

class TColumns {
public:
    TColumns(const TBitmap32& Bitmap, const TMasks& Masks, const TTest& Test)
        : bitmap_(Bitmap), masks_(Masks), test_(Test),
          sums_(std::size_t(Bitmap.Width()) + 2 * kRadius + 2) {}

    // Forgets every column's sums, for a pass over another box.
    void Reset() noexcept {
        for (TColumnSums& c : sums_)
            c.Row = INT32_MIN;
    }

    // The sums of column x for row y; the masks' rows y - kRadius - 1 .. y + kRadius are made.
    const TColumnSums& At(std::int32_t x, std::int32_t y) {
        TColumnSums& c = sums_[std::size_t(x)];
        if (c.Row == y)
            return c;
        if (c.Row == y - 1) {
            Add(c, x, y + kRadius, 1);
            Add(c, x, y - kRadius - 1, -1);
        } else {
            c = {};
            for (std::int32_t qy = y - kRadius; qy <= y + kRadius; ++qy)
                Add(c, x, qy, 1);
        }
        c.Row = y;
        return c;
    }

private:
    void Add(TColumnSums& c, std::int32_t x, std::int32_t y, int sign) const {
        if (y < 0 || y >= bitmap_.Height())
            return;
        const std::int32_t j = masks_.Bit(x);
        const TColor32 q = bitmap_.Pixel(x, y);
        if ((masks_.CoreRow(y)[WordOf(j)] >> BitOf(j)) & 1) {
            c.SumA += sign > 0 ? Lanes(q) : -Lanes(q);
            c.NA += sign;
        } else if (!((masks_.NearRow(y)[WordOf(j)] >> BitOf(j)) & 1) && !test_.Passes(q)) {
            c.SumB += sign > 0 ? Lanes(q) : -Lanes(q);
            c.NB += sign;
        }
    }

    const TBitmap32& bitmap_;
    const TMasks& masks_;
    const TTest& test_;
    std::vector<TColumnSums> sums_;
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

struct TSoftBand::TImpl {
    TImpl(const TBitmap32& Bitmap, const TTest& Test, TColor32 SeedColor, TColor32 FillColor,
          std::uint8_t FillType, double Strength)
        : bitmap(Bitmap), test(Test), seedColor(SeedColor), writes(RecolorWrites(FillType)),
          masks(Bitmap), columns(Bitmap, masks, Test), recolour(FillColor, FillType, Strength) {}

    // Calls Emit(x, y, inside, alpha, colour) for each soft pixel of the region held by Planes
    // within Box, in row order, having read all it needs of the pixels before it and of that
    // pixel itself.
    template <class F> void Pass(const TRegionPlanes& Planes, const TBox& Box, F&& Emit);

    const TBitmap32& bitmap;
    const TTest& test;
    const TColor32 seedColor;
    const bool writes;
    TMasks masks;
    TColumns columns;
    TRecolourMemo recolour;
};

template <class F>
void TSoftBand::TImpl::Pass(const TRegionPlanes& Planes, const TBox& Box, F&& Emit) {
    if (Box.Right < Box.Left || Box.Bottom < Box.Top)
        return;
    masks.Begin(Box);
    columns.Reset();
    const std::int32_t width = bitmap.Width(), height = bitmap.Height();
    const std::int32_t top = std::max(Box.Top - 1, 0),
                       bottom = std::min(Box.Bottom + 1, height - 1);
    const std::int32_t left = std::max(Box.Left - 1, 0), right = std::min(Box.Right + 1, width - 1);
    for (std::int32_t y = top; y <= bottom; ++y) {
        masks.MakeRows(Planes, y + kRadius);
        const Word *region = masks.RegionRow(y), *near = masks.NearRow(y), *core = masks.CoreRow(y);
        const TColor32* row = bitmap.ScanLine(y);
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
                if (!inside && test.Passes(p))
                    continue;
                // A: the core of the region in the window; B: the far side's failing pixels;
                // summed from the window's columns.
                std::uint64_t sumA = 0, sumB = 0;
                std::int64_t nA = 0, nB = 0;
                for (std::int32_t qx = std::max(x - kRadius, 0);
                     qx <= std::min(x + kRadius, width - 1); ++qx) {
                    const TColumnSums& c = columns.At(qx, y);
                    sumA += c.SumA;
                    sumB += c.SumB;
                    nA += c.NA;
                    nB += c.NB;
                }
                if (nB == 0)
                    continue; // no far side: the hard fill's answer
                // p equal to every core pixel (inside) or every far one (outside) gives a of
                // exactly 1 or 0 below, the same operations on the same numbers: the hard answer
                if (inside ? nA != 0 && sumA == std::uint64_t(nA) * Lanes(p)
                           : sumB == std::uint64_t(nB) * Lanes(p))
                    continue;
                long double A[4], B[4];
                for (int ch = 0; ch < 4; ++ch) {
                    A[ch] = nA != 0 ? (long double)Lane(sumA, ch) / nA : Byte(seedColor, ch);
                    B[ch] = (long double)Lane(sumB, ch) / nB;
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
                Emit(x, y, inside, alpha, colour);
            }
        }
    }
}

TSoftBand::TSoftBand(const TBitmap32& Bitmap, const TTest& Test, TColor32 SeedColor,
                     TColor32 FillColor, std::uint8_t FillType, double Strength)
    : impl_(std::make_unique<TImpl>(Bitmap, Test, SeedColor, FillColor, FillType, Strength)) {}

TSoftBand::~TSoftBand() = default;

std::vector<TSoftPixel> TSoftBand::Find(const TRegionPlanes& Planes, const TBox& Box) {
    std::vector<TSoftPixel> out;
    impl_->Pass(
        Planes, Box,
        [&](std::int32_t x, std::int32_t y, bool inside, long double alpha, TColor32 colour) {
            out.push_back({x, y, inside, alpha, colour});
        });
    return out;
}

void TSoftBand::Fill(TBitmap32& Bitmap, TRegionPlanes& Planes, const TBox& Box) noexcept {
    // A band pixel is neither core nor far, so no window reads its colour once it is written.
    impl_->Pass(Planes, Box,
                [&](std::int32_t x, std::int32_t y, bool inside, long double, TColor32 colour) {
                    Bitmap.SetPixel(x, y, colour);
                    if (inside)
                        Planes.Row(y)[std::size_t(WordOf(x)) * TRegionPlanes::Step] &=
                            ~(Word(1) << BitOf(x));
                });
}

std::vector<TSoftPixel> FindSoftPixels(const TBitmap32& Bitmap, const TRegionPlanes& Planes,
                                       const TBox& Box, const TTest& Test, TColor32 SeedColor,
                                       TColor32 FillColor, std::uint8_t FillType, double Strength) {
    return TSoftBand(Bitmap, Test, SeedColor, FillColor, FillType, Strength).Find(Planes, Box);
}

} // namespace regionlab::detail
