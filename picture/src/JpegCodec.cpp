// JPEG in: libjpeg-turbo decodes straight into the bitmap in our pixel layout, which spares the
// QImage that Qt's reader would make and copy. The file's EXIF orientation is applied and its
// colour profile converted to sRGB, as a photo viewer does. CMYK pictures, which the direct path
// does not take, go through Qt's reader.
#include "ColorProfile.h"
#include "PictureCodecs.h"

#include <map>
#include <memory>
#include <turbojpeg.h>

namespace regionlab::detail {
namespace {

// The markers before the picture data that we read: EXIF orientation (1 when absent) and the
// colour profile, which may be split over several APP2 markers.
struct Markers {
    int orientation = 1;
    Bytes profile;
};

int ExifOrientation(const std::uint8_t* tiff, std::size_t n) {
    if (n < 8)
        return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 1;
    const auto u16 = [&](std::size_t at) { return little ? Le16(tiff + at) : Be16(tiff + at); };
    const auto u32 = [&](std::size_t at) {
        return little ? Le32(tiff + at)
                      : (std::uint32_t(Be16(tiff + at)) << 16) | Be16(tiff + at + 2);
    };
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

Markers ReadMarkers(const Bytes& file) {
    Markers m;
    std::map<int, Bytes> profileParts;
    std::size_t p = 2; // after SOI
    while (p + 4 <= file.size() && file[p] == 0xFF) {
        const int marker = file[p + 1];
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            break;
        const std::size_t length = Be16(file.data() + p + 2);
        if (length < 2 || p + 2 + length > file.size())
            break;
        const std::uint8_t* body = file.data() + p + 4;
        const std::size_t n = length - 2;
        static constexpr char exif[] = "Exif\0";
        static constexpr char icc[] = "ICC_PROFILE";
        if (marker == 0xE1 && n >= 6 && std::equal(exif, exif + 6, body))
            m.orientation = ExifOrientation(body + 6, n - 6);
        else if (marker == 0xE2 && n >= 14 && std::equal(icc, icc + 12, body))
            profileParts[body[12]].assign(body + 14, body + n);
        p += 2 + length;
    }
    for (const auto& [sequence, part] : profileParts)
        m.profile.insert(m.profile.end(), part.begin(), part.end());
    return m;
}

// The picture as it should be seen, from its stored rows and the EXIF orientation (1 to 8).
void Orient(TBitmap32& bitmap, int orientation) {
    if (orientation <= 1)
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

} // namespace

std::optional<TBitmap32> DecodeJpeg(const Bytes& file) {
    const std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitDecompress(), &tjDestroy);
    if (!tj)
        throw std::bad_alloc();
    auto* data = const_cast<unsigned char*>(file.data());
    const auto size = static_cast<unsigned long>(file.size());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.get(), data, size, &width, &height, &subsampling, &colourspace))
        Fail("JPEG: " + std::string(tjGetErrorStr2(tj.get())));
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK)
        return std::nullopt;
    if (!SizeAllowed(width, height))
        Fail("JPEG: picture too large for the memory available");
    TBitmap32 out;
    out.SetSizeForOverwrite(width, height);
    // Blue, green, red, then an alpha byte of 255: our layout, byte for byte.
    if (tjDecompress2(tj.get(), data, size, reinterpret_cast<unsigned char*>(out.Bits()), width,
                      width * 4, height, TJPF_BGRA, 0) &&
        tjGetErrorCode(tj.get()) != TJERR_WARNING)
        Fail("JPEG: " + std::string(tjGetErrorStr2(tj.get())));
    // A warning (data cut short, a damaged block) leaves every row written, as other readers
    // show such files: the missing part grey.
    const Markers markers = ReadMarkers(file);
    Orient(out, markers.orientation);
    if (!markers.profile.empty())
        ConvertToSrgb(out, markers.profile.data(), markers.profile.size());
    return out;
}

} // namespace regionlab::detail
