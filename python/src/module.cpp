// regionlab for Python: the engine's tool run and the picture layer's files on numpy arrays.
//
// Arrays are H x W x 3 or 4 uint8, channels R, G, B(, A) or, with order="bgr", B, G, R(, A).
// The engine works on 32-bit words 0xAARRGGBB, which little-endian memory holds as the bytes
// B, G, R, A, so how an array reaches it depends on its layout:
//   B, G, R, A   the array is the engine's picture (a view over its memory): no copy at all;
//   R, G, B, A   the same view, the engine seeing red and blue exchanged. The test and every
//                recolour formula but the hue's treat red and blue alike term by term, so the
//                seed and fill colours are exchanged instead and the results are exact. The hue
//                goes through hue angles, where the exchange is a reflection that rounding need
//                not keep to the bit: for it red and blue are exchanged in place before the run
//                and back after it (two passes over the array, no memory);
//   B, G, R      the engine's picture of three bytes a pixel (TBitmap32::View3), in place: the
//                engine reads alpha as 255 and drops it when it writes;
//   R, G, B      the same view, red and blue exchanged as for R, G, B, A (the hue's in place too).
// A 4-channel array whose memory does not start on a 4-byte boundary is copied into a picture
// of words (4 bytes a pixel, kept for the thread's next call), and the box the run changed
// copied back.
// Everything the caller gives is checked before a pixel changes, and the engine changes nothing
// when it fails (lack of memory), so any error leaves the array as it was.
#include "arguments.h"
#include "convert.h"
#include "regionlab/PictureLoader.h"
#include "regionlab/ToolText.h"
#include "regionlab/unitRegion.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <sched.h>
#include <string>
#include <system_error>
#include <thread>

namespace py = pybind11;
using namespace regionlab;
using namespace regionlab::python;

static_assert(std::endian::native == std::endian::little, "the engine's words are BGRA in memory");

namespace {

// ---- the array as the engine's picture -------------------------------------------------------

constexpr TColor32 SwapRedBlue(TColor32 c) noexcept {
    return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
}

// The array's pixel at (x, y) as the engine's word, true channels.
TColor32 PixelOf(const TImage& img, std::int32_t x, std::int32_t y) {
    const std::uint8_t* p = img.data + (std::size_t(y) * img.width + x) * img.channels;
    const std::uint8_t alpha = img.channels == 4 ? p[3] : 255;
    return img.order == TOrder::Bgr ? Color32(p[2], p[1], p[0], alpha)
                                    : Color32(p[0], p[1], p[2], alpha);
}

// The copy a run on a misaligned 4-channel array works on, kept for the thread's next call
// as the engine keeps its planes: a fresh block costs a page fault per 4 KiB, which took longer
// than the copy itself. Let go for a picture more than four times smaller.
struct TAlignedFree {
    void operator()(TColor32* p) const noexcept { ::operator delete (p, std::align_val_t{64}); }
};
struct TScratch {
    std::unique_ptr<TColor32, TAlignedFree> block;
    std::size_t capacity = 0;
};

TColor32* Scratch(std::size_t pixels) {
    thread_local TScratch scratch;
    if (scratch.capacity < pixels || scratch.capacity / 4 > pixels) {
        scratch.block.reset();
        scratch.capacity = 0;
        scratch.block.reset(static_cast<TColor32*>(
            ::operator new (std::max<std::size_t>(pixels, 1) * 4, std::align_val_t{64})));
        scratch.capacity = pixels;
    }
    return scratch.block.get();
}

// Whether the process may run on two cores or more: the passes over a large copy then share
// their pixels with a second thread. They are bound by memory traffic, which one core of ours
// does not saturate.
bool TwoCores() {
    static const bool two = [] {
        cpu_set_t set;
        return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 2;
    }();
    return two;
}

// Pass(first, end) over items 0..count, in two halves on two threads when count is large (the
// first half's end a multiple of Grain); alone when a thread cannot be had.
template <class F> void InTwo(std::size_t count, std::size_t grain, F&& pass) {
    if (count >= (std::size_t(1) << 21) && TwoCores()) {
        const std::size_t half = count / 2 / grain * grain;
        try {
            std::thread helper([&] { pass(half, count); });
            pass(0, half);
            helper.join();
            return;
        } catch (const std::system_error&) {
        }
    }
    pass(0, count);
}

// How one run reaches the engine: a view over the array, or a copy in and the changed box out;
// red and blue exchanged in the colours, or in place for the hue. Built before the run (the
// copy is the one allocation that may fail, before anything changed) and finished after it,
// also when the run throws.
class TEnginePicture {
public:
    TEnginePicture(TImage& img, bool trueChannels) : img_(img) {
        direct_ = img.channels == 3 || img.WordAligned();
        // R, G, B(, A) memory seen as the engine's pixels holds red where the engine reads blue
        exchanged_ = direct_ && img.order == TOrder::Rgb;
        if (img.channels == 3) {
            bitmap_ = TBitmap32::View3(img.data, img.width, img.height);
        } else if (direct_) {
            bitmap_ = TBitmap32::View(Words(), img.width, img.height);
        } else {
            bitmap_ = TBitmap32::View(Scratch(img.Pixels()), img.width, img.height);
            CopyIn();
        }
        if (exchanged_ && trueChannels) {
            SwapInPlace();
            exchanged_ = false;
            swappedInPlace_ = true;
        }
    }
    TEnginePicture(const TEnginePicture&) = delete;
    TEnginePicture& operator=(const TEnginePicture&) = delete;
    ~TEnginePicture() {
        if (swappedInPlace_)
            SwapInPlace();
    }

