// Decoders behind ReadPicture, free of Qt types so that the WMF reader (whose C headers clash
// with Qt's) and the fuzzer can share them.
#pragma once

#include "regionlab/unitRegion.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace regionlab::detail {

// Thrown by a decoder for content it refuses; the caller turns it into the format's message.
struct InvalidPicture {};

[[noreturn]] inline void Fail() {
    throw InvalidPicture{};
}

// Largest picture any reader produces: 32768 pixels a side and 64 Mi pixels (256 MiB of
// TColor32) in all. Checked before anything of that size is allocated.
constexpr std::int64_t MaxPictureSide = 32768;
constexpr std::int64_t MaxPicturePixels = std::int64_t(64) * 1024 * 1024;

constexpr bool SizeAllowed(std::int64_t width, std::int64_t height) noexcept {
    return width > 0 && height > 0 && width <= MaxPictureSide && height <= MaxPictureSide &&
           width * height <= MaxPicturePixels;
}

using Bytes = std::vector<std::uint8_t>;

TBitmap32 DecodeBmp(const Bytes& file);
TBitmap32 DecodeIco(const Bytes& file); // Qt's icon reader behind a structural check
TBitmap32 DecodeEmf(const Bytes& file); // needs a QGuiApplication (fonts of the SVG renderer)
TBitmap32 DecodeWmf(const Bytes& file);

// 32 bits per pixel, BITMAPV4HEADER with BI_BITFIELDS and an alpha mask, bottom-up.
Bytes EncodeBmp32(const TBitmap32& bitmap);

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

// The palette index of pixel x in a row of 1, 4 or 8 bits per pixel, leftmost pixel in the
// high bits of its byte (bitmaps and icons store them alike).
inline unsigned PackedIndex(const std::uint8_t* row, std::uint64_t x, unsigned bitCount) noexcept {
    const unsigned perByte = 8 / bitCount;
    const unsigned shift = 8 - bitCount * (1 + unsigned(x % perByte));
    return (row[x / perByte] >> shift) & ((1u << bitCount) - 1);
}

} // namespace regionlab::detail
