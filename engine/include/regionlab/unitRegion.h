// regionlab region engine: seeded 4- or 8-connected region growing on a 32-bit picture.
//
// Two entry operations share one driver:
//   FillRegion   grows the region and recolours each accepted pixel as it is accepted;
//   MagnetRegion grows the same kind of region without touching it, then may paint its outline.
// RunTool makes either from one description of the run (TToolRun), the form every program on
// the engine uses, and reports the counts and the box it changed.
//
// Membership. With S = SeedColor (red Rs, green Gs, blue Bs) and a pixel P = (R, G, B):
//   Fill:   P passes  <=>  |R-Rs| <= T and |G-Gs| <= T and |B-Bs| <= T,
//           T = Tolerance * 150 exactly (the product is not rounded to double);
//   Magnet: the same with T' = double(Tolerance * 150), rounded to double once per call,
//           so at some tolerances (0.3: 45 passes) the magnet takes one more level than the fill.
//   A NaN or negative tolerance passes nothing. Alpha never takes part in the test.
// The region is every pixel that passes and is 4-connected to the seed through passing pixels
// (the seed's own colour is not tested to start the growth). The seed itself joins the region
// only when it passes and at least one of its four neighbours does: an isolated seed gives an
// empty region, changes nothing and counts 0.
// With TToolOptions::Connectivity 8 a pixel is connected through any of its eight neighbours,
// the diagonal ones too, and the seed rule reads the same over eight: the seed joins only when
// it passes and at least one of its eight neighbours does; a seed that fails gives the region
// its eight neighbours reach. The magnet's outline keeps its one rule for both: region pixels
// with a 4-neighbour outside the region (outermost rows and columns excepted), so the outline of
// an 8-connected region is drawn as a 4-connected one, and a 1-pixel diagonal line is all outline.
//
// Both operations return the number of pixels of the region. A seed outside the picture (also
// any seed on an empty picture) returns 0 and changes nothing. When the work area cannot be
// allocated, std::bad_alloc is thrown before any pixel changes.
//
// Cost. The driver grows the region by horizontal runs on bit planes: each row is classified
// lazily, 64 pixels per step, over the columns the growth reaches (every pixel tested at most
// once), and runs are found, taken and their neighbours seeded with whole-word bit operations,
// one seed entry per word of a neighbouring row; all the runs of a word that end inside it are
// taken at once, so a ragged word costs a few word operations however many runs it holds. The
// fill recolours runs of 64 pixels or more as they are taken and the rest of the region
// afterwards in memory order; the magnet's outline reads the region plane only over the words
// the growth tested (a box at most a chunk of 512 pixels wider and a row taller than the
// region's own) and paints 64 pixels a step.
// Work area per call: two bits per pixel (the test results and the region, word by word side
// by side), 9 bytes per row, and a store of pending seeds of at most a quarter byte per pixel;
// all of it is allocated before the first pixel is read, nothing per pixel. The two bit planes
// are kept, cleared, for the same thread's next call on a picture of about the same size (no
// more than four times smaller), which spares it a page fault per 4 KiB of fresh memory.
// Vector instructions: SSE2 always; AVX2 (with POPCNT and BMI1) and AVX-512 (F, BW, VBMI) when
// the processor has them, chosen at run time. Every path gives the same pixels and counts.
// A large ragged growth goes on by tiles of 64 x 64 pixels, each grown row by row in a few word
// operations (work area: 41 bytes per tile).
// Connectivity 8 costs the same work area and the same passes; its growth reads, besides a
// word's own neighbours above and below, the words beside those (a pixel at a word's end reaches
// across), a few more word operations per step. It is chosen once per call, so the loops of
// the 4-connected growth are the same instructions as before the option existed.
// Threads: where the process may run on two cores or more (its CPU affinity), a call on a
// large region may use one second thread, which it starts and joins itself: the growth by
// tiles shares its tiles with it once 2^21 pixels are taken that way, a growth by runs that
// writes nothing (the count, the magnet, the selection) has it classify rows ahead once 2^21
// pixels are classified over 2048 columns or more, and the passes after the growth share
// their rows with it when the region's box holds 2^23 pixels or more. Smaller
// regions run on the calling thread alone; every call returns only when all its work is done,
// with the same pixels and counts either way. Each calling thread keeps its own work area, so two
// threads may each fill or outline their own picture at the same time; a thread makes one call at a
// time, and no two calls share a bitmap.
//
// Colour arithmetic follows one numeric model: channels are doubles in 0..1, every formula is
// evaluated with a 64-bit significand (x87 long double) and rounded to double when stored, and
// Round is to nearest, ties to even. The recolour results depend on it to the last bit. The
// engine evaluates it rounding to nearest whatever rounding mode the caller has set (fesetround),
// and restores the caller's mode before it returns. The library is built only where long double
// has that significand; this header does not need it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace regionlab {

