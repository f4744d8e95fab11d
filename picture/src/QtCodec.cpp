// The formats Qt's image plugins read and write well enough and fast enough for us: JPEG, GIF,
// TIFF, WebP, the portable anymaps, Targa and SVG. Qt decodes into a QImage of its own, which is
// then copied into the bitmap: the one extra copy of the picture these formats cost.
#include "QtCodec.h"

#include "ColorProfile.h"

#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <tiffio.h>
#include <vector>

namespace regionlab::detail {

namespace {

// libtiff, under Qt's TIFF plugin, prints its errors and warnings on stderr by default; ours is
// the message the user sees. Its handlers are process-wide: set once, to none.
void SilenceLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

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

QImage ReadWithQt(QIODevice& device, const QByteArray& format) {
    QImageReader reader(&device, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true); // a phone's picture appears upright
    // The size the header declares is checked first: Qt's own limit then only guards against
    // headers that declare none, at what the machine has.
    const QSize declared = reader.size();
    const bool painted = format == "svg";
    if (declared.isValid() &&
        (!SizeAllowed(declared.width(), declared.height(),
                      std::uint64_t(declared.width()) * std::uint64_t(declared.height()) * 4) ||
         (painted && (declared.width() > MaxPainterSide || declared.height() > MaxPainterSide))))
        Fail(format.toStdString() + ": declared size too large");
    QImageReader::setAllocationLimit(
        int(std::min<std::uint64_t>(AvailableMemory() >> 20, INT_MAX)));
    QImage image;
    if (format == "tiff" && declared.isValid() && reader.imageFormat() != QImage::Format_Invalid) {
        // Qt's TIFF reader decodes into the image it is given when that has its size and format:
        // filled first, a part it leaves unwritten is never what memory held.
        image = QImage(declared, reader.imageFormat());
        if (image.isNull())
            Fail("TIFF: a size Qt cannot hold"); // which Qt itself would refuse
        image.fill(0);
    }
    if (!reader.read(&image) || image.isNull())
        Fail(format.toStdString() + ": " + reader.errorString().toStdString());
    return image;
}

} // namespace

TBitmap32 DecodeWithQt(QIODevice& device, const QByteArray& format) {
    SilenceLibraries();
    QImage image;
    if (format == "tiff") {
        image = ReadSeparatePlanes16(device);
        if (!device.seek(0))
            Fail("TIFF: the file cannot be read again for Qt");
    }
    if (image.isNull())
        image = ReadWithQt(device, format);
    if (!SizeAllowed(image.width(), image.height()))
        Fail(format.toStdString() + ": picture too large for the memory available");
    const QColorSpace profile = image.colorSpace();
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32) {
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (image.isNull())
            throw std::bad_alloc();
    }
    const TColor32 opaque = image.format() == QImage::Format_RGB32 ? 0xFF000000u : 0;
    TBitmap32 out;
    out.SetSizeForOverwrite(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* from = reinterpret_cast<const TColor32*>(image.constScanLine(y));
        TColor32* to = out.ScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            to[x] = from[x] | opaque;
    }
    image = QImage(); // before the conversion below allocates its own buffers
    ConvertToSrgb(out, profile);
    return out;
}

void EncodeWithQt(const TBitmap32& bitmap, QIODevice& device, const char* format, int quality) {
    SilenceLibraries();
    if (bitmap.Empty())
        Fail("Qt: picture empty");
    const bool opaque = Opaque(bitmap);
    // A view of the bitmap's pixels: our layout is Qt's 32-bit one.
    const QImage view(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(),
                      bitmap.Height(), qsizetype(bitmap.Width()) * 4,
                      opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    QImageWriter writer(&device, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(view))
        Fail("Qt: " + writer.errorString().toStdString());
}

} // namespace regionlab::detail
