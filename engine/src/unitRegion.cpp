#include "regionlab/unitRegion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// AVX2 and AVX-512 paths, chosen at run time by what the processor has.
#define REGIONLAB_DISPATCH 1
#define REGIONLAB_AVX2 __attribute__((target("avx2")))
#define REGIONLAB_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#endif

namespace regionlab {

using ext = long double; // 64-bit significand: every colour formula is evaluated in it

void TBitmap32::SetSize(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0)
        throw std::length_error("Bitmap size is negative");
    if (std::int64_t(width) * height > MaxPixels)
        throw std::length_error("Bitmap is too large");
    std::vector<TColor32> pixels(std::size_t(width) * std::size_t(height), 0);
    pixels_.swap(pixels);
    width_ = width;
    height_ = height;
}

TBool2darray::TBool2darray(std::int32_t columns, std::int32_t rows)
    : columns_(columns), rows_(rows), words_((columns + WordBits - 1) / WordBits),
      bits_(std::size_t(words_) * std::size_t(rows), Word(0)) {}

void TBool2darray::Clear() noexcept {
    std::vector<Word>().swap(bits_);
    columns_ = rows_ = words_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Colour conversions

void RGBToHSL(double R, double G, double B, double& H, double& L, double& S) {
    double max = R, min = R;
    if (G > max)
        max = G;
    if (B > max)
        max = B;
    if (G < min)
        min = G;
    if (B < min)
        min = B;
    L = double((ext(max) + min) / 2);
    if (max == min) {
        H = 0;
        S = 0;
        return;
    }
    if (L > 0.5)
        S = double((ext(max) - min) / (2 - ext(max) - min));
    else
        S = double((ext(max) - min) / (ext(max) + min));
    const double delta = double(ext(max) - min);
    if (max == R)
        H = double((ext(G) - B) / delta);
    if (max == G)
        H = double((ext(B) - R) / delta + 2);
    if (max == B)
        H = double((ext(R) - G) / delta + 4);
    H = double(ext(H) * 60);
    if (!(H >= 0))
        H = double(ext(H) + 360);
}

double HueToChannel(double M1, double M2, double Hue) {
    if (Hue >= 360)
        Hue = double(ext(Hue) - 360);
    else if (!(Hue >= 0))
        Hue = double(ext(Hue) + 360);
    if (Hue < 60)
        return double(M1 + (ext(M2) - M1) * Hue / 60);
    if (Hue < 180)
        return M2;
    if (Hue < 240)
        return double(M1 + (ext(M2) - M1) * (240 - ext(Hue)) / 60);
    return M1;
}

void HSLToRGB(double H, double L, double S, double& R, double& G, double& B) {
    double M2;
    if (L > 0.5)
        M2 = double((1 - ext(L)) * S + L);
    else
        M2 = double((1 + ext(S)) * L);
    const double M1 = double(2 * ext(L) - M2);
    const double hueR = double(ext(H) + 120);
    const double hueB = double(ext(H) - 120);
    R = HueToChannel(M1, M2, hueR);
    G = HueToChannel(M1, M2, H);
    B = HueToChannel(M1, M2, hueB);
}

// ---------------------------------------------------------------------------------------------
// Recolour modes

namespace {

// Nearest integer, ties to even. A value no 64-bit integer holds (NaN included) gives the
// x87 "integer indefinite" 0x8000000000000000, whose low 8 bits, all that a channel keeps, are 0.
std::int64_t Round(ext v) noexcept {
    if (!(v > -9.2e18L && v < 9.2e18L))
        return std::numeric_limits<std::int64_t>::min();
    return std::llrint(v);
}

double Channel(std::uint8_t c) noexcept {
    return double(ext(c) / 255);
}

// Clamp to 1, then anything not >= 0 (NaN included) to 0, then back to 0..255.
TColor32 Finish(double r, double g, double b) noexcept {
    if (r > 1)
        r = 1;
    if (g > 1)
        g = 1;
    if (b > 1)
        b = 1;
    if (!(r >= 0))
        r = 0;
    if (!(g >= 0))
        g = 0;
    if (!(b >= 0))
        b = 0;
    return Color32(Round(ext(r) * 255), Round(ext(g) * 255), Round(ext(b) * 255));
}

// Modes 7 and 8: the rounded blend keeps its low 8 bits and goes through the finish as a channel.
double Blend(ext level, double Strength, std::uint8_t C) noexcept {
    const std::int64_t v = Round(level * Strength + (1 - ext(Strength)) * C);
    return double(ext(v & 0xFF) / 255);
}

} // namespace

TColor32 Recolor(TColor32 Pixel, TColor32 FillColor, std::uint8_t FillType, double Strength) {
    const std::uint8_t R = RedComponent(Pixel), G = GreenComponent(Pixel), B = BlueComponent(Pixel);
    double r = Channel(R), g = Channel(G), b = Channel(B);
    switch (FillType) {
    case fmColor:
        return FillColor;
    case fmHue: {
        double Hf, Lf, Sf, Hp, Lp, Sp;
        RGBToHSL(Channel(RedComponent(FillColor)), Channel(GreenComponent(FillColor)),
                 Channel(BlueComponent(FillColor)), Hf, Lf, Sf);
        RGBToHSL(r, g, b, Hp, Lp, Sp);
        HSLToRGB(Hf, Lp, Sp, r, g, b);
        return Color32(Round(ext(r) * 255), Round(ext(g) * 255), Round(ext(b) * 255));
    }
    case fmLight:
        r = double(ext(r) * Strength + r);
        g = double(ext(g) * Strength + g);
        b = double(ext(b) * Strength + b);
        break;
    case fmSaturation:
        r = double(r - (1 - ext(r)) * Strength);
        g = double(g - (1 - ext(g)) * Strength);
        b = double(b - (1 - ext(b)) * Strength);
        break;
    case fmContrastUp: {
        const double m = double((ext(r) + g + b) / 3);
        r = double((ext(r) - m) * Strength + r);
        g = double((ext(g) - m) * Strength + g);
        b = double((ext(b) - m) * Strength + b);
        break;
    }
    case fmContrastDown: {
        const double m = double((ext(r) + g + b) / 3);
        r = double(r - (ext(r) - m) * Strength);
        g = double(g - (ext(g) - m) * Strength);
        b = double(b - (ext(b) - m) * Strength);
        break;
    }
    case fmBlendWhite:
        r = Blend(255, Strength, R);
        g = Blend(255, Strength, G);
        b = Blend(255, Strength, B);
        break;
    case fmBlendOne:
        r = Blend(1, Strength, R);
        g = Blend(1, Strength, G);
        b = Blend(1, Strength, B);
        break;
    default:
        return Pixel; // None and 9..255 write nothing
    }
    return Finish(r, g, b);
}

// ---------------------------------------------------------------------------------------------
// Thresholds

namespace {
int MaxDifferenceAtMost(ext t) noexcept {
    if (!(t >= 0)) // negative or NaN: nothing passes
        return -1;
    if (t >= 255)
        return 255;
    return int(t); // truncation: the largest whole d with d <= t
}
} // namespace

int FillMaxDifference(double Tolerance) noexcept {
    // A double times 150 is exact with a 64-bit significand: the fill compares with the
    // exact product.
    return MaxDifferenceAtMost(ext(Tolerance) * 150);
}

int MagnetMaxDifference(double Tolerance) noexcept {
    const double threshold = double(ext(Tolerance) * 150);
    return MaxDifferenceAtMost(threshold);
}

// ---------------------------------------------------------------------------------------------
// Work area and driver
//
// The region is grown by horizontal runs on two bit planes, kept word by word side by side so
// that one cache line holds both for the same 64 pixels: `Pass` holds the result of the tool's
// test for the words of a row classified so far, `Region` the pixels taken. A pixel is open
// when it passes and is not taken yet. A pending seed names an open pixel next to a run just
// taken; popping it takes the whole open run through it, if no other seed took it first, and
// seeds every open run of the rows above and below that touches the run. Runs are found and
// extended with bit scans, so after the one-time classification a pixel costs a fraction of a
// word operation, and a run costs a handful of them however short it is.

namespace {

using Word = TBool2darray::Word;
constexpr std::int32_t kWordBits = TBool2darray::WordBits;
constexpr Word kAll = ~Word(0);

// Word and bit of column x >= 0 (unsigned, so no rounding towards zero is paid for).
constexpr std::int32_t WordOf(std::int32_t x) noexcept {
    return std::int32_t(std::uint32_t(x) >> 6);
}
constexpr int BitOf(std::int32_t x) noexcept {
    return int(std::uint32_t(x) & 63);
}
static_assert(kWordBits == 64);

// Bits first..last (0..63, first <= last) of a word.
constexpr Word BitRange(std::int32_t first, std::int32_t last) noexcept {
    return (kAll << first) & (kAll >> (kWordBits - 1 - last));
}

// The two planes of one call, interleaved: word wd of row y of Pass is Row(y)[2 * wd], of
// Region Row(y)[2 * wd + 1]. Bits past the last column are always clear.
class TRegionPlanes {
public:
    static constexpr std::int32_t Step = 2; // words from one word of a plane to its next

    // Makes the planes all clear for a picture of columns x rows; may throw bad_alloc, leaving
    // them as they were. The storage of the last call is kept, all clear, and used again for a
    // picture that needs no more and not much less: a fresh allocation costs a page fault per
    // 4 KiB when first written, far more than clearing the words a call has touched.
    void Prepare(std::int32_t columns, std::int32_t rows) {
        const std::int32_t words = (columns + kWordBits - 1) / kWordBits;
        const std::size_t need = std::size_t(words) * Step * std::size_t(rows);
        if (bits_.size() < need || bits_.size() / 4 > need)
            std::vector<Word>(need, Word(0)).swap(bits_);
        words_ = words;
    }
    // Clears words first..last - 1 of both planes of row y.
    void ClearWords(std::int32_t y, std::int32_t first, std::int32_t last) noexcept {
        std::fill(Row(y) + std::size_t(first) * Step, Row(y) + std::size_t(last) * Step, Word(0));
    }

    std::int32_t WordsPerRow() const noexcept { return words_; }
    Word* Row(std::int32_t y) noexcept { return bits_.data() + std::size_t(y) * words_ * Step; }
    const Word* Row(std::int32_t y) const noexcept {
        return bits_.data() + std::size_t(y) * words_ * Step;
    }
    // The region's words of row y, Step apart.
    const Word* RegionRow(std::int32_t y) const noexcept { return Row(y) + 1; }

private:
    std::int32_t words_ = 0;
    std::vector<Word> bits_;
};

// The open pixels of word wd of a row of the planes.
inline Word OpenBits(const Word* row, std::int32_t wd) noexcept {
    return row[2 * wd] & ~row[2 * wd + 1];
}

TRegionPlanes Visited; // the running call's test results and region; all clear between calls

std::size_t SpanStoreLimit = 0; // 0: a quarter byte per pixel

TVectorLevel VectorLimit = TVectorLevel::Avx512;

#if defined(REGIONLAB_DISPATCH)
bool UseAvx2() noexcept {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && VectorLimit >= TVectorLevel::Avx2;
}
bool UseAvx512() noexcept {
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has && VectorLimit >= TVectorLevel::Avx512;
}
#endif

// Per-channel membership |C - Cs| <= MaxDiff, as the byte range Lo <= C <= Hi on red, green and
// blue (alpha's range is 0..255, so it never fails).
struct TTest {
    TColor32 Lo = 0, Hi = 0;
    bool None; // a negative or NaN tolerance: nothing passes

    TTest(TColor32 SeedColor, int MaxDiff) : None(MaxDiff < 0) {
        auto lo = [&](std::uint8_t c) { return std::max(int(c) - MaxDiff, 0); };
        auto hi = [&](std::uint8_t c) { return std::min(int(c) + MaxDiff, 255); };
        Lo = Color32(lo(RedComponent(SeedColor)), lo(GreenComponent(SeedColor)),
                     lo(BlueComponent(SeedColor)), 0);
        Hi = Color32(hi(RedComponent(SeedColor)), hi(GreenComponent(SeedColor)),
                     hi(BlueComponent(SeedColor)), 255);
    }
    bool Passes(TColor32 c) const noexcept {
        return RedComponent(c) >= RedComponent(Lo) && RedComponent(c) <= RedComponent(Hi) &&
               GreenComponent(c) >= GreenComponent(Lo) && GreenComponent(c) <= GreenComponent(Hi) &&
               BlueComponent(c) >= BlueComponent(Lo) && BlueComponent(c) <= BlueComponent(Hi);
    }

    // The test of n (1..64) consecutive pixels as a word, pixel i in bit i. A byte fails when it
    // lies below Lo or above Hi, a pixel passes when no byte fails; the answers of 16 pixels
    // are packed down to one byte each and gathered with a single mask (SSE2).
    Word Classify(const TColor32* p, std::int32_t n) const noexcept {
        Word mask = 0;
        std::int32_t i = 0;
#if defined(__SSE2__)
        const __m128i lo = _mm_set1_epi32(std::int32_t(Lo)), hi = _mm_set1_epi32(std::int32_t(Hi));
        const __m128i zero = _mm_setzero_si128();
        const auto pass = [&](std::int32_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            return _mm_cmpeq_epi32(_mm_or_si128(_mm_subs_epu8(lo, v), _mm_subs_epu8(v, hi)), zero);
        };
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_packs_epi32(pass(i), pass(i + 4));
            const __m128i b = _mm_packs_epi32(pass(i + 8), pass(i + 12));
            mask |= Word(std::uint16_t(_mm_movemask_epi8(_mm_packs_epi16(a, b)))) << i;
        }
        for (; i + 4 <= n; i += 4)
            mask |= Word(_mm_movemask_ps(_mm_castsi128_ps(pass(i)))) << i;
#endif
        for (; i < n; ++i)
            mask |= Word(Passes(p[i])) << i;
        return mask;
    }
};

#if defined(REGIONLAB_DISPATCH)
// TTest::Classify for words first..last of a row of w pixels into the Pass plane: 16 pixels a
// step, the row's last, partial word by masked loads.
REGIONLAB_AVX512 void ClassifyWordsAvx512(const TTest& t, const TColor32* row, Word* planes,
                                          std::int32_t first, std::int32_t last, std::int32_t w) {
    const __m512i lo = _mm512_set1_epi32(std::int32_t(t.Lo)),
                  hi = _mm512_set1_epi32(std::int32_t(t.Hi));
    for (std::int32_t wd = first; wd <= last; ++wd) {
        const TColor32* p = row + wd * kWordBits;
        const std::int32_t n = std::min(kWordBits, w - wd * kWordBits);
        Word mask = 0;
        for (std::int32_t i = 0; i < n; i += 16) {
            const __mmask16 valid =
                n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
            const __m512i v = _mm512_maskz_loadu_epi32(valid, p + i);
            const __m512i out = _mm512_or_si512(_mm512_subs_epu8(lo, v), _mm512_subs_epu8(v, hi));
            mask |= Word(_mm512_mask_testn_epi32_mask(valid, out, out)) << i;
        }
        planes[2 * wd] = mask;
    }
}
#endif

// Open pixels of word Wd of row y, one bit each, whose runs are to be taken (unless another
// seed took them first). One entry holds all the seeds of a word, so that pushing and popping
// them needs no branch on their number.
struct Seed {
    std::int32_t y, Wd;
    Word Bits;
};

// One growth over Bitmap. The constructor allocates the whole work area, so lack of memory
// surfaces before any pixel is read.
class ScanRegion {
public:
    std::int64_t Count = 0; // pixels taken into the region
    // After Run, a box holding the region (the words classified; empty for an empty region).
    std::int32_t Top = INT32_MAX, Bottom = -1;
    std::int32_t Left = INT32_MAX, Right = -1;

    ScanRegion(TBitmap32& Bitmap, const TTest& Test)
        : bmp_(Bitmap), test_(Test), w_(Bitmap.Width()), h_(Bitmap.Height()) {
        const std::size_t pixels = std::size_t(w_) * std::size_t(h_);
        capacity_ = SpanStoreLimit ? SpanStoreLimit
                                   : std::max<std::size_t>(4096, pixels / 4 / sizeof(Seed));
        Visited.Prepare(w_, h_);
        words_ = Visited.WordsPerRow();
        classified_.assign(std::size_t(h_), Interval{});
        swept_.assign(std::size_t(h_), 0);
        // left uninitialised: only the entries in use are ever touched
        store_.reset(new Seed[capacity_]);
    }

    // Leaves the planes all clear again: only the words classified were ever written.
    ~ScanRegion() {
        for (std::int32_t y = 0; y < h_; ++y)
            if (const Interval c = classified_[std::size_t(y)]; c.First != c.Last)
                Visited.ClearWords(y, c.First, c.Last);
    }
    ScanRegion(const ScanRegion&) = delete;
    ScanRegion& operator=(const ScanRegion&) = delete;

    // Grows the region from the seed (X, Y) inside the bitmap. Act(y, first, last, pixels) is
    // called once for each run taken that may cover a whole word (every run but those closed
    // on both sides within one word), with the row's pixels, before the next run is looked for.
    template <class Action> void Run(std::int32_t X, std::int32_t Y, Action& Act) {
        if (test_.None)
            return;
        if (test_.Passes(bmp_.Pixel(X, Y))) {
            // The seed joins only with a neighbour that passes; alone it stays out.
            const bool neighbour = (X + 1 < w_ && test_.Passes(bmp_.Pixel(X + 1, Y))) ||
                                   (X - 1 >= 0 && test_.Passes(bmp_.Pixel(X - 1, Y))) ||
                                   (Y + 1 < h_ && test_.Passes(bmp_.Pixel(X, Y + 1))) ||
                                   (Y - 1 >= 0 && test_.Passes(bmp_.Pixel(X, Y - 1)));
            if (!neighbour)
                return;
            PushClassified(Y, X);
        } else {
            // A seed that fails is never taken: the region is what its neighbours reach.
            if (X + 1 < w_)
                PushClassified(Y, X + 1);
            if (X - 1 >= 0)
                PushClassified(Y, X - 1);
            if (Y + 1 < h_)
                PushClassified(Y + 1, X);
            if (Y - 1 >= 0)
                PushClassified(Y - 1, X);
        }
        Drain(Act);
        Sweep(Act);
        if (Count != 0)
            FindBox();
    }

private:
    static constexpr std::int32_t kChunkWords = 8; // a power of two

    // The words of a row classified so far, First..Last - 1 (none while First == Last).
    struct Interval {
        std::int32_t First = 0, Last = 0;
    };

    // Classifies words first..last of row y that are not classified yet; the classified words
    // of a row stay one contiguous interval. Each word is classified once per call.
    void Classify(std::int32_t y, std::int32_t first, std::int32_t last) {
        Interval& c = classified_[std::size_t(y)];
        if (first >= c.First && last < c.Last)
            return;
        // Whole aligned chunks: a growth that wanders reaches the rest of a chunk soon, and
        // reading it now, in one sequential stretch, is cheaper than coming back for it.
        first &= ~(kChunkWords - 1);
        last = std::min(last | (kChunkWords - 1), words_ - 1);
        if (c.First == c.Last) {
            ClassifyWords(y, first, last);
            c = {first, last + 1};
            return;
        }
        if (first < c.First) {
            ClassifyWords(y, first, c.First - 1);
            c.First = first;
        }
        if (last >= c.Last) {
            ClassifyWords(y, c.Last, last);
            c.Last = last + 1;
        }
    }
    void ClassifyWords(std::int32_t y, std::int32_t first, std::int32_t last) {
        const TColor32* row = bmp_.ScanLine(y);
        Word* planes = Visited.Row(y);
        // A row is classified when a run next to it is taken, so the growth reaches the rows
        // two away soon after, and reads the same columns of them. Rows lie far apart in memory
        // and each stretch is short, too short for the hardware to see a stream in it; asking
        // for them now overlaps their reading with the work until then.
        for (const std::int32_t ahead : {y - 2, y + 2})
            if (ahead >= 0 && ahead < h_) {
                const TColor32* p = bmp_.ScanLine(ahead) + std::size_t(first) * kWordBits;
                const TColor32* end = bmp_.ScanLine(ahead) +
                                      std::min<std::size_t>(w_, std::size_t(last + 1) * kWordBits);
                for (; p < end; p += 16)
                    __builtin_prefetch(p);
            }
#if defined(REGIONLAB_DISPATCH)
        if (avx512_) {
            ClassifyWordsAvx512(test_, row, planes, first, last, w_);
            return;
        }
#endif
        for (std::int32_t wd = first; wd <= last; ++wd) {
            const std::int32_t x = wd * kWordBits;
            planes[2 * wd] = test_.Classify(row + x, std::min(kWordBits, w_ - x));
        }
    }

    void PushClassified(std::int32_t y, std::int32_t x) {
        Classify(y, WordOf(x), WordOf(x));
        Push(y, WordOf(x), Word(1) << BitOf(x));
    }
    // Pushes the seeds Bits of word wd of row y; none when Bits is 0.
    void Push(std::int32_t y, std::int32_t wd, Word Bits) {
        if (size_ < capacity_) {
            store_[size_] = Seed{y, wd, Bits};
            size_ += Bits != 0;
            return;
        }
        if (Bits != 0)
            Dropped(y);
    }
    // No room for a seed of row y: the row is swept once the store is empty (see Sweep).
    void Dropped(std::int32_t y) {
        swept_[std::size_t(y)] = 1;
        sweepFirst_ = std::min(sweepFirst_, y);
        sweepLast_ = std::max(sweepLast_, y);
    }

    // Takes seeds until none is left. The loop keeps its state in locals: the planes are
    // written through 64-bit words, which the compiler must otherwise assume may change any
    // 64-bit member, reloading them all after every write. A run within one word whose
    // neighbouring words are classified, the usual case on ragged pictures, is taken and seeds
    // its neighbours without a call; everything else goes through SeedRow.
    template <class Action> void Drain(Action& Act) {
        Word* const planes = Visited.Row(0);
        const std::size_t stride = std::size_t(words_) * TRegionPlanes::Step;
        Seed* const store = store_.get();
        const std::size_t capacity = capacity_;
        const Interval* const classified = classified_.data();
        TColor32* const pixels = bmp_.Bits();
        const std::size_t width = std::size_t(w_);
        const std::int32_t h = h_;
        std::size_t size = size_;
        std::int64_t count = Count;

        // The seed being worked on is held in registers, not on the store: a growth along a
        // corridor takes one run after another, each seeding the next, and a round trip through
        // memory would put a store-to-load delay into every step of that chain.
        Seed held{0, 0, 0}; // none while Bits is 0

        // Holds the starts of the open pixels of word wd of row y within range, pushing the
        // seed held before; room for it and the word's classification are the caller's to check.
        const auto seedWord = [&](std::int32_t y, std::int32_t wd, Word range) {
            const Word open = OpenBits(planes + std::size_t(y) * stride, wd) & range;
            const Word starts = open & ~(open << 1);
            store[size] = held;
            size += (starts != 0) & (held.Bits != 0);
            if (starts != 0)
                held = Seed{y, wd, starts};
        };
        const auto isClassified = [&](std::int32_t y, std::int32_t wd) {
            const Interval c = classified[y];
            return wd >= c.First && wd < c.Last;
        };

        for (;;) {
            if (held.Bits == 0) {
                if (size == 0)
                    break;
                held = store[--size];
            }
            const std::int32_t y = held.y, wd = held.Wd;
            const int bit = std::countr_zero(held.Bits);
            held.Bits &= held.Bits - 1;
            Word* row = planes + std::size_t(y) * stride;
            const Word open = OpenBits(row, wd);
            if (((open >> bit) & 1) == 0)
                continue; // taken with its run since it was seeded
            // the run, found within the seed's word unless it reaches past it
            const Word closedBefore = ~open & (kAll >> (kWordBits - 1 - bit));
            const Word closedAfter = ~open & (kAll << bit);
            if (closedBefore != 0 && closedAfter != 0) {
                const int bf = kWordBits - std::countl_zero(closedBefore);
                const int bl = std::countr_zero(closedAfter) - 1;
                const Word range = BitRange(bf, bl);
                row[2 * wd + 1] |= range;
                count += bl - bf + 1;
                const std::int32_t first = wd * kWordBits + bf;
                // no Act: a run closed on both sides within one word covers no whole word, and
                // runs are told only for their whole words
                const bool up = y > 0, down = y + 1 < h;
                if (size + 2 <= capacity && (!up || isClassified(y - 1, wd)) &&
                    (!down || isClassified(y + 1, wd))) {
                    if (up)
                        seedWord(y - 1, wd, range);
                    if (down)
                        seedWord(y + 1, wd, range);
                    continue;
                }
                size_ = size;
                if (up)
                    SeedRow(y - 1, first, first + bl - bf);
                if (down)
                    SeedRow(y + 1, first, first + bl - bf);
                size = size_;
                continue;
            }
            const std::int32_t x = wd * kWordBits + bit;
            const std::int32_t first =
                closedBefore != 0 ? wd * kWordBits + kWordBits - std::countl_zero(closedBefore)
                                  : RunStart(y, x);
            const std::int32_t last = closedAfter != 0
                                          ? wd * kWordBits + std::countr_zero(closedAfter) - 1
                                          : RunEnd(y, x);
            // take it
            const std::int32_t wf = WordOf(first), wl = WordOf(last);
            if (wf == wl) {
                row[2 * wf + 1] |= BitRange(BitOf(first), BitOf(last));
            } else {
                row[2 * wf + 1] |= kAll << (BitOf(first));
                for (std::int32_t w = wf + 1; w < wl; ++w)
                    row[2 * w + 1] = kAll;
                row[2 * wl + 1] |= kAll >> (kWordBits - 1 - BitOf(last));
            }
            count += last - first + 1;
            Act(y, first, last, pixels + std::size_t(y) * width);
            size_ = size;
            if (y > 0)
                SeedRow(y - 1, first, last);
            if (y + 1 < h)
                SeedRow(y + 1, first, last);
            size = size_;
        }
        size_ = size;
        Count = count;
    }

    // Seeds every open run of row y that meets first..last, at its first pixel in that range.
    void SeedRow(std::int32_t y, std::int32_t first, std::int32_t last) {
        const std::int32_t wf = WordOf(first), wl = WordOf(last);
        Classify(y, wf, wl);
        const Word* row = Visited.Row(y);
        Word carry = 0; // the last pixel of the word before was open and in range
        for (std::int32_t wd = wf; wd <= wl; ++wd) {
            Word open = OpenBits(row, wd);
            if (wd == wf)
                open &= kAll << BitOf(first);
            if (wd == wl)
                open &= kAll >> (kWordBits - 1 - BitOf(last));
            const Word starts = open & ~((open << 1) | carry);
            carry = open >> (kWordBits - 1);
            Push(y, wd, starts);
        }
    }

    // A box around the region: the rows and words classified, which hold every region pixel.
    void FindBox() {
        for (std::int32_t y = 0; y < h_; ++y) {
            const Interval c = classified_[std::size_t(y)];
            if (c.First == c.Last)
                continue;
            Top = std::min(Top, y);
            Bottom = y;
            Left = std::min(Left, c.First * kWordBits);
            Right = std::max(Right, std::min(c.Last * kWordBits, w_) - 1);
        }
    }

    // The last open pixel of the run through the open pixel x of row y.
    std::int32_t RunEnd(std::int32_t y, std::int32_t x) {
        const Word* row = Visited.Row(y);
        std::int32_t wd = WordOf(x);
        Word closed = ~OpenBits(row, wd) & (kAll << (BitOf(x)));
        while (closed == 0) {
            if (++wd == words_)
                return w_ - 1;
            Classify(y, wd, wd);
            closed = ~OpenBits(row, wd);
        }
        // bits past the last column are never open, so this stays inside the row
        return wd * kWordBits + std::countr_zero(closed) - 1;
    }
    // The first open pixel of the run through the open pixel x of row y.
    std::int32_t RunStart(std::int32_t y, std::int32_t x) {
        const Word* row = Visited.Row(y);
        std::int32_t wd = WordOf(x);
        Word closed = ~OpenBits(row, wd) & (kAll >> (kWordBits - 1 - BitOf(x)));
        while (closed == 0) {
            if (wd == 0)
                return 0;
            Classify(y, wd - 1, wd - 1);
            closed = ~OpenBits(row, --wd);
        }
        return wd * kWordBits + (kWordBits - 1 - std::countl_zero(closed)) + 1;
    }

    // Recovers the seeds that found the store full. Every open pixel that touches the region
    // lies next to a run taken above or below it (an open run never ends beside a taken pixel
    // of its own row), so sweeping a dropped seed's row against the rows around it finds all
    // the dropped work; rows dropped again while sweeping are swept in a later round.
    template <class Action> void Sweep(Action& Act) {
        while (sweepLast_ >= 0) {
            const std::int32_t from = sweepFirst_, to = sweepLast_;
            sweepFirst_ = INT32_MAX;
            sweepLast_ = -1;
            for (std::int32_t y = from; y <= to; ++y) {
                if (!swept_[std::size_t(y)])
                    continue;
                swept_[std::size_t(y)] = 0;
                SweepRow(y, Act);
            }
        }
    }
    template <class Action> void SweepRow(std::int32_t y, Action& Act) {
        static const Word none[2] = {0, 0};
        std::int32_t first = INT32_MAX, last = -1;
        const Word* above = none;
        const Word* below = none;
        std::size_t aboveStep = 0, belowStep = 0; // 0: read the single zero word
        for (std::int32_t n : {y - 1, y + 1}) {
            if (n < 0 || n >= h_)
                continue;
            const Interval& c = classified_[std::size_t(n)];
            if (c.First == c.Last)
                continue;
            first = std::min(first, c.First);
            last = std::max(last, c.Last - 1);
            (n < y ? above : below) = Visited.RegionRow(n);
            (n < y ? aboveStep : belowStep) = TRegionPlanes::Step;
        }
        if (last < 0)
            return;
        Classify(y, first, last);
        const Word* row = Visited.Row(y);
        for (std::int32_t wd = first; wd <= last; ++wd)
            for (;;) {
                const Word touching =
                    OpenBits(row, wd) & (above[wd * aboveStep] | below[wd * belowStep]);
                if (touching == 0)
                    break;
                Push(y, wd, touching & -touching);
                Drain(Act);
            }
    }

    TBitmap32& bmp_;
    const TTest& test_;
    const std::int32_t w_, h_;
    std::int32_t words_ = 0;
    std::vector<Interval> classified_; // per row
    std::vector<std::uint8_t> swept_;  // per row: a seed of it found the store full
    std::int32_t sweepFirst_ = INT32_MAX, sweepLast_ = -1;
    std::unique_ptr<Seed[]> store_;
    std::size_t capacity_ = 0, size_ = 0;
#if defined(REGIONLAB_DISPATCH)
    const bool avx512_ = UseAvx512();
#endif
};

// The fill's recolouring of the region. Recolor decides every new colour; the tables and the
// cache only remember its answers: modes 3, 4, 7 and 8 treat the channels independently and
// alike, so tables of 256 entries, filled from Recolor on greys, give a pixel in three look-ups
// (with AVX-512 VBMI, 64 bytes in two byte permutes); modes 2, 5 and 6 mix the channels, so a
// small cache keyed by red, green and blue (alpha plays no part in them) serves repeated
// colours. Pixels equal to the last colour recoloured are written with one comparison per
// group, which makes a uniform area cost about a copy.
//
// Runs of 64 pixels or more are recoloured as they are taken: their row was just classified
// and is still in the cache, and they fill whole cache lines. Shorter runs are left to
// RecolourPartialWords: a ragged region takes its short runs in an order that wanders over the
// picture, and writing them then would fetch and write back each cache line many times.
enum class RecolourKind { Color, Tabled, Cached };

// The pixels of word wd of a row of the planes still to recolour after the growth.
inline Word LeftBits(const Word* row, std::int32_t wd) noexcept {
    return row[2 * wd] & row[2 * wd + 1];
}

// Fetches the cache lines of word wd of a row of pixels that hold pixels still to recolour.
inline void PrefetchLeft(const Word* bits, const TColor32* row, std::int32_t wd) noexcept {
    const Word left = LeftBits(bits, wd);
    if (left == 0)
        return;
    for (std::int32_t line = 0; line < kWordBits; line += 16)
        if (left >> line & 0xFFFF)
            __builtin_prefetch(row + std::size_t(wd) * kWordBits + line);
}

// Calls Recolour(p, m, wd) for every word wd of rows top..bottom, columns left..right, that
// holds pixels still to recolour: m their bits, p the word's first pixel. The pixels left are
// scattered thinly over the box, too thinly for the hardware to see a stream, so the next
// row's are fetched while this row's are recoloured.
template <class F>
[[gnu::always_inline]] inline void
ForEachLeftWord(TBitmap32& Bitmap, const TRegionPlanes& Grid, std::int32_t top, std::int32_t bottom,
                std::int32_t left, std::int32_t right, F&& Recolour) {
    const std::int32_t wf = WordOf(left), wl = WordOf(right);
    for (std::int32_t y = top; y <= bottom; ++y) {
        const Word* bits = Grid.Row(y);
        TColor32* row = Bitmap.ScanLine(y);
        const Word* nextBits = Grid.Row(y < bottom ? y + 1 : y);
        const TColor32* nextRow = Bitmap.ScanLine(y < bottom ? y + 1 : y);
        for (std::int32_t wd = wf; wd <= wl; ++wd) {
            PrefetchLeft(nextBits, nextRow, wd);
            if (const Word m = LeftBits(bits, wd); m != 0)
                Recolour(row + std::size_t(wd) * kWordBits, m, wd);
        }
    }
}

// Modes 3, 4, 7 and 8: each channel of the answer depends on that channel alone.
struct TChannelTables {
    TColor32 Red[256], Green[256], Blue[256]; // pre-shifted to their place in a colour
    // The three channels go through the same formula, so one table of bytes serves them all.
    alignas(64) std::uint8_t Bytes[256];

    TColor32 operator()(TColor32 c) const noexcept {
        return 0xFF000000u | Red[RedComponent(c)] | Green[GreenComponent(c)] |
               Blue[BlueComponent(c)];
    }
};

#if defined(REGIONLAB_DISPATCH)

// The channel tables of eight pixels at once: three gathers.
REGIONLAB_AVX2 inline __m256i TabledAvx2(const TChannelTables& t, __m256i v) {
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256i r = _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.Red),
                                             _mm256_and_si256(_mm256_srli_epi32(v, 16), low), 4);
    const __m256i g = _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.Green),
                                             _mm256_and_si256(_mm256_srli_epi32(v, 8), low), 4);
    const __m256i b =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.Blue), _mm256_and_si256(v, low), 4);
    return _mm256_or_si256(_mm256_or_si256(r, g),
                           _mm256_or_si256(b, _mm256_set1_epi32(std::int32_t(0xFF000000u))));
}