    TBitmap32& Bitmap() { return bitmap_; }
    // A colour as the engine must be given it for this picture.
    TColor32 Engine(TColor32 c) const { return exchanged_ ? SwapRedBlue(c) : c; }
    // The box a run changed, into the array when the engine worked on a copy.
    void CopyOut(const TToolResult& r) {
        if (direct_ || !r.Changed())
            return;
        const std::size_t n = std::size_t(r.Right - r.Left + 1);
        const std::size_t rows = std::size_t(r.Bottom - r.Top + 1);
        InTwo(rows * n, n, [&](std::size_t first, std::size_t end) {
            for (std::int32_t y = r.Top + std::int32_t(first / n);
                 y < r.Top + std::int32_t(end / n); ++y) {
                const TColor32* from = bitmap_.ScanLine(y) + r.Left;
                std::uint8_t* to = Row(y) + std::size_t(r.Left) * 4;
                if (img_.order == TOrder::Rgb)
                    python::WordsToRgba(from, to, n);
                else
                    std::memcpy(to, from, n * 4);
            }
        });
    }

private:
    TColor32* Words() { return reinterpret_cast<TColor32*>(img_.data); }
    void SwapInPlace() {
        if (img_.channels == 3)
            python::SwapRedBlue3(img_.data, img_.Pixels());
        else
            python::SwapRedBlue(Words(), img_.Pixels());
    }
    std::uint8_t* Row(std::int32_t y) {
        return img_.data + std::size_t(y) * img_.width * img_.channels;
    }
    void CopyIn() {
        // C-contiguous: the rows follow one another, one pass takes them all
        InTwo(img_.Pixels(), 8, [&](std::size_t first, std::size_t end) {
            const std::uint8_t* from = img_.data + first * 4;
            TColor32* to = bitmap_.Bits() + first;
            if (img_.order == TOrder::Rgb)
                python::RgbaToWords(from, to, end - first);
            else
                std::memcpy(to, from, (end - first) * 4);
        });
    }

