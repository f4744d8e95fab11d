// Drawing an SVG document onto a picture with librsvg, tile by tile into cairo surfaces.
#include "SvgDrawing.h"

#include <algorithm>
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <memory>
#include <new>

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

} // namespace

TBitmap32 DrawSvg(const char* svg, std::size_t length, int width, int height) {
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
                Fail("SVG: librsvg could not draw");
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

} // namespace regionlab::detail
