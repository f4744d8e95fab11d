// The soft edges' pass: the edge band from the region's bits, then A, B and the coverage of each
// pixel of the band from a window of the picture around it.
#include "soft_edges.h"

#include "color.h"
#include "two_threads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace regionlab::detail {

namespace {

constexpr std::int32_t kRadius = kSoftWindow;

// Bit masks over a frame of the picture: the words of the planes that hold the growth's box
// widened by the window and one more pixel (so every window of the band and the neighbours of
// every pixel in it are inside), and one word more on each side, whose bits only feed their
// neighbours' ends. Positions off the picture are part of the frame, set in the erosion's input
// so that a pixel on the picture's border is not an edge for that alone. Only the rows the band's
// windows read at a time are kept, in rings of kRing rows made as the band moves down: masks of
// the whole box would be fresh memory of bits per pixel, whose page faults cost more than the
// whole pass. Each row is made in one pass over its words, straight from the region's three rows
// in the planes, which also gives the row's band and the list of its words that hold any: the
// pass over the band then visits those words only, a few per row of a large region.
constexpr std::int32_t kRing = 16; // a power of two above the window's rows and two more

class TMasks {
public:
    // Room for the widest frame of the picture, made before the box is known.
    explicit TMasks(const TBitmap32& Bitmap)
        : width_(Bitmap.Width()), height_(Bitmap.Height()), planeWords_(WordsFor(width_)) {
        const std::size_t words = std::size_t(planeWords_) + 2, size = words * kRing;
        near_.resize(size);
        core_.resize(size);
        band_.resize(size);
        listed_.resize(size);
        counts_.resize(kRing);
        off_.resize(words);
        none_.resize(words * TRegionPlanes::Step);
    }

    // The frame of Box, for a pass over its rows from First on; no rows made yet.
    void Begin(const TBox& Box, std::int32_t First) noexcept {
        first_ = WordOf(std::max(Box.Left - kRadius - 1, 0)) - 1;
        const std::int32_t last = WordOf(std::min(Box.Right + kRadius + 1, width_ - 1)) + 1;
        words_ = last - first_ + 1;
        x0_ = std::int32_t(ColumnOf(first_ + 1)) - kWordBits;
        for (std::int32_t i = 0; i < words_; ++i) {
            const std::int64_t from = x0_ + ColumnOf(i), to = from + kWordBits; // columns
            Word off = 0;
            if (from < 0)
                off = kAll;
            else if (to > width_)
                off = from >= width_ ? kAll : kAll << (width_ - from);
            off_[std::size_t(i)] = off;
        }
        y0_ = std::max(Box.Top - kRadius - 1, 0) - kRadius;
        rowsEnd_ = std::min(Box.Bottom + kRadius + 1, height_ - 1) + kRadius;
        // the rows the first row's windows read, and those below
        nextMasks_ = std::max(y0_ + 1, First - kRadius - 1);
    }

    // Makes the near, core and band rows up to y; rows more than kRing - 1 above the last made
    // are gone.
    void MakeRows(const TRegionPlanes& Planes, std::int32_t y) {
        y = std::min(y, rowsEnd_ - 1);
        for (; nextMasks_ <= y; ++nextMasks_)
            MakeMasks(Planes, nextMasks_);
    }

    std::int32_t X0() const noexcept { return x0_; }
    const Word* NearRow(std::int32_t y) const noexcept { return Row(near_, y); }
    const Word* CoreRow(std::int32_t y) const noexcept { return Row(core_, y); }
    const Word* BandRow(std::int32_t y) const noexcept { return Row(band_, y); }
    // The words of row y whose band is not empty, in order, and how many.
    const std::int32_t* BandWords(std::int32_t y) const noexcept { return Row(listed_, y); }
    std::int32_t BandCount(std::int32_t y) const noexcept {
        return counts_[std::size_t((y - y0_) & (kRing - 1))];
    }
    // The region's frame word w of row y, a word of the band's (neither end word).
    static Word RegionWord(const TRegionPlanes& Planes, std::int32_t y, std::int32_t planeWord) {
        return Planes.RegionRow(y)[std::size_t(planeWord) * TRegionPlanes::Step];
    }
    std::int32_t PlaneWord(std::int32_t w) const noexcept { return first_ + w; }

