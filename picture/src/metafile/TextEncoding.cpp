/*
 * Turns 8-bit text into UTF-16 while recording how many source bytes each unit accounts for, so
 * that a caller can carry per-byte advances over. A character set number first selects a code page
 * name, and Decode then converts through iconv, or through a built-in table when given
 * SymbolCodePage. Converters are opened on first use and kept by the Decoder, keyed by the name's
 * address rather than its letters. Both routes append to the caller's vectors, which stay equal in
 * length if they started so.
 */
#include "TextEncoding.h"

#include <cerrno>

namespace regionlab::detail {

const char SymbolCodePage[] = "Symbol";

// Returns string literals, so repeated calls for one character set give Decoder the same key and
// reuse its converter. Numbers not listed, 0 and 1 among them, get CP1252.
const char* CodePageOf(std::uint8_t charset) {
    switch (charset) {
    case 77:
        return "MACINTOSH";
    case 128:
        return "CP932";
    case 129:
        return "CP949";
    case 130:
        return "JOHAB";
    case 134:
        return "CP936";
    case 136:
        return "CP950";
    case 161:
        return "CP1253";
    case 162:
        return "CP1254";
    case 163:
        return "CP1258";
    case 177:
        return "CP1255";
    case 178:
        return "CP1256";
    case 186:
        return "CP1257";
    case 204:
        return "CP1251";
    case 222:
        return "CP874";
    case 238:
        return "CP1250";
    case 255:
        return "IBM437";
    default:
        return "CP1252";
    }
}

// The Symbol font's own encoding, codes 0x20 to 0xFF, in Unicode (0: no character).
constexpr char16_t SymbolEncoding[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B,
    0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7,
    0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B,
    0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
    0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x20AC, 0x03D2, 0x2032, 0x2264,
    0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248,
    0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9,
    0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3,
    0x23A7, 0x23A8, 0x23A9, 0x23AA, 0x0000, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0x0000,
};
char16_t FromSymbol(std::uint32_t code) {
    // The range test guards the table index: 0xA0 reads entry 128, U+20AC, while 0x1F and 0x100
    // give 0 without a lookup.
    return code >= 0x20 && code <= 0xFF ? SymbolEncoding[code - 0x20] : 0;
}
void Decoder::Decode(const std::uint8_t* text, std::size_t n, const char* codePage,
                     std::vector<std::uint16_t>& units, std::vector<std::uint8_t>& spans) {
    // Compares addresses, so another string spelling the same name would go to iconv instead.
    if (codePage == SymbolCodePage) {
        for (std::size_t i = 0; i < n; ++i) {
            const char16_t c = FromSymbol(text[i]);
            // A code without a character still yields one unit, keeping units and bytes in step.
            units.push_back(c != 0 ? c : u' ');
            spans.push_back(1);
        }
        return;
    }
    // When the converter could not be opened, the attempts below are skipped and the fallback
    // handles each byte.
    iconv_t cd = Converter(codePage);
    for (std::size_t i = 0; i < n;) {
        char16_t buffer[4];
        std::size_t used = 0, produced = 0;
        // One byte is tried before two, so a single-byte character never swallows its neighbour.
        // In CP932, 0x82 alone is incomplete, and 0x82 0xA0 together give U+3042 with used = 2.
        for (std::size_t length = 1; length <= 2 && i + length <= n && cd != iconv_t(-1);
             ++length) {
            // Returns the converter to its initial state, so that an earlier attempt cannot affect
            // this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(text + i));
            char* out = reinterpret_cast<char*>(buffer);
            std::size_t inLeft = length, outLeft = sizeof buffer;
            if (iconv(cd, &in, &inLeft, &out, &outLeft) != std::size_t(-1) && inLeft == 0) {
                used = length;
                produced = (sizeof buffer - outLeft) / 2;
                break;
            }
            // EINVAL means the input stopped inside a character, which a second byte may complete;
            // after another error more input would not help.
            if (errno != EINVAL)
                break;
        }
        // Consuming exactly one byte here guarantees that the loop advances. ASCII bytes keep
        // their value.
        if (used == 0 || produced == 0) {
            used = 1;
            produced = 1;
            buffer[0] = text[i] < 0x80 ? text[i] : u' ';
        }
        for (std::size_t k = 0; k < produced; ++k) {
            units.push_back(std::uint16_t(buffer[k]));
            // The last unit carries the whole byte count: a surrogate pair made from two bytes
            // gets spans 0 and 2, so the advance falls after the complete character.
            spans.push_back(k + 1 == produced ? std::uint8_t(used) : 0);
        }
        i += used;
    }
}

} // namespace regionlab::detail
