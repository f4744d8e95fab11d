// Targa pictures. Qt's reader takes only files with the version 2 footer, which most writers
// leave out, so the format is read here: true colour (15, 16, 24, 32 bits), grey (8 bits) and
// grey with alpha (16 bits), colour-mapped (8-bit indices into 15- to 32-bit entries), each plain
// or run-length encoded, rows from the bottom or the top, left to right or right to left. A 32-bit
// or grey-with-alpha pixel's alpha byte is its alpha even when the descriptor gives it no bits, as
// other readers take it; but a picture whose every such byte is 0 and whose descriptor gives none
// was written with padding there, and is opaque. A 16-bit colour's top bit is alpha only when the
// descriptor says so.
#include "PictureCodecs.h"

#include <algorithm>

namespace regionlab::detail {
namespace {

constexpr std::size_t HeaderSize = 18;

// One pixel of bytes bytes (little-endian) in our layout.
TColor32 Unpack(const std::uint8_t* p, unsigned bytes, bool grey, unsigned alphaBits) {
    switch (bytes) {
    case 1:
        return Color32(p[0], p[0], p[0]);
    case 2: {
        if (grey)
            return Color32(p[0], p[0], p[0], p[1]);
        const unsigned v = Le16(p);
        const auto five = [](unsigned c) { return (c & 31) * 255 / 31; };
        return Color32(five(v >> 10), five(v >> 5), five(v),
                       alphaBits == 1 ? ((v >> 15) ? 255 : 0) : 255);
    }
    case 3:
        return Color32(p[2], p[1], p[0]);
    default:
        return Color32(p[2], p[1], p[0], p[3]);
    }
}

} // namespace

TBitmap32 DecodeTga(ByteSource& file) {
    std::uint8_t h[HeaderSize];
    if (!file.Read(0, h, HeaderSize))
        Fail("Targa: header cut short");
    const unsigned idLength = h[0], mapType = h[1], type = h[2];
    const unsigned mapFirst = Le16(h + 3), mapLength = Le16(h + 5), mapBits = h[7];
    const std::int64_t width = Le16(h + 12), height = Le16(h + 14);
    const unsigned depth = h[16], descriptor = h[17], alphaBits = descriptor & 15;
    const bool rle = type >= 9, mapped = (type & 7) == 1, grey = (type & 7) == 3;
    if ((type & ~8u) < 1 || (type & ~8u) > 3 || mapType > 1 || (mapped && mapType != 1))
        Fail("Targa: image or colour-map type not supported");
    if (mapped ? depth != 8
        : grey ? depth != 8 && depth != 16
               : depth != 15 && depth != 16 && depth != 24 && depth != 32)
        Fail("Targa: pixel depth " + std::to_string(depth) + " not supported");
    if (mapped && (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32))
        Fail("Targa: colour-map entry size not supported");
    std::uint64_t at = HeaderSize + idLength;

    std::vector<TColor32> palette;
    if (mapType == 1) {
        const unsigned entryBytes = (mapBits + 7) / 8;
        Bytes entries(std::size_t(mapLength) * entryBytes);
        if (!file.Read(at, entries.data(), entries.size()))
            Fail("Targa: colour map cut short");
        at += entries.size();
        // A picture of true colour or grey may carry a map it never uses, whose entry size is
        // then not checked: it is skipped, not read.
        for (unsigned i = 0; mapped && i < mapLength; ++i)
            palette.push_back(Unpack(entries.data() + i * entryBytes, entryBytes, false,
                                     mapBits == 32 ? 8 : alphaBits));
    }

    const unsigned bytes = (depth + 7) / 8;
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    const std::uint64_t remaining = file.Size() > at ? file.Size() - at : 0;
    // Plain data must cover the picture; run-length data may be as short as a byte per 128
    // pixels, so its size is checked against the memory it is held in.
    if (!rle && remaining < pixels * bytes)
        Fail("Targa: pixel data cut short");
    const std::uint64_t dataBytes = rle ? remaining : pixels * bytes;
    if (!SizeAllowed(width, height, dataBytes))
        Fail("Targa: picture too large for the memory available");
    Bytes data(static_cast<std::size_t>(dataBytes));
    if (!file.Read(at, data.data(), data.size()))
        Fail("Targa: data cut short");

    const auto colour = [&](const std::uint8_t* p) {
        if (!mapped)
            return Unpack(p, bytes, grey, alphaBits);
        if (p[0] < mapFirst || p[0] - mapFirst >= palette.size())
            Fail("Targa: colour-map index out of range");
        return palette[p[0] - mapFirst];
    };
    TBitmap32 out;
    out.SetSizeForOverwrite(std::int32_t(width), std::int32_t(height));
    const bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;
    std::size_t p = 0;
    std::uint64_t i = 0;
    const auto put = [&](TColor32 c) {
        const auto row = std::int32_t(i / std::uint64_t(width));
        const auto column = std::int32_t(i % std::uint64_t(width));
        out.SetPixel(rightToLeft ? std::int32_t(width) - 1 - column : column,
                     topDown ? row : std::int32_t(height) - 1 - row, c);
        ++i;
    };
    while (i < pixels) {
        if (!rle) {
            put(colour(data.data() + p));
            p += bytes;
            continue;
        }
        if (p >= data.size())
            Fail("Targa: run-length data cut short");
        const unsigned packet = data[p++];
        const std::uint64_t count = std::min<std::uint64_t>((packet & 0x7F) + 1, pixels - i);
        if (packet & 0x80) { // one pixel, repeated
            if (data.size() - p < bytes)
                Fail("Targa: run-length data cut short");
            const TColor32 c = colour(data.data() + p);
            p += bytes;
            for (std::uint64_t k = 0; k < count; ++k)
                put(c);
        } else {
            if ((data.size() - p) / bytes < count)
                Fail("Targa: run-length data cut short");
            for (std::uint64_t k = 0; k < count; ++k, p += bytes)
                put(colour(data.data() + p));
        }
    }
    const bool alphaByte = !mapped && (depth == 32 || (grey && depth == 16));
    if (alphaByte && alphaBits == 0) {
        TColor32* q = out.Bits();
        TColor32 any = 0;
        for (std::uint64_t k = 0; k < pixels; ++k)
            any |= q[k];
        if ((any >> 24) == 0)
            for (std::uint64_t k = 0; k < pixels; ++k)
                q[k] |= 0xFF000000u;
    }
    return out;
}

} // namespace regionlab::detail
