// Text of 8-bit metafile records in Unicode: the code pages of font character sets, and the
// Symbol font's own encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iconv.h>
#include <map>
#include <vector>

namespace regionlab::detail {

// The code page of a font's character set, as iconv names it. The default character set is the
// maker's system code page, unknown here: Western, the most common.
const char* CodePageOf(std::uint8_t charset);

// The character that code 0x20..0xFF of the Symbol font draws; 0 for none.
char16_t FromSymbol(std::uint32_t code);
// The code page for text in the Symbol font, which no code page of iconv describes; known by
// its address, one array for the whole program.
extern const char SymbolCodePage[];

// Converts 8-bit text to UTF-16 character by character, so that each character keeps the
// advances of the bytes it was made of. A byte that starts no character of the code page
// becomes a space.
class Decoder {
public:
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        for (auto& [name, cd] : converters_)
            if (cd != iconv_t(-1))
                iconv_close(cd);
    }

    // Appends the UTF-16 units of text to units, and for each unit the number of bytes that
    // ended with it (0 for the first half of a surrogate pair) to spans.
    void Decode(const std::uint8_t* text, std::size_t n, const char* codePage,
                std::vector<std::uint16_t>& units, std::vector<std::uint8_t>& spans);

private:
    iconv_t Converter(const char* codePage) {
        const auto found = converters_.find(codePage);
        if (found != converters_.end())
            return found->second;
        return converters_[codePage] = iconv_open("UTF-16LE", codePage);
    }
    std::map<const char*, iconv_t> converters_;
};

} // namespace regionlab::detail
