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

// The text after the last "." of the last path component, as written; empty without a dot.
QString Extension(const QString& fileName) {
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

[[noreturn]] void Throw(const QString& message) {
    throw PictureError(message.toStdString());
}

[[noreturn]] void UnknownExtension(const QString& extension) {
    Throw(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
}

[[noreturn]] void CannotWrite(const QString& fileName) {
    Throw(QStringLiteral("Cannot write file %1").arg(fileName));
}

struct Reader {
    const char* extension;
    TBitmap32 (*decode)(const detail::Bytes&);
    const char* invalid;
};

constexpr Reader readers[] = {
    {"bmp", detail::DecodeBmp, "Bitmap image is not valid"},
    {"ico", detail::DecodeIco, "Icon image is not valid"},
    {"emf", detail::DecodeEmf, "Metafile is not valid"},
    {"wmf", detail::DecodeWmf, "Metafile is not valid"},
};

} // namespace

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
    const QString extension = Extension(fileName);
    const Reader* reader = nullptr;
    for (const Reader& r : readers)
        if (extension.compare(QLatin1String(r.extension), Qt::CaseInsensitive) == 0)
            reader = &r;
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
    const QString extension = Extension(fileName).toLower();
    QByteArray bytes;
    if (extension == QLatin1String("bmp")) {
        try {
            const detail::Bytes encoded = detail::EncodeBmp32(bitmap);
            bytes = QByteArray(reinterpret_cast<const char*>(encoded.data()),
                               qsizetype(encoded.size()));
        } catch (const detail::InvalidPicture&) {
            CannotWrite(fileName);
        }
    } else if (extension == QLatin1String("png")) {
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
    } else {
        UnknownExtension(Extension(fileName));
    }

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        CannotWrite(fileName);
}

} // namespace regionlab