    TImage& img_;
    TBitmap32 bitmap_;
    bool direct_ = false, exchanged_ = false, swappedInPlace_ = false;
};

TToolResult Run(TImage& img, TToolRun run, bool trueChannels, std::optional<TColor32> seedColor) {
    const TColor32 seed = seedColor.value_or(PixelOf(img, run.X, run.Y));
    TToolResult result;
    {
        py::gil_scoped_release release;
        TEnginePicture picture(img, trueChannels);
        run.SeedColor = picture.Engine(seed);
        run.FillColor = picture.Engine(run.FillColor);
        result = RunTool(picture.Bitmap(), run);
        picture.CopyOut(result);
    }
    return result;
}

std::optional<TColor32> OptionalColor(const char* keyword, py::handle color) {
    if (color.is_none())
        return std::nullopt;
    return CheckColor(keyword, color);
}

// ---- the module's functions ------------------------------------------------------------------

std::int32_t Fill(py::handle image, py::handle seed, double tolerance, py::handle mode,
                  py::handle color, double strength, py::handle seedColor, const std::string& order,
                  py::handle connectivity, bool contiguous, py::handle closeGaps, bool softEdges) {
    TImage img = CheckImage(image, OrderOf(order), true);
    TToolRun run;
    run.Tool = TTool::Fill;
    run.Tolerance = tolerance;
    run.FillType = CheckMode(mode);
    run.FillColor = CheckColor("color", color);
    run.Strength = strength;
    const auto seedOf = OptionalColor("seed_color", seedColor);
    run.Options = CheckOptions(connectivity, contiguous, closeGaps);
    run.Options.SoftEdges = softEdges;
    std::tie(run.X, run.Y) = CheckSeed(seed, img);
    return Run(img, run, run.FillType == fmHue, seedOf).Count;
}

std::pair<std::int32_t, std::int32_t> Magnet(py::handle image, py::handle seed, double tolerance,
                                             py::handle color, py::handle seedColor,
                                             const std::string& order, bool outline,
                                             py::handle connectivity, bool contiguous,
                                             py::handle closeGaps) {
    TImage img = CheckImage(image, OrderOf(order), outline);
    TToolRun run;
    run.Tool = TTool::Magnet;
    run.Tolerance = tolerance;
    run.FillColor = CheckColor("color", color);
    run.Outline = outline;
    const auto seedOf = OptionalColor("seed_color", seedColor);
    run.Options = CheckOptions(connectivity, contiguous, closeGaps);
    std::tie(run.X, run.Y) = CheckSeed(seed, img);
    const TToolResult r = Run(img, run, false, seedOf);
    return {r.Count, r.OutlineCount};
}

// Bits of one byte of a region row, as eight bools.
struct TBitBytes {
    std::uint64_t v[256];
    constexpr TBitBytes() : v{} {
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                if (b >> i & 1)
                    v[b] |= std::uint64_t(1) << (8 * i);
    }
};
constexpr TBitBytes BitBytes;

py::array Select(py::handle image, py::handle seed, double tolerance, py::handle seedColor,
                 const std::string& order, py::handle connectivity, bool contiguous,
                 py::handle closeGaps, bool softEdges) {
    // Reads only: a read-only array will do, and the red and blue of an R, G, B, A view are
    // exchanged in the seed colour, which the test treats as it treats the pixels (and the
    // coverage the three channels alike).
    TImage img = CheckImage(image, OrderOf(order), false);
    const auto seedOf = OptionalColor("seed_color", seedColor);
    TToolOptions options = CheckOptions(connectivity, contiguous, closeGaps);
    options.SoftEdges = softEdges;
    const auto [x, y] = CheckSeed(seed, img);
    const TColor32 seedColour = seedOf.value_or(PixelOf(img, x, y));

    // bool and uint8 are both one byte, so the rows are written alike
    py::array mask =
        softEdges ? py::array(py::array_t<std::uint8_t>(
                        {py::ssize_t(img.height), py::ssize_t(img.width)}))
                  : py::array(py::array_t<bool>({py::ssize_t(img.height), py::ssize_t(img.width)}));
    auto* out = static_cast<std::uint8_t*>(mask.mutable_data());
    {
        py::gil_scoped_release release;
        std::memset(out, 0, img.Pixels());
        TRegion region;
        {
            TEnginePicture picture(img, false);
            SelectRegion(picture.Bitmap(), x, y, picture.Engine(seedColour), tolerance,
                         TRegionRule::Fill, region, options);
        }
        const std::int32_t columns = region.Right - region.Left + 1;
        for (std::int32_t r = 0; !region.Empty() && r <= region.Bottom - region.Top; ++r) {
            std::uint8_t* row = out + std::size_t(region.Top + r) * img.width + region.Left;
            if (softEdges) {
                std::memcpy(row, region.Coverage.data() + std::size_t(r) * columns,
                            std::size_t(columns));
                continue;
            }
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(region.Bits.Row(r));
            std::int32_t c = 0;
            for (; c + 8 <= columns; c += 8)
                std::memcpy(row + c, &BitBytes.v[bytes[c / 8]], 8);
            for (; c < columns; ++c)
                row[c] = bytes[c / 8] >> (c % 8) & 1;
        }
    }
    return mask;
}

// ---- files -----------------------------------------------------------------------------------

PyObject* PictureErrorType = nullptr;

// Fonts of metafile text need a GUI application. One that runs headless is started for the
// process when it has none; a program with Qt windows of its own creates its application first.
void EnsureQtApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "regionlab";
    static char* argv[] = {name, nullptr};
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool had = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's notes (no XDG_RUNTIME_DIR, and the like) are no concern of a script's user; as in
    // the command-line tool, only its errors are shown.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "regionlab: %s\n", qUtf8Printable(message));
    });
    new QGuiApplication(argc, argv); // lives as long as the process
    if (had)
        qputenv("QT_QPA_PLATFORM", platform);
    else
        qunsetenv("QT_QPA_PLATFORM");
}