// alpha in bits 24-31, red 16-23, green 8-15, blue 0-7 (the layout of Qt's 32-bit RGB images)
using TColor32 = std::uint32_t;

constexpr std::uint8_t AlphaComponent(TColor32 c) noexcept {
    return std::uint8_t(c >> 24);
}
constexpr std::uint8_t RedComponent(TColor32 c) noexcept {
    return std::uint8_t(c >> 16);
}
constexpr std::uint8_t GreenComponent(TColor32 c) noexcept {
    return std::uint8_t(c >> 8);
}
constexpr std::uint8_t BlueComponent(TColor32 c) noexcept {
    return std::uint8_t(c);
}

// Only the low 8 bits of each value count.
constexpr TColor32 Color32(std::int64_t R, std::int64_t G, std::int64_t B,
                           std::int64_t A = 255) noexcept {
    return (TColor32(A & 0xFF) << 24) | (TColor32(R & 0xFF) << 16) | (TColor32(G & 0xFF) << 8) |
           TColor32(B & 0xFF);
}

// A picture of Width x Height TColor32 pixels, row by row from the top-left corner:
// pixel (x, y) is element x + y * Width.
//
// A bitmap either owns its pixels or is a view over pixels its caller owns (View, or View3 for
// pixels of three bytes): a picture held by another program, such as an array of a scripting
// language, runs through the engine in place, without a copy in and a copy out. Every operation
// behaves the same on both. A copy of either owns a copy of the pixels; SetSize and
// SetSizeForOverwrite give a view pixels of its own.
class TBitmap32 {
public:
    // Largest number of pixels a bitmap may hold: counts of pixels are signed 32-bit.
    static constexpr std::int64_t MaxPixels = INT32_MAX;

    TBitmap32() = default;
    TBitmap32(const TBitmap32& other);
    TBitmap32(TBitmap32&& other) noexcept;
    TBitmap32& operator=(const TBitmap32& other);
    TBitmap32& operator=(TBitmap32&& other) noexcept;
    ~TBitmap32() = default;

    // A bitmap over Width x Height pixels at Pixels, rows one after another, which the caller
    // keeps alive, unmoved and unread by others while the bitmap is used; the engine reads and
    // writes them where they are. Any alignment of TColor32 serves, though the engine is fastest
    // when they start on a cache line (see below). Throws std::length_error for a negative size
    // or more than MaxPixels pixels, std::invalid_argument for null Pixels with pixels to show.
    static TBitmap32 View(TColor32* Pixels, std::int32_t Width, std::int32_t Height);
    // The same over pixels of three bytes each, blue, green and red in memory (the engine's
    // words without alpha), at any address. The tools read such a pixel as its word of alpha 255
    // and write its blue, green and red, dropping alpha: every run gives exactly the red, green
    // and blue it gives on a bitmap of words holding the same colours. Pixel, SetPixel and
    // PixelS work on it alike; Bits is null on it and ScanLine is not to be used (Bytes3 gives
    // its pixels). A copy owns words.
    static TBitmap32 View3(std::uint8_t* Pixels, std::int32_t Width, std::int32_t Height);
    bool OwnsPixels() const noexcept {
        return bytes3_ == nullptr && (data_ == nullptr || data_ == pixels_.data());
    }
    // 4, or 3 for a view made by View3.
    std::int32_t PixelBytes() const noexcept { return bytes3_ != nullptr ? 3 : 4; }
    // The first pixel of a view made by View3; null for a bitmap of words.
    std::uint8_t* Bytes3() const noexcept { return bytes3_; }

