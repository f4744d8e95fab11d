// Text records for libemf2svg (see EmfText.h).
#include "EmfText.h"

#include "EmfRecords.h"

#include <algorithm>
#include <string>

namespace regionlab::detail::emf {

bool IsSymbolFace(const std::uint8_t* faceName) {
    constexpr char16_t symbol[] = u"symbol";
    // The seventh unit compared is the terminating zero, so a longer name that merely begins with
    // Symbol does not match.
    for (std::size_t i = 0; i < 7; ++i) {
        const char16_t c = char16_t(Le16(faceName + 2 * i));
        if ((c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c) != symbol[i])
            return false;
    }
    return true;
}

// Each unit is replaced in place by one unit, so the record's size, offsets and advances stay
// valid. Run it once per record: 0xB4 becomes U+00D7, which a second pass would read as code 0xD7
// and turn into U+22C5.
void MapSymbolText(char* record, std::uint32_t size) {
    const std::uint32_t chars = Le32(reinterpret_cast<const std::uint8_t*>(record) + 44);
    const std::uint32_t offString = Le32(reinterpret_cast<const std::uint8_t*>(record) + 48);
    // Testing the offset first keeps the subtraction from wrapping, and halving the room avoids
    // overflow in 2 * chars: size 100 with the string at 76 allows 12 characters.
    if (offString > size || chars > (size - offString) / 2)
        return;
    for (std::uint32_t i = 0; i < chars; ++i) {
        auto* unit = reinterpret_cast<std::uint8_t*>(record + offString + 2 * i);
        const std::uint32_t code = Le16(unit);
        // 0xF061 and 0x61 both give U+03B1; a code without a Symbol character gives 0 and its unit
        // is left alone.
        const char16_t c = FromSymbol(code >= 0xF020 && code <= 0xF0FF ? code - 0xF000 : code);
        if (c != 0) {
            unit[0] = std::uint8_t(c);
            unit[1] = std::uint8_t(c >> 8);
        }
    }
}

// The new record is laid out as fixed part, string, then advances. r must not point into out,
// which may reallocate while growing.
void AppendWideText(std::vector<char>& out, const std::uint8_t* r, std::uint32_t size,
                    const char* codePage, Decoder& decoder) {
    constexpr std::uint32_t EtoNoRect = 0x100, EtoPdy = 0x2000;
    const std::uint32_t chars = Le32(r + 44), offString = Le32(r + 48), options = Le32(r + 52);
    // The 16-byte clipping rectangle is absent under EtoNoRect, so the advance offset sits at 56
    // instead of 72.
    const std::uint32_t dxField = options & EtoNoRect ? 56 : 72;
    const std::uint32_t perChar = options & EtoPdy ? 2 : 1;
    if (size < dxField + 4 || offString > size || chars > size - offString) {
        out.insert(out.end(), r, r + size);
        return;
    }
    const std::uint32_t offDx = Le32(r + dxField);
    // The product is taken in 64 bits because chars * 8 can exceed 32. Without a usable array the
    // text is still converted, with advances of 0.
    const bool dx =
        offDx >= dxField + 4 && offDx <= size && std::uint64_t(chars) * 4 * perChar <= size - offDx;
    std::vector<std::uint16_t> units;
    std::vector<std::uint8_t> spans;
    decoder.Decode(r + offString, chars, codePage, units, spans);

    const std::uint32_t stringAt = dxField + 4;
    // Advances start on a multiple of 4: five units from 76 end at 86, so they begin at 88.
    const std::uint32_t dxAt = (stringAt + 2 * std::uint32_t(units.size()) + 3) / 4 * 4;
    const std::uint32_t newSize = dxAt + 4 * perChar * std::uint32_t(units.size());
    const std::size_t at = out.size();
    out.resize(at + newSize, 0);
    char* w = out.data() + at;
    std::copy(r, r + dxField, w);
    PutLe32(w, EmrExtTextOutW);
    PutLe32(w + 4, newSize);
    PutLe32(w + 44, std::uint32_t(units.size()));
    PutLe32(w + 48, stringAt);
    PutLe32(w + dxField, dxAt);
    std::uint32_t byte = 0;
    for (std::size_t u = 0; u < units.size(); ++u) {
        w[stringAt + 2 * u] = char(units[u]);
        w[stringAt + 2 * u + 1] = char(units[u] >> 8);
        for (std::uint32_t k = 0; k < perChar; ++k) {
            std::uint32_t sum = 0;
            // A character of two bytes with advances 6 and 7 gets 13. Under EtoPdy the values are
            // x, y pairs and k picks the one summed.
            for (std::uint32_t b = 0; dx && b < spans[u]; ++b)
                sum += Le32(r + offDx + 4 * ((byte + b) * perChar + k));
            PutLe32(w + dxAt + 4 * (u * perChar + k), sum);
        }
        // The spans add up to chars, which keeps the reads above within the range checked for dx.
        byte += spans[u];
    }
}

void QuoteFaceName(char* faceName) {
    constexpr std::size_t Units = 32;
    std::u16string name;
    for (std::size_t i = 0; i < Units; ++i) {
        const char16_t c =
            char16_t(std::uint8_t(faceName[2 * i]) | (std::uint8_t(faceName[2 * i + 1]) << 8));
        if (c == 0)
            break;
        if (c >= 0x20 && c != u'"' && c != u'\'' && c != u'&' && c != u'<' && c != u'>' &&
            c != u'\\')
            name += c;
    }
    // Two quotes and the terminating zero must fit in 32 units, so 29 characters is the longest
    // name rewritten.
    if (name.empty() || name.size() + 2 >= Units)
        return;
    name = u"'" + name + u"'";
    // Runs over the whole field so that nothing of the old name remains after the new one.
    for (std::size_t i = 0; i < Units; ++i) {
        const char16_t c = i < name.size() ? name[i] : 0;
        faceName[2 * i] = char(c);
        faceName[2 * i + 1] = char(c >> 8);
    }
}

} // namespace regionlab::detail::emf
