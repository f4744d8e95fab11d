// Enhanced metafiles: checked record by record with libuemf, converted to SVG by libemf2svg and
// drawn by librsvg (which honours the converter's clip paths) on white. libemf2svg trusts the
// file (it reads past the buffer on damaged files and converts files with a wrong signature), so
// it only ever sees a file whose every record lies inside it and has a sane size, ending in
// EMR_EOF, followed by zero padding. That copy is also where the converter's misreadings of a
// sound file are put right before it sees them (see PrepareForConverter).
#include "EmfMends.h"
#include "EmfPlacement.h"
#include "EmfPlusSvg.h"
#include "EmfRecords.h"
#include "SvgDrawing.h"

#include <algorithm>
#include <emf2svg.h>
#include <memory>
#include <string>
#include <uemf_safe.h>

namespace regionlab::detail {

using namespace emf;

namespace {

// Record types whose layout libuemf knows. For the others it checks no more than the size we
// checked already, and prints a warning on stderr while doing so.
bool LibuemfChecks(std::uint32_t type) {
    constexpr std::uint32_t unchecked[] = {69,  96,  97,  102, 103, 105, 106, 107, 109,
                                           110, 111, 112, 113, 117, 119, 120, 121};
    return type >= 1 && type <= 122 &&
           std::find(std::begin(unchecked), std::end(unchecked), type) == std::end(unchecked);
}

} // namespace

TBitmap32 DecodeEmf(const Bytes& file) {
    const std::uint8_t* d = file.data();
    const std::size_t n = file.size();
    if (n < MinHeaderSize || Le32(d) != EmrHeader || Le32(d + 40) != EmfSignature)
        Fail("EMF: no header record with the EMF signature");

    // The natural size comes from rclFrame: rclBounds is in device pixels of the maker's
    // screen, which need not be ours.
    const std::int64_t left = LeS32(d + 24), top = LeS32(d + 28);
    const std::int64_t right = LeS32(d + 32), bottom = LeS32(d + 36);
    if (right <= left || bottom <= top)
        Fail("EMF: frame empty or inverted");
    const std::int64_t width = FrameToPixels(right - left), height = FrameToPixels(bottom - top);
    if (!SizeAllowed(width, height))
        Fail("EMF: frame too large for the memory available");

    std::size_t end = 0, index = 0;
    for (bool eof = false; !eof; ++index) {
        if (n - end < 8)
            Fail("EMF: records end without EMR_EOF");
        const std::uint32_t type = Le32(d + end), size = Le32(d + end + 4);
        if (size < 8 || size % 4 != 0 || size > n - end || (end == 0) != (type == EmrHeader))
            Fail("EMF: record " + std::to_string(index) +
                 " of a bad size, or the header misplaced");
        if (end == 0 && size < MinHeaderSize)
            Fail("EMF: header record cut short");
        if (LibuemfChecks(type) && !U_emf_record_safe(reinterpret_cast<const char*>(d + end)))
            Fail("EMF: record " + std::to_string(index) + " (type " + std::to_string(type) +
                 ") refused by libuemf");
        eof = type == EmrEof;
        end += size;
    }

    // GDI+ metafiles without a GDI copy of their drawing are drawn from their EMF+ records;
    // the converter draws nothing of them.
    if (EmfPlusOnly(d, end)) {
        const std::string svg = EmfPlusToSvg(d, end, width, height);
        return DrawSvg(svg.data(), svg.size(), int(width), int(height));
    }

    bool winding = false;
    std::vector<char> records = PrepareForConverter(d, end, width, height, winding);
    generatorOptions options{};
    options.nameSpace = const_cast<char*>("");
    options.svgDelimiter = true;
    options.emfplus = true;
    options.imgWidth = double(width);
    options.imgHeight = double(height);
    char* svg = nullptr;
    std::size_t svgLength = 0;
    const int ok = emf2svg(records.data(), records.size() - Padding, &svg, &svgLength, &options);
    const std::unique_ptr<char, decltype(&std::free)> svgOwner(svg, &std::free);
    if (!ok || !svg || svgLength == 0)
        Fail("EMF: libemf2svg could not convert the records");
    // Inherited by everything from the root: alternation, unless the file asked for winding,
    // and text's spaces as they stand (GDI draws leading and repeated spaces, which librsvg
    // would collapse: labels set out from a common point by leading spaces bunched up).
    std::string text(svg, svgLength);
    const std::size_t root = text.find("<svg");
    if (root == std::string::npos)
        return DrawSvg(svg, svgLength, int(width), int(height));
    text.insert(root + 4, winding ? " xml:space=\"preserve\""
                                  : " xml:space=\"preserve\" fill-rule=\"evenodd\"");
    return DrawSvg(text.data(), text.size(), int(width), int(height));
}

} // namespace regionlab::detail

// libemf2svg shuts fontconfig down (FcFini) after matching the font of a text record. That state
// is process-wide: librsvg's fonts and Qt's font database go on using it, and FcFini aborts on an
// assertion when any cache is still referenced, which a damaged file can bring about. Defining
// the symbol in the program makes every caller resolve to this no-op; the process exit releases
// the memory.
extern "C" void FcFini(void) {}
