// The formats beyond the classic four: what a reader makes of each (alpha, 16-bit channels,
// orientation, colour profiles), round trips through every writer, refusals of bombs and short
// data, and pictures wider than the painter's 32767 pixels. Fixtures are made here, by Qt's
// writers or by hand.
#include "PictureCodecs.h"
#include "regionlab/PictureLoader.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

using namespace regionlab;

namespace {

// 7 x 5: every pixel different; alpha 255 everywhere or a ramp with 0 and 255 in it.
TBitmap32 Picture(bool translucent) {
    TBitmap32 b;
    b.SetSize(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            b.SetPixel(x, y,
                       Color32(x * 36, y * 60, 255 - x * 20 - y * 9,
                               translucent ? (x + 7 * y) * 255 / 34 : 255));
    return b;
}

QImage ToImage(const TBitmap32& b) {
    QImage image(b.Width(), b.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            image.setPixel(x, y, b.Pixel(x, y));
    return image;
}

// Largest difference of a channel between two pictures of one size. A pixel whose alpha is 0 in
// both has no colour to compare (WebP and TIFF writers keep none for it). Formats that store
// colours premultiplied by alpha (TIFF as Qt reads it) are compared premultiplied.
int MaxChannelDifference(const TBitmap32& a, const TBitmap32& b, bool premultiplied = false) {
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            QRgb p = a.Pixel(x, y), q = b.Pixel(x, y);
            if (qAlpha(p) == 0 && qAlpha(q) == 0)
                continue;
            if (premultiplied) {
                p = qPremultiply(p);
                q = qPremultiply(q);
            }
            for (int shift : {0, 8, 16, 24})
                worst =
                    std::max(worst, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
        }
    return worst;
}

// A GIF of up to 255 colours plus a transparent index 255, written by hand (Qt writes none):
// every index a 9-bit code, with a clear code often enough that the code size never grows.
QByteArray Gif(const TBitmap32& b) {
    std::vector<TColor32> palette;
    std::vector<int> indices;
    for (int i = 0; i < b.Width() * b.Height(); ++i) {
        const TColor32 c = b.Bits()[i];
        if (AlphaComponent(c) == 0) {
            indices.push_back(255);
            continue;
        }
        auto it = std::find(palette.begin(), palette.end(), c);
        indices.push_back(int(it - palette.begin()));
        if (it == palette.end())
            palette.push_back(c);
    }
    palette.resize(256, 0);
    QByteArray g("GIF89a");
    const auto le16 = [&](int v) { g.append(char(v & 0xFF)).append(char(v >> 8)); };
    le16(b.Width());
    le16(b.Height());
    g.append(char(0xF7)).append('\0').append('\0'); // global table of 256 colours
    for (TColor32 c : palette)
        g.append(char(RedComponent(c)))
            .append(char(GreenComponent(c)))
            .append(char(BlueComponent(c)));
    g.append("\x21\xF9\x04\x01\x00\x00\xFF\x00", 8); // transparent index 255
    g.append(',');
    le16(0);
    le16(0);
    le16(b.Width());
    le16(b.Height());
    g.append('\0').append(char(8)); // no local table; LZW minimum code size 8
    QByteArray data;
    std::uint32_t bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        bits |= std::uint32_t(code) << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8)
            data.append(char(bits & 0xFF));
    };
    put(256);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i && i % 250 == 0)
            put(256);
        put(indices[i]);
    }
    put(257);
    if (count)
        data.append(char(bits & 0xFF));
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        g.append(char(block.size())).append(block);
    }
    g.append('\0').append(';');
    return g;
}

class AddedFormats : public testing::Test {
protected:
    QString Path(const QString& name) const { return dir.path() + "/" + name; }
    QString Write(const QString& name, const QImage& image, const char* format, int quality = -1) {
        QImageWriter writer(Path(name), format);
        writer.setQuality(quality);
        EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        return Path(name);
    }
    QTemporaryDir dir;
};