QString PathOf(py::handle path) {
    const py::object bytes = py::module_::import("os").attr("fsencode")(path);
    const std::string raw = py::cast<std::string>(bytes);
    return QFile::decodeName(QByteArray(raw.data(), qsizetype(raw.size())));
}

py::array Read(py::handle path) {
    const QString file = PathOf(path);
    EnsureQtApplication();
    auto* picture = new TBitmap32;
    py::capsule owner(picture, [](void* p) { delete static_cast<TBitmap32*>(p); });
    LoadPicture(file, *picture);
    // the picture's own memory, its words turned into R, G, B, A bytes
    python::SwapRedBlue(picture->Bits(),
                        std::size_t(picture->Width()) * std::size_t(picture->Height()));
    const py::ssize_t h = picture->Height(), w = picture->Width();
    return py::array_t<std::uint8_t>({h, w, py::ssize_t(4)},
                                     {w * 4, py::ssize_t(4), py::ssize_t(1)},
                                     reinterpret_cast<std::uint8_t*>(picture->Bits()), owner);
}

void Write(py::handle path, py::handle image, py::handle quality) {
    const QString file = PathOf(path);
    const py::array a = CheckForm(image);
    const long long q = CheckWhole("quality", quality);
    if (q < 0 || q > 100)
        throw py::value_error("quality must be 0..100, not " + std::string(py::repr(quality)));
    if (a.shape(0) > INT32_MAX || a.shape(1) > INT32_MAX ||
        a.shape(0) * a.shape(1) > TBitmap32::MaxPixels)
        throw py::value_error("image has more than 2**31 - 1 pixels");
    // any strides: the picture is a copy in the engine's words
    TBitmap32 picture;
    picture.SetSizeForOverwrite(std::int32_t(a.shape(1)), std::int32_t(a.shape(0)));
    const auto* base = static_cast<const std::uint8_t*>(a.data());
    const bool alpha = a.shape(2) == 4;
    for (py::ssize_t y = 0; y < a.shape(0); ++y)
        for (py::ssize_t x = 0; x < a.shape(1); ++x) {
            const std::uint8_t* p = base + y * a.strides(0) + x * a.strides(1);
            const py::ssize_t s = a.strides(2);
            picture.SetPixel(std::int32_t(x), std::int32_t(y),
                             Color32(p[0], p[s], p[2 * s], alpha ? p[3 * s] : 255));
        }
    EnsureQtApplication();
    SavePicture(file, picture, int(q));
}

} // namespace