    // The frame's bit index of column x.
    std::int32_t Bit(std::int32_t x) const noexcept { return x - x0_; }

private:
    template <class T> T* Row(std::vector<T>& m, std::int32_t y) noexcept {
        return m.data() + std::size_t((y - y0_) & (kRing - 1)) * (std::size_t(planeWords_) + 2);
    }
    template <class T> const T* Row(const std::vector<T>& m, std::int32_t y) const noexcept {
        return m.data() + std::size_t((y - y0_) & (kRing - 1)) * (std::size_t(planeWords_) + 2);
    }

    // The near, core and band rows of y, from the region's rows y - 1 .. y + 1. The end words
    // lie beyond the box, where no pixel is the region's; a row off the picture has none either,
    // and all its positions are set in the erosion's input.
    void MakeMasks(const TRegionPlanes& Planes, std::int32_t y) {
        const std::int32_t n = words_;
        // the region's rows, a row of none for one off the picture, whose positions are all set
        // in the erosion's input
        const Word* rows[3];
        Word offRow[3];
        for (int k = 0; k < 3; ++k) {
            const std::int32_t r = y - 1 + k;
            const bool on = r >= 0 && r < height_;
            rows[k] = (on ? Planes.RegionRow(r) : none_.data()) +
                      std::size_t(first_ + 1) * TRegionPlanes::Step;
            offRow[k] = on ? 0 : kAll;
        }
        const Word* const off = off_.data();
        Word* const near = Row(near_, y);
        Word* const core = Row(core_, y);
        Word* const band = Row(band_, y);
        std::int32_t* const listed = Row(listed_, y);
        std::int32_t count = 0;
        // Of word i: its three region words' union h, the erosion's input's intersection v, and
        // the middle row's word b; the end words hold none of the region.
        const auto column = [&](std::int32_t i, Word& h, Word& v, Word& b) {
            const std::size_t at = std::size_t(i - 1) * TRegionPlanes::Step;
            const Word r0 = rows[0][at], r1 = rows[1][at], r2 = rows[2][at];
            h = r0 | r1 | r2;
            v = ((r0 | offRow[0]) & (r1 | offRow[1]) & (r2 | offRow[2])) | off[i];
            b = r1;
        };
        Word hp = 0, vp = (offRow[0] & offRow[1] & offRow[2]) | off[0], hc, vc, bc;
        column(1, hc, vc, bc);
        near[0] = core[0] = band[0] = 0;
        near[n - 1] = core[n - 1] = band[n - 1] = 0;
        for (std::int32_t i = 1; i < n - 1; ++i) {
            Word hn = 0, vn = (offRow[0] & offRow[1] & offRow[2]) | off[n - 1], bn = 0;
            if (i + 1 < n - 1)
                column(i + 1, hn, vn, bn);
            const Word nr =
                hc | (hc << 1) | (hp >> (kWordBits - 1)) | (hc >> 1) | (hn << (kWordBits - 1));
            const Word cr = vc & ((vc << 1) | (vp >> (kWordBits - 1))) &
                            ((vc >> 1) | (vn << (kWordBits - 1))) & bc;
            near[i] = nr;
            core[i] = cr;
            const Word bd = (nr & ~bc) | (bc & ~cr);
            band[i] = bd;
            listed[count] = i;
            count += bd != 0;
            hp = hc, vp = vc;
            hc = hn, vc = vn, bc = bn;
        }
        counts_[std::size_t((y - y0_) & (kRing - 1))] = count;
    }

