// Strict reader of Windows and OS/2 bitmaps and the writer of our own 32-bit ones.
//
// Accepted: the 12-byte OS/2 header and the 40-, 108- and 124-byte Windows headers; 1, 4, 8,
// 16, 24 and 32 bits per pixel; palettes (biClrUsed 0 meaning the full 2^n); BI_RGB, BI_RLE8,
// BI_RLE4 and BI_BITFIELDS; bottom-up and top-down rows. Everything else, and every file whose
// data does not cover the picture it announces, is refused: no pixel is ever left unset.
#include "PictureCodecs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "bitmap rows are copied as they lie in the file: a little-endian machine is assumed");

namespace regionlab::detail {
namespace {

enum : std::uint32_t { BiRgb = 0, BiRle8 = 1, BiRle4 = 2, BiBitfields = 3 };

// One colour channel of a bit-field pixel, scaled to 0..255 (a 5-bit 31 becomes 255).
class Channel {
public:
    Channel() = default;
    explicit Channel(std::uint32_t mask) : mask_(mask) {
        if (mask == 0)
            Fail("BMP: a colour mask is empty");
        shift_ = std::countr_zero(mask);
        max_ = mask >> shift_;
        if ((std::uint64_t(max_) + 1) & max_) // not one run of bits
            Fail("BMP: a colour mask is not one run of bits");
    }
    std::uint8_t operator()(std::uint32_t pixel) const noexcept {
        const std::uint64_t v = (pixel & mask_) >> shift_;
        return std::uint8_t((v * 255 + max_ / 2) / max_);
    }
    std::uint32_t Mask() const noexcept { return mask_; }

private:
    std::uint32_t mask_ = 0;
    int shift_ = 0;
    std::uint32_t max_ = 1;
};

struct Header {
    std::int64_t width = 0, height = 0;
    bool topDown = false;
    unsigned bitCount = 0;
    std::uint32_t compression = BiRgb;
    std::uint32_t colorsUsed = 0;
    bool core = false;                    // OS/2 header: 3-byte palette entries, no compression
    std::size_t end = 0;                  // first byte after the header (and its bit fields)
    std::array<std::uint32_t, 3> masks{}; // red, green, blue for BI_BITFIELDS
};

// head: the file's first bytes (all of them, or at least HeadBytes); n: the file's size.
constexpr std::size_t HeadBytes = 14 + 124 + 12;
Header ReadHeader(const Bytes& head, std::uint64_t n) {
    const std::uint8_t* d = head.data();
    if (n < 18 || d[0] != 'B' || d[1] != 'M')
        Fail("BMP: no BM signature");
    const std::uint32_t size = Le32(d + 14);
    if (size != 12 && size != 40 && size != 108 && size != 124)
        Fail("BMP: info header size " + std::to_string(size) + " is not supported");
    if (14 + std::size_t(size) > n)
        Fail("BMP: info header cut short");
    const std::uint8_t* h = d + 14;
    Header hd;
    hd.end = 14 + size;
    unsigned planes;
    if (size == 12) {
        hd.core = true;
        hd.width = Le16(h + 4);
        hd.height = Le16(h + 6);
        planes = Le16(h + 8);
        hd.bitCount = Le16(h + 10);
    } else {
        hd.width = LeS32(h + 4);
        const std::int64_t height = LeS32(h + 8);
        hd.topDown = height < 0;
        hd.height = hd.topDown ? -height : height;
        planes = Le16(h + 12);
        hd.bitCount = Le16(h + 14);
        hd.compression = Le32(h + 16);
        hd.colorsUsed = Le32(h + 32);
    }
    if (planes != 1)
        Fail("BMP: " + std::to_string(planes) + " planes, not 1");
    if (hd.width <= 0 || hd.height <= 0)
        Fail("BMP: width or height not positive");

    const unsigned bpp = hd.bitCount;
    switch (hd.compression) {
    case BiRgb:
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && (hd.core || (bpp != 16 && bpp != 32)))
            Fail("BMP: bit count " + std::to_string(bpp) + " is not supported");
        if (bpp == 16)
            hd.masks = {0x7C00, 0x03E0, 0x001F};
        else if (bpp == 32)
            hd.masks = {0xFF0000, 0xFF00, 0xFF};
        break;
    case BiRle8:
    case BiRle4:
        // Run-length data is always stored bottom-up.
        if (bpp != (hd.compression == BiRle8 ? 8u : 4u) || hd.topDown)
            Fail("BMP: run-length data of the wrong bit count, or top-down");
        break;
    case BiBitfields: {
        if (bpp != 16 && bpp != 32)
            Fail("BMP: bit count " + std::to_string(bpp) + " is not supported with bit fields");
        const std::uint8_t* m = h + 40;
        if (size == 40) { // the three masks follow the header
            if (hd.end + 12 > n)
                Fail("BMP: bit-field masks cut short");
            m = d + hd.end;
            hd.end += 12;
        }
        hd.masks = {Le32(m), Le32(m + 4), Le32(m + 8)};
        const std::uint32_t all = hd.masks[0] | hd.masks[1] | hd.masks[2];
        if ((hd.masks[0] & hd.masks[1]) || (hd.masks[0] & hd.masks[2]) ||
            (hd.masks[1] & hd.masks[2]) || (bpp == 16 && (all >> 16)))
            Fail("BMP: bit-field masks overlap");
        break;
    }
    default:
        Fail("BMP: compression " + std::to_string(hd.compression) + " is not supported");
    }
    return hd;
}

std::vector<TColor32> ReadPalette(ByteSource& file, const Header& hd, std::uint32_t offBits) {
    const std::uint32_t full = 1u << hd.bitCount;
    const std::uint32_t count = hd.colorsUsed == 0 ? full : hd.colorsUsed;
    if (count > full)
        Fail("BMP: palette larger than the bit count allows");
    const std::size_t entry = hd.core ? 3 : 4;
    if (hd.end + std::size_t(count) * entry > offBits)
        Fail("BMP: palette runs into the pixel data");
    Bytes entries(std::size_t(count) * entry);
    if (!file.Read(hd.end, entries.data(), entries.size()))
        Fail("BMP: palette cut short");
    std::vector<TColor32> palette(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = entries.data() + i * entry;
        palette[i] = Color32(e[2], e[1], e[0]);
    }
    return palette;
}

// Decodes BI_RLE8 / BI_RLE4 into palette indices. Pixels the data skips (by end-of-line,
// delta or an early end-of-bitmap) keep index 0, so they show the palette's first colour.
// A run that leaves its row, a delta or row past the picture, an index outside the palette
// and data that ends before the end-of-bitmap code all refuse the file.
std::vector<std::uint8_t> DecodeRle(const std::uint8_t* data, std::size_t size, const Header& hd,
                                    std::size_t paletteSize) {
    const bool rle8 = hd.compression == BiRle8;
    const std::int64_t width = hd.width, height = hd.height;
    std::vector<std::uint8_t> indices(std::size_t(width * height), 0);
    std::int64_t x = 0, y = 0; // y counts rows from the bottom, as stored
    std::size_t p = 0;
    auto put = [&](unsigned index) {
        if (index >= paletteSize)
            Fail("BMP: palette index out of range");
        indices[std::size_t(y * width + x++)] = std::uint8_t(index);
    };
    for (;;) {
        if (size - p < 2)
            Fail("BMP: run-length data cut short");
        const unsigned a = data[p], b = data[p + 1];
        p += 2;
        if (a > 0) { // a pixels of b (RLE4: its two nibbles in turn)
            if (y >= height || x + a > width)
                Fail("BMP: run past the end of its row");
            for (unsigned k = 0; k < a; ++k)
                put(rle8 ? b : (k & 1) ? (b & 15) : (b >> 4));
            continue;
        }
        switch (b) {
        case 0: // end of line
            x = 0;
            if (++y > height)
                Fail("BMP: run-length rows past the end of the picture");
            break;
        case 1: // end of bitmap
            return indices;
        case 2: // delta
            if (size - p < 2)
                Fail("BMP: run-length delta cut short");
            x += data[p];
            y += data[p + 1];
            p += 2;
            if (x > width || y >= height)
                Fail("BMP: run-length delta past the picture");
            break;
        default: { // b literal pixels, padded to a 16-bit boundary
            const std::size_t bytes = rle8 ? b : (b + 1) / 2;
            if (y >= height || x + b > width || size - p < ((bytes + 1) & ~std::size_t(1)))
                Fail("BMP: absolute run past its row or the data");
            for (unsigned k = 0; k < b; ++k)
                put(rle8 ? data[p + k] : (k & 1) ? (data[p + k / 2] & 15) : (data[p + k / 2] >> 4));
            p += (bytes + 1) & ~std::size_t(1);
        }
        }
    }
}

} // namespace

