// Enhanced metafiles: checked record by record with libuemf, converted to SVG by libemf2svg and
// drawn by Qt SVG on white. libemf2svg trusts the file (it reads past the buffer on damaged
// files and converts files with a wrong signature), so it only ever sees a file whose every
// record lies inside it and has a sane size, ending in EMR_EOF, followed by zero padding.
#include "WhiteCanvas.h"

#include <QByteArray>
#include <QSvgRenderer>
#include <cmath>
#include <emf2svg.h>
#include <memory>
#include <uemf_safe.h>

namespace regionlab::detail {
namespace {

constexpr std::uint32_t EmrHeader = 1, EmrEof = 14;
constexpr std::uint32_t EmfSignature = 0x464D4520; // " EMF"
constexpr std::size_t MinHeaderSize = 88;          // the header without its optional tail
constexpr std::size_t Padding = 64;

// Pixels at 96 dpi for a length in 0.01 mm.
std::int64_t FrameToPixels(std::int64_t hundredthsOfMm) {
    return std::llround(double(hundredthsOfMm) * 96.0 / 2540.0);
}

} // namespace

TBitmap32 DecodeEmf(const Bytes& file) {
    const std::uint8_t* d = file.data();
    const std::size_t n = file.size();
    if (n < MinHeaderSize || Le32(d) != EmrHeader || Le32(d + 40) != EmfSignature)
        Fail();

    // The natural size comes from rclFrame: rclBounds is in device pixels of the maker's
    // screen, which need not be ours.
    const std::int64_t left = LeS32(d + 24), top = LeS32(d + 28);
    const std::int64_t right = LeS32(d + 32), bottom = LeS32(d + 36);
    if (right <= left || bottom <= top)
        Fail();
    const std::int64_t width = FrameToPixels(right - left), height = FrameToPixels(bottom - top);
    if (!SizeAllowed(width, height))
        Fail();

    std::size_t end = 0;
    for (bool eof = false; !eof;) {
        if (n - end < 8)
            Fail();
        const std::uint32_t type = Le32(d + end), size = Le32(d + end + 4);
        if (size < 8 || size % 4 != 0 || size > n - end || (end == 0) != (type == EmrHeader))
            Fail();
        if (end == 0 && size < MinHeaderSize)
            Fail();
        if (!U_emf_record_safe(reinterpret_cast<const char*>(d + end)))
            Fail();
        eof = type == EmrEof;
        end += size;
    }

    std::vector<char> padded(end + Padding, 0);
    std::copy(d, d + end, padded.begin());
    generatorOptions options{};
    options.nameSpace = const_cast<char*>("");
    options.svgDelimiter = true;
    options.emfplus = true;
    options.imgWidth = double(width);
    options.imgHeight = double(height);
    char* svg = nullptr;
    std::size_t svgLength = 0;
    const int ok = emf2svg(padded.data(), end, &svg, &svgLength, &options);
    const std::unique_ptr<char, decltype(&std::free)> svgOwner(svg, &std::free);
    if (!ok || !svg || svgLength == 0)
        Fail();

    QSvgRenderer renderer(QByteArray(svg, qsizetype(svgLength)));
    if (!renderer.isValid())
        Fail();
    return DrawOnWhite(int(width), int(height), [&](QPainter& painter) {
        renderer.render(&painter, QRectF(0, 0, double(width), double(height)));
    });
}

} // namespace regionlab::detail

// libemf2svg shuts fontconfig down (FcFini) after matching the font of a text record. That state
// is process-wide: Qt's font database goes on using it, and FcFini aborts on an assertion when
// any cache is still referenced, which a damaged file can bring about. Defining the symbol in
// the program makes every caller resolve to this no-op; the process exit releases the memory.
extern "C" void FcFini(void) {}