    const std::int32_t width_, height_, planeWords_;
    std::int32_t first_ = 0, words_ = 0; // the planes' word of the frame's word 0, and how many
    std::int32_t x0_ = 0, y0_ = 0, rowsEnd_ = 0;
    std::vector<Word> near_, core_, band_; // rings of rows
    std::vector<std::int32_t> listed_;     // a ring of rows: the band's words
    std::vector<std::int32_t> counts_;     // per row of the ring: how many listed
    std::vector<Word> off_;                // per word: the positions off the picture
    std::vector<Word> none_;               // a row of planes with no region
    std::int32_t nextMasks_ = 0;           // the next row to make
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

// The sums of a window, over its columns.
struct TWindowSums {
    std::uint64_t SumA = 0, SumB = 0;
    std::int64_t NA = 0, NB = 0;
    void Add(const TColumnSums& c) noexcept {
        SumA += c.SumA;
        SumB += c.SumB;
        NA += c.NA;
        NB += c.NB;
    }
    void Subtract(const TColumnSums& c) noexcept {
        SumA -= c.SumA;
        SumB -= c.SumB;
        NA -= c.NA;
        NB -= c.NB;
    }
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
    // Reads the pixel only when it is a core or a far one: a band pixel, neither, may be being
    // written by the thread of its row.
    void Add(TColumnSums& c, std::int32_t x, std::int32_t y, int sign) const {
        if (y < 0 || y >= bitmap_.Height())
            return;
        const std::int32_t j = masks_.Bit(x);
        if ((masks_.CoreRow(y)[WordOf(j)] >> BitOf(j)) & 1) {
            const TColor32 q = bitmap_.Pixel(x, y);
            c.SumA += sign > 0 ? Lanes(q) : -Lanes(q);
            c.NA += sign;
        } else if (!((masks_.NearRow(y)[WordOf(j)] >> BitOf(j)) & 1)) {
            const TColor32 q = bitmap_.Pixel(x, y);
            if (!test_.Passes(q)) {
                c.SumB += sign > 0 ? Lanes(q) : -Lanes(q);
                c.NB += sign;
            }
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

// Nearest, ties to even (the caller rounds to nearest), clamped to 0..255. Rounded as llrint
// rounds, by the current mode, without its call (eight of which made a soft pixel cost more than
// the rest of its arithmetic) and without a conversion that truncates, which changes the x87
// control word twice: 2^63 + v keeps no fraction in a 64-bit significand, so its significand's
// bits are 2^63 + Round(v).
std::int64_t ClampedRound(long double v) noexcept {
    static_assert(std::numeric_limits<long double>::digits == 64); // x87 extended precision
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    const long double whole = v + 0x1p63L;
    std::uint64_t significand;
    std::memcpy(&significand, &whole, sizeof significand); // its low eight bytes
    return std::int64_t(significand - (std::uint64_t(1) << 63));
}

// The rule's answer for a band pixel p from its window's sums, past the cases whose answer is
// the hard fill's by the sums alone. A and B are the sums' means in long double; when a sum is n
// times one colour, its mean's channels are that colour's levels exactly (the quotient is
// representable, and the division gives it whatever the rounding), so the answer depends on that
// colour, not on n. Along a plain region's border A and B are such colours nearly everywhere, and
// the few levels p takes there give the same answers over and over: those are kept, keyed by the
// two colours, p and the side, and given again without the arithmetic, which is identical.
class TAnswers {
public:
    TAnswers(TColor32 SeedColor, TColor32 FillColor, std::uint8_t FillType, double Strength)
        : seedColor_(SeedColor), writes_(RecolorWrites(FillType)),
          recolour_(FillColor, FillType, Strength) {}

    // False when p keeps the hard fill's answer; else its coverage and colour.
    bool Soft(std::uint64_t sumA, std::int64_t nA, std::uint64_t sumB, std::int64_t nB, TColor32 p,
              bool inside, long double& alpha, TColor32& colour) {
        // B's alpha plays no part
        constexpr std::uint64_t kColourLanes = 0x0000FFFFFFFFFFFFu;
        sumB &= kColourLanes;
        const bool exactA = nA == 0 || Exact(sumA, nA, guessA_, kAllLanes);
        const bool exactB = Exact(sumB, nB, guessB_, kColourLanes);
        const TColor32 a = nA == 0 ? seedColor_ : guessA_, b = guessB_ & 0xFFFFFFu;
        long double A[4], B[3];
        for (int ch = 0; ch < 4; ++ch)
            A[ch] = exactA ? Byte(a, ch) : (long double)Lane(sumA, ch) / nA;
        for (int ch = 0; ch < 3; ++ch)
            B[ch] = exactB ? Byte(b, ch) : (long double)Lane(sumB, ch) / nB;
        if (!(exactA && exactB))
            return Evaluate(A, exactA ? &a : nullptr, B, p, inside, alpha, colour);
        const std::uint32_t h =
            ((p ^ (b * 0x2F0B3u) ^ (a * 0x9E37u)) * 0x9E3779B1u) >> (32 - kBits);
        Entry& e = entries_[2 * h + std::uint32_t(inside)];
        if (!(e.Valid && e.P == p && e.A == a && e.B == b && e.Inside == inside)) {
            e.Valid = true;
            e.P = p;
            e.A = a;
            e.B = b;
            e.Inside = inside;
            e.Soft = Evaluate(A, &a, B, p, inside, e.Alpha, e.Colour);
        }
        alpha = e.Alpha;
        colour = e.Colour;
        return e.Soft;
    }

private:
    static constexpr std::uint64_t kAllLanes = ~std::uint64_t(0);
    static constexpr int kBits = 8;

    // Is sum n times one colour? guess, a colour seen before, is tried first (a multiply), then
    // the colour of the first channel's quotient; guess becomes the colour found.
    static bool Exact(std::uint64_t sum, std::int64_t n, TColor32& guess, std::uint64_t lanes) {
        const std::uint64_t un = std::uint64_t(n);
        if (sum == un * (Lanes(guess) & lanes))
            return true;
        if (std::uint64_t(Lane(sum, 0)) % un != 0)
            return false;
        TColor32 c = 0;
        for (int ch = 0; ch < 4; ++ch)
            c |= TColor32(std::uint64_t(Lane(sum, ch)) / un % 256) << (8 * ch);
        if (sum != un * (Lanes(c) & lanes))
            return false;
        guess = c;
        return true;
    }

    // The rule's arithmetic from the means; Rounded: A rounded to whole levels when A is known
    // to be whole levels already (its rounding gives it back), or null.
    bool Evaluate(const long double (&A)[4], const TColor32* Rounded, const long double (&B)[3],
                  TColor32 p, bool inside, long double& alpha, TColor32& colour) {
        long double dot = 0, norm = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const long double d = A[ch] - B[ch];
            dot += (Byte(p, ch) - B[ch]) * d;
            norm += d * d;
        }
        if (norm < 1)
            return false; // A and B alike: no telling how much is covered
        alpha = std::clamp(dot / norm, 0.0L, 1.0L);
        if (inside ? alpha == 1 : alpha == 0)
            return false;
        colour = p;
        if (writes_) {
            TColor32 a = 0;
            if (Rounded != nullptr)
                a = *Rounded;
            else
                for (int ch = 0; ch < 4; ++ch)
                    a |= TColor32(ClampedRound(A[ch])) << (8 * ch);
            const TColor32 m = recolour_(a);
            colour = 0;
            for (int ch = 0; ch < 4; ++ch) {
                const long double v =
                    Byte(p, ch) + alpha * ((long double)Byte(m, ch) - Byte(a, ch));
                colour |= TColor32(ClampedRound(v)) << (8 * ch);
            }
        }
        return true;
    }

    struct Entry {
        bool Valid = false, Inside = false, Soft = false;
        TColor32 P = 0, A = 0, B = 0, Colour = 0;
        long double Alpha = 0;
    };

    const TColor32 seedColor_;
    const bool writes_;
    TRecolourMemo recolour_;
    TColor32 guessA_ = 0, guessB_ = 0;
    Entry entries_[std::size_t(2) << kBits];
};

} // namespace

struct TSoftBand::TImpl {
    TImpl(const TBitmap32& Bitmap, const TTest& Test, TColor32 SeedColor, TColor32 FillColor,
          std::uint8_t FillType, double Strength)
        : bitmap(Bitmap), test(Test), masks(Bitmap), columns(Bitmap, masks, Test),
          answers(SeedColor, FillColor, FillType, Strength), seedColor(SeedColor),
          fillColor(FillColor), fillType(FillType), strength(Strength) {}

