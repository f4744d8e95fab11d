// Decoders behind ReadPicture, free of Qt types so that the WMF reader (whose C headers clash
// with Qt's) and the fuzzer can share them.
#pragma once

#include "regionlab/unitRegion.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace regionlab::detail {

// Thrown by a decoder for content it refuses; the caller turns it into the format's message
// and keeps the reason beside it for logs and tests (PictureError::reason).
struct InvalidPicture {
    std::string reason; // "BMP: bit count 7 is not supported": the format, then what is wrong
};

[[noreturn]] inline void Fail(std::string reason) {
    throw InvalidPicture{std::move(reason)};
}

// Whether a reader may produce a width x height picture: both sides positive, at most
// TBitmap32::MaxPixels pixels, and the pixels plus workBytes of decoding buffers within the memory
// the system has available now. Readers ask it from the header's numbers, before anything of
// that size is allocated, so that a bomb is refused quickly and without using that memory.
bool SizeAllowed(std::int64_t width, std::int64_t height, std::uint64_t workBytes = 0);

// Bytes of memory the system can give this process now without swapping (Linux: MemAvailable),
// or the limit set below when that is smaller.
std::uint64_t AvailableMemory();

// Caps what AvailableMemory reports (0: no cap). The fuzzer sets one, so that it explores the
// readers' logic instead of pictures of gigabytes that the machine could hold.
void SetMemoryLimit(std::uint64_t bytes) noexcept;

// QPainter's raster engine keeps coordinates in 16 bits: pictures that Qt draws (icons,
// metafiles) stay within this many pixels a side.
constexpr std::int64_t MaxPainterSide = 32767;

using Bytes = std::vector<std::uint8_t>;

// Where a reader takes a file's bytes from: a file read piece by piece (so that a picture's
// pixels can be read straight into the bitmap, with no copy of the whole file) or memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads n bytes at offset into to; false (and to undefined) when the source is shorter.
    virtual bool Read(std::uint64_t offset, void* to, std::size_t n) = 0;

    // Everything, for readers that need the whole file at once; refused (InvalidPicture) when
    // it does not fit the memory available, std::bad_alloc when allocating fails.
    Bytes ReadAll();
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit MemorySource(const Bytes& bytes) : MemorySource(bytes.data(), bytes.size()) {}
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, void* to, std::size_t n) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

TBitmap32 DecodeBmp(ByteSource& file);
TBitmap32 DecodePng(ByteSource& file);
TBitmap32 DecodeTga(ByteSource& file);
TBitmap32 DecodeJpeg(const Bytes& file);
TBitmap32 DecodeIco(const Bytes& file);
// Plain-text portable bitmaps (P1): IsPlainBitmap tells them from the other anymaps, Qt's.
bool IsPlainBitmap(const Bytes& file);
TBitmap32 DecodePlainBitmap(const Bytes& file); // Qt's icon reader behind a structural check
TBitmap32 DecodeEmf(const Bytes& file); // needs a QGuiApplication (fonts of the SVG renderer)
TBitmap32 DecodeWmf(const Bytes& file);
inline TBitmap32 DecodeBmp(const Bytes& file) {
    MemorySource source(file);
    return DecodeBmp(source);
}
inline TBitmap32 DecodePng(const Bytes& file) {
    MemorySource source(file);
    return DecodePng(source);
}
inline TBitmap32 DecodeTga(const Bytes& file) {
    MemorySource source(file);
    return DecodeTga(source);
}

// The orientation (1 to 8; 1 when absent or unreadable) an EXIF block gives, from its TIFF
// structure (after the "Exif\0\0" of a JPEG marker), n bytes long.
int ExifOrientation(const std::uint8_t* tiff, std::size_t n);
// The orientation of a WebP file's EXIF chunk (1 when it has none).
int WebpOrientation(ByteSource& file);
// The picture as it should be seen, from its stored rows and the EXIF orientation.
void Orient(TBitmap32& bitmap, int orientation);

// Where a writer puts its bytes; false when writing failed.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const void* from, std::size_t n) = 0;
};

// 32 bits per pixel, BITMAPV4HEADER with BI_BITFIELDS and an alpha mask, bottom-up.
void EncodeBmp32(const TBitmap32& bitmap, ByteSink& out);
// 8 bits per channel, RGB when every alpha is 255, RGBA otherwise.
void EncodePng(const TBitmap32& bitmap, ByteSink& out);

// Whether every pixel's alpha is 255 (writers then leave the alpha channel out).
bool Opaque(const TBitmap32& bitmap) noexcept;

// Little-endian readers; the caller checks the bounds.
inline std::uint16_t Le16(const std::uint8_t* p) noexcept {
    return std::uint16_t(p[0] | (p[1] << 8));
}
inline std::uint32_t Le32(const std::uint8_t* p) noexcept {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline std::int32_t LeS32(const std::uint8_t* p) noexcept {
    return std::int32_t(Le32(p));
}
// Big-endian ones, for PNG chunks, JPEG markers and Motorola-order EXIF.
inline std::uint16_t Be16(const std::uint8_t* p) noexcept {
    return std::uint16_t((p[0] << 8) | p[1]);
}
inline std::uint32_t Be32(const std::uint8_t* p) noexcept {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

// The eight bytes every PNG starts with (also a PNG-compressed icon entry).
inline constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The palette index of pixel x in a row of 1, 4 or 8 bits per pixel, leftmost pixel in the
// high bits of its byte (bitmaps and icons store them alike).
inline unsigned PackedIndex(const std::uint8_t* row, std::uint64_t x, unsigned bitCount) noexcept {
    const unsigned perByte = 8 / bitCount;
    const unsigned shift = 8 - bitCount * (1 + unsigned(x % perByte));
    return (row[x / perByte] >> shift) & ((1u << bitCount) - 1);
}

} // namespace regionlab::detail
