// TIFF read with libtiff directly, for the pictures Qt's plugin reads wrong or refuses: 16-bit RGB
// in separate planes, Lab and 16-bit CMYK colours, samples of 12 bits, tiles it does not take.
// The rest stays Qt's, whose alpha and colour profiles are right.
#include "TiffReader.h"

#include <QColorSpace>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tiffio.h>
#include <vector>

namespace regionlab::detail {
namespace {

// libtiff reading from a QIODevice.
tmsize_t DeviceRead(thandle_t device, void* to, tmsize_t n) {
    return tmsize_t(static_cast<QIODevice*>(device)->read(static_cast<char*>(to), n));
}
tmsize_t DeviceWrite(thandle_t, void*, tmsize_t) {
    return -1;
}
toff_t DeviceSeek(thandle_t handle, toff_t offset, int whence) {
    auto* device = static_cast<QIODevice*>(handle);
    const qint64 base = whence == SEEK_CUR   ? device->pos()
                        : whence == SEEK_END ? device->size()
                                             : 0;
    return device->seek(base + qint64(offset)) ? toff_t(device->pos()) : toff_t(-1);
}
int DeviceClose(thandle_t) {
    return 0;
}
toff_t DeviceSize(thandle_t device) {
    return toff_t(static_cast<QIODevice*>(device)->size());
}
int DeviceMap(thandle_t, void**, toff_t*) {
    return 0;
}
void DeviceUnmap(thandle_t, void*, toff_t) {}

// The picture as it should be seen, from its stored rows and the TIFF orientation (1 to 8):
// mirrored or flipped first, then turned a quarter clockwise, as Qt's readers do.
QImage Oriented(QImage image, unsigned orientation) {
    // bit 0 mirror, bit 1 flip, bit 2 turn, for orientations 1 to 8
    static constexpr unsigned steps[] = {0, 1, 3, 2, 6, 4, 5, 7};
    const unsigned step = orientation >= 1 && orientation <= 8 ? steps[orientation - 1] : 0;
    if (step & 3)
        image = image.mirrored(step & 1, step & 2);
    if (step & 4)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

} // namespace

// Qt's TIFF plugin reads 16-bit RGB samples as they lie in the rows of the first plane only: of
// a file that keeps each channel in a plane of its own (PlanarConfiguration 2) it left most of
// the picture unwritten (strips) or refused it (tiles). Such a file is read here, into the image
// Qt makes of the same samples stored together: same format, alpha, orientation and colour
// profile. A null image: any other TIFF, which Qt reads.
QImage ReadSeparatePlanes16(QIODevice& device) {
    const std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(
        TIFFClientOpen("", "rm", &device, DeviceRead, DeviceWrite, DeviceSeek, DeviceClose,
                       DeviceSize, DeviceMap, DeviceUnmap),
        &TIFFClose);
    std::uint16_t photometric = 0, bits = 0, samples = 0, planar = 0, sampleFormat = 0;
    if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) ||
        photometric != PHOTOMETRIC_RGB)
        return QImage();
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    if (bits != 16)
        return QImage();
    // Qt would fill six bytes of each pixel from rows of fewer samples
    if (samples < 3)
        Fail("TIFF: 16-bit RGB with fewer than three samples a pixel");
    if (planar != PLANARCONFIG_SEPARATE)
        return QImage();
    std::uint32_t width = 0, height = 0;
    if (sampleFormat != SAMPLEFORMAT_UINT ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        Fail("TIFF: planes of other than unsigned samples, or no size");
    const std::uint64_t imageBytes = std::uint64_t(width) * height * 8;
    if (!SizeAllowed(width, height, imageBytes))
        Fail("TIFF: declared size too large");
    std::uint16_t extraCount = 0, orientation = ORIENTATION_TOPLEFT;
    std::uint16_t* extra = nullptr;
    TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    const bool associated = extraCount && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    QImage image(int(width), int(height),
                 samples == 3 ? QImage::Format_RGBX64
                 : associated ? QImage::Format_RGBA64_Premultiplied
                              : QImage::Format_RGBA64);
    if (image.isNull())
        Fail("TIFF: a size Qt cannot hold"); // which Qt itself would refuse
    image.fill(Qt::black);                   // RGBX64 keeps its fourth channel at its maximum
    const auto put = [&](std::uint32_t x, std::uint32_t y, int plane, const std::uint16_t* from,
                         std::uint32_t n) {
        auto* to = reinterpret_cast<std::uint16_t*>(image.scanLine(int(y))) + x * 4 + plane;
        for (std::uint32_t i = 0; i < n; ++i)
            to[i * 4] = from[i];
    };
    const int planes = std::min<int>(samples, 4); // samples past alpha mean nothing to us
    std::vector<std::uint16_t> buffer;
    if (TIFFIsTiled(tiff.get())) {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tiff.get(), TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &tileHeight);
        const tmsize_t tileBytes = tmsize_t(tileWidth) * tileHeight * 2;
        if (!SizeAllowed(tileWidth, tileHeight, imageBytes) ||
            TIFFTileSize(tiff.get()) != tileBytes)
            Fail("TIFF: tile size not that of its planes");
        buffer.resize(std::size_t(tileWidth) * tileHeight);
        for (int plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < height; y += tileHeight)
                for (std::uint32_t x = 0; x < width; x += tileWidth) {
                    if (TIFFReadTile(tiff.get(), buffer.data(), x, y, 0, std::uint16_t(plane)) !=
                        tileBytes)
                        Fail("TIFF: a tile of a plane could not be decoded");
                    for (std::uint32_t row = 0; row < std::min(tileHeight, height - y); ++row)
                        put(x, y + row, plane, buffer.data() + std::size_t(row) * tileWidth,
                            std::min(tileWidth, width - x));
                }
    } else {
        if (TIFFScanlineSize64(tiff.get()) != std::uint64_t(width) * 2)
            Fail("TIFF: row size not that of its planes");
        buffer.resize(width);
        for (int plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < height; ++y) {
                if (TIFFReadScanline(tiff.get(), buffer.data(), y, std::uint16_t(plane)) != 1)
                    Fail("TIFF: a row of a plane could not be decoded");
                put(0, y, plane, buffer.data(), width);
            }
    }
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize)
        image.setColorSpace(QColorSpace::fromIccProfile(
            QByteArray(static_cast<const char*>(icc), qsizetype(iccSize))));
    return Oriented(std::move(image), orientation);
}

