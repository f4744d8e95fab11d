// Enhanced metafiles: checked record by record with libuemf, converted to SVG by libemf2svg and
// drawn by librsvg (which honours the converter's clip paths) on white. libemf2svg trusts the
// file (it reads past the buffer on damaged files and converts files with a wrong signature), so
// it only ever sees a file whose every record lies inside it and has a sane size, ending in
// EMR_EOF, followed by zero padding. That copy is also where the converter's misreadings of a
// sound file are put right before it sees them (see PrepareForConverter).
#include "PictureCodecs.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <emf2svg.h>
#include <initializer_list>
#include <librsvg/rsvg.h>
#include <memory>
#include <new>
#include <uemf_safe.h>

namespace regionlab::detail {
namespace {

constexpr std::uint32_t EmrHeader = 1, EmrSetWindowExtEx = 9, EmrSetViewportExtEx = 11, EmrEof = 14,
                        EmrSetMapMode = 17, EmrSelectObject = 37, EmrCreatePen = 38,
                        EmrExtCreatePen = 95;
constexpr std::uint32_t MmIsotropic = 7, MmAnisotropic = 8;
constexpr std::uint32_t StockWhiteBrush = 0x80000000, StockBlackPen = 0x80000007;
constexpr std::uint32_t PenStyleMask = 0xFF, PsNull = 5, PsGeometric = 0x10000;
constexpr std::uint32_t EmfSignature = 0x464D4520; // " EMF"
constexpr std::size_t MinHeaderSize = 88;          // the header without its optional tail
constexpr std::size_t Padding = 64;
// librsvg draws into cairo image surfaces, which take at most 32767 pixels a side; larger
// pictures, and large ones generally, are drawn tile by tile so the scratch stays small.
constexpr int TileSide = 4096;

// Record types whose layout libuemf knows. For the others it checks no more than the size we
// checked already, and prints a warning on stderr while doing so.
bool LibuemfChecks(std::uint32_t type) {
    constexpr std::uint32_t unchecked[] = {69,  96,  97,  102, 103, 105, 106, 107, 109,
                                           110, 111, 112, 113, 117, 119, 120, 121};
    return type >= 1 && type <= 122 &&
           std::find(std::begin(unchecked), std::end(unchecked), type) == std::end(unchecked);
}

// Pixels at 96 dpi for a length in 0.01 mm.
std::int64_t FrameToPixels(std::int64_t hundredthsOfMm) {
    return std::llround(double(hundredthsOfMm) * 96.0 / 2540.0);
}

void PutLe32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = char(v >> (8 * i));
}

// What the records have set of the mapping from logical units to the maker's device pixels, as
// libemf2svg follows it (the last of each setting, whatever the saved states).
struct Mapping {
    std::uint32_t mode = 1; // MM_TEXT
    double windowX = 1, viewportX = 1;
    double pixelsPerMm = 1;

