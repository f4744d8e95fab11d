// Picture files in and out: the format by extension, the whole file read into memory, decoded
// apart from the caller's bitmap by the reader of its format.
#include "regionlab/PictureLoader.h"

#include "PictureCodecs.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

namespace regionlab {
namespace {

// No reader needs more than this: the largest picture at 32 bits per pixel is 256 MiB.
constexpr qint64 MaxFileSize = qint64(512) * 1024 * 1024;

[[noreturn]] void Throw(const QString& message) {
    throw PictureError(message.toStdString());
}

[[noreturn]] void UnknownExtension(const QString& extension) {
    Throw(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
}

[[noreturn]] void CannotWrite(const QString& fileName) {
    Throw(QStringLiteral("Cannot write file %1").arg(fileName));
}

// Every format the loader reads, in the order of the open dialog's filter.
struct Reader {
    PictureFormat format;
    TBitmap32 (*decode)(const detail::Bytes&);
    const char* invalid; // the message for content the decoder refuses
};

constexpr Reader readers[] = {
    {{"bmp", "Bitmaps"}, detail::DecodeBmp, "Bitmap image is not valid"},
    {{"ico", "Icons"}, detail::DecodeIco, "Icon image is not valid"},
    {{"emf", "Enhanced Metafiles"}, detail::DecodeEmf, "Metafile is not valid"},
    {{"wmf", "Metafiles"}, detail::DecodeWmf, "Metafile is not valid"},
};

const Reader* FindReader(const QString& extension) {
    for (const Reader& r : readers)
        if (extension.compare(QLatin1String(r.format.extension), Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

} // namespace

QString PictureExtension(const QString& fileName) {
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

const std::vector<PictureFormat>& PictureFormats() {
    static const std::vector<PictureFormat> formats = [] {
        std::vector<PictureFormat> list;
        for (const Reader& r : readers)
            list.push_back(r.format);
        return list;
    }();
    return formats;
}

QStringList PictureFilters() {
    QStringList patterns, entries;
    for (const PictureFormat& f : PictureFormats()) {
        const QString pattern = QStringLiteral("*.") + QString::fromLatin1(f.extension);
        patterns << pattern;
        entries << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(f.description), pattern);
    }
    entries.prepend(QStringLiteral("All (%1)").arg(patterns.join(QLatin1Char(';'))));
    return entries;
}

bool PictureWritable(const QString& fileName) {
    const QString extension = PictureExtension(fileName).toLower();
    return extension == QLatin1String("png") || extension == QLatin1String("bmp");
}

TBitmap32 ReadPicture(const QString& fileName) {
    const QString extension = PictureExtension(fileName);
    const Reader* reader = FindReader(extension);
    if (!reader)
        UnknownExtension(extension);

    QFile file(fileName);
    if (QFileInfo(fileName).isDir() || !file.open(QIODevice::ReadOnly))
        Throw(QStringLiteral("Cannot open file %1").arg(fileName));
    if (file.size() > MaxFileSize)
        throw PictureError(reader->invalid);
    detail::Bytes bytes(std::size_t(file.size()));
    if (file.read(reinterpret_cast<char*>(bytes.data()), qint64(bytes.size())) != file.size())
        throw PictureError("Stream read error");
    try {
        return reader->decode(bytes);
    } catch (const detail::InvalidPicture&) {
        throw PictureError(reader->invalid);
    }
}

void LoadPicture(const QString& fileName, TBitmap32& bitmap) {
    TBitmap32 picture = ReadPicture(fileName);
    picture.OuterColor = bitmap.OuterColor; // a property of the view's bitmap, not the file's
    bitmap = std::move(picture);
}

void SavePicture(const QString& fileName, const TBitmap32& bitmap) {
    if (!PictureWritable(fileName))
        UnknownExtension(PictureExtension(fileName));
    const QString extension = PictureExtension(fileName).toLower();
    QByteArray bytes;
    if (extension == QLatin1String("bmp")) {
        try {
            const detail::Bytes encoded = detail::EncodeBmp32(bitmap);
            bytes = QByteArray(reinterpret_cast<const char*>(encoded.data()),
                               qsizetype(encoded.size()));
        } catch (const detail::InvalidPicture&) {
            CannotWrite(fileName);
        }
    } else {
        QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
        if (image.isNull())
            CannotWrite(fileName);
        for (int y = 0; y < bitmap.Height(); ++y)
            std::copy_n(bitmap.ScanLine(y), bitmap.Width(),
                        reinterpret_cast<TColor32*>(image.scanLine(y)));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            CannotWrite(fileName);
    }

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        CannotWrite(fileName);
}

} // namespace regionlab
