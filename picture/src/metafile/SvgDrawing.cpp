// Drawing an SVG document onto a picture with librsvg, tile by tile into cairo surfaces.
#include "SvgDrawing.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <librsvg/rsvg.h>
#include <memory>
#include <new>
#include <string>

namespace regionlab::detail {
namespace {

// librsvg draws into cairo image surfaces, which take at most 32767 pixels a side; larger
// pictures, and large ones generally, are drawn tile by tile so the scratch stays small.
constexpr int TileSide = 4096;

struct GObjectDeleter {
    void operator()(void* object) const { g_object_unref(object); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

TColor32 Unpremultiplied(std::uint32_t p) {
    const unsigned a = p >> 24;
    if (a == 0 || a == 255)
        return a ? p : 0;
    const auto channel = [&](unsigned shift) {
        return std::min(255u, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
    };
    return (a << 24) | channel(16) | channel(8) | channel(0);
}

} // namespace

TBitmap32 DrawSvg(const char* svg, std::size_t length, int width, int height, bool transparent) {
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectDeleter> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), gsize(length), &error));
    if (error)
        g_error_free(error);
    if (!handle)
        Fail("SVG: librsvg refused the drawing");
    rsvg_handle_set_dpi(handle.get(), 96);

    TBitmap32 out;
    out.SetSize(width, height);
    for (int y0 = 0; y0 < height; y0 += TileSide) {
        for (int x0 = 0; x0 < width; x0 += TileSide) {
            const int w = std::min(TileSide, width - x0), h = std::min(TileSide, height - y0);
            std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create(
                transparent ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h));
            if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
                throw std::bad_alloc();
            std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
            if (!transparent) {
                cairo_set_source_rgb(cr.get(), 1, 1, 1);
                cairo_paint(cr.get());
            }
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
            // A file's page fills the picture, whose sides are the page's rounded to pixels.
            if (transparent && document.width > 0 && document.height > 0)
                cairo_scale(cr.get(), viewport.width / document.width,
                            viewport.height / document.height);
            if (!rsvg_handle_render_document(handle.get(), cr.get(), &document, &error)) {
                if (error)
                    g_error_free(error);
                Fail("SVG: librsvg could not draw");
            }
            cairo_surface_flush(surface.get());
            const unsigned char* data = cairo_image_surface_get_data(surface.get());
            const int stride = cairo_image_surface_get_stride(surface.get());
            for (int y = 0; y < h; ++y) {
                const auto* line = reinterpret_cast<const std::uint32_t*>(data + y * stride);
                TColor32* dst = out.ScanLine(y0 + y) + x0;
                // cairo's RGB24 is TColor32's layout; its ARGB32 the same, premultiplied
                for (int x = 0; x < w; ++x)
                    dst[x] = transparent ? Unpremultiplied(line[x]) : line[x] | 0xFF000000u;
            }
        }
    }
    return out;
}

} // namespace regionlab::detail

namespace regionlab::detail {

TBitmap32 DecodeSvg(const Bytes& file) {
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectDeleter> handle(
        rsvg_handle_new_from_data(file.data(), gsize(file.size()), &error));
    if (error) {
        // the XML parser's words, of which the first line says what is wrong
        std::string words = error->message ? error->message : "";
        words = words.substr(0, words.find_first_of("\r\n"));
        const std::string reason =
            "SVG: " + (words.empty() ? "librsvg refused the drawing" : words);
        g_error_free(error);
        Fail(reason);
    }
    if (!handle)
        Fail("SVG: librsvg refused the drawing");
    rsvg_handle_set_dpi(handle.get(), 96);
    double width = 0, height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height)) {
        // no width and height, or in units relative to what contains the drawing: its view box
        gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
        RsvgLength w{}, h{};
        RsvgRectangle box{};
        rsvg_handle_get_intrinsic_dimensions(handle.get(), &hasWidth, &w, &hasHeight, &h,
                                             &hasViewBox, &box);
        if (hasViewBox) {
            width = box.width;
            height = box.height;
        } else {
            // Neither a size nor a view box: the picture is as large as what is drawn, from the
            // origin, measured in the viewport a web page gives such a drawing (300 x 150).
            const RsvgRectangle viewport{0, 0, 300, 150};
            RsvgRectangle ink{}, logical{};
            if (!rsvg_handle_get_geometry_for_layer(handle.get(), nullptr, &viewport, &ink,
                                                    &logical, &error)) {
                if (error)
                    g_error_free(error);
                Fail("SVG: the drawing gives no size");
            }
            width = std::ceil(ink.x + ink.width);
            height = std::ceil(ink.y + ink.height);
        }
    }
    if (!(width >= 0.5 && height >= 0.5 && width < double(MaxPainterSide) + 0.5 &&
          height < double(MaxPainterSide) + 0.5))
        Fail("SVG: declared size empty or too large");
    const int w = int(std::lround(width)), h = int(std::lround(height));
    if (!SizeAllowed(w, h, std::uint64_t(std::min(w, 4096)) * std::min(h, 4096) * 4))
        Fail("SVG: declared size too large");
    return DrawSvg(reinterpret_cast<const char*>(file.data()), file.size(), w, h, true);
}

} // namespace regionlab::detail