    // Device pixels per logical unit along x, the axis by which pens are measured.
    double Scale() const {
        switch (mode) {
        case 2:
            return pixelsPerMm * 0.1; // MM_LOMETRIC
        case 3:
            return pixelsPerMm * 0.01; // MM_HIMETRIC
        case 4:
            return pixelsPerMm * 0.254; // MM_LOENGLISH
        case 5:
            return pixelsPerMm * 0.0254; // MM_HIENGLISH
        case 6:
            return pixelsPerMm * 25.4 / 1440; // MM_TWIPS
        case MmIsotropic:
        case MmAnisotropic:
            return windowX != 0 ? std::fabs(viewportX / windowX) : 1;
        default:
            return 1;
        }
    }
};

// A pen's width in device pixels, for a width in logical units: at least one pixel, as GDI
// draws the thinnest pens.
std::uint32_t PenWidth(std::uint32_t logical, const Mapping& mapping) {
    const double width = std::round(double(logical) * mapping.Scale());
    return width >= 1 && width < 1e6 ? std::uint32_t(width) : width >= 1e6 ? 1000000u : 1u;
}

void AppendRecord(std::vector<char>& out, std::initializer_list<std::uint32_t> words) {
    for (const std::uint32_t w : words) {
        char bytes[4];
        PutLe32(bytes, w);
        out.insert(out.end(), bytes, bytes + 4);
    }
}

// The records up to EMR_EOF (already checked), zero-padded, with these mends for libemf2svg:
// - It scales the drawing so that rclBounds (the drawn box, in the maker's device pixels) fills
//   the picture, which loses the frame's margins and, when the two boxes differ in shape,
//   distorts it. The bounds keep their corner but take the frame's size in device pixels, so
//   one uniform scale maps the frame onto the picture.
// - Switching to an isotropic or anisotropic mapping leaves the viewport extent as the device
//   context has it, (1,1) unless the file set another; libemf2svg takes an extent the file
//   never set as 0 and draws nothing. The extent in force is written out after each switch.
// - A device context starts with a white brush and a black pen; libemf2svg starts with a black
//   fill. The stock objects are selected first.
// - Pen widths are in logical units, which libemf2svg takes for device pixels, and it draws
//   every pen made by EMR_CREATEPEN one pixel wide. Widths are converted to device pixels
//   under the mapping in force where the pen is made, and such pens marked geometric.
std::vector<char> PrepareForConverter(const std::uint8_t* d, std::size_t end) {
    std::vector<char> out;
    out.reserve(end + Padding + 64);
    std::int32_t viewportX = 1, viewportY = 1;
    std::uint32_t added = 0;
    Mapping mapping;
    if (LeS32(d + 72) > 0 && LeS32(d + 80) > 0)
        mapping.pixelsPerMm = double(LeS32(d + 72)) / LeS32(d + 80);
    for (std::size_t p = 0; p < end;) {
        const std::uint32_t type = Le32(d + p), size = Le32(d + p + 4);
        const std::size_t at = out.size();
        out.insert(out.end(), d + p, d + p + size);
        if (type == EmrHeader) {
            AppendRecord(out, {EmrSelectObject, 12, StockWhiteBrush});
            AppendRecord(out, {EmrSelectObject, 12, StockBlackPen});
            added += 2;
        } else if (type == EmrSetWindowExtEx && size >= 16) {
            mapping.windowX = LeS32(d + p + 8);
        } else if (type == EmrSetViewportExtEx && size >= 16) {
            viewportX = LeS32(d + p + 8);
            viewportY = LeS32(d + p + 12);
            mapping.viewportX = viewportX;
        } else if (type == EmrSetMapMode && size >= 12) {
            mapping.mode = Le32(d + p + 8);
            if (mapping.mode == MmIsotropic || mapping.mode == MmAnisotropic) {
                AppendRecord(out, {EmrSetViewportExtEx, 16, std::uint32_t(viewportX),
                                   std::uint32_t(viewportY)});
                ++added;
            }
        } else if (type == EmrCreatePen && size >= 28) {
            char* pen = out.data() + at;
            const std::uint32_t style = Le32(d + p + 12);
            if ((style & PenStyleMask) != PsNull) {
                PutLe32(pen + 12, style | PsGeometric);
                PutLe32(pen + 16, PenWidth(Le32(d + p + 16), mapping));
            }
        } else if (type == EmrExtCreatePen && size >= 52) {
            char* pen = out.data() + at;
            if ((Le32(d + p + 28) & PsGeometric) != 0)
                PutLe32(pen + 32, PenWidth(Le32(d + p + 32), mapping));
        }
        p += size;
    }
    char* header = out.data();
    PutLe32(header + 48, std::uint32_t(out.size())); // nBytes
    PutLe32(header + 52, Le32(d + 52) + added);      // nRecords

    const std::int64_t frameWidth = std::int64_t(LeS32(d + 32)) - LeS32(d + 24);
    const std::int64_t frameHeight = std::int64_t(LeS32(d + 36)) - LeS32(d + 28);
    const std::int32_t deviceX = LeS32(d + 72), deviceY = LeS32(d + 76);
    const std::int32_t millimetresX = LeS32(d + 80), millimetresY = LeS32(d + 84);
    if (deviceX > 0 && deviceY > 0 && millimetresX > 0 && millimetresY > 0) {
        // Makers often state a screen's millimetres as 320 x 240 whatever its pixels, so the
        // two axes disagree on the pixel's size; drawings are made with square pixels, whose
        // best estimate takes both axes together.
        const double pixelsPerHundredthMm =
            (double(deviceX) + deviceY) / (100.0 * (double(millimetresX) + millimetresY));
        const std::int64_t left = LeS32(d + 8), top = LeS32(d + 12);
        const std::int64_t width =
            std::max<std::int64_t>(1, std::llround(double(frameWidth) * pixelsPerHundredthMm));
        const std::int64_t height =
            std::max<std::int64_t>(1, std::llround(double(frameHeight) * pixelsPerHundredthMm));
        if (left + width <= INT32_MAX && top + height <= INT32_MAX) {
            PutLe32(header + 16, std::uint32_t(std::int32_t(left + width)));
            PutLe32(header + 20, std::uint32_t(std::int32_t(top + height)));
        }
    }
    out.resize(out.size() + Padding, 0);
    return out;
}

struct GObjectDeleter {
    void operator()(void* object) const { g_object_unref(object); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// Draws the SVG at its own size (the converter already scaled it to the picture) on white.
TBitmap32 DrawSvg(const char* svg, std::size_t length, int width, int height) {
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectDeleter> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), gsize(length), &error));
    if (error)
        g_error_free(error);
    if (!handle)
        Fail();
    rsvg_handle_set_dpi(handle.get(), 96);