TBitmap32 DecodeBmp(ByteSource& file) {
    const std::uint64_t fileSize = file.Size();
    Bytes head(std::size_t(std::min<std::uint64_t>(fileSize, HeadBytes)));
    if (!file.Read(0, head.data(), head.size()))
        Fail("BMP: header cut short");
    const Header hd = ReadHeader(head, fileSize);
    const std::uint32_t offBits = Le32(head.data() + 10);
    if (offBits < hd.end || offBits > fileSize)
        Fail("BMP: pixel data offset outside the file");
    const bool indexed = hd.bitCount <= 8;
    const std::vector<TColor32> palette =
        indexed ? ReadPalette(file, hd, offBits) : std::vector<TColor32>{};
    const std::uint64_t available = fileSize - offBits;
    const auto width = std::int32_t(hd.width), height = std::int32_t(hd.height);
    const std::uint64_t pixels = std::uint64_t(hd.width) * std::uint64_t(hd.height);
    TBitmap32 out;

    if (hd.compression == BiRle8 || hd.compression == BiRle4) {
        // The run-length data and an index per pixel are held while decoding.
        if (!SizeAllowed(hd.width, hd.height, pixels + available))
            Fail("BMP: picture too large for the memory available");
        Bytes data(static_cast<std::size_t>(available));
        if (!file.Read(offBits, data.data(), data.size()))
            Fail("BMP: run-length data cut short");
        const auto indices = DecodeRle(data.data(), data.size(), hd, palette.size());
        out.SetSize(width, height);
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* src = indices.data() + std::size_t(y) * std::size_t(width);
            TColor32* dst = out.ScanLine(height - 1 - y);
            for (std::int32_t x = 0; x < width; ++x)
                dst[x] = palette[src[x]];
        }
        return out;
    }

    // A picture the data cannot cover is refused before its size is allocated.
    const std::uint64_t stride = (std::uint64_t(width) * hd.bitCount + 31) / 32 * 4;
    if (stride * std::uint64_t(height) > available)
        Fail("BMP: pixel data cut short");
    // Rows are read a block at a time: few reads for narrow pictures, a small buffer for wide.
    const std::uint64_t blockRows = std::max<std::uint64_t>(1, (std::uint64_t(1) << 20) / stride);
    if (!SizeAllowed(hd.width, hd.height, blockRows * stride))
        Fail("BMP: picture too large for the memory available");
    const Channel red(hd.bitCount > 8 && hd.bitCount != 24 ? hd.masks[0] : 1);
    const Channel green(hd.bitCount > 8 && hd.bitCount != 24 ? hd.masks[1] : 1);
    const Channel blue(hd.bitCount > 8 && hd.bitCount != 24 ? hd.masks[2] : 1);
    // Our own layout, alpha in the fourth byte: rows are copied as they are.
    const bool native = hd.bitCount == 32 && hd.masks[0] == 0xFF0000 && hd.masks[1] == 0xFF00 &&
                        hd.masks[2] == 0xFF;
    out.SetSizeForOverwrite(width, height);
    Bytes block(std::size_t(blockRows * stride));
    for (std::int32_t first = 0; first < height; first += std::int32_t(blockRows)) {
        const auto rows = std::int32_t(std::min<std::uint64_t>(blockRows, height - first));
        if (!file.Read(offBits + std::uint64_t(first) * stride, block.data(),
                       std::size_t(rows * stride)))
            Fail("BMP: pixel data cut short");
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::int32_t row = first + r;
            const std::uint8_t* src = block.data() + std::size_t(r) * stride;
            TColor32* dst = out.ScanLine(hd.topDown ? row : height - 1 - row);
            switch (hd.bitCount) {
            case 1:
            case 4:
            case 8:
                for (std::int32_t x = 0; x < width; ++x) {
                    const unsigned index = PackedIndex(src, std::uint64_t(x), hd.bitCount);
                    if (index >= palette.size())
                        Fail("BMP: palette index out of range");
                    dst[x] = palette[index];
                }
                break;
            case 16:
                for (std::int32_t x = 0; x < width; ++x) {
                    const std::uint32_t v = Le16(src + 2 * x);
                    dst[x] = Color32(red(v), green(v), blue(v));
                }
                break;
            case 24:
                for (std::int32_t x = 0; x < width; ++x)
                    dst[x] = 0xFF000000u | TColor32(src[3 * x]) | TColor32(src[3 * x + 1]) << 8 |
                             TColor32(src[3 * x + 2]) << 16;
                break;
            case 32: // the fourth byte is the alpha, whatever the masks say
                if (native) {
                    std::memcpy(dst, src, std::size_t(width) * 4);
                    break;
                }
                for (std::int32_t x = 0; x < width; ++x) {
                    const std::uint32_t v = Le32(src + 4 * x);
                    dst[x] = Color32(red(v), green(v), blue(v), v >> 24);
                }
                break;
            }
        }
    }
    return out;
}

