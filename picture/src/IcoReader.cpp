// Icons: Qt's icon reader, behind a check of the file's structure. Qt trusts the numbers of an
// entry's own header and reads whatever lies at its offset, so every entry must be whole and
// agree with its directory before Qt sees the file. The picture is the largest entry (most
// pixels, then most bits per pixel), drawn over white: the AND mask and the alpha of an icon
// give white where the icon is transparent, since the picture itself is opaque.
#include "WhiteCanvas.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace regionlab::detail {
namespace {

struct Entry {
    int index;
    std::int64_t width, height;
    unsigned bitCount;
};

// Checks one directory entry and the image it points to.
Entry CheckEntry(const Bytes& file, int index) {
    const std::uint8_t* e = file.data() + 6 + 16 * index;
    const std::int64_t width = e[0] ? e[0] : 256, height = e[1] ? e[1] : 256;
    const std::uint32_t size = Le32(e + 8), offset = Le32(e + 12);
    if (offset > file.size() || size > file.size() - offset)
        Fail("ICO: entry outside the file");
    const std::uint8_t* d = file.data() + offset;
    if (size >= 8 && std::equal(PngSignature, PngSignature + 8, d)) {
        // IHDR must come first: signature, length, "IHDR", width, height.
        if (size < 33 || Be32(d + 8) != 13 || Be32(d + 12) != 0x49484452)
            Fail("ICO: PNG entry without IHDR first");
        const std::int64_t pngWidth = Be32(d + 16), pngHeight = Be32(d + 20);
        // A directory size of 0 stands for 256 or more.
        if (!SizeAllowed(pngWidth, pngHeight) || (e[0] ? pngWidth != width : pngWidth < 256) ||
            (e[1] ? pngHeight != height : pngHeight < 256))
            Fail("ICO: PNG entry of another size than its directory says");
        return {index, pngWidth, pngHeight, 32};
    }
    if (size < 40 || Le32(d) != 40)
        Fail("ICO: entry without a 40-byte bitmap header");
    const std::int64_t dibWidth = LeS32(d + 4), dibHeight = LeS32(d + 8);
    const unsigned planes = Le16(d + 12), bpp = Le16(d + 14);
    const std::uint32_t compression = Le32(d + 16), colorsUsed = Le32(d + 32);
    // The DIB holds the colour image and the AND mask on top of each other: twice the height.
    if (dibWidth != width || dibHeight != 2 * height || planes != 1 || compression != 0)
        Fail("ICO: bitmap of another size than its directory says, or planes or compression not "
             "supported");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        Fail("ICO: bit count " + std::to_string(bpp) + " is not supported");
    const std::uint32_t full = bpp <= 8 ? 1u << bpp : 0;
    const std::uint32_t colors = bpp <= 8 ? (colorsUsed ? colorsUsed : full) : 0;
    if (colors > full)
        Fail("ICO: palette larger than the bit count allows");
    const std::uint64_t xorStride = (std::uint64_t(width) * bpp + 31) / 32 * 4;
    const std::uint64_t andStride = (std::uint64_t(width) + 31) / 32 * 4;
    const std::uint64_t pixels = 40 + std::uint64_t(colors) * 4;
    if (pixels + (xorStride + andStride) * std::uint64_t(height) > size)
        Fail("ICO: entry's bitmap cut short");
    if (colors < full) { // an index past a short palette would read outside it
        for (std::int64_t y = 0; y < height; ++y) {
            const std::uint8_t* row = d + pixels + std::uint64_t(y) * xorStride;
            for (std::int64_t x = 0; x < width; ++x)
                if (PackedIndex(row, std::uint64_t(x), bpp) >= colors)
                    Fail("ICO: palette index out of range");
        }
    }
    return {index, width, height, bpp};
}

} // namespace

TBitmap32 DecodeIco(const Bytes& file) {
    if (file.size() < 6 || Le16(file.data()) != 0 || Le16(file.data() + 2) != 1)
        Fail("ICO: not an icon file (reserved word or type)");
    const int count = Le16(file.data() + 4);
    if (count == 0 || 6 + 16 * std::size_t(count) > file.size())
        Fail("ICO: no entries, or directory cut short");
    Entry best{-1, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        const Entry e = CheckEntry(file, i);
        if (e.width * e.height > best.width * best.height ||
            (e.width * e.height == best.width * best.height && e.bitCount > best.bitCount))
            best = e;
    }

    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    reader.setAutoTransform(false);
    if (reader.imageCount() != count || (best.index > 0 && !reader.jumpToImage(best.index)))
        Fail("ICO: Qt's reader sees other entries");
    QImage icon;
    if (!reader.read(&icon) || icon.width() != best.width || icon.height() != best.height)
        Fail("ICO: Qt's reader refused the entry");

    return DrawOnWhite(icon.width(), icon.height(),
                       [&](QPainter& painter) { painter.drawImage(0, 0, icon); });
}

} // namespace regionlab::detail