    TBitmap32 out;
    out.SetSize(width, height);
    for (int y0 = 0; y0 < height; y0 += TileSide) {
        for (int x0 = 0; x0 < width; x0 += TileSide) {
            const int w = std::min(TileSide, width - x0), h = std::min(TileSide, height - y0);
            std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
                cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
            if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
                throw std::bad_alloc();
            std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
            cairo_set_source_rgb(cr.get(), 1, 1, 1);
            cairo_paint(cr.get());
            cairo_translate(cr.get(), -x0, -y0);
            // The viewport is the whole picture; the tile is where cairo clips it.
            const RsvgRectangle viewport{0, 0, double(width), double(height)};
            double svgWidth = 0, svgHeight = 0;
            RsvgRectangle document = viewport;
            if (rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &svgWidth, &svgHeight) &&
                svgWidth > 0 && svgHeight > 0)
                document = RsvgRectangle{0, 0, svgWidth, svgHeight};
            cairo_rectangle(cr.get(), 0, 0, viewport.width, viewport.height);
            cairo_clip(cr.get());
            if (!rsvg_handle_render_document(handle.get(), cr.get(), &document, &error)) {
                if (error)
                    g_error_free(error);
                Fail();
            }
            cairo_surface_flush(surface.get());
            const unsigned char* data = cairo_image_surface_get_data(surface.get());
            const int stride = cairo_image_surface_get_stride(surface.get());
            for (int y = 0; y < h; ++y) {
                const auto* line = reinterpret_cast<const std::uint32_t*>(data + y * stride);
                TColor32* dst = out.ScanLine(y0 + y) + x0;
                for (int x = 0; x < w; ++x)
                    dst[x] = line[x] | 0xFF000000u; // cairo's RGB24 is TColor32's layout
            }
        }
    }
    return out;
}

} // namespace

TBitmap32 DecodeEmf(const Bytes& file) {
    const std::uint8_t* d = file.data();
    const std::size_t n = file.size();
    if (n < MinHeaderSize || Le32(d) != EmrHeader || Le32(d + 40) != EmfSignature)
        Fail();

    // The natural size comes from rclFrame: rclBounds is in device pixels of the maker's
    // screen, which need not be ours.
    const std::int64_t left = LeS32(d + 24), top = LeS32(d + 28);
    const std::int64_t right = LeS32(d + 32), bottom = LeS32(d + 36);
    if (right <= left || bottom <= top)
        Fail();
    const std::int64_t width = FrameToPixels(right - left), height = FrameToPixels(bottom - top);
    if (!SizeAllowed(width, height))
        Fail();

    std::size_t end = 0;
    for (bool eof = false; !eof;) {
        if (n - end < 8)
            Fail();
        const std::uint32_t type = Le32(d + end), size = Le32(d + end + 4);
        if (size < 8 || size % 4 != 0 || size > n - end || (end == 0) != (type == EmrHeader))
            Fail();
        if (end == 0 && size < MinHeaderSize)
            Fail();
        if (LibuemfChecks(type) && !U_emf_record_safe(reinterpret_cast<const char*>(d + end)))
            Fail();
        eof = type == EmrEof;
        end += size;
    }

    std::vector<char> records = PrepareForConverter(d, end);
    generatorOptions options{};
    options.nameSpace = const_cast<char*>("");
    options.svgDelimiter = true;
    options.emfplus = true;
    options.imgWidth = double(width);
    options.imgHeight = double(height);
    char* svg = nullptr;
    std::size_t svgLength = 0;
    const int ok = emf2svg(records.data(), records.size() - Padding, &svg, &svgLength, &options);
    const std::unique_ptr<char, decltype(&std::free)> svgOwner(svg, &std::free);
    if (!ok || !svg || svgLength == 0)
        Fail();
    return DrawSvg(svg, svgLength, int(width), int(height));
}

} // namespace regionlab::detail

// libemf2svg shuts fontconfig down (FcFini) after matching the font of a text record. That state
// is process-wide: librsvg's fonts and Qt's font database go on using it, and FcFini aborts on an
// assertion when any cache is still referenced, which a damaged file can bring about. Defining
// the symbol in the program makes every caller resolve to this no-op; the process exit releases
// the memory.
extern "C" void FcFini(void) {}