    std::int32_t Width() const noexcept { return width_; }
    std::int32_t Height() const noexcept { return height_; }
    bool Empty() const noexcept { return width_ == 0 || height_ == 0; }

    // New size, every pixel 0. Throws std::length_error for a negative size or more than
    // MaxPixels pixels, std::bad_alloc without memory; the bitmap is unchanged then.
    void SetSize(std::int32_t width, std::int32_t height);
    // The same, but the pixels are left undefined: for a caller that writes every one of them
    // at once (a picture reader), which then spares a pass of zeros over the whole picture.
    void SetSizeForOverwrite(std::int32_t width, std::int32_t height);

    TColor32* Bits() noexcept { return data_; }
    const TColor32* Bits() const noexcept { return data_; }
    TColor32* ScanLine(std::int32_t y) noexcept { return data_ + Index(0, y); }
    const TColor32* ScanLine(std::int32_t y) const noexcept { return data_ + Index(0, y); }

    // Unchecked: only for positions inside the bitmap.
    TColor32 Pixel(std::int32_t x, std::int32_t y) const noexcept {
        if (bytes3_ != nullptr) [[unlikely]] {
            const std::uint8_t* p = bytes3_ + 3 * Index(x, y);
            return 0xFF000000u | TColor32(p[2]) << 16 | TColor32(p[1]) << 8 | p[0];
        }
        return data_[Index(x, y)];
    }
    void SetPixel(std::int32_t x, std::int32_t y, TColor32 c) noexcept {
        if (bytes3_ != nullptr) [[unlikely]] {
            std::uint8_t* p = bytes3_ + 3 * Index(x, y);
            p[0] = std::uint8_t(c);
            p[1] = std::uint8_t(c >> 8);
            p[2] = std::uint8_t(c >> 16);
            return;
        }
        data_[Index(x, y)] = c;
    }

    // Checked read: OuterColor for a position outside the bitmap.
    TColor32 PixelS(std::int32_t x, std::int32_t y) const noexcept {
        return Contains(x, y) ? Pixel(x, y) : OuterColor;
    }
    bool Contains(std::int32_t x, std::int32_t y) const noexcept {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }

    TColor32 OuterColor = 0;

    // Same size, same pixels, same OuterColor; owned or viewed alike.
    friend bool operator==(const TBitmap32& a, const TBitmap32& b) noexcept;

private:
    std::size_t Index(std::int32_t x, std::int32_t y) const noexcept {
        return std::size_t(x) + std::size_t(y) * std::size_t(width_);
    }

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    // Value-initialising construction leaves a pixel as it is: SetSize fills zeros itself. The
    // pixels start on a cache line, so that with a width a multiple of 16 every row does: the
    // engine writes 16 pixels at a time under a mask, which costs some processors twice as much
    // when the 64 bytes straddle two lines.
    template <class T> struct Allocator : std::allocator<T> {
        template <class U> struct rebind { using other = Allocator<U>; };
        static constexpr std::align_val_t Alignment{64};
        Allocator() = default;
        template <class U> Allocator(const Allocator<U>&) noexcept {}
        T* allocate(std::size_t n) {
            if (n > std::size_t(PTRDIFF_MAX) / sizeof(T))
                throw std::bad_array_new_length();
            return static_cast<T*>(::operator new(n * sizeof(T), Alignment));
        }
        // unsized: clang before 19 leaves sized deallocation off, and the sized form undeclared
        void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, Alignment); }
        template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
        template <class U, class... A> void construct(U* p, A&&... a) {
            ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
        }
    };
    std::vector<TColor32, Allocator<TColor32>> pixels_;
    // pixels_.data() for a bitmap that owns its pixels (null while it has none), the caller's
    // pixels for a view; null for a view of three bytes a pixel
    TColor32* data_ = nullptr;
    std::uint8_t* bytes3_ = nullptr; // the caller's pixels for a view of three bytes a pixel
};