PYBIND11_MODULE(regionlab, m) {
    m.doc() = R"(Seeded region growing on numpy pictures: fill, select, magnet; picture files.

Pictures are H x W x 3 or H x W x 4 numpy arrays of uint8, channels R, G, B(, A), or B, G, R(, A)
with order="bgr" (OpenCV's), C-contiguous; fill and magnet change them in place. A seed is
(row, col). A pixel belongs to the region of a seed when its red, green and blue each differ
from the seed colour by at most tolerance * 150 and it is 4-connected to the seed through such
pixels (8-connected with connectivity=8); the seed joins only when one of its neighbours does
(an isolated seed gives an empty region). Alpha never takes part in the test.

Colours (color, seed_color) are (r, g, b) or (r, g, b, a), red first whatever the order of the
picture, or text as the command-line tool takes it: "#RRGGBB", "#AARRGGBB", "RRGGBB",
"AARRGGBB" or an SVG colour name such as "red" or "cornflowerblue"; alpha is 255 unless given.

The engine runs without the GIL: threads may work on different arrays at the same time. An
array must not be used by another thread while a call works on it.)";
    m.attr("__version__") = REGIONLAB_VERSION;

    PictureErrorType = PyErr_NewExceptionWithDoc(
        "regionlab.PictureError",
        "A picture file that cannot be read or written. str() is the message a user sees; "
        "reason says, where known, why a reader refused the content.",
        PyExc_OSError, nullptr);
    m.attr("PictureError") = py::handle(PictureErrorType);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const PictureError& e) {
            py::object error = py::reinterpret_steal<py::object>(
                PyObject_CallFunction(PictureErrorType, "s", e.what()));
            if (!error)
                return; // the call set its own error
            error.attr("reason") = py::str(e.reason());
            PyErr_SetObject(PictureErrorType, error.ptr());
        }
    });

    // Each docstring opens with the signature in Python's terms (pybind11's own would name the
    // C++ handle types).
    py::options options;
    options.disable_function_signatures();
    using namespace py::literals;
    m.def("fill", &Fill, "image"_a, "seed"_a, py::kw_only(), "tolerance"_a = 0.3,
          "mode"_a = "color", "color"_a = py::make_tuple(255, 0, 0), "strength"_a = 0.1,
          "seed_color"_a = py::none(), "order"_a = "rgb", "connectivity"_a = 4,
          "contiguous"_a = true, "close_gaps"_a = 0, "soft_edges"_a = false,
          R"(fill(image, seed, *, tolerance=0.3, mode="color", color=(255, 0, 0), strength=0.1,
     seed_color=None, order="rgb", connectivity=4, contiguous=True, close_gaps=0,
     soft_edges=False) -> int

Recolour the region of seed in image, in place; return its number of pixels.

image       H x W x 3 or 4 uint8 array (see order), C-contiguous and writable.
seed        (row, col) of the seed pixel; IndexError when outside the image. The seed joins
            the region only when one of its neighbours (see connectivity) does: an isolated seed
            gives 0 and
            changes nothing.
tolerance   a pixel passes when its red, green and blue each differ from the seed colour by at
            most tolerance * 150, the exact product (at 0.3 a difference of 44 passes, 45 not).
            Any number; NaN or negative passes nothing. Alpha takes no part.
mode        how each region pixel is recoloured, by name or number:
              "none" 0         not written (the region is only counted)
              "color" 1        color, all four channels
              "hue" 2          color's hue, the pixel's own lightness and saturation
              "light" 3        c + c * strength
              "saturation" 4   c - (1 - c) * strength
              "contrast-up" 5  c + (c - m) * strength, m the mean of red, green and blue
              "contrast-down" 6  c - (c - m) * strength
              "blend-white" 7  towards 255 by strength
              "blend-one" 8    towards 1 by strength
            (channels as 0..1; 9..255 write nothing). The modes 2 to 8 set alpha to 255.
color       the fill colour: (r, g, b[, a]) or text such as "#ff0000" or "red".
strength    the weight of modes 3 to 8.
seed_color  the colour the region is compared with; None takes the seed pixel's own.
order       "rgb" (R, G, B, A) or "bgr" (B, G, R, A: OpenCV's order) for the image's channels.
connectivity  4: a pixel joins through its left, right, upper and lower neighbours; 8: through
            the diagonal ones too (the seed rule then reads over eight neighbours).
contiguous  True: the region connected to the seed, by the rule above. False: every pixel of
            the image within the tolerance, connected or not, the seed too by its own test
            (an isolated seed that passes counts).
close_gaps  0 (off) to 64, ValueError otherwise: the region does not pass gaps of up to
            close_gaps pixels in the lines around it (where a disc of diameter close_gaps + 1
            does not fit), and still takes its cell's corners and narrow wedges, and its side of
            a closed gap up to the gap's middle. No part with contiguous=False.
soft_edges  True: the region's border pixels that mix its colour A with the colour B beyond
            (antialiased or blurred edges) are recoloured by how much of each the region
            covers, a in 0..1 from the pixel's place between B and A (both read from the 7 x 7
            pixels around it): p + a * (M(A) - A), M the mode; pixels just outside the region
            may change too. False (the default): exactly the fill without it.

The image is worked on where it lies, 3 or 4 channels (a 4-channel one whose memory does not
start on a 4-byte boundary through a copy). Any error leaves the image as it was.