// Recolours p..end; eight pixels equal to the last colour recoloured take one store.
REGIONLAB_AVX2 void TabledRunAvx2(const TChannelTables& t, TColor32* p, TColor32* const end) {
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    __m256i lastKey = _mm256_set1_epi32(-1), lastValue = _mm256_setzero_si256();
    for (; end - p >= 8; p += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i key = _mm256_and_si256(v, rgb);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(key, lastKey)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), lastValue);
            continue;
        }
        const __m256i out = TabledAvx2(t, v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
        // the group's last pixel is the one the next group most likely repeats
        const __m256i last = _mm256_set1_epi32(7);
        lastKey = _mm256_permutevar8x32_epi32(key, last);
        lastValue = _mm256_permutevar8x32_epi32(out, last);
    }
    for (; p != end; ++p)
        *p = t(*p);
}

// Recolours the pixels of p[0..n-1] whose bits are set in m, eight at a time.
REGIONLAB_AVX2 void TabledSetAvx2(const TChannelTables& t, TColor32* p, Word m, std::int32_t n) {
    const __m256i toSign = _mm256_setr_epi32(31, 30, 29, 28, 27, 26, 25, 24);
    while (m != 0) {
        const int g = std::countr_zero(m) & ~7;
        const unsigned bits = unsigned(m >> g) & 0xFFu;
        m &= ~(Word(0xFF) << g);
        TColor32* q = p + g;
        if (g + 8 > n) { // a group cut by the row's end
            for (unsigned b = bits; b != 0; b &= b - 1)
                q[std::countr_zero(b)] = t(q[std::countr_zero(b)]);
            continue;
        }
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i lanes = _mm256_sllv_epi32(_mm256_set1_epi32(std::int32_t(bits)), toSign);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(q), lanes, TabledAvx2(t, v));
    }
}
#endif

