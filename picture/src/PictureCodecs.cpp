// What every reader and writer shares: the memory check made from a header's numbers, byte
// sources, and the colour profile conversion.
#include "PictureCodecs.h"

#include "ColorProfile.h"

#include <QByteArray>
#include <QImage>
#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace regionlab::detail {

namespace {
std::atomic<std::uint64_t> memoryLimit{0};

std::uint64_t SystemMemory() {
    // MemAvailable counts the page cache that can be dropped; free memory alone would refuse a
    // picture that the machine can hold after a large file has been read.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    while (meminfo >> key >> kib) {
        if (key == "MemAvailable:")
            return kib * 1024;
        meminfo.ignore(256, '\n');
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? std::uint64_t(pages) * std::uint64_t(size) : 0;
}
} // namespace

std::uint64_t AvailableMemory() {
    const std::uint64_t system = SystemMemory(), limit = memoryLimit.load();
    return limit && limit < system ? limit : system;
}

void SetMemoryLimit(std::uint64_t bytes) noexcept {
    memoryLimit.store(bytes);
}

bool SizeAllowed(std::int64_t width, std::int64_t height, std::uint64_t workBytes) {
    if (width <= 0 || height <= 0 || width > TBitmap32::MaxPixels ||
        height > TBitmap32::MaxPixels || width * height > TBitmap32::MaxPixels)
        return false;
    const std::uint64_t need = std::uint64_t(width * height) * sizeof(TColor32) + workBytes;
    return need <= AvailableMemory();
}

Bytes ByteSource::ReadAll() {
    const std::uint64_t size = Size();
    if (size > AvailableMemory())
        Fail("the file is larger than the memory available");
    Bytes bytes(static_cast<std::size_t>(size));
    if (!Read(0, bytes.data(), bytes.size()))
        Fail("the file could not be read whole");
    return bytes;
}

bool MemorySource::Read(std::uint64_t offset, void* to, std::size_t n) {
    if (offset > size_ || n > size_ - offset)
        return false;
    if (n)
        std::memcpy(to, data_ + offset, n);
    return true;
}

bool Opaque(const TBitmap32& bitmap) noexcept {
    const TColor32* p = bitmap.Bits();
    const std::size_t n = std::size_t(bitmap.Width()) * std::size_t(bitmap.Height());
    TColor32 all = 0xFF000000u;
    for (std::size_t i = 0; i < n; ++i)
        all &= p[i];
    return (all >> 24) == 0xFF;
}

void ConvertToSrgb(TBitmap32& bitmap, const QColorSpace& profile) {
    if (!profile.isValid() || profile == QColorSpace(QColorSpace::SRgb) || bitmap.Empty())
        return;
    // A view of the bitmap's own pixels: Qt converts them where they lie.
    QImage view(reinterpret_cast<uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                qsizetype(bitmap.Width()) * 4, QImage::Format_ARGB32);
    view.setColorSpace(profile);
    view.convertToColorSpace(QColorSpace::SRgb);
    if (view.constBits() != reinterpret_cast<const uchar*>(bitmap.Bits()) && !view.isNull())
        for (std::int32_t y = 0; y < bitmap.Height(); ++y)
            std::memcpy(bitmap.ScanLine(y), view.constScanLine(y), std::size_t(bitmap.Width()) * 4);
}

void ConvertToSrgb(TBitmap32& bitmap, const void* icc, std::size_t size) {
    ConvertToSrgb(bitmap, QColorSpace::fromIccProfile(QByteArray::fromRawData(
                              static_cast<const char*>(icc), qsizetype(size))));
}

} // namespace regionlab::detail
