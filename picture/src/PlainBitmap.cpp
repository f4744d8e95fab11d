// Plain-text portable bitmaps (P1). Qt's reader takes each run of digits for one number, but a
// plain bitmap's pixels need no space between them ("0110" is four pixels), as writers often
// store them; so this one format of the anymaps is read here, the others by Qt.
#include "PictureCodecs.h"

namespace regionlab::detail {
namespace {

bool Space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Past whitespace and comments (from '#' to the end of the line), anywhere in the file.
std::size_t SkipBlank(const Bytes& file, std::size_t at) {
    while (at < file.size()) {
        if (file[at] == '#')
            while (at < file.size() && file[at] != '\n' && file[at] != '\r')
                ++at;
        else if (Space(file[at]))
            ++at;
        else
            break;
    }
    return at;
}

std::int64_t HeaderNumber(const Bytes& file, std::size_t& at) {
    at = SkipBlank(file, at);
    std::int64_t value = 0;
    const std::size_t first = at;
    while (at < file.size() && file[at] >= '0' && file[at] <= '9' && value <= TBitmap32::MaxPixels)
        value = value * 10 + (file[at++] - '0');
    if (at == first)
        Fail("PBM: header number missing");
    return value;
}

} // namespace

bool IsPlainBitmap(const Bytes& file) {
    return file.size() >= 3 && file[0] == 'P' && file[1] == '1' && Space(file[2]);
}

TBitmap32 DecodePlainBitmap(const Bytes& file) {
    if (!IsPlainBitmap(file))
        Fail("PBM: not a plain bitmap");
    std::size_t at = 2;
    const std::int64_t width = HeaderNumber(file, at), height = HeaderNumber(file, at);
    // every pixel a byte at least: a header that declares more is refused before allocating
    if (std::uint64_t(width) * std::uint64_t(height) > file.size() || !SizeAllowed(width, height))
        Fail("PBM: declared size larger than the file holds");
    TBitmap32 out;
    out.SetSizeForOverwrite(std::int32_t(width), std::int32_t(height));
    TColor32* p = out.Bits();
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    for (std::uint64_t i = 0; i < pixels; ++i) {
        at = SkipBlank(file, at);
        if (at >= file.size())
            Fail("PBM: pixel data cut short");
        if (file[at] != '0' && file[at] != '1')
            Fail("PBM: a pixel that is neither 0 nor 1");
        p[i] = file[at++] == '1' ? Color32(0, 0, 0) : Color32(255, 255, 255);
    }
    return out;
}

} // namespace regionlab::detail
