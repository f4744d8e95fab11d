// Text records for libemf2svg: 8-bit text as UTF-16 in its code page, the Symbol font's codes
// as the characters they draw, and face names quoted.
#pragma once

#include "TextEncoding.h"

#include <cstdint>
#include <vector>

namespace regionlab::detail::emf {

// Whether a LOGFONTW face name (32 UTF-16 units) names the Symbol font.
bool IsSymbolFace(const std::uint8_t* faceName);

// Text that EMR_EXTTEXTOUTW draws in the Symbol font names its characters by the font's codes,
// as they are or moved up to U+F020..U+F0FF; they become the Unicode characters they draw, which
// the fonts that stand in for Symbol have.
void MapSymbolText(char* record, std::uint32_t size);

// EMR_EXTTEXTOUTW for an EMR_EXTTEXTOUTA: libemf2svg draws every byte above 0x7F of the 8-bit
// form as a space. The layout stays that of the original; the advances are summed over the
// bytes of each character.
void AppendWideText(std::vector<char>& out, const std::uint8_t* r, std::uint32_t size,
                    const char* codePage, Decoder& decoder);

// libemf2svg writes a font's face name into the SVG as it stands: a name with a word that is
// not a CSS name ("Wingdings 2") is dropped by librsvg for its default serif, and one with a
// quote or an angle bracket spoils the whole SVG. Names are quoted, without such characters.
void QuoteFaceName(char* faceName);

} // namespace regionlab::detail::emf