With t = int(tolerance * 150) (44 at 0.3), like cv2.floodFill(img, None, (col, row), color,
(t,)*3, (t,)*3, 4 | cv2.FLOODFILL_FIXED_RANGE) but for the seed rule, and like
skimage.segmentation.flood_fill(grey, (row, col), value, tolerance=t, connectivity=1) on a grey
picture.)");

    m.def("select", &Select, "image"_a, "seed"_a, py::kw_only(), "tolerance"_a = 0.3,
          "seed_color"_a = py::none(), "order"_a = "rgb", "connectivity"_a = 4,
          "contiguous"_a = true, "close_gaps"_a = 0, "soft_edges"_a = false,
          R"(select(image, seed, *, tolerance=0.3, seed_color=None, order="rgb", connectivity=4,
       contiguous=True, close_gaps=0, soft_edges=False) -> numpy.ndarray

The region fill would take at seed, as an H x W bool array; image is not changed.

image       H x W x 3 or 4 uint8 array, C-contiguous; read-only is fine.
seed        (row, col); IndexError when outside the image.
tolerance, seed_color, order, connectivity, contiguous, close_gaps: as for fill (order matters
            only for a seed_color given).
soft_edges  True: how much of each pixel the region covers, as fill(soft_edges=True) sees it,
            as an H x W uint8 array (a matte): 255 for the region's pixels off its border,
            round(255 * a) for the border's blended pixels (at least 1 outside the region),
            0 elsewhere.

An isolated seed (no neighbour within the tolerance) gives an all-False array.
With t = int(tolerance * 150), like the mask of cv2.floodFill(img, mask, (col, row), 0, (t,)*3,
(t,)*3, 4 | cv2.FLOODFILL_FIXED_RANGE | cv2.FLOODFILL_MASK_ONLY) but for the seed rule, and like
skimage.segmentation.flood(grey, (row, col), tolerance=t, connectivity=1) on a grey picture.)");

    m.def("magnet", &Magnet, "image"_a, "seed"_a, py::kw_only(), "tolerance"_a = 0.3,
          "color"_a = py::make_tuple(255, 0, 0), "seed_color"_a = py::none(), "order"_a = "rgb",
          "outline"_a = true, "connectivity"_a = 4, "contiguous"_a = true, "close_gaps"_a = 0,
          R"(magnet(image, seed, *, tolerance=0.3, color=(255, 0, 0), seed_color=None, order="rgb",
       outline=True, connectivity=4, contiguous=True, close_gaps=0) -> tuple[int, int]

Paint the outline of the region of seed in color; return (region count, outline count).

The region is grown as by fill, except that tolerance * 150 is rounded to a double first (0.3
passes 45 where fill passes 44), and no pixel of it is recoloured. With outline, every region
pixel with a 4-neighbour outside the region is painted in color (the image's outermost rows and
columns are never painted); without it nothing changes, the outline count is 0 and the image
may be read-only. The outline's rule is the same with connectivity=8 (an 8-connected region's
outline is drawn as a 4-connected one). image, seed, color, seed_color, order, connectivity,
contiguous, close_gaps: as for fill.)");

    m.def("read", &Read, "path"_a,
          R"(read(path) -> numpy.ndarray

Read a picture file into a new H x W x 4 uint8 array, channels R, G, B, A.

The format is chosen by the file's extension: .bmp, .ico, .emf, .wmf, .png, .jpg/.jpeg, .gif
(first frame), .tif/.tiff (first page), .webp, .pbm/.pgm/.ppm, .tga, .svg. Raises
regionlab.PictureError (an OSError) with the user's message, and .reason where a reader says why;
MemoryError without memory. For cv2's channel order: image[..., [2, 1, 0, 3]].)");

    m.def("write", &Write, "path"_a, "image"_a, py::kw_only(), "quality"_a = 90,
          R"(write(path, image, *, quality=90) -> None

Write an H x W x 3 or 4 uint8 array (R, G, B(, A)) to a picture file.

The format is chosen by the extension: .png, .bmp, .jpg/.jpeg (quality 0..100), .tif/.tiff,
.webp (lossless), .ppm. Alpha is kept where the format has it. Written to a temporary file that
then replaces path, so a failure leaves an existing file as it was; raises
regionlab.PictureError when the file cannot be written or the format is not one of these.)");
}