namespace {
using Tiff = std::unique_ptr<TIFF, decltype(&TIFFClose)>;

Tiff Open(QIODevice& device) {
    device.seek(0);
    return Tiff(TIFFClientOpen("", "rm", &device, DeviceRead, DeviceWrite, DeviceSeek, DeviceClose,
                               DeviceSize, DeviceMap, DeviceUnmap),
                &TIFFClose);
}

struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t photometric = 0, bits = 0, samples = 0, planar = 0, sampleFormat = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT, inkSet = INKSET_CMYK;
};

bool ReadLayout(TIFF* tiff, Layout& l) {
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.height) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric))
        return false;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &l.orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &l.inkSet);
    return true;
}

// Samples of 8, 12 or 16 bits of grey (white or black at 0), RGB, CMYK or CIE L*a*b*, with alpha
// or not, stored together or in planes, in strips or tiles: unpacked here, then turned into
// 8-bit colours. libtiff's RGBA interface takes no samples of 12 bits, nor 16-bit ink, and its
// whole-picture reading refuses tiles of fewer than four samples a pixel.
bool Unpacked(const Layout& l) {
    const bool kind = l.photometric == PHOTOMETRIC_MINISBLACK ||
                      l.photometric == PHOTOMETRIC_MINISWHITE || l.photometric == PHOTOMETRIC_RGB ||
                      l.photometric == PHOTOMETRIC_CIELAB ||
                      (l.photometric == PHOTOMETRIC_SEPARATED && l.inkSet == INKSET_CMYK);
    return kind && (l.bits == 8 || l.bits == 12 || l.bits == 16) &&
           (l.sampleFormat == SAMPLEFORMAT_UINT || l.sampleFormat == SAMPLEFORMAT_INT);
}

