// Windows metafiles, played by libwmf into its in-memory gd picture: the records checked and
// mended (WmfRecords), played on the checked gd device (WmfDevice, WmfText), the picture sized
// by the placeable header or the window, and gd's pixels taken over onto white.
#include "WmfDevice.h"
#include "WmfRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace regionlab::detail {

using namespace wmf;

namespace {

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
        Fail("WMF: empty file");
    // A placeable file's frame must be a rectangle the right way round: libwmf would silently
    // turn an inverted one over.
    if (file.size() >= 22 && Le32(file.data()) == PlaceableKey) {
        const auto left = std::int16_t(Le16(file.data() + 6)),
                   top = std::int16_t(Le16(file.data() + 8));
        const auto right = std::int16_t(Le16(file.data() + 10)),
                   bottom = std::int16_t(Le16(file.data() + 12));
        if (right <= left || bottom <= top)
            Fail("WMF: placeable frame empty or inverted");
    }
    const RecordSummary records = CheckRecords(file);
    Budget budget; // outlives the session, which frees through it
    wmfAPI_Options options{};
    options.function = CheckedGdFunction;
    options.context = &budget;
    options.malloc = BudgetMalloc;
    options.realloc = BudgetRealloc;
    options.free = BudgetFree;
    const unsigned long flags = WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL |
                                WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    Api session;
    if (wmf_api_create(&session.api, flags, &options) != wmf_E_None)
        Fail("WMF: libwmf could not start");
    wmfAPI* api = session.api;

    Bytes data = RestateAfterSaves(file);
    // libwmf allocates a record buffer of the header's largest-record size, which a damaged file
    // can set to gigabytes: it gets the size of the largest record the file really holds.
    const std::uint32_t maxWords = records.maxRecordWords;
    for (int i = 0; i < 4; ++i)
        data[records.maxRecordField + i] = std::uint8_t(maxWords >> (8 * i));
    if (wmf_mem_open(api, data.data(), long(data.size())) != wmf_E_None)
        Fail("WMF: libwmf could not open the records");
    wmfD_Rect bbox;
    if (wmf_scan(api, 0, &bbox) != wmf_E_None)
        Fail("WMF: libwmf refused the records");
    // Placeable files give their size in units per inch, and the window their records set fills
    // it, margins and all. Others are taken at 1440 units per inch: their window is the
    // picture, or, when they set none, what they draw.
    unsigned width = 0, height = 0;
    if (wmf_display_size(api, &width, &height, 96, 96) != wmf_E_None)
        Fail("WMF: libwmf found no size");
    const bool placeable = Le32(file.data()) == PlaceableKey;
    // libwmf plays the logical units of a file without a frame as points.
    const WindowBox window = WindowOf(records, placeable ? Le16(file.data() + 14) : 72);
    if (!placeable && window.width > 0 && window.height > 0) {
        width = unsigned(std::max(1L, std::lround(std::abs(records.windowExtX) * 96.0 / 1440)));
        height = unsigned(std::max(1L, std::lround(std::abs(records.windowExtY) * 96.0 / 1440)));
    }
    // libwmf's gd picture holds an int per pixel beside ours.
    if (!SizeAllowed(width, height, std::uint64_t(width) * height * sizeof(int)))
        Fail("WMF: picture too large for the memory available");
    if (window.width > 0 && window.height > 0) {
        bbox.TL.x = bbox.TL.y = 0;
        bbox.BR.x = float(window.width);
        bbox.BR.y = float(window.height);
    }

    wmf_gd_t* device = WMF_GD_GetData(api);
    device->type = wmf_gd_image;
    device->width = width;
    device->height = height;
    device->bbox = bbox;
    if (wmf_play(api, 0, &bbox) != wmf_E_None || !device->gd_image)
        Fail("WMF: the play was stopped (damaged record, or a drawing over its work budget)");
    const int* pixels = wmf_gd_image_pixels(device->gd_image);
    if (!pixels)
        Fail("WMF: libwmf gave no pixels");

    TBitmap32 out;
    out.SetSizeForOverwrite(std::int32_t(width), std::int32_t(height));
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