#if defined(REGIONLAB_DISPATCH)
// A 256-byte table in four registers, looked up 64 bytes at a time: two two-register byte
// permutes, one for each half of the index range, picked by each index's top bit.
struct TByteTable {
    __m512i Q[4];
};
REGIONLAB_AVX512 inline TByteTable LoadByteTable(const std::uint8_t* t) {
    return {{_mm512_load_si512(t), _mm512_load_si512(t + 64), _mm512_load_si512(t + 128),
             _mm512_load_si512(t + 192)}};
}
REGIONLAB_AVX512 inline __m512i LookUp(const TByteTable& t, __m512i index, __mmask64 high) {
    return _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(t.Q[0], index, t.Q[1]),
                                  _mm512_permutex2var_epi8(t.Q[2], index, t.Q[3]));
}
// The tabled modes on sixteen pixels at once: every byte looked up, then alpha set.
using TTableRegs = TByteTable;
REGIONLAB_AVX512 inline TTableRegs LoadTables(const TChannelTables& t) {
    return LoadByteTable(t.Bytes);
}
REGIONLAB_AVX512 inline __m512i TabledAvx512(const TTableRegs& t, __m512i v) {
    return _mm512_or_si512(LookUp(t, v, _mm512_movepi8_mask(v)),
                           _mm512_set1_epi32(std::int32_t(0xFF000000u)));
}
#endif