// n samples of a row as libtiff gives them (16 bits in the machine's order, 12 packed from the
// high bits), to 16-bit values.
void Unpack(const std::uint8_t* from, std::uint64_t n, unsigned bits, std::uint16_t* to) {
    for (std::uint64_t i = 0; i < n; ++i) {
        if (bits == 8) {
            to[i] = from[i];
        } else if (bits == 16) {
            std::memcpy(to + i, from + 2 * i, 2);
        } else {
            const std::uint64_t bit = i * 12, byte = bit / 8;
            const unsigned two = (unsigned(from[byte]) << 8) | from[byte + 1];
            to[i] = std::uint16_t(bit % 8 ? two & 0xFFF : two >> 4);
        }
    }
}

// CIE L*a*b* (D65 white, as ImageMagick takes TIFF's) to sRGB.
QRgb LabToSrgb(double L, double a, double b) {
    const auto f = [](double t) {
        return t > 6.0 / 29 ? t * t * t : 3 * 36.0 / 841 * (t - 4.0 / 29);
    };
    const double fy = (L + 16) / 116;
    const double X = 0.950456 * f(fy + a / 500), Y = f(fy), Z = 1.088754 * f(fy - b / 200);
    const auto gamma = [](double c) {
        c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
        return int(std::lround(std::clamp(c, 0.0, 1.0) * 255));
    };
    return qRgb(gamma(3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z),
                gamma(-0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z),
                gamma(0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z));
}

QImage ReadUnpacked(TIFF* tiff, const Layout& l) {
    const int colours = l.photometric == PHOTOMETRIC_RGB || l.photometric == PHOTOMETRIC_CIELAB ? 3
                        : l.photometric == PHOTOMETRIC_SEPARATED                                ? 4
                                                                                                : 1;
    const unsigned spp = l.samples;
    if (spp < unsigned(colours) || spp > 16)
        Fail("TIFF: samples a pixel not those of its colours");
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const bool alpha = spp > unsigned(colours) && extraCount && extra &&
                       (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    const bool associated = alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    const std::uint64_t pixels = std::uint64_t(l.width) * l.height;
    if (!SizeAllowed(l.width, l.height, pixels * spp * 2))
        Fail("TIFF: declared size too large");
    std::vector<std::uint16_t> store(static_cast<std::size_t>(pixels * spp));
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    const unsigned perPlane = separate ? 1 : spp, planes = separate ? spp : 1;
    std::vector<std::uint16_t> samples;
    // columns [x, x + n) of row y in plane p, from packed bytes of a row of `across` pixels
    const auto put = [&](const std::uint8_t* row, std::uint32_t across, std::uint32_t x,
                         std::uint32_t y, std::uint32_t n, unsigned p) {
        samples.resize(std::size_t(across) * perPlane);
        Unpack(row, std::uint64_t(across) * perPlane, l.bits, samples.data());
        std::uint16_t* to = store.data() + (std::uint64_t(y) * l.width + x) * spp + p;
        for (std::uint32_t i = 0; i < n; ++i)
            for (unsigned s = 0; s < perPlane; ++s)
                to[std::size_t(i) * spp + s] = samples[std::size_t(i) * perPlane + s];
    };
    if (TIFFIsTiled(tiff)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &th);
        const std::uint64_t rowBytes = (std::uint64_t(tw) * perPlane * l.bits + 7) / 8;
        if (!SizeAllowed(tw, th, pixels * spp * 2) ||
            std::uint64_t(TIFFTileSize64(tiff)) != rowBytes * th)
            Fail("TIFF: tile size not that of its samples");
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(rowBytes * th));
        for (unsigned p = 0; p < planes; ++p)
            for (std::uint32_t y = 0; y < l.height; y += th)
                for (std::uint32_t x = 0; x < l.width; x += tw) {
                    if (TIFFReadTile(tiff, tile.data(), x, y, 0, std::uint16_t(p)) !=
                        tmsize_t(tile.size()))
                        Fail("TIFF: a tile could not be decoded");
                    for (std::uint32_t r = 0; r < std::min(th, l.height - y); ++r)
                        put(tile.data() + r * rowBytes, tw, x, y + r, std::min(tw, l.width - x), p);
                }
    } else {
        const std::uint64_t rowBytes = (std::uint64_t(l.width) * perPlane * l.bits + 7) / 8;
        if (std::uint64_t(TIFFScanlineSize64(tiff)) != rowBytes)
            Fail("TIFF: row size not that of its samples");
        std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
        for (unsigned p = 0; p < planes; ++p)
            for (std::uint32_t y = 0; y < l.height; ++y) {
                if (TIFFReadScanline(tiff, row.data(), y, std::uint16_t(p)) != 1)
                    Fail("TIFF: a row could not be decoded");
                put(row.data(), l.width, 0, y, l.width, p);
            }
    }
    QImage image(int(l.width), int(l.height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        Fail("TIFF: a size Qt cannot hold");
    const unsigned top = (1u << l.bits) - 1;
    const auto eight = [&](unsigned v) { return int((v * 255 + top / 2) / top); };
    // a and b are signed, of the samples' size
    const auto sign = [&](unsigned v) {
        return l.bits == 8 ? double(std::int8_t(v)) : double(std::int16_t(v)) / 256;
    };
    for (std::uint32_t y = 0; y < l.height; ++y) {
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (std::uint32_t x = 0; x < l.width; ++x) {
            const std::uint16_t* s = store.data() + (std::uint64_t(y) * l.width + x) * spp;
            QRgb c;
            if (l.photometric == PHOTOMETRIC_CIELAB) {
                c = LabToSrgb(s[0] * 100.0 / top, sign(s[1]), sign(s[2]));
            } else if (colours == 3) {
                c = qRgb(eight(s[0]), eight(s[1]), eight(s[2]));
            } else if (colours == 4) { // ink: what is left of white
                const int k = 255 - eight(s[3]);
                c = qRgb((255 - eight(s[0])) * k / 255, (255 - eight(s[1])) * k / 255,
                         (255 - eight(s[2])) * k / 255);
            } else {
                const int v =
                    l.photometric == PHOTOMETRIC_MINISWHITE ? 255 - eight(s[0]) : eight(s[0]);
                c = qRgb(v, v, v);
            }
            if (alpha) {
                const int a = eight(s[colours]);
                c = associated ? qUnpremultiply(qRgba(qRed(c), qGreen(c), qBlue(c), a))
                               : qRgba(qRed(c), qGreen(c), qBlue(c), a);
            }
            to[x] = c;
        }
    }
    return Oriented(std::move(image), l.orientation);
}

// libtiff's RGBA interface: every photometric, planes, tiles; alpha premultiplied.
QImage ReadRgba(TIFF* tiff, const Layout& l) {
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tiff, message))
        Fail(std::string("TIFF: ") + message);
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    QImage image(int(l.width), int(l.height),
                 extraCount ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888);
    if (image.isNull() || image.bytesPerLine() != qsizetype(l.width) * 4)
        Fail("TIFF: a size Qt cannot hold");
    // Stop at the first damaged strip or tile: a picture whose data ends early is refused.
    if (!TIFFReadRGBAImageOriented(tiff, l.width, l.height,
                                   reinterpret_cast<std::uint32_t*>(image.bits()),
                                   ORIENTATION_TOPLEFT, 1))
        Fail("TIFF: the picture data could not be decoded whole");
    return image;
}

} // namespace

