// Picture files in and out: the format by extension, the whole file read into memory, decoded
// apart from the caller's bitmap by the reader of its format.
#include "regionlab/PictureLoader.h"

#include "PictureCodecs.h"
#include "QtCodec.h"
#include "metafile/SvgDrawing.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <cstring>
#include <initializer_list>

namespace regionlab {
namespace {

[[noreturn]] void Throw(const QString& message) {
    throw PictureError(message.toStdString());
}

[[noreturn]] void UnknownExtension(const QString& extension) {
    Throw(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
}

[[noreturn]] void CannotWrite(const QString& fileName) {
    Throw(QStringLiteral("Cannot write file %1").arg(fileName));
}

enum class Codec { Bmp, Png, Jpeg, Tga, Ico, Emf, Wmf, Anymap, Webp, Svg, Qt, None };

// Every format the loader knows: the one place that lists them. The open dialog's filter
// (PictureFilters), the lists in both programs' help and their manuals (PictureFormatList, the
// manuals at build time by picture/tools/format_lists.cpp) and the CLI's --format all come from
// here. In the order of the open dialog's filter: the four classic ones first. A new format is a
// row here and, when we decode it ourselves, a reader named in Decode.
struct Format {
    std::initializer_list<const char*> extensions; // the first is the usual one
    const char* description;                       // the dialog filter's text
    const char* invalid;                           // the message for content a reader refuses
    Codec read;
    Codec write = Codec::None;
    const char* qtFormat = nullptr; // for Codec::Qt; nullptr: Qt's format is named as the extension
    int quality = -1;               // for Codec::Qt writing; -1: the plugin's default
    const char* readNote = nullptr; // in the manual's list of formats read, after the extensions
    const char* writeNote = nullptr; // in every list of formats written
    bool listedWithAbove = false;    // one entry with the row above in lists (.pbm/.pgm/.ppm)
};

const Format formats[] = {
    {.extensions = {"bmp"},
     .description = "Bitmaps",
     .invalid = "Bitmap image is not valid",
     .read = Codec::Bmp,
     .write = Codec::Bmp},
    {.extensions = {"ico"},
     .description = "Icons",
     .invalid = "Icon image is not valid",
     .read = Codec::Ico},
    {.extensions = {"emf"},
     .description = "Enhanced Metafiles",
     .invalid = "Metafile is not valid",
     .read = Codec::Emf},
    {.extensions = {"wmf"},
     .description = "Metafiles",
     .invalid = "Metafile is not valid",
     .read = Codec::Wmf},
    {.extensions = {"png"},
     .description = "PNG images",
     .invalid = "PNG image is not valid",
     .read = Codec::Png,
     .write = Codec::Png},
    {.extensions = {"jpg", "jpeg"},
     .description = "JPEG images",
     .invalid = "JPEG image is not valid",
     .read = Codec::Jpeg,
     .write = Codec::Qt,
     .qtFormat = "jpeg",
     .quality = 90},
    {.extensions = {"gif"},
     .description = "GIF images",
     .invalid = "GIF image is not valid",
     .read = Codec::Qt,
     .qtFormat = "gif",
     .readNote = "first frame"},
    {.extensions = {"tif", "tiff"},
     .description = "TIFF images",
     .invalid = "TIFF image is not valid",
     .read = Codec::Qt,
     .write = Codec::Qt,
     .qtFormat = "tiff",
     .readNote = "first page"},
    {.extensions = {"webp"},
     .description = "WebP images",
     .invalid = "WebP image is not valid",
     .read = Codec::Webp,
     .write = Codec::Qt,
     .qtFormat = "webp",
     .quality = 100, // makes the plugin write lossless WebP
     .writeNote = "lossless"},
    {.extensions = {"pbm", "pgm"},
     .description = "Portable bitmaps and graymaps",
     .invalid = "Portable anymap image is not valid",
     .read = Codec::Anymap},
    {.extensions = {"ppm"},
     .description = "Portable pixmaps",
     .invalid = "Portable anymap image is not valid",
     .read = Codec::Anymap,
     .write = Codec::Qt,
     .qtFormat = "ppm",
     .listedWithAbove = true},
    {.extensions = {"tga"},
     .description = "Targa images",
     .invalid = "Targa image is not valid",
     .read = Codec::Tga},
    {.extensions = {"svg"},
     .description = "SVG drawings",
     .invalid = "SVG image is not valid",
     .read = Codec::Svg},
};

// Written formats are listed with the one a save proposes first.
constexpr const char* ProposedWriteExtension = "png";

const Format* FindFormat(const QString& extension) {
    for (const Format& f : formats)
        for (const char* e : f.extensions)
            if (extension.compare(QLatin1String(e), Qt::CaseInsensitive) == 0)
                return &f;
    return nullptr;
}

// A file read where a reader asks, with no copy of the whole of it.
class FileSource final : public detail::ByteSource {
public:
    explicit FileSource(QFile& file) : file_(file), size_(std::uint64_t(file.size())) {}
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, void* to, std::size_t n) override {
        if (offset > size_ || n > size_ - offset)
            return false;
        if (std::uint64_t(file_.pos()) != offset && !file_.seek(qint64(offset)))
            return false;
        return file_.read(static_cast<char*>(to), qint64(n)) == qint64(n);
    }

private:
    QFile& file_;
    std::uint64_t size_;
};

class DeviceSink final : public detail::ByteSink {
public:
    explicit DeviceSink(QIODevice& device) : device_(device) {}
    bool Write(const void* from, std::size_t n) override {
        return device_.write(static_cast<const char*>(from), qint64(n)) == qint64(n);
    }

private:
    QIODevice& device_;
};

// source and device are the same bytes: our readers take the source, Qt's plugins the device.
TBitmap32 Decode(const Format& format, const QString& extension, detail::ByteSource& source,
                 QIODevice& device) {
    switch (format.read) {
    case Codec::Bmp:
        return detail::DecodeBmp(source);
    case Codec::Png:
        return detail::DecodePng(source);
    case Codec::Tga:
        return detail::DecodeTga(source);
    case Codec::Jpeg:
        return detail::DecodeJpeg(source.ReadAll());
    case Codec::Ico:
        return detail::DecodeIco(source.ReadAll());
    case Codec::Emf:
        return detail::DecodeEmf(source.ReadAll());
    case Codec::Wmf:
        return detail::DecodeWmf(source.ReadAll());
    case Codec::Anymap: {
        // plain bitmaps are ours, whatever the anymap's extension; the others Qt's
        std::uint8_t head[3] = {};
        if (source.Read(0, head, 3) && detail::IsPlainBitmap(detail::Bytes(head, head + 3)))
            return detail::DecodePlainBitmap(source.ReadAll());
        if (!device.seek(0)) // the source and the device may be one file
            detail::Fail("the file could not be read again for Qt");
        return detail::DecodeWithQt(device, format.qtFormat ? QByteArray(format.qtFormat)
                                                            : extension.toLower().toLatin1());
    }
    case Codec::Svg:
        return detail::DecodeSvg(source.ReadAll());
    case Codec::Webp: {
        TBitmap32 picture = detail::DecodeWithQt(device, "webp");
        detail::Orient(picture, detail::WebpOrientation(source));
        return picture;
    }
    case Codec::Qt:
        return detail::DecodeWithQt(device, format.qtFormat ? QByteArray(format.qtFormat)
                                                            : extension.toLower().toLatin1());
    case Codec::None:
        break;
    }
    detail::Fail("no reader for this format");
}

// False when the device refuses the bytes or the encoder the picture.
bool Encode(const Format& format, const TBitmap32& bitmap, QIODevice& device, int quality) {
    DeviceSink sink(device);
    try {
        switch (format.write) {
        case Codec::Bmp:
            detail::EncodeBmp32(bitmap, sink);
            break;
        case Codec::Png:
            detail::EncodePng(bitmap, sink);
            break;
        default:
            detail::EncodeWithQt(bitmap, device, format.qtFormat,
                                 quality >= 0 ? quality : format.quality);
        }
    } catch (const detail::InvalidPicture&) {
        return false;
    }
    return true;
}

} // namespace

QString PictureExtension(const QString& fileName) {
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

const std::vector<PictureFormat>& PictureFormats() {
    static const std::vector<PictureFormat> list = [] {
        std::vector<PictureFormat> out;
        for (const Format& f : formats) {
            PictureFormat p;
            for (const char* e : f.extensions)
                p.extensions << QString::fromLatin1(e);
            p.description = QString::fromLatin1(f.description);
            p.writable = f.write != Codec::None;
            out.push_back(p);
        }
        return out;
    }();
    return list;
}

namespace {
QString FilterEntry(const QString& description, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& e : extensions)
        patterns << QStringLiteral("*.") + e;
    return QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(';')));
}
} // namespace

