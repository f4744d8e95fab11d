// EXIF orientation, shared by the readers of the formats that carry it in an EXIF block (JPEG,
// WebP): the tag read from the block's TIFF structure, and the picture turned as it should be seen.
#include "PictureCodecs.h"

namespace regionlab::detail {

int ExifOrientation(const std::uint8_t* tiff, std::size_t n) {
    if (n < 8)
        return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 1;
    const auto u16 = [&](std::size_t at) { return little ? Le16(tiff + at) : Be16(tiff + at); };
    const auto u32 = [&](std::size_t at) { return little ? Le32(tiff + at) : Be32(tiff + at); };
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > n)
        return 1;
    const unsigned entries = u16(std::size_t(ifd));
    for (unsigned i = 0; i < entries; ++i) {
        const std::uint64_t e = ifd + 2 + 12 * std::uint64_t(i);
        if (e + 12 > n)
            return 1;
        if (u16(std::size_t(e)) == 0x0112 && u16(std::size_t(e) + 2) == 3) { // SHORT
            const int value = u16(std::size_t(e) + 8);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

void Orient(TBitmap32& bitmap, int orientation) {
    if (orientation <= 1 || orientation > 8)
        return;
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    const bool turned = orientation >= 5;
    TBitmap32 out;
    out.SetSizeForOverwrite(turned ? h : w, turned ? w : h);
    for (std::int32_t y = 0; y < out.Height(); ++y)
        for (std::int32_t x = 0; x < out.Width(); ++x) {
            std::int32_t sx = x, sy = y;
            switch (orientation) {
            case 2:
                sx = w - 1 - x;
                break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4:
                sy = h - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            }
            out.SetPixel(x, y, bitmap.Pixel(sx, sy));
        }
    out.OuterColor = bitmap.OuterColor;
    bitmap = std::move(out);
}

} // namespace regionlab::detail