// The fill's recolour modes (FillType). 9..255 recolour nothing, as None does.
enum FillMode : std::uint8_t {
    fmNone = 0,         // not written
    fmColor = 1,        // FillColor, all 32 bits
    fmHue = 2,          // hue of FillColor, own lightness and saturation
    fmLight = 3,        // c := c * Strength + c
    fmSaturation = 4,   // c := c - (1 - c) * Strength
    fmContrastUp = 5,   // m := (r + g + b) / 3; c := (c - m) * Strength + c
    fmContrastDown = 6, // c := c - (c - m) * Strength
    fmBlendWhite = 7,   // C := Round(255 * Strength + (1 - Strength) * C)
    fmBlendOne = 8,     // C := Round(1 * Strength + (1 - Strength) * C)
};

// A short name for each mode, indexed by FillMode (the command-line tool's --mode words).
constexpr const char* FillModeNames[] = {"none",          "color",       "hue",
                                         "light",         "saturation",  "contrast-up",
                                         "contrast-down", "blend-white", "blend-one"};
// The number of modes; every value from FillModeCount on writes nothing.
constexpr int FillModeCount = fmBlendOne + 1;
static_assert(std::size(FillModeNames) == FillModeCount);

// Fill: grows the region of SeedColor within Tolerance from (X, Y) and recolours each accepted
// pixel by FillType (Strength weighs modes 3 to 8). Returns the number of pixels accepted.
std::int32_t FillRegion(TBitmap32& Bitmap, std::int32_t X, std::int32_t Y, TColor32 FillColor,
                        TColor32 SeedColor, double Tolerance, std::uint8_t FillType,
                        double Strength);

// Magnet: grows the region without changing it; with Outline, paints every region pixel that
// has a 4-neighbour outside the region (outermost rows and columns of the picture excepted) in
// FillColor and stores their number in OutlineCount, which is left alone otherwise.
std::int32_t MagnetRegion(TBitmap32& Bitmap, std::int32_t X, std::int32_t Y, TColor32 FillColor,
                          TColor32 SeedColor, double Tolerance, bool Outline,
                          std::int32_t& OutlineCount);

// One tool run: what the window, the command-line tool and scripts ask of the engine, in one
// place, so that an option added to the tools reaches every caller at once. Options beyond the
// two tools above are fields of TToolOptions, each off by default; with all of them off a run
// is exactly FillRegion or MagnetRegion with the same arguments, to the bit.
enum class TTool : std::uint8_t { Fill, Magnet };

