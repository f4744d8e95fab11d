// PNG in and out. Reading is libspng's, row by row straight into the bitmap (no copy of the file
// or of the decoded picture); writing is our own, because what costs is the compression: the
// rows are filtered (Sub) and deflated at the fastest level, by libdeflate and, on a second core,
// by zlib at once, as two pieces of one zlib stream. zlib's piece comes first and ends on a byte
// boundary with a sync flush, so libdeflate's simply follows it.
#include "ColorProfile.h"
#include "PictureCodecs.h"

#include <algorithm>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <spng.h>
#include <thread>
#include <zlib.h>

namespace regionlab::detail {
namespace {

struct SpngContext {
    spng_ctx* ctx = spng_ctx_new(0);
    ~SpngContext() { spng_ctx_free(ctx); }
};

int ReadFromSource(spng_ctx*, void* user, void* to, std::size_t n) {
    struct Cursor {
        ByteSource* source;
        std::uint64_t offset;
    };
    auto* cursor = static_cast<Cursor*>(user);
    if (!cursor->source->Read(cursor->offset, to, n))
        return SPNG_IO_EOF;
    cursor->offset += n;
    return 0;
}

// RGBA bytes to our layout (blue in the lowest byte) in place.
void SwapRedBlue(TColor32* row, std::int32_t width) noexcept {
    for (std::int32_t x = 0; x < width; ++x) {
        const TColor32 v = row[x];
        row[x] = (v & 0xFF00FF00u) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF);
    }
}

void PutBe32(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

void WriteChunk(ByteSink& sink, const char type[4], const std::uint8_t* data, std::size_t n) {
    std::uint8_t head[8];
    PutBe32(head, std::uint32_t(n));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = crc32(0, head + 4, 4);
    if (n) // a null buffer would make zlib return its initial value instead
        crc = crc32_z(crc, data, n);
    std::uint8_t tail[4];
    PutBe32(tail, crc);
    if (!sink.Write(head, 8) || (n && !sink.Write(data, n)) || !sink.Write(tail, 4))
        Fail();
}

// Row y filtered with Sub (each byte minus the same channel of the pixel on its left), as PNG
// stores it: the filter byte, then red, green, blue (and alpha) of each pixel.
void FilterRow(const TColor32* src, std::int32_t width, bool alpha, std::uint8_t* d) noexcept {
    *d++ = 1;
    TColor32 left = 0;
    for (std::int32_t x = 0; x < width; ++x) {
        const TColor32 v = src[x];
        d[0] = std::uint8_t(RedComponent(v) - RedComponent(left));
        d[1] = std::uint8_t(GreenComponent(v) - GreenComponent(left));
        d[2] = std::uint8_t(BlueComponent(v) - BlueComponent(left));
        if (alpha)
            d[3] = std::uint8_t(AlphaComponent(v) - AlphaComponent(left));
        d += alpha ? 4 : 3;
        left = v;
    }
}

// One piece of the zlib stream: rows [first, last) filtered and deflated raw.
struct Piece {
    std::vector<std::uint8_t> deflated;    // zlib's
    std::unique_ptr<std::uint8_t[]> block; // libdeflate's, of which the first blockBytes count
    std::size_t blockBytes = 0;
    uLong adler = adler32(0, nullptr, 0);
    std::uint64_t rawBytes = 0;
    bool failed = false;
};

// zlib, row by row, ending on a byte boundary (sync flush) so that another piece can follow.
void DeflateRowsZlib(const TBitmap32& bitmap, bool alpha, std::int32_t first, std::int32_t last,
                     Piece& piece) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        piece.failed = true;
        return;
    }
    std::vector<std::uint8_t> row(1 + std::size_t(bitmap.Width()) * (alpha ? 4 : 3));
    std::vector<std::uint8_t> out(std::size_t(1) << 18);
    auto drain = [&](int flush) {
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            if (deflate(&z, flush) == Z_STREAM_ERROR)
                return false;
            piece.deflated.insert(piece.deflated.end(), out.data(),
                                  out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
        return true;
    };
    bool ok = true;
    for (std::int32_t y = first; y < last && ok; ++y) {
        FilterRow(bitmap.ScanLine(y), bitmap.Width(), alpha, row.data());
        piece.adler = adler32_z(piece.adler, row.data(), row.size());
        piece.rawBytes += row.size();
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        ok = drain(Z_NO_FLUSH);
    }
    if (ok)
        ok = drain(Z_SYNC_FLUSH);
    piece.failed = !ok;
    deflateEnd(&z);
}

// libdeflate, all rows at once (it compresses more than twice as fast as zlib, but only a whole
// buffer), ending the stream with its final block.
void DeflateRowsLibdeflate(const TBitmap32& bitmap, bool alpha, std::int32_t first,
                           std::int32_t last, Piece& piece) {
    const std::size_t rowBytes = 1 + std::size_t(bitmap.Width()) * (alpha ? 4 : 3);
    const std::size_t rawBytes = rowBytes * std::size_t(last - first);
    // Left uninitialised: every byte is written before it is read.
    const std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[rawBytes]);
    for (std::int32_t y = first; y < last; ++y)
        FilterRow(bitmap.ScanLine(y), bitmap.Width(), alpha, raw.get() + (y - first) * rowBytes);
    piece.adler = adler32_z(piece.adler, raw.get(), rawBytes);
    piece.rawBytes = rawBytes;
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(1), &libdeflate_free_compressor);
    if (!compressor)
        throw std::bad_alloc();
    // Only the pages the output reaches are ever touched, not the whole bound.
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), rawBytes);
    piece.block.reset(new std::uint8_t[bound]);
    piece.blockBytes = libdeflate_deflate_compress(compressor.get(), raw.get(), rawBytes,
                                                   piece.block.get(), bound);
    piece.failed = piece.blockBytes == 0;
}

} // namespace

