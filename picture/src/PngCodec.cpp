// PNG in and out. Reading is libspng's, row by row straight into the bitmap (no copy of the file
// or of the decoded picture); writing is our own, because what costs is the compression: the
// rows are filtered (Sub) and deflated at the fastest level, by libdeflate and, on a second core,
// by zlib at once, as two pieces of one zlib stream. zlib's piece comes first and ends on a byte
// boundary with a sync flush, so libdeflate's simply follows it.
#include "ColorProfile.h"
#include "PictureCodecs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <optional>
#include <spng.h>
#include <thread>
#include <vector>
#include <zlib.h>

namespace regionlab::detail {
namespace {

struct SpngContext {
    spng_ctx* ctx = spng_ctx_new(0);
    ~SpngContext() { spng_ctx_free(ctx); }
};

// Where libspng reads next.
struct Cursor {
    ByteSource* source;
    std::uint64_t offset;
};

int ReadFromSource(spng_ctx*, void* user, void* to, std::size_t n) {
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
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (n)
        crc = libdeflate_crc32(crc, data, n);
    std::uint8_t tail[4];
    PutBe32(tail, crc);
    if (!sink.Write(head, 8) || (n && !sink.Write(data, n)) || !sink.Write(tail, 4))
        Fail("PNG: the device refused a chunk");
}

// A row filtered with Sub (each byte minus the same channel of the pixel on its left), as PNG
// stores it: the filter byte, then red, green, blue (and alpha) of each pixel. The four
// differences of a pixel are taken at once in one 32-bit word; d needs a byte of room past the
// row, which an RGB pixel's 4-byte store reaches.
void FilterRow(const TColor32* src, std::int32_t width, bool alpha, std::uint8_t* d) noexcept {
    constexpr std::uint32_t high = 0x80808080u;
    *d++ = 1;
    TColor32 left = 0;
    for (std::int32_t x = 0; x < width; ++x) {
        const TColor32 v = src[x];
        const std::uint32_t diff = ((v | high) - (left & ~high)) ^ ((v ^ ~left) & high);
        // Our bytes are blue, green, red, alpha; PNG's red, green, blue, alpha.
        std::uint32_t out = __builtin_bswap32(diff) >> 8;
        if (alpha)
            out |= diff & 0xFF000000u;
        std::memcpy(d, &out, 4);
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
    std::vector<std::uint8_t> row(1 + std::size_t(bitmap.Width()) * (alpha ? 4 : 3) + 1);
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
        const std::size_t n = row.size() - 1;
        piece.adler = libdeflate_adler32(std::uint32_t(piece.adler), row.data(), n);
        piece.rawBytes += n;
        z.next_in = row.data();
        z.avail_in = uInt(n);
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
    const std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[rawBytes + 1]);
    for (std::int32_t y = first; y < last; ++y)
        FilterRow(bitmap.ScanLine(y), bitmap.Width(), alpha, raw.get() + (y - first) * rowBytes);
    piece.adler = libdeflate_adler32(std::uint32_t(piece.adler), raw.get(), rawBytes);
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

// libspng's own words for what it refused, such as "PNG: chunk CRC mismatch".
std::string SpngReason(int error) {
    return std::string("PNG: ") + spng_strerror(error);
}

TBitmap32 DecodePngWithSpng(ByteSource& file) {
    SpngContext png;
    if (!png.ctx)
        throw std::bad_alloc();
    Cursor cursor{&file, 0};
    spng_set_png_stream(png.ctx, ReadFromSource, &cursor);
    // Text and other ancillary chunks are kept within a bound; a zTXt bomb is refused.
    spng_set_chunk_limits(png.ctx, std::size_t(1) << 26, std::size_t(1) << 26);
    spng_ihdr ihdr{};
    if (const int e = spng_get_ihdr(png.ctx, &ihdr))
        Fail(SpngReason(e));
    std::size_t rowBytes = 0;
    if (!SizeAllowed(ihdr.width, ihdr.height))
        Fail("PNG: picture too large for the memory available");
    if (const int e = spng_decoded_image_size(png.ctx, SPNG_FMT_RGBA8, &rowBytes))
        Fail(SpngReason(e));
    const auto width = std::int32_t(ihdr.width), height = std::int32_t(ihdr.height);
    rowBytes = std::size_t(width) * 4;
    if (const int e = spng_decode_image(png.ctx, nullptr, 0, SPNG_FMT_RGBA8,
                                        SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        Fail(SpngReason(e));
    TBitmap32 out;
    out.SetSizeForOverwrite(width,
                            height); // interlaced passes leave nothing undefined once all have run
    const bool interlaced = ihdr.interlace_method != 0;
    for (;;) {
        spng_row_info info{};
        const int state = spng_get_row_info(png.ctx, &info);
        // A tiny interlaced picture leaves passes empty: libspng may end with the last row of a
        // pass that is not the seventh, and says so only when asked for the next row.
        if (state == SPNG_EOI && interlaced)
            break;
        if (state)
            Fail(SpngReason(state));
        if (info.row_num >= ihdr.height)
            Fail("PNG: row number past the picture");
        TColor32* row = out.ScanLine(std::int32_t(info.row_num));
        const int e = spng_decode_row(png.ctx, row, rowBytes);
        if (e != 0 && e != SPNG_EOI)
            Fail(SpngReason(e));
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

// The common PNG (8-bit RGB or RGBA, not interlaced, no transparency chunk, no colour profile)
// read without libspng: the whole compressed stream inflated at once by libdeflate, which is
// about twice as fast as zlib's inflate, then unfiltered row by row. An RGB picture is inflated
// into the tail of the bitmap's own memory (its filtered rows take less room than the pixels they
// become), so it costs no buffer of its size. Anything else, or anything wrong, is left to
// libspng, which decides: nothing here refuses a file.
std::uint8_t Paeth(int a, int b, int c) noexcept {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the row's filter in place; prior is the previous row unfiltered (zeros for the first).
bool Unfilter(std::uint8_t* row, const std::uint8_t* prior, std::size_t n, unsigned bpp) noexcept {
    const unsigned type = row[0];
    std::uint8_t* x = row + 1;
    const std::uint8_t* up = prior + 1;
    switch (type) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = bpp; i < n; ++i)
            x[i] = std::uint8_t(x[i] + x[i - bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            x[i] = std::uint8_t(x[i] + up[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < n; ++i)
            x[i] = std::uint8_t(x[i] + ((i >= bpp ? x[i - bpp] : 0) + up[i]) / 2);
        return true;
    case 4:
        for (std::size_t i = 0; i < n; ++i)
            x[i] = std::uint8_t(
                x[i] + (i >= bpp ? Paeth(x[i - bpp], up[i], up[i - bpp]) : Paeth(0, up[i], 0)));
        return true;
    }
    return false;
}

std::optional<TBitmap32> DecodePngDirect(ByteSource& file) {
    std::uint8_t head[8 + 8 + 13 + 4];
    if (!file.Read(0, head, sizeof head) || !std::equal(PngSignature, PngSignature + 8, head) ||
        Be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0 ||
        libdeflate_crc32(0, head + 12, 17) != Be32(head + 29))
        return std::nullopt;
    const std::uint32_t width = Be32(head + 16), height = Be32(head + 20);
    const unsigned depth = head[24], type = head[25];
    if (depth != 8 || (type != 2 && type != 6) || head[26] || head[27] || head[28] ||
        !SizeAllowed(width, height))
        return std::nullopt;
    const unsigned bpp = type == 6 ? 4 : 3;

    // Where the data chunks lie; any chunk that changes the colours is libspng's.
    struct Span {
        std::uint64_t at;
        std::uint32_t length;
    };
    std::vector<Span> data;
    std::uint64_t compressed = 0;
    for (std::uint64_t at = sizeof head;;) {
        std::uint8_t chunk[8];
        if (!file.Read(at, chunk, 8))
            return std::nullopt;
        const std::uint32_t length = Be32(chunk);
        if (length > 0x7FFFFFFF)
            return std::nullopt;
        const auto is = [&](const char* name) { return std::memcmp(chunk + 4, name, 4) == 0; };
        if (is("IEND"))
            break;
        if (is("IDAT"))
            data.push_back({at, length}), compressed += length;
        else if (is("tRNS") || is("iCCP") || !(chunk[4] & 0x20)) // critical chunks but IDAT
            return std::nullopt;
        at += 12 + std::uint64_t(length);
    }
    const std::uint64_t rowBytes = 1 + std::uint64_t(width) * bpp;
    const std::uint64_t rawBytes = rowBytes * height;
    const std::uint64_t pixelBytes = std::uint64_t(width) * height * 4;
    if (data.empty() || !SizeAllowed(width, height, compressed + (bpp == 4 ? rawBytes : 0)))
        return std::nullopt;

    const std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[std::size_t(compressed)]);
    std::uint64_t filled = 0;
    for (const Span& span : data) {
        std::uint8_t crc[4];
        std::uint8_t* to = stream.get() + filled;
        if (!file.Read(span.at + 8, to, span.length) ||
            !file.Read(span.at + 8 + span.length, crc, 4) ||
            libdeflate_crc32(libdeflate_crc32(0, "IDAT", 4), to, span.length) != Be32(crc))
            return std::nullopt;
        filled += span.length;
    }

    TBitmap32 out;
    out.SetSizeForOverwrite(std::int32_t(width), std::int32_t(height));
    auto* pixels = reinterpret_cast<std::uint8_t*>(out.Bits());
    // RGBA rows take more room than their pixels: they get a buffer of their own.
    std::unique_ptr<std::uint8_t[]> separate;
    if (bpp == 4)
        separate.reset(new std::uint8_t[std::size_t(rawBytes)]);
    std::uint8_t* raw = bpp == 4 ? separate.get() : pixels + (pixelBytes - rawBytes);
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
        inflater(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!inflater)
        throw std::bad_alloc();
    std::size_t produced = 0;
    if (libdeflate_zlib_decompress(inflater.get(), stream.get(), std::size_t(compressed), raw,
                                   std::size_t(rawBytes), &produced) != LIBDEFLATE_SUCCESS ||
        produced != rawBytes)
        return std::nullopt;

    // Each row is taken out of the raw data before its pixels overwrite it (an RGB row's pixels
    // end where the next raw row begins at the earliest).
    std::vector<std::uint8_t> current(static_cast<std::size_t>(rowBytes));
    std::vector<std::uint8_t> prior(static_cast<std::size_t>(rowBytes), 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(current.data(), raw + y * rowBytes, std::size_t(rowBytes));
        if (!Unfilter(current.data(), prior.data(), std::size_t(rowBytes - 1), bpp))
            return std::nullopt;
        const std::uint8_t* s = current.data() + 1;
        TColor32* d = out.ScanLine(std::int32_t(y));
        if (bpp == 3)
            for (std::uint32_t x = 0; x < width; ++x, s += 3)
                d[x] = 0xFF000000u | TColor32(s[0]) << 16 | TColor32(s[1]) << 8 | s[2];
        else
            for (std::uint32_t x = 0; x < width; ++x, s += 4)
                d[x] = TColor32(s[3]) << 24 | TColor32(s[0]) << 16 | TColor32(s[1]) << 8 | s[2];
        current.swap(prior);
    }
    return out;
}

} // namespace

TBitmap32 DecodePng(ByteSource& file) {
    if (auto picture = DecodePngDirect(file))
        return std::move(*picture);
    return DecodePngWithSpng(file);
}

void EncodePng(const TBitmap32& bitmap, ByteSink& sink) {
    if (bitmap.Empty())
        Fail("PNG: picture empty");
    const bool alpha = !Opaque(bitmap);
    if (!sink.Write(PngSignature, 8))
        Fail("PNG: the device refused the signature");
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
            Fail("PNG: compressing or writing failed");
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