bool TiffNeedsLibtiff(QIODevice& device) {
    const Tiff tiff = Open(device);
    Layout l;
    const bool needs =
        tiff && ReadLayout(tiff.get(), l) &&
        (l.photometric == PHOTOMETRIC_CIELAB || l.photometric == PHOTOMETRIC_ICCLAB ||
         l.photometric == PHOTOMETRIC_ITULAB || (l.bits != 1 && l.bits != 8 && l.bits != 16) ||
         (l.photometric == PHOTOMETRIC_SEPARATED && l.bits != 8));
    device.seek(0);
    return needs;
}

QImage ReadTiffWithLibtiff(QIODevice& device) {
    const Tiff tiff = Open(device);
    Layout l;
    if (!tiff || !ReadLayout(tiff.get(), l))
        Fail("TIFF: no picture directory libtiff can read");
    if (!SizeAllowed(l.width, l.height, std::uint64_t(l.width) * l.height * 4))
        Fail("TIFF: declared size too large");
    QImage image = Unpacked(l) ? ReadUnpacked(tiff.get(), l) : ReadRgba(tiff.get(), l);
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (l.photometric != PHOTOMETRIC_SEPARATED &&
        TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize)
        image.setColorSpace(QColorSpace::fromIccProfile(
            QByteArray(static_cast<const char*>(icc), qsizetype(iccSize))));
    return image;
}

} // namespace regionlab::detail
