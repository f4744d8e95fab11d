// Windows metafiles, played by libwmf into its in-memory gd picture. libwmf's headers define
// U8, U16, ... and clash with Qt's, so this file includes no Qt header.
#include "PictureCodecs.h"

#include <cstdlib>
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/gd/gd.h>

namespace regionlab::detail {
namespace {

[[noreturn]] void Fail() {
    throw InvalidPicture{};
}

constexpr std::uint32_t PlaceableKey = 0x9AC6CDD7;

// libwmf hands the gd picture of wmf_gd_image over to its caller but exports no way to free
// it; its layout is that of the installed <libwmf/gd/gd.h>, with every true-colour row in one
// block (the block wmf_gd_image_pixels returns).
void ReleaseGdImage(gdImagePtr image) {
    if (image->tpixels) {
        std::free(image->tpixels[0]);
        std::free(image->tpixels);
    }
    if (image->pixels) {
        for (int y = 0; y < image->sy; ++y)
            std::free(image->pixels[y]);
        std::free(image->pixels);
    }
    std::free(image->polyInts);
    std::free(image->style);
    if (image->clip) {
        std::free(image->clip->list);
        std::free(image->clip);
    }
    std::free(image);
}

struct Api {
    wmfAPI* api = nullptr;
    ~Api() {
        if (!api)
            return;
        auto* image = static_cast<gdImagePtr>(WMF_GD_GetData(api)->gd_image);
        wmf_mem_close(api);
        wmf_api_destroy(api);
        if (image)
            ReleaseGdImage(image);
    }
};

} // namespace

TBitmap32 DecodeWmf(const Bytes& file) {
    if (file.empty())
        Fail();
    // A placeable file's frame must be a rectangle the right way round: libwmf would silently
    // turn an inverted one over.
    if (file.size() >= 22 && Le32(file.data()) == PlaceableKey) {
        const auto left = std::int16_t(Le16(file.data() + 6)),
                   top = std::int16_t(Le16(file.data() + 8));
        const auto right = std::int16_t(Le16(file.data() + 10)),
                   bottom = std::int16_t(Le16(file.data() + 12));
        if (right <= left || bottom <= top)
            Fail();
    }
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    Api session;
    if (wmf_api_create(&session.api, flags, &options) != wmf_E_None)
        Fail();
    wmfAPI* api = session.api;

    Bytes data(file); // libwmf wants a writable buffer
    if (wmf_mem_open(api, data.data(), long(data.size())) != wmf_E_None)
        Fail();
    wmfD_Rect bbox;
    if (wmf_scan(api, 0, &bbox) != wmf_E_None)
        Fail();
    // Placeable files give their size in units per inch; others are taken at 1440 per inch.
    unsigned width = 0, height = 0;
    if (wmf_display_size(api, &width, &height, 96, 96) != wmf_E_None || !SizeAllowed(width, height))
        Fail();

    wmf_gd_t* device = WMF_GD_GetData(api);
    device->type = wmf_gd_image;
    device->width = width;
    device->height = height;
    device->bbox = bbox;
    if (wmf_play(api, 0, &bbox) != wmf_E_None || !device->gd_image)
        Fail();
    const int* pixels = wmf_gd_image_pixels(device->gd_image);
    if (!pixels)
        Fail();

    TBitmap32 out;
    out.SetSize(std::int32_t(width), std::int32_t(height));
    TColor32* dst = out.Bits();
    for (std::size_t i = 0, count = std::size_t(width) * height; i < count; ++i) {
        // gd's true colour: 7-bit transparency (0 opaque) above red, green, blue; drawn on white
        const auto v = std::uint32_t(pixels[i]);
        const unsigned clear = (v >> 24) & 0x7F;
        auto over = [clear](unsigned c) { return (c * (127 - clear) + 255 * clear + 63) / 127; };
        dst[i] = Color32(over((v >> 16) & 0xFF), over((v >> 8) & 0xFF), over(v & 0xFF));
    }
    return out;
}

} // namespace regionlab::detail