    // Another work area for the same pass, for a second thread; may throw bad_alloc.
    std::unique_ptr<TImpl> Another() const {
        return std::make_unique<TImpl>(bitmap, test, seedColor, fillColor, fillType, strength);
    }

    // The rows of the pass over Box: the band's outer pixels lie a row beyond the region.
    std::int32_t Top(const TBox& Box) const noexcept { return std::max(Box.Top - 1, 0); }
    std::int32_t Bottom(const TBox& Box) const noexcept {
        return std::min(Box.Bottom + 1, bitmap.Height() - 1);
    }

    // Calls Emit(x, y, inside, alpha, colour) for each soft pixel of the region held by Planes
    // within Box, in rows First..Last of the pass, in row order, having read all it needs of the
    // pixels before it and of that pixel itself.
    template <class F>
    void Pass(const TRegionPlanes& Planes, const TBox& Box, std::int32_t First, std::int32_t Last,
              F&& Emit);

    const TBitmap32& bitmap;
    const TTest& test;
    TMasks masks;
    TColumns columns;
    TAnswers answers;
    const TColor32 seedColor, fillColor;
    const std::uint8_t fillType;
    const double strength;
};

template <class F>
void TSoftBand::TImpl::Pass(const TRegionPlanes& Planes, const TBox& Box, std::int32_t First,
                            std::int32_t Last, F&& Emit) {
    if (Box.Right < Box.Left || Box.Bottom < Box.Top || Last < First)
        return;
    masks.Begin(Box, First);
    columns.Reset();
    const std::int32_t width = bitmap.Width();
    const std::int32_t left = std::max(Box.Left - 1, 0), right = std::min(Box.Right + 1, width - 1);
    for (std::int32_t y = First; y <= Last; ++y) {
        masks.MakeRows(Planes, y + kRadius);
        const Word* const bandRow = masks.BandRow(y);
        const std::int32_t* const listed = masks.BandWords(y);
        const std::int32_t count = masks.BandCount(y);
        TWindowSums window;
        std::int32_t lastLo = 0, lastHi = -1; // the columns window holds
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t w = listed[k];
            Word band = bandRow[w];
            const Word region = TMasks::RegionWord(Planes, y, masks.PlaneWord(w));
            while (band != 0) {
                const std::int32_t x =
                    masks.X0() + std::int32_t(ColumnOf(w)) + std::countr_zero(band);
                band &= band - 1;
                if (x < left || x > right)
                    continue;
                const TColor32 p = bitmap.Pixel(x, y);
                const bool inside = (region >> BitOf(masks.Bit(x))) & 1;
                // a passing pixel outside a 4-connected region belongs to another one
                if (!inside && test.Passes(p))
                    continue;
                // A: the core of the region in the window; B: the far side's failing pixels;
                // summed from the window's columns, or from the last window of the row by the
                // columns it loses and gains (the sums are whole numbers, so either way alike).
                const std::int32_t lo = std::max(x - kRadius, 0),
                                   hi = std::min(x + kRadius, width - 1);
                if (lo > lastHi) {
                    window = {};
                    lastHi = lo - 1;
                } else {
                    for (std::int32_t qx = lastLo; qx < lo; ++qx)
                        window.Subtract(columns.At(qx, y));
                }
                for (std::int32_t qx = lastHi + 1; qx <= hi; ++qx)
                    window.Add(columns.At(qx, y));
                lastLo = lo;
                lastHi = hi;
                const std::uint64_t sumA = window.SumA, sumB = window.SumB;
                const std::int64_t nA = window.NA, nB = window.NB;
                if (nB == 0)
                    continue; // no far side: the hard fill's answer
                // p equal to every core pixel (inside) or every far one (outside) gives a of
                // exactly 1 or 0 below, the same operations on the same numbers: the hard answer
                if (inside ? nA != 0 && sumA == std::uint64_t(nA) * Lanes(p)
                           : sumB == std::uint64_t(nB) * Lanes(p))
                    continue;
                long double alpha;
                TColor32 colour;
                if (!answers.Soft(sumA, nA, sumB, nB, p, inside, alpha, colour))
                    continue;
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
        Planes, Box, impl_->Top(Box), impl_->Bottom(Box),
        [&](std::int32_t x, std::int32_t y, bool inside, long double alpha, TColor32 colour) {
            out.push_back({x, y, inside, alpha, colour});
        });
    return out;
}

void TSoftBand::Fill(TBitmap32& Bitmap, TRegionPlanes& Planes, const TBox& Box) noexcept {
    // A band pixel is neither core nor far, so no window reads its colour once it is written;
    // and a pixel's bits are written by the thread of its row only. So the rows may be shared
    // with a second thread, with a work area of its own: the pass's time is the masks' word
    // operations and the windows' arithmetic, which a second core halves on a large region.
    const auto write = [&](std::int32_t x, std::int32_t y, bool inside, long double,
                           TColor32 colour) {
        Bitmap.SetPixel(x, y, colour);
        if (inside)
            Planes.Row(y)[std::size_t(WordOf(x)) * TRegionPlanes::Step] &= ~(Word(1) << BitOf(x));
    };
    const std::int32_t top = impl_->Top(Box), bottom = impl_->Bottom(Box);
    std::unique_ptr<TImpl> second;
    if (SplitsRows(top, bottom, BoxPixels(Box.Top, Box.Bottom, Box.Left, Box.Right))) {
        try {
            second = impl_->Another();
        } catch (const std::bad_alloc&) {
            // without it this thread does all the rows
        }
    }
    SplitRows(top, bottom, second != nullptr, [&](std::int32_t first, std::int32_t last, int half) {
        (half == 0 ? *impl_ : *second).Pass(Planes, Box, first, last, write);
    });
}

std::vector<TSoftPixel> FindSoftPixels(const TBitmap32& Bitmap, const TRegionPlanes& Planes,
                                       const TBox& Box, const TTest& Test, TColor32 SeedColor,
                                       TColor32 FillColor, std::uint8_t FillType, double Strength) {
    return TSoftBand(Bitmap, Test, SeedColor, FillColor, FillType, Strength).Find(Planes, Box);
}

} // namespace regionlab::detail