// Close gaps (TToolOptions::CloseGaps = N, 1..64): a region that does not leak through gaps of
// up to N pixels in the lines around it, and still takes its whole cell.
//   R0     the region the tool takes without the option (same test, seed rule and
//          connectivity). Walls: every pixel not in R0, and the outside of the picture.
//   Core   the free space where a disc of diameter N + 1 fits: for even N the pixels whose
//          centre lies at a distance of at least (N + 1) / 2 from the centre of every wall
//          pixel; for odd N the same test is made at pixel corners (the point shared by a 2 x 2
//          block), and the four pixels of each corner that passes are core. (With centres alone
//          a passage of N and one of N + 1 pixels would look alike for odd N.) Between two
//          walls in a row or a column, a passage of w pixels holds core pixels iff w > N: a gap
//          of N pixels or fewer is closed.
//   Cell   the seed's core S: the connected component of the core that holds the core pixel
//          nearest to the seed, nearest in steps through R0 (from the seed itself, whether it
//          passes or not); among several at that number of steps, the first in row order (top
//          row first, then left first). Every other core pixel is "other". The core's pixels
//          join through their eight neighbours for N >= 2 whatever the connectivity (the two
//          pixels beside two core pixels that touch at a corner are then always in R0, the
//          disc passes between them; joined by sides alone, a diagonal passage up to about a
//          pixel wider than N would split the core and close), by the connectivity for N = 1.
//   Region the pixels p of R0 with dS(p) <= dO(p), where dS and dO are the fewest steps
//          through R0 from p to S and to the other core (infinite when there is none): every
//          pixel goes to the nearer of the two, a tie to the seed's side. So a corner or a
//          wedge too narrow for the disc goes to the cell it opens into and is filled to its
//          tip, and a closed gap is filled from the seed's side up to its middle (the middle
//          line too, when its width is odd). The region is connected: a pixel's nearest path to
//          S runs through region pixels only.
//   With no core in R0 at all (every part of it narrower than the disc) the region is R0.
// The fill recolours that region in any mode (with SoftEdges, its band too), the magnet
// outlines it, SelectRegion returns it and the count is its size. With Global the option plays
// no part: a region of every passing pixel, connected or not, has no passages to close. A
// value over 64 is refused with std::invalid_argument before anything is read or changed; 0
// leaves every tool as without it.
// Cost: one growth as without the option, then a few passes of word operations over R0's box,
// 64 pixels a word and a quarter of a byte per pixel (the core is found from rows of walls
// spread sideways, since distances are only ever compared with the disc), a flood of the seed's
// cell, and a walk from both sides a wave at a time over the words of each wave's front, within
// a box around the cell that grows only as far as what the cell takes can reach (three quarters
// of a byte per pixel of that box). A TGapCache keeps the result for the next run with the
// same settings on the same, unchanged picture.
class TGapCache;

struct TToolOptions {
    // 4: a pixel joins through its left, right, upper and lower neighbours; 8: through the four
    // diagonal ones as well (the seed rule and the outline: see the top of this header). Any
    // other value is refused with std::invalid_argument before any pixel is read or changed.
    std::uint8_t Connectivity = 4;
    // Every pixel of the picture that passes the tool's test joins the region, connected to the
    // seed or not; the seed pixel too, by its own test like any other (the rule that keeps an
    // isolated seed out is one of connection, and means nothing here). The magnet outlines such
    // a region by its own rule: its pixels with a 4-neighbour outside it. One pass over the
    // picture classifies it and takes what passes; the fill then recolours it in one more.
    // Connectivity plays no part in such a region (a value other than 4 or 8 is still refused).
    bool Global = false;
    // Gaps of up to this many pixels in the walls around the region are closed (see above);
    // 0: none. Over 64 is refused with std::invalid_argument before anything is read.
    std::uint8_t CloseGaps = 0;
    // Soft edges (the fill's; the magnet ignores it and outlines as ever). An antialiased or
    // blurred border pixel p is taken as a mix p = a A + (1 - a) B of the region's colour A near
    // it and the colour B beyond it, and is recoloured by its coverage a:
    //   p' = p + a (M(A) - A),
    // M the mode's recolour (Recolor), so a fully covered pixel gets M(p) and an uncovered one
    // stays p. Exactly, with the region R as without the option (Connectivity, Global and
    // CloseGaps shape it; beyond a closed gap's middle the pixels pass the test, so are left
    // alone as those of another region):
    //   core:  pixels of R whose eight neighbours on the picture are all in R;
    //   band:  pixels of R that are not core (inside), and pixels outside R that fail the test
    //          and have one of their eight neighbours in R (outside). Eight neighbours whatever
    //          Connectivity: a pixel of partial coverage at a corner touches the region only
    //          diagonally. A pixel outside R that passes the test belongs to another region
    //          (only possible with Connectivity 4, diagonally) and is left alone.
    //   far:   pixels outside R that fail the test and have none of their eight neighbours in R.
    // For a band pixel p, over the 7 x 7 pixels of the picture centred on it: A is the mean of
    // its core pixels (SeedColor where there is none, as in a line too thin to have a core), B
    // the mean of its far pixels, both per channel, alpha included, in long double. Then
    //   a = clamp(((p - B) . (A - B)) / |A - B|^2, 0, 1)    over red, green and blue,
    // and the pixel keeps the hard fill's answer (M(p) inside, p outside) when the window holds
    // no far pixel, when |A - B|^2 < 1, or when a is 1 inside or 0 outside. Otherwise each of its
    // four channels becomes Round(p + a (M(A') - A')), clamped to 0..255, where A' is A rounded
    // to whole levels: alpha moves by the coverage towards the alpha the mode gives (the fill
    // colour's for Color, 255 for the others). Pixels of R off the band get M(p) as without the
    // option; modes that write nothing write nothing. A, B and a are read from the picture as it
    // was before the run. The result's box grows by one pixel on each side (within the picture).
    // Cost: the growth recolours long runs as the hard fill's does, all but their pixels within
    // 4 of a failing one (found from the test of the rows around each run), which are kept, as
    // spans, for the recolour of the region's other pixels left after the band; then a pass of
    // word operations over the growth's box, and per band pixel a window summed from column sums
    // that slide down the rows. Work area beyond the hard fill's: 12 bytes per kept span (a span
    // or two per row of a shape's border; at most one per run of 64 pixels or more and one per
    // 64 of its pixels) and a few rows of bits and column sums as wide as the picture. The soft
    // fill's time on a large shape with long smooth borders, and on noise, where every pixel is on
    // the band: engine_bench's SoftEdges/cost, hard and soft side by side.
    bool SoftEdges = false;
};
// What a run with CloseGaps computed, kept for the next run or selection on the same picture with
// the same settings (seed colour, tolerance, rule, connectivity, CloseGaps, and a seed in the same
// region), which then skips the growth and the distances. The caller owns it and must Clear it
// whenever the picture's pixels change (a fill through RunTool clears it itself); it is keyed
// by the picture's size and pixel address as well. Safe to share between threads: one run uses
// it at a time. It holds a quarter of a byte per pixel of the last region's box, and three
// quarters more where the last run's walks went (near the seed's cell, as a rule).
class TGapCache {
public:
    TGapCache();
    ~TGapCache();
    TGapCache(const TGapCache&) = delete;
    TGapCache& operator=(const TGapCache&) = delete;
    void Clear() noexcept;

