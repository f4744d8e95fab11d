// Text that libwmf's gd device draws wrong (bytes above 0x7F, the Symbol font), decoded and
// drawn here with FreeType onto gd's picture.
#include "TextEncoding.h"
#include "WmfDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

namespace regionlab::detail::wmf {
namespace {

// The glyphs of decoded text are drawn up to this many pixels in all (seconds of work).
constexpr double MaxGlyphPixels = 1024.0 * 1024 * 1024;
// A taller font than this, in pixels of the picture, draws no glyphs.
constexpr double MaxGlyphHeight = 8192;

} // namespace

// libwmf's gd device draws text character by character through FreeType, taking each byte as a
// signed number: every byte above 0x7F draws nothing, and the Symbol font's codes draw Latin
// letters. Text with such bytes, or in the Symbol font, is drawn here instead, as gd draws the
// rest: its opaque box by gd, then each character decoded by the code page of the font's
// character set (or Symbol's encoding), placed by the face's advances at the size and angle gd
// would use, and blended onto the picture within the clip. False when it is left to gd.
bool DrawDecodedText(wmfAPI* api, wmfDrawText_t* text) {
    const wmfFont* font = WMF_DC_FONT(text->dc);
    const FT_Face face = font ? WMF_FONT_FTFACE(font) : nullptr;
    wmf_gd_t& device = *WMF_GD_GetData(api);
    // gd's state begins with its picture
    gdImagePtr image = device.gd_data ? *static_cast<gdImagePtr*>(device.gd_data) : nullptr;
    if (!face || !image || !image->trueColor || !image->tpixels || !text->str)
        return false;
    const bool symbol = font->lfFaceName && strcasecmp(font->lfFaceName, "Symbol") == 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->str);
    const std::size_t length = std::strlen(text->str);
    if (!symbol && std::none_of(bytes, bytes + length, [](std::uint8_t b) { return b >= 0x80; }))
        return false;

    if (WMF_DC_OPAQUE(text->dc)) { // gd draws the box, and a space in it
        wmfDrawText_t box = *text;
        char space[] = " ";
        box.str = space;
        SessionOf(api).gd.draw_text(api, &box);
    }
    // Characters are looked up in the face's Unicode map, which gd's Type 1 faces do not use
    // by default; a Symbol face's own codes are tried first in its own map.
    thread_local Decoder decoder;
    std::vector<std::uint16_t> units;
    std::vector<std::uint8_t> spans;
    decoder.Decode(bytes, length, symbol ? SymbolCodePage : CodePageOf(font->lfCharSet), units,
                   spans);
    const FT_CharMap own = face->charmap;
    struct Restore {
        FT_Face face;
        FT_CharMap charmap;
        ~Restore() { // as libwmf left the face
            if (charmap)
                FT_Set_Charmap(face, charmap);
            FT_Set_Transform(face, nullptr, nullptr);
        }
    } restore{face, own};
    std::vector<FT_UInt> glyphs;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t code = units[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size()) // a surrogate pair
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
        FT_UInt glyph = 0;
        if (symbol && own && i < length) {
            FT_Set_Charmap(face, own);
            glyph = FT_Get_Char_Index(face, bytes[i]);
            if (glyph == 0)
                glyph = FT_Get_Char_Index(face, 0xF000 + bytes[i]);
        }
        if (glyph == 0 && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0)
            glyph = FT_Get_Char_Index(face, code);
        glyphs.push_back(glyph);
    }

    const double height = double(text->font_height) * std::fabs(ScaleY(api));
    if (!(height >= 1 && height <= MaxGlyphHeight))
        return true;
    const double ratio =
        double(text->font_height) * text->font_ratio * std::fabs(ScaleX(api)) / height;
    if (!(ratio > 0 && ratio < 64))
        return true;
    if (FT_Set_Char_Size(face, FT_F26Dot6(64 * height * ratio), FT_F26Dot6(64 * height), 0, 0))
        return true;
    const double theta = -WMF_TEXT_ANGLE(font);
    const double phi = std::atan2(std::sin(theta), ratio * std::cos(theta));
    FT_Matrix matrix;
    matrix.xx = FT_Fixed(std::cos(phi) * 0x10000);
    matrix.xy = FT_Fixed(std::sin(phi) * 0x10000);
    matrix.yx = FT_Fixed(-std::sin(phi) * 0x10000);
    matrix.yy = FT_Fixed(std::cos(phi) * 0x10000);

    const double x = (double(text->pt.x) - device.bbox.TL.x) * ScaleX(api);
    const double y = (double(text->pt.y) - device.bbox.TL.y) * ScaleY(api);
    if (!(std::fabs(x) < 1e6 && std::fabs(y) < 1e6))
        return true;
    const int originX = int(std::floor(x)), originY = int(std::floor(y));
    FT_Vector pen{FT_Pos((x - originX) * 64), FT_Pos(-(y - originY) * 64)};
    const wmfRGB& ink = *WMF_DC_TEXTCOLOR(text->dc);
    double& budget = SessionOf(api).glyphPixels;
    for (const FT_UInt index : glyphs) {
        FT_Set_Transform(face, &matrix, &pen);
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER))
            continue;
        const FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        pen.x += glyph->advance.x;
        pen.y += glyph->advance.y;
        budget += double(bitmap.rows) * bitmap.width;
        if (budget > MaxGlyphPixels)
            return true;
        const bool grey = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
        if (!grey && bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
            continue;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const long py = long(originY) - glyph->bitmap_top + long(row);
            const unsigned char* line = bitmap.buffer + long(row) * bitmap.pitch;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const double cover =
                    grey ? line[col] / double(std::max(1, int(bitmap.num_grays) - 1))
                    : ((line[col >> 3] << (col & 7)) & 0x80) ? 1.0
                                                             : 0.0;
                const long px = long(originX) + glyph->bitmap_left + long(col);
                if (cover <= 0 || px < 0 || py < 0 || px >= image->sx || py >= image->sy)
                    continue;
                if (const gdClipSet* clip = image->clip; clip && clip->count > 0) {
                    bool inside = false;
                    for (int k = 0; k < clip->count && !inside; ++k) {
                        const gdClipRectangle& r = clip->list[k];
                        inside = px >= r.x_min && px <= r.x_max && py >= r.y_min && py <= r.y_max;
                    }
                    if (!inside)
                        continue;
                }
                // over what is there, itself over white where gd left it see-through
                int& pixel = image->tpixels[py][px];
                const auto v = std::uint32_t(pixel);
                const double clear = ((v >> 24) & 0x7F) / 127.0;
                const auto mix = [cover, clear](unsigned under, unsigned over) {
                    const double seen = under * (1 - clear) + 255 * clear;
                    return unsigned(std::lround(over * cover + seen * (1 - cover)));
                };
                pixel = int((mix((v >> 16) & 0xFF, ink.r) << 16) |
                            (mix((v >> 8) & 0xFF, ink.g) << 8) | mix(v & 0xFF, ink.b));
            }
        }
    }
    return true;
}

} // namespace regionlab::detail::wmf
