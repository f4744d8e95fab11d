// EXIF orientation, shared by the readers of the formats that carry it in an EXIF block (JPEG,
// WebP): the tag read from the block's TIFF structure, and the picture turned as it should be seen.
// Qt's WebP reader leaves the orientation of the file's EXIF chunk unapplied: it is found here.
#include "PictureCodecs.h"

#include <algorithm>
#include <cstring>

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

int WebpOrientation(ByteSource& file) {
    std::uint8_t head[12];
    if (!file.Read(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WEBP", 4) != 0)
        return 1;
    const std::uint64_t end =
        std::min<std::uint64_t>(file.Size(), 8 + std::uint64_t(Le32(head + 4)));
    for (std::uint64_t at = 12; at + 8 <= end;) {
        std::uint8_t chunk[8];
        if (!file.Read(at, chunk, 8))
            return 1;
        const std::uint64_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "EXIF", 4) == 0) {
            // an EXIF block beyond what a marker could hold is no orientation's
            if (size > (1u << 20) || at + 8 + size > end)
                return 1;
            Bytes exif(static_cast<std::size_t>(size));
            if (!file.Read(at + 8, exif.data(), exif.size()))
                return 1;
            // some writers keep the "Exif\0\0" that a JPEG marker starts with
            const std::size_t skip =
                exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0 ? 6 : 0;
            return ExifOrientation(exif.data() + skip, exif.size() - skip);
        }
        at += 8 + size + (size & 1);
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
