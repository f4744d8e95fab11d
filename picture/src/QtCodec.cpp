// The formats Qt's image plugins read and write well enough and fast enough for us: GIF, TIFF
// (with libtiff behind for what the plugin reads wrong, TiffReader.cpp), WebP and the portable
// anymaps in; JPEG, TIFF, WebP and PPM out. Qt decodes into a QImage of its own, which is
// then copied into the bitmap: the one extra copy of the picture these formats cost.
#include "QtCodec.h"

#include "ColorProfile.h"
#include "TiffReader.h"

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

QImage ReadWithQt(QIODevice& device, const QByteArray& format) {
    QImageReader reader(&device, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true); // a phone's picture appears upright
    // The size the header declares is checked first: Qt's own limit then only guards against
    // headers that declare none, at what the machine has.
    const QSize declared = reader.size();
    if (declared.isValid() &&
        !SizeAllowed(declared.width(), declared.height(),
                     std::uint64_t(declared.width()) * std::uint64_t(declared.height()) * 4))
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
        if (image.isNull() && TiffNeedsLibtiff(device))
            image = ReadTiffWithLibtiff(device);
        if (!device.seek(0))
            Fail("TIFF: the file cannot be read again for Qt");
    }
    if (image.isNull() && format == "tiff") {
        // what Qt's plugin refuses (tiles it does not take, for one) libtiff may read; when
        // both refuse, Qt's reason is the one given
        try {
            image = ReadWithQt(device, format);
        } catch (const InvalidPicture& refused) {
            try {
                image = ReadTiffWithLibtiff(device);
            } catch (const InvalidPicture&) {
                throw refused;
            }
        }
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