QStringList PictureFilters() {
    QStringList all, entries;
    for (const PictureFormat& f : PictureFormats()) {
        all << f.extensions;
        entries << FilterEntry(f.description, f.extensions);
    }
    entries.prepend(FilterEntry(QStringLiteral("All"), all));
    return entries;
}

namespace {
// ".jpg/.jpeg (note)", or "jpg, jpeg" for bare extensions.
QString ListEntry(const Format& f, const char* note, bool bare) {
    QStringList extensions;
    for (const char* e : f.extensions)
        extensions << (bare ? QString() : QStringLiteral(".")) + QLatin1String(e);
    QString entry = extensions.join(bare ? QStringLiteral(", ") : QStringLiteral("/"));
    if (note)
        entry += QStringLiteral(" (%1)").arg(QLatin1String(note));
    return entry;
}

QString JoinedWithOr(const QStringList& entries) {
    if (entries.size() < 2)
        return entries.join(QString());
    return entries.mid(0, entries.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") +
           entries.last();
}
} // namespace

QString PictureFormatList(PictureList list) {
    QStringList entries;
    if (list == PictureList::Read || list == PictureList::ReadNoted) {
        for (const Format& f : formats) {
            const QString entry =
                ListEntry(f, list == PictureList::ReadNoted ? f.readNote : nullptr, false);
            if (f.listedWithAbove && !entries.isEmpty())
                entries.last() += QLatin1Char('/') + entry;
            else
                entries << entry;
        }
        return JoinedWithOr(entries);
    }
    const bool bare = list == PictureList::WrittenExtensions;
    for (const Format& f : formats) {
        if (f.write == Codec::None)
            continue;
        const QString entry = ListEntry(f, bare ? nullptr : f.writeNote, bare);
        if (std::strcmp(*f.extensions.begin(), ProposedWriteExtension) == 0)
            entries.prepend(entry);
        else
            entries << entry;
    }
    return bare ? entries.join(QStringLiteral(", ")) : JoinedWithOr(entries);
}

bool PictureWritable(const QString& fileName) {
    const Format* format = FindFormat(PictureExtension(fileName));
    return format && format->write != Codec::None;
}

TBitmap32 ReadPicture(const QString& fileName) {
    const QString extension = PictureExtension(fileName);
    const Format* format = FindFormat(extension);
    if (!format)
        UnknownExtension(extension);

    QFile file(fileName);
    if (QFileInfo(fileName).isDir() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        Throw(QStringLiteral("Cannot open file %1").arg(fileName));
    FileSource source(file);
    try {
        return Decode(*format, extension, source, file);
    } catch (const detail::InvalidPicture& refused) {
        throw PictureError(format->invalid, refused.reason);
    }
}

TBitmap32 ReadPicture(const QByteArray& content, const QString& extension) {
    const Format* format = FindFormat(extension);
    if (!format)
        UnknownExtension(extension);
    detail::MemorySource source(reinterpret_cast<const std::uint8_t*>(content.constData()),
                                std::size_t(content.size()));
    QBuffer device;
    device.setData(content); // shared, not copied
    device.open(QIODevice::ReadOnly);
    try {
        return Decode(*format, extension, source, device);
    } catch (const detail::InvalidPicture& refused) {
        throw PictureError(format->invalid, refused.reason);
    }
}

QString PictureFormatOfContent(const QByteArray& head) {
    const auto starts = [&](const char* bytes, qsizetype n, qsizetype at = 0) {
        return head.size() >= at + n && std::memcmp(head.constData() + at, bytes, n) == 0;
    };
    const auto u8 = [&](qsizetype at) { return std::uint8_t(head[at]); };
    const auto le16 = [&](qsizetype at) { return unsigned(u8(at) | (u8(at + 1) << 8)); };
    if (starts("BM", 2))
        return QStringLiteral("bmp");
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return QStringLiteral("png");
    if (starts("\xff\xd8\xff", 3))
        return QStringLiteral("jpg");
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return QStringLiteral("gif");
    // classic and big TIFF, either byte order
    if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
        return QStringLiteral("tif");
    if (starts("RIFF", 4) && starts("WEBP", 4, 8))
        return QStringLiteral("webp");
    if (starts("\0\0\1\0", 4) && head.size() >= 6 && le16(4) > 0) // at least one entry
        return QStringLiteral("ico");
    if (starts("\1\0\0\0", 4) && starts(" EMF", 4, 40)) // header record, then its signature
        return QStringLiteral("emf");
    if (starts("\xd7\xcd\xc6\x9a", 4)) // placeable header
        return QStringLiteral("wmf");
    // bare header: memory or disk metafile, 9 words long, Windows 2 or 3
    if (head.size() >= 6 && (le16(0) == 1 || le16(0) == 2) && le16(2) == 9 &&
        (le16(4) == 0x0100 || le16(4) == 0x0300))
        return QStringLiteral("wmf");
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
        QChar::isSpace(u8(2))) {
        static const char* const anymaps[] = {"pbm", "pgm", "ppm"};
        return QString::fromLatin1(anymaps[(head[1] - '1') % 3]);
    }
    return QString();
}

void LoadPicture(const QString& fileName, TBitmap32& bitmap) {
    TBitmap32 picture = ReadPicture(fileName);
    picture.OuterColor = bitmap.OuterColor; // a property of the view's bitmap, not the file's
    bitmap = std::move(picture);
}

void SavePicture(const QString& fileName, const TBitmap32& bitmap, int quality,
                 const QString& format) {
    const Format* chosen = FindFormat(format.isEmpty() ? PictureExtension(fileName) : format);
    if (!chosen || chosen->write == Codec::None)
        CannotWrite(fileName);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || !Encode(*chosen, bitmap, file, quality) ||
        !file.commit())
        CannotWrite(fileName);
}

void WritePicture(QIODevice& device, const QString& extension, const TBitmap32& bitmap,
                  int quality) {
    const Format* format = FindFormat(extension);
    if (!format || format->write == Codec::None)
        Throw(QStringLiteral("Cannot write .%1 pictures").arg(extension));
    if (!Encode(*format, bitmap, device, quality))
        Throw(QStringLiteral("Cannot write the picture"));
}

} // namespace regionlab