template <RecolourKind Kind> class FillRuns {
public:
    FillRuns(TColor32 FillColor, std::uint8_t FillType, double Strength)
        : fillColor_(FillColor), fillType_(FillType), strength_(Strength) {
        if (Kind == RecolourKind::Tabled)
            for (int v = 0; v < 256; ++v) {
                // a grey in, so each channel of the answer is that channel's value for v
                const TColor32 c = Recolor(Color32(v, v, v), FillColor, FillType, Strength);
                tables_.Red[v] = c & 0x00FF0000u;
                tables_.Green[v] = c & 0x0000FF00u;
                tables_.Blue[v] = c & 0x000000FFu;
                tables_.Bytes[v] = GreenComponent(c);
            }
    }

    // A run of a word's length or more is recoloured now, and its pixels leave the test plane:
    // taken pixels are never open again whatever their test bit says, so from here on the
    // test bits of the region mark exactly the pixels still to recolour.
    void operator()(std::int32_t y, std::int32_t first, std::int32_t last, TColor32* row) {
        if (last - first + 1 < kWordBits)
            return;
        Recolour(row + first, row + last + 1);
        Word* planes = Visited.Row(y);
        const std::int32_t wf = WordOf(first), wl = WordOf(last);
        if (wf == wl) {
            planes[2 * wf] &= ~BitRange(BitOf(first), BitOf(last));
            return;
        }
        planes[2 * wf] &= ~(kAll << BitOf(first));
        for (std::int32_t w = wf + 1; w < wl; ++w)
            planes[2 * w] = 0;
        planes[2 * wl] &= ~(kAll >> (kWordBits - 1 - BitOf(last)));
    }

    // Recolours the pixels left, those of the region whose test bit is still set, within the
    // box. Costs a scan of the box's bits plus the pixels left, in memory order.
    void RecolourPartialWords(TBitmap32& Bitmap, const TRegionPlanes& Grid, std::int32_t top,
                              std::int32_t bottom, std::int32_t left, std::int32_t right) {
#if defined(REGIONLAB_DISPATCH)
        if (avx512_) {
            RecolourPartialWordsAvx512(Bitmap, Grid, top, bottom, left, right);
            return;
        }
#endif
        ForEachLeftWord(Bitmap, Grid, top, bottom, left, right,
                        [&](TColor32* p, Word m, std::int32_t wd) {
#if defined(REGIONLAB_DISPATCH)
                            if (Kind == RecolourKind::Tabled && avx2_) {
                                TabledSetAvx2(tables_, p, m,
                                              std::min(kWordBits, Bitmap.Width() - wd * kWordBits));
                                return;
                            }
#endif
                            for (; m != 0; m &= m - 1) {
                                TColor32& c = p[std::countr_zero(m)];
                                c = One(c);
                            }
                        });
    }

private:
#if defined(REGIONLAB_DISPATCH)
    // The same, 16 pixels a step under a mask taken straight from the region's bits: the
    // pixels outside the region are neither read nor written.
    REGIONLAB_AVX512 void RecolourPartialWordsAvx512(TBitmap32& Bitmap, const TRegionPlanes& Grid,
                                                     std::int32_t top, std::int32_t bottom,
                                                     std::int32_t left, std::int32_t right) {
        TTableRegs tables{};
        if constexpr (Kind == RecolourKind::Tabled)
            tables = LoadTables(tables_);
        const __m512i fill = _mm512_set1_epi32(std::int32_t(fillColor_));
        const __m512i rgb = _mm512_set1_epi32(0x00FFFFFF);
        __m512i lastKey = _mm512_set1_epi32(-1), lastValue = _mm512_setzero_si512();
        ForEachLeftWord(Bitmap, Grid, top, bottom, left, right,
                        [&](TColor32* p, Word m, std::int32_t) REGIONLAB_AVX512 {
                            for (std::int32_t i = 0; i < kWordBits; i += 16) {
                                const __mmask16 k = __mmask16(m >> i);
                                if (k == 0)
                                    continue;
                                if constexpr (Kind == RecolourKind::Color) {
                                    _mm512_mask_storeu_epi32(p + i, k, fill);
                                } else if constexpr (Kind == RecolourKind::Tabled) {
                                    const __m512i v = _mm512_maskz_loadu_epi32(k, p + i);
                                    _mm512_mask_storeu_epi32(p + i, k, TabledAvx512(tables, v));
                                } else {
                                    // A region of one colour, as in a drawing, needs no look-up at
                                    // all.
                                    const __m512i key =
                                        _mm512_and_si512(_mm512_maskz_loadu_epi32(k, p + i), rgb);
                                    if (_mm512_mask_cmpeq_epi32_mask(k, key, lastKey) == k) {
                                        _mm512_mask_storeu_epi32(p + i, k, lastValue);
                                        continue;
                                    }
                                    const __m512i value = CachedAvx512(p + i, k, key);
                                    const __m512i lane =
                                        _mm512_set1_epi32(15 - std::countl_zero(std::uint16_t(k)));
                                    lastKey = _mm512_maskz_permutexvar_epi32(0xFFFF, lane, key);
                                    lastValue = _mm512_maskz_permutexvar_epi32(0xFFFF, lane, value);
                                }
                            }
                        });
    }

    // Recolours the pixels of p[0..15] set in k, whose keys are key, through the cache: by
    // two gathers when every one is in it, one by one (filling it) otherwise. Returns the
    // new colours.
    REGIONLAB_AVX512 __m512i CachedAvx512(TColor32* p, __mmask16 k, __m512i key) {
        const __m512i slot = _mm512_maskz_srli_epi32(
            0xFFFF, _mm512_mullo_epi32(key, _mm512_set1_epi32(std::int32_t(0x9E3779B1u))),
            32 - kCacheBits);
        // both halves of an entry in one 64-bit gather per eight pixels
        const Entry* cache = cache_.get();
        const __m512i low = _mm512_mask_i32gather_epi64(
            _mm512_setzero_si512(), __mmask8(k), _mm512_maskz_extracti64x4_epi64(0xFF, slot, 0),
            cache, sizeof(Entry));
        const __m512i high = _mm512_mask_i32gather_epi64(
            _mm512_setzero_si512(), __mmask8(k >> 8),
            _mm512_maskz_extracti64x4_epi64(0xFF, slot, 1), cache, sizeof(Entry));
        const __m512i even =
            _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i keys = _mm512_permutex2var_epi32(low, even, high);
        if (_mm512_mask_cmpeq_epi32_mask(k, keys, key) == k) {
            const __m512i values =
                _mm512_permutex2var_epi32(low, _mm512_add_epi32(even, _mm512_set1_epi32(1)), high);
            _mm512_mask_storeu_epi32(p, k, values);
            return values;
        }
        for (unsigned b = k; b != 0; b &= b - 1)
            p[std::countr_zero(b)] = Cached(p[std::countr_zero(b)]);
        return _mm512_maskz_loadu_epi32(k, p);
    }

    // Recolours p..end, 16 pixels a step (the tabled and cached modes).
    REGIONLAB_AVX512 void RecolourAvx512(TColor32* p, TColor32* const end) {
        if constexpr (Kind == RecolourKind::Cached) {
            // sixteen pixels of the colour recoloured last, as in a uniform area, take one store
            const __m512i rgb = _mm512_set1_epi32(0x00FFFFFF), last = _mm512_set1_epi32(15);
            __m512i lastKey = _mm512_set1_epi32(-1), lastValue = _mm512_setzero_si512();
            for (; end - p >= 16; p += 16) {
                const __m512i key = _mm512_and_si512(_mm512_loadu_si512(p), rgb);
                if (_mm512_cmpeq_epi32_mask(key, lastKey) == 0xFFFF) {
                    _mm512_storeu_si512(p, lastValue);
                    continue;
                }
                const __m512i value = CachedAvx512(p, 0xFFFF, key);
                lastKey = _mm512_maskz_permutexvar_epi32(0xFFFF, last, key);
                lastValue = _mm512_maskz_permutexvar_epi32(0xFFFF, last, value);
            }
            if (p != end) {
                const __mmask16 k = __mmask16((1u << (end - p)) - 1);
                CachedAvx512(p, k, _mm512_and_si512(_mm512_maskz_loadu_epi32(k, p), rgb));
            }
            return;
        }
        const TTableRegs tables = LoadTables(tables_);
        for (; end - p >= 16; p += 16)
            _mm512_storeu_si512(p, TabledAvx512(tables, _mm512_loadu_si512(p)));
        if (p != end) {
            const __mmask16 k = __mmask16((1u << (end - p)) - 1);
            _mm512_mask_storeu_epi32(p, k, TabledAvx512(tables, _mm512_maskz_loadu_epi32(k, p)));
        }
    }
#endif

    static constexpr int kCacheBits = 12;
    struct Entry {
        TColor32 Key = 0xFFFFFFFFu; // no red-green-blue key has alpha bits
        TColor32 Value = 0;
    };

    // The new colour of one pixel, for the modes that write.
    TColor32 One(TColor32 c) {
        if constexpr (Kind == RecolourKind::Color)
            return fillColor_;
        else if constexpr (Kind == RecolourKind::Tabled)
            return tables_(c);
        else
            return Cached(c);
    }
    TColor32 Cached(TColor32 c) {
        const TColor32 key = c & 0x00FFFFFFu;
        Entry& e = cache_[(key * 0x9E3779B1u) >> (32 - kCacheBits)];
        if (e.Key != key)
            e = Entry{key, Recolor(c, fillColor_, fillType_, strength_)};
        return e.Value;
    }

    void Recolour(TColor32* p, TColor32* const end) {
        if constexpr (Kind == RecolourKind::Color) {
            std::fill(p, end, fillColor_);
            return;
        }
        if (p == end)
            return;
#if defined(REGIONLAB_DISPATCH)
        if (Kind != RecolourKind::Color && avx512_) {
            RecolourAvx512(p, end);
            return;
        }
        if (Kind == RecolourKind::Tabled && avx2_) {
            TabledRunAvx2(tables_, p, end);
            return;
        }
#endif
        TColor32 lastKey = p[0] & 0x00FFFFFFu;
        TColor32 lastValue = One(p[0]);
#if defined(__SSE2__)
        const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
        for (; end - p >= 4; p += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i same =
                _mm_cmpeq_epi32(_mm_and_si128(v, rgb), _mm_set1_epi32(std::int32_t(lastKey)));
            if (_mm_movemask_epi8(same) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                                 _mm_set1_epi32(std::int32_t(lastValue)));
                continue;
            }
            // the group's last pixel is the one the next group most likely repeats
            const TColor32 c0 = p[0], c1 = p[1], c2 = p[2], c3 = p[3];
            p[0] = One(c0);
            p[1] = One(c1);
            p[2] = One(c2);
            lastValue = One(c3);
            p[3] = lastValue;
            lastKey = c3 & 0x00FFFFFFu;
        }
#endif
        for (; p != end; ++p)
            *p = One(*p);
    }

    TColor32 fillColor_;
    std::uint8_t fillType_;
    double strength_;
    TChannelTables tables_;