void EncodeBmp32(const TBitmap32& bitmap, ByteSink& sink) {
    constexpr std::size_t headerSize = 14 + 108;
    const std::uint64_t dataSize = std::uint64_t(bitmap.Width()) * bitmap.Height() * 4;
    // Sizes are 32-bit fields; a picture that does not fit them cannot be a bitmap file.
    if (bitmap.Empty() || headerSize + dataSize > UINT32_MAX)
        Fail("BMP: picture empty or too large for a bitmap file");
    std::uint8_t header[headerSize] = {};
    auto put16 = [&](std::size_t at, std::uint32_t v) {
        header[at] = std::uint8_t(v);
        header[at + 1] = std::uint8_t(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, std::uint32_t(headerSize + dataSize));
    put32(10, headerSize);
    put32(14, 108);
    put32(18, std::uint32_t(bitmap.Width()));
    put32(22, std::uint32_t(bitmap.Height()));
    put16(26, 1);
    put16(28, 32);
    put32(30, BiBitfields);
    put32(34, std::uint32_t(dataSize));
    put32(38, 3780); // 96 dpi
    put32(42, 3780);
    put32(54, 0x00FF0000);
    put32(58, 0x0000FF00);
    put32(62, 0x000000FF);
    put32(66, 0xFF000000);
    put32(70, 0x73524742); // LCS_sRGB
    if (!sink.Write(header, headerSize))
        Fail("BMP: the device refused the header");
    // Rows bottom-up, each exactly as it lies in memory (the file's byte order is ours).
    for (std::int32_t y = bitmap.Height() - 1; y >= 0; --y)
        if (!sink.Write(bitmap.ScanLine(y), std::size_t(bitmap.Width()) * 4))
            Fail("BMP: the device refused the pixels");
}

} // namespace regionlab::detail