    struct TImpl;
    TImpl& Impl() noexcept { return *impl_; }

private:
    std::unique_ptr<TImpl> impl_;
};
struct TToolRun {
    TTool Tool = TTool::Fill;
    std::int32_t X = 0, Y = 0;
    TColor32 FillColor = 0, SeedColor = 0;
    double Tolerance = 0;
    std::uint8_t FillType = fmColor; // the fill's recolour mode
    double Strength = 0.1;           // the fill's
    bool Outline = true;             // the magnet's
    TToolOptions Options;
    TGapCache* GapCache = nullptr; // optional, for CloseGaps
};
// The counts of a run and a box holding every pixel it changed: inclusive, empty (Right < Left)
// when it changed nothing. The box may be larger than the change (it holds the columns and
// rows the growth read), never smaller: what a caller repaints or compares.
struct TToolResult {
    std::int32_t Count = 0;        // pixels of the region, as FillRegion and MagnetRegion
    std::int32_t OutlineCount = 0; // pixels the magnet's outline painted; 0 for the fill
    std::int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;
    bool Changed() const noexcept { return Right >= Left; }
};
TToolResult RunTool(TBitmap32& Bitmap, const TToolRun& Run);

// The colour an accepted pixel of colour Pixel takes in a recolour mode; RecolorWrites tells
// whether the mode writes at all (0 and 9..255 do not).
constexpr bool RecolorWrites(std::uint8_t FillType) noexcept {
    return FillType >= fmColor && FillType <= fmBlendOne;
}
TColor32 Recolor(TColor32 Pixel, TColor32 FillColor, std::uint8_t FillType, double Strength);

// Largest colour difference (0..255) a tool accepts, -1 when none: the integer part of the
// fill's exact Tolerance * 150 and of the magnet's double-rounded one.
int FillMaxDifference(double Tolerance) noexcept;
int MagnetMaxDifference(double Tolerance) noexcept;