#if defined(REGIONLAB_DISPATCH)
    const bool avx2_ = Kind == RecolourKind::Tabled && UseAvx2();
    const bool avx512_ = UseAvx512();
#endif
    std::unique_ptr<Entry[]> cache_{
        Kind == RecolourKind::Cached ? new Entry[std::size_t(1) << kCacheBits] : nullptr};
};

// The magnet, and the fill modes that write nothing, take runs without touching them; the
// magnet's outline is painted after the growth.
struct MagnetRuns {
    void operator()(std::int32_t, std::int32_t, std::int32_t, TColor32*) const noexcept {}
};

// A TBool2darray seen as the rows of a region plane.
struct TGridRows {
    static constexpr std::int32_t Step = 1;
    const TBool2darray& Grid;
    const Word* RegionRow(std::int32_t y) const noexcept { return Grid.Row(y); }
    std::int32_t WordsPerRow() const noexcept { return Grid.WordsPerRow(); }
};

// The outline of the region held in Grid, over rows top..bottom and columns left..right of it
// (clipped to the interior). Per word of 64 pixels: a pixel is on the outline when it is set
// and not all of left, right, above and below are.
template <class Planes>
std::int32_t PaintOutlineBox(TBitmap32& Bitmap, TColor32 Color, const Planes& Grid,
                             std::int32_t top, std::int32_t bottom, std::int32_t left,
                             std::int32_t right) {
    const std::int32_t w = Bitmap.Width(), h = Bitmap.Height();
    top = std::max(top, 1);
    bottom = std::min(bottom, h - 2);
    left = std::max(left, 1);
    right = std::min(right, w - 2);
    if (top > bottom || left > right)
        return 0;
    const std::int32_t words = Grid.WordsPerRow();
    const std::int32_t wf = WordOf(left), wl = WordOf(right);
    std::int64_t painted = 0;
    for (std::int32_t y = top; y <= bottom; ++y) {
        const Word* up = Grid.RegionRow(y - 1);
        const Word* row = Grid.RegionRow(y);
        const Word* down = Grid.RegionRow(y + 1);
        TColor32* pixels = Bitmap.ScanLine(y);
        for (std::int32_t wd = wf; wd <= wl; ++wd) {
            constexpr std::int32_t k = Planes::Step;
            const Word c = row[wd * k];
            if (c == 0)
                continue;
            const Word fromLeft = (c << 1) | (wd > 0 ? row[(wd - 1) * k] >> (kWordBits - 1) : 0);
            const Word fromRight =
                (c >> 1) | (wd + 1 < words ? row[(wd + 1) * k] << (kWordBits - 1) : 0);
            Word edge = c & ~(up[wd * k] & down[wd * k] & fromLeft & fromRight);
            if (wd == wf)
                edge &= kAll << (BitOf(left));
            if (wd == wl)
                edge &= kAll >> (kWordBits - 1 - BitOf(right));
            painted += std::popcount(edge);
            while (edge != 0) {
                pixels[wd * kWordBits + std::countr_zero(edge)] = Color;
                edge &= edge - 1;
            }
        }
    }
    return std::int32_t(painted);
}

