// Provisional implementation on QImage; replaced by the strict readers.
#include "regionlab/PictureLoader.h"

#include <QFileInfo>
#include <QImage>

namespace regionlab {

const std::vector<PictureFormat>& PictureFormats() {
    static const std::vector<PictureFormat> formats{
        {"wmf", "Metafiles"}, {"emf", "Enhanced Metafiles"}, {"ico", "Icons"}, {"bmp", "Bitmaps"}};
    return formats;
}

QStringList PictureFilters() {
    QStringList patterns, entries;
    const auto& formats = PictureFormats();
    for (auto it = formats.rbegin(); it != formats.rend(); ++it) {
        const QString pattern = QStringLiteral("*.") + QString::fromLatin1(it->extension);
        patterns << pattern;
        entries << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(it->description), pattern);
    }
    entries.prepend(QStringLiteral("All (%1)").arg(patterns.join(QLatin1Char(';'))));
    return entries;
}

TBitmap32 ReadPicture(const QString& fileName) {
    const QString ext =
        QFileInfo(fileName).fileName().section(QLatin1Char('.'), -1, -1, QString::SectionSkipEmpty);
    QImage image;
    if (!image.load(fileName))
        throw PictureError("Bitmap image is not valid");
    image = image.convertToFormat(QImage::Format_ARGB32);
    TBitmap32 bmp;
    bmp.SetSize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const TColor32*>(image.constScanLine(y));
        std::copy(line, line + image.width(), bmp.ScanLine(y));
    }
    (void)ext;
    return bmp;
}

void LoadPicture(const QString& fileName, TBitmap32& bitmap) {
    TBitmap32 picture = ReadPicture(fileName);
    bitmap = std::move(picture);
}

void SavePicture(const QString& fileName, const TBitmap32& bitmap) {
    QImage image(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                 QImage::Format_ARGB32);
    if (!image.save(fileName))
        throw PictureError("Cannot write file " + fileName.toStdString());
}

} // namespace regionlab