// A bit per pixel of the picture (a region, as PaintOutline reads it),
// bit-packed row by row: column x of row y is bit x % 64 of word x / 64 of Row(y). Bits past the
// last column are always clear.
class TBool2darray {
public:
    using Word = std::uint64_t;
    static constexpr std::int32_t WordBits = 64;

    TBool2darray() = default;
    TBool2darray(std::int32_t columns, std::int32_t rows); // all False; may throw bad_alloc

    std::int32_t Columns() const noexcept { return columns_; }
    std::int32_t Rows() const noexcept { return rows_; }
    std::int32_t WordsPerRow() const noexcept { return words_; }
    bool Get(std::int32_t x, std::int32_t y) const noexcept {
        return (Row(y)[x / WordBits] >> (x % WordBits)) & 1;
    }
    void Set(std::int32_t x, std::int32_t y) noexcept {
        Row(y)[x / WordBits] |= Word(1) << (x % WordBits);
    }
    Word* Row(std::int32_t y) noexcept { return bits_.data() + std::size_t(y) * words_; }
    const Word* Row(std::int32_t y) const noexcept {
        return bits_.data() + std::size_t(y) * words_;
    }
    void Clear() noexcept; // releases the storage

private:
    std::int32_t columns_ = 0;
    std::int32_t rows_ = 0;
    std::int32_t words_ = 0;
    std::vector<Word> bits_;
};

// Paints Color over every set flag of Grid that has an unset 4-neighbour, looking only at the
// interior (rows 1..Height-2, columns 1..Width-2). Returns the number of pixels written; 0 when
// Grid is not the size of Bitmap. Cost: three grid rows read per row, 64 pixels per step.
std::int32_t PaintOutline(TBitmap32& Bitmap, TColor32 Color, const TBool2darray& Grid);

// The region a tool would take at (X, Y), without changing the picture: its pixels as bits and
// their box, so that a caller can keep what a run is about to change (an undo history) or show
// it before it runs (a preview). Rule Fill tests with the fill's exact threshold, Magnet with the
// magnet's rounded one; the seed rules and the count are those of FillRegion and MagnetRegion,
// or of RunTool with the same Options (Connectivity; std::invalid_argument as there, Region left
// as it was).
// The box is the smallest holding the region, inclusive, empty (Right < Left) for an empty
// region; Bits is box-sized, bit (x - Left, y - Top) set for pixel (x, y) of the region.
// Cost: one growth as the tools make it, then one pass over the words of the box to find the
// box and copy the bits (an eighth of a byte per pixel of the box). When memory lacks,
// std::bad_alloc is thrown and Region is left as it was.
struct TRegion {
    std::int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;
    TBool2darray Bits;
    // With Options.SoftEdges and rule Fill: the coverage of each pixel of the box, row by row
    // (Round(255 a), at least 1 beyond the region; 255 for the region's pixels off the band; 0
    // off Bits); Bits and the
    // box then also hold the band's outside pixels whose coverage is above 0, which a soft fill
    // may change. Empty otherwise.
    std::vector<std::uint8_t> Coverage;
    bool Empty() const noexcept { return Right < Left; }
};
enum class TRegionRule { Fill, Magnet };
// Options shape the region as they shape a tool run's (Global: every passing pixel; SoftEdges,
// with rule Fill: the band's outside pixels and the coverage, see TRegion). The count is the
// region's alone.
std::int32_t SelectRegion(const TBitmap32& Bitmap, std::int32_t X, std::int32_t Y,
                          TColor32 SeedColor, double Tolerance, TRegionRule Rule, TRegion& Region,
                          const TToolOptions& Options = {}, TGapCache* GapCache = nullptr);

// Colour model conversions; channels in 0..1, hue in degrees.
void RGBToHSL(double R, double G, double B, double& H, double& L, double& S);
void HSLToRGB(double H, double L, double S, double& R, double& G, double& B);
double HueToChannel(double M1, double M2, double Hue);

} // namespace regionlab