template <RecolourKind Kind>
std::int32_t Fill(ScanRegion& scan, TBitmap32& Bitmap, std::int32_t X, std::int32_t Y,
                  TColor32 FillColor, std::uint8_t FillType, double Strength) {
    FillRuns<Kind> step(FillColor, FillType, Strength);
    scan.Run(X, Y, step);
    if (scan.Count != 0)
        step.RecolourPartialWords(Bitmap, Visited, scan.Top, scan.Bottom, scan.Left, scan.Right);
    return std::int32_t(scan.Count);
}

} // namespace

void SetSpanStoreLimit(std::size_t Entries) noexcept {
    SpanStoreLimit = Entries;
}

void SetVectorLevel(TVectorLevel Level) noexcept {
    VectorLimit = Level;
}

std::int32_t FillRegion(TBitmap32& Bitmap, std::int32_t X, std::int32_t Y, TColor32 FillColor,
                        TColor32 SeedColor, double Tolerance, std::uint8_t FillType,
                        double Strength) {
    if (!Bitmap.Contains(X, Y))
        return 0;
    const TTest test(SeedColor, FillMaxDifference(Tolerance));
    ScanRegion scan(Bitmap, test);
    switch (FillType) {
    case fmColor:
        return Fill<RecolourKind::Color>(scan, Bitmap, X, Y, FillColor, FillType, Strength);
    case fmLight:
    case fmSaturation:
    case fmBlendWhite:
    case fmBlendOne:
        return Fill<RecolourKind::Tabled>(scan, Bitmap, X, Y, FillColor, FillType, Strength);
    case fmHue:
    case fmContrastUp:
    case fmContrastDown:
        return Fill<RecolourKind::Cached>(scan, Bitmap, X, Y, FillColor, FillType, Strength);
    default: { // fmNone and 9..255 write nothing
        MagnetRuns step;
        scan.Run(X, Y, step);
        return std::int32_t(scan.Count);
    }
    }
}

std::int32_t MagnetRegion(TBitmap32& Bitmap, std::int32_t X, std::int32_t Y, TColor32 FillColor,
                          TColor32 SeedColor, double Tolerance, bool Outline,
                          std::int32_t& OutlineCount) {
    if (!Bitmap.Contains(X, Y)) {
        if (Outline)
            OutlineCount = 0;
        return 0;
    }
    const TTest test(SeedColor, MagnetMaxDifference(Tolerance));
    ScanRegion scan(Bitmap, test);
    MagnetRuns step;
    scan.Run(X, Y, step);
    if (Outline)
        OutlineCount = PaintOutlineBox(Bitmap, FillColor, Visited, scan.Top, scan.Bottom, scan.Left,
                                       scan.Right);
    return std::int32_t(scan.Count);
}

std::int32_t PaintOutline(TBitmap32& Bitmap, TColor32 Color, const TBool2darray& Grid) {
    if (Grid.Columns() != Bitmap.Width() || Grid.Rows() != Bitmap.Height())
        return 0;
    return PaintOutlineBox(Bitmap, Color, TGridRows{Grid}, 0, Bitmap.Height() - 1, 0,
                           Bitmap.Width() - 1);
}

} // namespace regionlab