// Files written by Qt's own writers, read by ours: alpha kept where the format has it (GIF's is
// all or nothing, so its fixture is), 255 elsewhere; lossy JPEG within a few levels.
TEST_F(AddedFormats, ReadersGiveEveryPixelWithItsAlpha) {
    const TBitmap32 opaque = Picture(false), translucent = Picture(true);
    TBitmap32 binary = translucent; // alpha 0 or 255 only, for GIF
    for (int i = 0; i < 35; ++i)
        binary.Bits()[i] |= (i % 3 ? 0xFF000000u : 0);
    for (int i = 0; i < 35; ++i)
        if (i % 3 == 0)
            binary.Bits()[i] = 0; // a transparent GIF pixel has no colour of its own
    struct Case {
        const char* name;
        const char* qtFormat;
        const TBitmap32& picture;
        int tolerance;
        bool premultiplied = false;
    };
    const Case cases[] = {
        {"a.png", "png", translucent, 0},        {"b.png", "png", opaque, 0},
        {"a.tif", "tiff", translucent, 1, true}, {"a.TIFF", "tiff", opaque, 0},
        {"a.webp", "webp", translucent, 0},      {"a.ppm", "ppm", opaque, 0},
        {"a.jpg", "jpeg", opaque, 48},           {"a.jpeg", "jpeg", opaque, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(c.name, ToImage(c.picture), c.qtFormat, 100);
        const TBitmap32 read = ReadPicture(path);
        ASSERT_EQ(read.Width(), 7);
        ASSERT_EQ(read.Height(), 5);
        EXPECT_LE(MaxChannelDifference(read, c.picture, c.premultiplied), c.tolerance);
    }
    QFile gif(Path("a.gif"));
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write(Gif(binary));
    gif.close();
    EXPECT_EQ(MaxChannelDifference(ReadPicture(Path("a.gif")), binary), 0);
    // Targa without the version 2 footer (most writers leave it out): 32 bits, top-down.
    QByteArray tga(18, 0);
    tga[2] = 2;
    tga[12] = 7;
    tga[14] = 5;
    tga[16] = 32;
    tga[17] = 0x28; // 8 bits of alpha, first row at the top
    tga.append(reinterpret_cast<const char*>(translucent.Bits()), 7 * 5 * 4);
    QFile tgaFile(Path("a.tga"));
    ASSERT_TRUE(tgaFile.open(QIODevice::WriteOnly));
    tgaFile.write(tga);
    tgaFile.close();
    EXPECT_EQ(MaxChannelDifference(ReadPicture(Path("a.tga")), translucent), 0);

    // Grey and bilevel anymaps: every channel the grey level, alpha 255.
    QImage grey(3, 1, QImage::Format_Grayscale8);
    grey.setPixel(0, 0, qRgb(0, 0, 0));
    grey.setPixel(1, 0, qRgb(128, 128, 128));
    grey.setPixel(2, 0, qRgb(255, 255, 255));
    const TBitmap32 pgm = ReadPicture(Write("g.pgm", grey, "pgm"));
    EXPECT_EQ(pgm.Pixel(1, 0), 0xFF808080u);
    const TBitmap32 pbm =
        ReadPicture(Write("g.pbm", grey.convertToFormat(QImage::Format_Mono), "pbm"));
    EXPECT_EQ(pbm.Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(pbm.Pixel(2, 0), 0xFFFFFFFFu);
}

TEST_F(AddedFormats, SixteenBitChannelsAreReducedToEight) {
    QImage deep(2, 1, QImage::Format_RGBA64);
    deep.setPixelColor(0, 0, QColor::fromRgba64(0xFFFF, 0x8080, 0x0000, 0xFFFF));
    deep.setPixelColor(1, 0, QColor::fromRgba64(0x1234, 0xFEDC, 0x00FF, 0x8000));
    const QString path = Write("deep.png", deep, "png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_EQ(file.readAll().at(24), 16) << "the fixture must have 16 bits per channel";
    const TBitmap32 read = ReadPicture(path);
    EXPECT_EQ(read.Pixel(0, 0), Color32(0xFF, 0x80, 0x00, 0xFF));
    EXPECT_EQ(read.Pixel(1, 0), Color32(0x12, 0xFE, 0x00, 0x80));
}

TEST_F(AddedFormats, JpegOrientationIsApplied) {
    // 4 x 2, left half black, right half white, stored with "rotate 90 clockwise to view".
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
    QImageWriter writer(Path("turned.jpg"), "jpeg");
    writer.setQuality(100);
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(image));
    const TBitmap32 read = ReadPicture(Path("turned.jpg"));
    ASSERT_EQ(read.Width(), 2);
    ASSERT_EQ(read.Height(), 4);
    EXPECT_LT(RedComponent(read.Pixel(0, 0)), 40); // the black half is now on top
    EXPECT_GT(RedComponent(read.Pixel(0, 3)), 215);
}

TEST_F(AddedFormats, ColourProfilesAreConvertedToSrgb) {
    // Adobe RGB's pure green is outside sRGB: in sRGB its red goes to 0 and its blue stays low,
    // while its green stays full; a reader that ignored the profile would give (0, 255, 0) too,
    // so a middle grey-green is used, which every conversion moves.
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(60, 160, 90, 200));
    image.setColorSpace(QColorSpace::AdobeRgb);
    QImage expected = image;
    expected.convertToColorSpace(QColorSpace::SRgb);
    for (const auto& [name, format] : {std::pair{"adobe.png", "png"}, {"adobe.tif", "tiff"}}) {
        SCOPED_TRACE(name);
        const TBitmap32 read = ReadPicture(Write(name, image, format));
        const QRgb want = expected.convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
        EXPECT_NE(want, image.pixel(0, 0));
        EXPECT_NEAR(RedComponent(read.Pixel(0, 0)), qRed(want), 1);
        EXPECT_NEAR(GreenComponent(read.Pixel(0, 0)), qGreen(want), 1);
        EXPECT_NEAR(BlueComponent(read.Pixel(0, 0)), qBlue(want), 1);
        EXPECT_EQ(AlphaComponent(read.Pixel(0, 0)), 200);
    }
}

// Every writer: the picture comes back as it was (JPEG within its loss, without alpha), and a
// picture that is opaque everywhere is written without an alpha channel.
TEST_F(AddedFormats, RoundTripsThroughEveryWriter) {
    const TBitmap32 opaque = Picture(false), translucent = Picture(true);
    struct Case {
        const char* name;
        bool keepsAlpha;
        int tolerance;
        bool premultiplied = false;
    };
    for (const Case& c :
         {Case{"r.png", true, 0}, Case{"r.bmp", true, 0}, Case{"r.tif", true, 1, true},
          Case{"r.tiff", true, 1, true}, Case{"r.webp", true, 0}, Case{"r.ppm", false, 0},
          Case{"r.jpg", false, 48}, Case{"r.JPEG", false, 48}}) {
        SCOPED_TRACE(c.name);
        for (const TBitmap32* picture : {&opaque, &translucent}) {
            if (!c.keepsAlpha && picture == &translucent)
                continue;
            ASSERT_TRUE(PictureWritable(Path(c.name)));
            SavePicture(Path(c.name), *picture);
            EXPECT_LE(MaxChannelDifference(ReadPicture(Path(c.name)), *picture, c.premultiplied),
                      c.tolerance);
        }
    }
    for (const auto& [picture, alpha] : {std::pair{&opaque, false}, {&translucent, true}}) {
        SavePicture(Path("kind.png"), *picture);
        EXPECT_EQ(QImage(Path("kind.png")).hasAlphaChannel(), alpha);
        SavePicture(Path("kind.webp"), *picture);
        EXPECT_EQ(QImage(Path("kind.webp")).hasAlphaChannel(), alpha);
    }
    // Large enough for the PNG writer to deflate in two pieces on two cores: one stream, read
    // back exactly by libpng (Qt) as well as by our reader.
    for (const bool alpha : {false, true}) {
        TBitmap32 big;
        big.SetSize(1024, 1100);
        for (int i = 0; i < 1024 * 1100; ++i)
            big.Bits()[i] = (alpha ? TColor32(i % 251) << 24 : 0xFF000000u) |
                            (TColor32(i * 2654435761u >> 8) & (i % 7 ? 0xFF : 0xFFFFFF));
        SavePicture(Path("big.png"), big);
        EXPECT_EQ(ReadPicture(Path("big.png")), big);
        const QImage qt = QImage(Path("big.png")).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(qt.size(), QSize(1024, 1100));
        EXPECT_EQ(std::memcmp(qt.constBits(), big.Bits(), 1024 * 1100 * 4), 0);
    }
    // Quality reaches the JPEG writer.
    TBitmap32 noisy;
    noisy.SetSize(64, 64);
    for (int i = 0; i < 64 * 64; ++i)
        noisy.Bits()[i] = 0xFF000000u | TColor32(i * 2654435761u >> 8);
    SavePicture(Path("low.jpg"), noisy, 10);
    SavePicture(Path("high.jpg"), noisy);
    EXPECT_LT(QFile(Path("low.jpg")).size(), QFile(Path("high.jpg")).size());
}

// PNG chunk with its CRC.
QByteArray Chunk(const char* type, const QByteArray& data) {
    QByteArray out;
    const auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.append(char(v >> s));
    };
    be32(std::uint32_t(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    be32(std::uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
    return out;
}

QByteArray Png(std::uint32_t width, std::uint32_t height, const QByteArray& rows) {
    QByteArray ihdr;
    for (std::uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.append(char(v >> s));
    ihdr.append("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    QByteArray z(int(compressBound(uLong(rows.size()))), 0);
    uLongf n = uLongf(z.size());
    compress2(reinterpret_cast<Bytef*>(z.data()), &n,
              reinterpret_cast<const Bytef*>(rows.constData()), uLong(rows.size()), 9);
    z.resize(qsizetype(n));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", z) +
           Chunk("IEND", {});
}

// Bombs are refused from their headers, quickly and without their memory; short data is
// refused, never read as a partly defined picture.
TEST_F(AddedFormats, BombsAndShortDataAreRefused) {
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return Path(name);
    };
    // 100,000 x 100,000 pixels of zeros: 40 GB decoded from a few kilobytes.
    const QByteArray zeros(100000 * 3 + 1, 0);
    const QString bomb = write("bomb.png", Png(100000, 100000, zeros));
    // An RLE8 bitmap of the same size: each run of 255 pixels costs two bytes.
    QByteArray rle(14 + 40 + 8, 0);
    const auto le32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            rle[at + i] = char(v >> (8 * i));
    };
    rle[0] = 'B';
    rle[1] = 'M';
    le32(10, 14 + 40 + 8);
    le32(14, 40);
    le32(18, 100000);
    le32(22, 100000);
    rle[26] = 1;
    rle[28] = 8;
    le32(30, 1); // BI_RLE8
    le32(46, 2);
    rle += QByteArray("\xFF\x00\x00\x01", 4);
    const QString rleBomb = write("bomb.bmp", rle);
    // A 3 x 2 PNG whose data covers one row only.
    const QByteArray oneRow = QByteArray(1, 0) + QByteArray(9, 'x');
    const QString shortPng = write("short.png", Png(3, 2, oneRow));
    // A good PNG cut in its data (a cut after the last row may still give the whole picture).
    SavePicture(Path("whole.png"), Picture(true));
    QFile whole(Path("whole.png"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QString cut = write("cut.png", whole.readAll().first(60));

    for (const auto& [path, message] : {std::pair{bomb, "PNG image is not valid"},
                                        {rleBomb, "Bitmap image is not valid"},
                                        {shortPng, "PNG image is not valid"},
                                        {cut, "PNG image is not valid"}}) {
        SCOPED_TRACE(path.toStdString());
        TBitmap32 bitmap = Picture(false);
        try {
            LoadPicture(path, bitmap);
            ADD_FAILURE() << "loaded " << bitmap.Width() << "x" << bitmap.Height();
        } catch (const PictureError& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_EQ(bitmap, Picture(false));
    }
    EXPECT_GT(detail::AvailableMemory(), 0u);
    EXPECT_FALSE(detail::SizeAllowed(100000, 100000));
    EXPECT_FALSE(detail::SizeAllowed(1, std::int64_t(INT32_MAX) + 1));
    EXPECT_TRUE(detail::SizeAllowed(75000, 1));
}

// Wider than QPainter's 32767 and than the old cap of 32768 pixels a side.
TEST_F(AddedFormats, StripsWiderThanThePainterLoadAndSave) {
    TBitmap32 strip;
    strip.SetSize(75000, 2);
    for (int x = 0; x < 75000; ++x) {
        strip.SetPixel(x, 0, Color32(x, x >> 8, x >> 16, 255));
        strip.SetPixel(x, 1, Color32(x >> 16, x, x >> 8, x % 3 ? 255 : 7));
    }
    for (const char* name : {"strip.bmp", "strip.png", "strip.tif"}) {
        SCOPED_TRACE(name);
        SavePicture(Path(name), strip);
        const bool premultiplied = std::string(name) == "strip.tif";
        EXPECT_LE(MaxChannelDifference(ReadPicture(Path(name)), strip, premultiplied),
                  premultiplied ? 1 : 0);
    }
    // WebP holds at most 16383 pixels a side: refused before anything is written.
    EXPECT_THROW(SavePicture(Path("strip.webp"), strip), PictureError);
    EXPECT_FALSE(QFile::exists(Path("strip.webp")));
}

} // namespace