TBitmap32 DecodePng(ByteSource& file) {
    SpngContext png;
    if (!png.ctx)
        throw std::bad_alloc();
    struct {
        ByteSource* source;
        std::uint64_t offset;
    } cursor{&file, 0};
    spng_set_png_stream(png.ctx, ReadFromSource, &cursor);
    // Text and other ancillary chunks are kept within a bound; a zTXt bomb is refused.
    spng_set_chunk_limits(png.ctx, std::size_t(1) << 26, std::size_t(1) << 26);
    spng_ihdr ihdr{};
    if (spng_get_ihdr(png.ctx, &ihdr))
        Fail();
    std::size_t rowBytes = 0;
    if (!SizeAllowed(ihdr.width, ihdr.height) ||
        spng_decoded_image_size(png.ctx, SPNG_FMT_RGBA8, &rowBytes))
        Fail();
    const auto width = std::int32_t(ihdr.width), height = std::int32_t(ihdr.height);
    rowBytes = std::size_t(width) * 4;
    if (spng_decode_image(png.ctx, nullptr, 0, SPNG_FMT_RGBA8,
                          SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        Fail();
    TBitmap32 out;
    out.SetSize(width, height); // interlaced passes leave nothing undefined once all have run
    const bool interlaced = ihdr.interlace_method != 0;
    for (;;) {
        spng_row_info info{};
        if (spng_get_row_info(png.ctx, &info))
            Fail();
        if (info.row_num >= ihdr.height)
            Fail();
        TColor32* row = out.ScanLine(std::int32_t(info.row_num));
        const int e = spng_decode_row(png.ctx, row, rowBytes);
        if (e != 0 && e != SPNG_EOI)
            Fail();
        if (!interlaced)
            SwapRedBlue(row, width);
        if (e == SPNG_EOI)
            break;
    }
    if (interlaced)
        for (std::int32_t y = 0; y < height; ++y)
            SwapRedBlue(out.ScanLine(y), width);

    spng_iccp iccp{};
    if (spng_get_iccp(png.ctx, &iccp) == 0 && iccp.profile_len > 0)
        ConvertToSrgb(out, iccp.profile, iccp.profile_len);
    return out;
}

void EncodePng(const TBitmap32& bitmap, ByteSink& sink) {
    if (bitmap.Empty())
        Fail();
    const bool alpha = !Opaque(bitmap);
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!sink.Write(signature, 8))
        Fail();
    std::uint8_t ihdr[13];
    PutBe32(ihdr, std::uint32_t(bitmap.Width()));
    PutBe32(ihdr + 4, std::uint32_t(bitmap.Height()));
    ihdr[8] = 8;             // bits per channel
    ihdr[9] = alpha ? 6 : 2; // RGBA or RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    WriteChunk(sink, "IHDR", ihdr, sizeof ihdr);

    // With a second core and enough work, zlib deflates the top rows on a thread of their own
    // while libdeflate does the rest; zlib's share is what it finishes in libdeflate's time.
    const std::uint64_t bytes = std::uint64_t(bitmap.Width()) * bitmap.Height() * 4;
    const bool split = bytes >= (std::uint64_t(1) << 22) && bitmap.Height() >= 4 &&
                       std::thread::hardware_concurrency() > 1;
    const std::int32_t top = split ? std::int32_t(std::int64_t(bitmap.Height()) * 3 / 10) : 0;
    std::vector<Piece> parts(split ? 2 : 1);
    if (split) {
        std::thread zlibRows([&] { DeflateRowsZlib(bitmap, alpha, 0, top, parts[0]); });
        try {
            DeflateRowsLibdeflate(bitmap, alpha, top, bitmap.Height(), parts[1]);
        } catch (...) {
            zlibRows.join();
            throw;
        }
        zlibRows.join();
    } else {
        DeflateRowsLibdeflate(bitmap, alpha, 0, bitmap.Height(), parts[0]);
    }

    uLong adler = parts[0].adler;
    for (std::size_t i = 1; i < parts.size(); ++i)
        adler = adler32_combine64(adler, parts[i].adler, z_off64_t(parts[i].rawBytes));
    // IDAT chunks may split the stream anywhere: the header, each piece, the check value.
    static constexpr std::uint8_t zlibHeader[2] = {0x78, 0x01}; // deflate, 32 KiB window, fast
    WriteChunk(sink, "IDAT", zlibHeader, 2);
    constexpr std::size_t chunk = std::size_t(1) << 20;
    for (Piece& part : parts) {
        if (part.failed)
            Fail();
        const std::uint8_t* data = part.block ? part.block.get() : part.deflated.data();
        const std::size_t size = part.block ? part.blockBytes : part.deflated.size();
        for (std::size_t at = 0; at < size; at += chunk)
            WriteChunk(sink, "IDAT", data + at, std::min(chunk, size - at));
        part = Piece{};
    }
    std::uint8_t check[4];
    PutBe32(check, std::uint32_t(adler));
    WriteChunk(sink, "IDAT", check, 4);
    WriteChunk(sink, "IEND", nullptr, 0);
}

} // namespace regionlab::detail
