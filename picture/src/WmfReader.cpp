// Windows metafiles, played by libwmf into its in-memory gd picture. libwmf's headers define
// U8, U16, ... and clash with Qt's, so this file includes no Qt header.
#include "PictureCodecs.h"
#include "TextEncoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ft2build.h>
#include <iterator>
#include FT_FREETYPE_H
#include <libwmf/api.h>
#include <libwmf/defs.h>
#include <libwmf/font.h>
#include <libwmf/gd.h>
#include <libwmf/gd/gd.h>
#include <libwmf/ipa.h>
#include <libwmf/macro.h>
#include <malloc.h>
#include <strings.h>
#include <type_traits>

namespace regionlab::detail {
namespace {

constexpr std::uint32_t PlaceableKey = 0x9AC6CDD7;

// Every record function a Windows metafile may hold. libwmf plays others too, by their low
// byte, and some of them make it allocate gigabytes or crash: such files are refused first.
constexpr std::uint16_t KnownFunctions[] = {
    0x0000, 0x001E, 0x0035, 0x0037, 0x00F7, 0x0102, 0x0103, 0x0104, 0x0105, 0x0106, 0x0107, 0x0108,
    0x0127, 0x012A, 0x012B, 0x012C, 0x012D, 0x012E, 0x0139, 0x0142, 0x0149, 0x01F0, 0x01F9, 0x0201,
    0x0209, 0x020A, 0x020B, 0x020C, 0x020D, 0x020E, 0x020F, 0x0211, 0x0213, 0x0214, 0x0220, 0x0228,
    0x0231, 0x0234, 0x02FA, 0x02FB, 0x02FC, 0x0324, 0x0325, 0x0410, 0x0412, 0x0415, 0x0416, 0x0418,
    0x0419, 0x041B, 0x041F, 0x0429, 0x0436, 0x0521, 0x0538, 0x0548, 0x061C, 0x061D, 0x0626, 0x06FF,
    0x0817, 0x081A, 0x0830, 0x0922, 0x0940, 0x0A32, 0x0B23, 0x0B41, 0x0D33, 0x0F43};

// The records after the header: each of at least 3 words, inside the file, of a known
// function, up to META_EOF. Returns where the header's largest-record field lies and the size in
// words of the largest record really present.
struct RecordSummary {
    std::size_t maxRecordField;
    std::uint32_t maxRecordWords;
    // The mapping the records leave in force (the last of each kind; files set them once).
    std::uint16_t mapMode = 0; // 0: none set
    std::int16_t windowOrgX = 0, windowOrgY = 0, windowExtX = 0, windowExtY = 0;
    std::int16_t viewportExtX = 1024, viewportExtY = 1024; // libwmf's default viewport
};
RecordSummary CheckRecords(const Bytes& file) {
    std::size_t p = file.size() >= 4 && Le32(file.data()) == PlaceableKey ? 22 : 0;
    if (file.size() < p + 18)
        Fail();
    const std::size_t headerWords = Le16(file.data() + p + 2);
    if (headerWords != 9)
        Fail();
    RecordSummary summary{p + 12, 0};
    for (p += 18;;) {
        if (file.size() - p < 6)
            Fail();
        const std::uint64_t bytes = std::uint64_t(Le32(file.data() + p)) * 2;
        const std::uint16_t function = Le16(file.data() + p + 4);
        if (bytes < 6 || bytes > file.size() - p ||
            std::find(std::begin(KnownFunctions), std::end(KnownFunctions), function) ==
                std::end(KnownFunctions))
            Fail();
        summary.maxRecordWords = std::max(summary.maxRecordWords, std::uint32_t(bytes / 2));
        // Parameters are stored last first: y before x.
        const auto param = [&](int i) {
            return bytes >= 8 + 2 * std::uint64_t(i)
                       ? std::int16_t(Le16(file.data() + p + 6 + 2 * i))
                       : std::int16_t(0);
        };
        if (function == 0x0103) { // META_SETMAPMODE
            summary.mapMode = std::uint16_t(param(0));
        } else if (function == 0x020B) { // META_SETWINDOWORG
            summary.windowOrgY = param(0);
            summary.windowOrgX = param(1);
        } else if (function == 0x020C) { // META_SETWINDOWEXT
            summary.windowExtY = param(0);
            summary.windowExtX = param(1);
        } else if (function == 0x020E) { // META_SETVIEWPORTEXT
            summary.viewportExtY = param(0);
            summary.viewportExtX = param(1);
        }
        if (function == 0)
            return summary;
        p += std::size_t(bytes);
    }
}

// libwmf makes the device context that META_SAVEDC leaves in force afresh: background mode and
// colour, text colour and alignment, fill mode, raster operation and character spacing go back
// to their defaults, so all text after it has an opaque white box behind it, in black, aligned
// left. The records that last set them are given again after each META_SAVEDC (the restored
// context is the one saved, and right). Returns the file's bytes, so mended, for libwmf, which
// wants them writable; the records have been checked.
Bytes RestateAfterSaves(const Bytes& file) {
    constexpr std::uint16_t Kept[] = {0x0102, 0x0201, 0x0209, 0x0106,
                                      0x0104, 0x012E, 0x0108, 0x020A};
    constexpr std::size_t Slots = std::size(Kept);
    struct Span {
        std::size_t at = 0, bytes = 0;
    };
    using State = std::array<Span, Slots>; // the last record of each kind
    const std::uint8_t* d = file.data();
    const std::size_t header = file.size() >= 4 && Le32(d) == PlaceableKey ? 22 : 0;
    Bytes out(d, d + header + 18);
    State state{};
    std::vector<State> saved;
    std::size_t budget = std::max<std::size_t>(file.size(), std::size_t(1) << 20);
    for (std::size_t p = header + 18;;) {
        const std::size_t bytes = std::size_t(Le32(d + p)) * 2;
        const std::uint16_t function = Le16(d + p + 4);
        out.insert(out.end(), d + p, d + p + bytes);
        const auto* kept = std::find(std::begin(Kept), std::end(Kept), function);
        if (kept != std::end(Kept)) {
            state[std::size_t(kept - std::begin(Kept))] = {p, bytes};
        } else if (function == 0x001E) { // META_SAVEDC
            if (saved.size() < 1024)
                saved.push_back(state);
            for (const Span& s : state) {
                if (s.bytes == 0 || s.bytes > budget)
                    continue;
                budget -= s.bytes;
                out.insert(out.end(), d + s.at, d + s.at + s.bytes);
            }
        } else if (function == 0x0127 && bytes >= 8) { // META_RESTOREDC: relative or absolute
            const std::int64_t which = std::int16_t(Le16(d + p + 6));
            const std::int64_t index = which < 0 ? std::int64_t(saved.size()) + which : which - 1;
            if (index >= 0 && index < std::int64_t(saved.size())) {
                state = saved[std::size_t(index)];
                saved.resize(std::size_t(index));
            }
        } else if (function == 0) {
            break;
        }
        p += bytes;
    }
    // the header's size of the whole, in words
    const std::uint32_t words = std::uint32_t((out.size() - header) / 2);
    for (int i = 0; i < 4; ++i)
        out[header + 6 + i] = std::uint8_t(words >> (8 * i));
    return out;
}

// libwmf hands the gd picture of wmf_gd_image over to its caller but exports no way to free
// it; its layout is that of the installed <libwmf/gd/gd.h>, with every true-colour row in one
// block (the block wmf_gd_image_pixels returns).
void ReleaseGdImage(gdImagePtr image) {
    if (image->tpixels) {
        std::free(image->tpixels[0]);
        std::free(image->tpixels);
    }
    if (image->pixels) {
        for (int y = 0; y < image->sy; ++y)
            std::free(image->pixels[y]);
        std::free(image->pixels);
    }
    std::free(image->polyInts);
    std::free(image->style);
    if (image->clip) {
        std::free(image->clip->list);
        std::free(image->clip);
    }
    std::free(image);
}

// Everything libwmf allocates through its memory manager (chiefly the bitmaps it decodes) is
// counted against this budget: a run-length-encoded bitmap of a few bytes can ask for gigabytes.
// Sizes are the allocator's own, so memory libwmf detaches and frees by itself cannot upset
// the count, only leave it high.
constexpr std::size_t MaxLibwmfBytes = std::size_t(512) * 1024 * 1024;

struct Budget {
    std::size_t live = 0;
};

void* BudgetRealloc(void* context, void* mem, std::size_t size) {
    auto& budget = *static_cast<Budget*>(context);
    const std::size_t old = mem ? malloc_usable_size(mem) : 0;
    if (size > old && size - old > MaxLibwmfBytes - std::min(budget.live, MaxLibwmfBytes))
        return nullptr;
    void* more = std::realloc(mem, size ? size : 1);
    if (!more)
        return nullptr;
    budget.live = budget.live - std::min(budget.live, old) + malloc_usable_size(more);
    return more;
}

void* BudgetMalloc(void* context, std::size_t size) {
    return BudgetRealloc(context, nullptr, size);
}

void BudgetFree(void* context, void* mem) {
    if (!mem)
        return;
    auto& budget = *static_cast<Budget*>(context);
    budget.live -= std::min(budget.live, malloc_usable_size(mem));
    std::free(mem);
}

// gd copies a pattern brush's bitmap into a true-colour tile of its own, four bytes a pixel,
// before the first fill with it; the bitmap's header may claim 65535 x 65535 pixels, or a side
// of 0, by which gd then divides.
constexpr std::int64_t MaxPatternPixels = std::int64_t(4096) * 4096;

bool BrushAllowed(const wmfDC* dc) {
    const wmfBrush* brush = WMF_DC_BRUSH(dc);
    if (!brush || WMF_BRUSH_STYLE(brush) != BS_DIBPATTERN || !brush->bmp.data)
        return true;
    const std::int64_t width = brush->bmp.width, height = brush->bmp.height;
    return width > 0 && height > 0 && width * height <= MaxPatternPixels;
}

// What our checks keep for a play: the gd device's own entry points, which they stand in
// front of, and the work its pens have cost so far.
struct Session {
    wmfFunctionReference gd;
    double nibWrites;
    double glyphPixels;
};

Session& SessionOf(wmfAPI* api) {
    return *static_cast<Session*>(api->user_data);
}

// Device pixels per unit of the player's coordinates, as gd maps them.
double ScaleX(wmfAPI* api) {
    const wmf_gd_t& gd = *WMF_GD_GetData(api);
    return gd.width / (double(gd.bbox.BR.x) - gd.bbox.TL.x);
}
double ScaleY(wmfAPI* api) {
    const wmf_gd_t& gd = *WMF_GD_GetData(api);
    return gd.height / (double(gd.bbox.BR.y) - gd.bbox.TL.y);
}

// Length in device pixels of the way from a to b, an upper bound of the points gd draws.
double Span(wmfAPI* api, const wmfD_Coord& a, const wmfD_Coord& b) {
    return std::fabs(double(a.x) - b.x) * std::fabs(ScaleX(api)) +
           std::fabs(double(a.y) - b.y) * std::fabs(ScaleY(api));
}

double PathLength(wmfAPI* api, const wmfD_Coord* pt, unsigned count, bool closed) {
    double length = 0;
    for (unsigned i = 1; i < count; ++i)
        length += Span(api, pt[i - 1], pt[i]);
    return closed && count > 1 ? length + Span(api, pt[count - 1], pt[0]) : length;
}

// gd draws with a pen wider than a pixel by stamping a nib of the pen's size at every point of
// the line, so a line costs its length times the nib's area, 3 to 8 ns each: at a large scale
// that is minutes (a 1-unit pen round a rectangle of 44 Mpx took 17 s). The play is refused once
// its pens have cost more than a few seconds' work.
constexpr double MaxNibWrites = 1024.0 * 1024 * 1024;

bool NibAllowed(wmfAPI* api, const wmfDC* dc, double length) {
    const wmfPen* pen = WMF_DC_PEN(dc);
    if (!pen || WMF_PEN_STYLE(pen) == PS_NULL)
        return true;
    const double width = std::max(1.0, std::ceil(WMF_PEN_WIDTH(pen) * ScaleX(api)));
    const double height = std::max(1.0, std::ceil(WMF_PEN_HEIGHT(pen) * ScaleY(api)));
    if (width * height <= 1)
        return true; // a plain line
    double& writes = SessionOf(api).nibWrites;
    writes += (length + 1) * width * height;
    return writes <= MaxNibWrites; // false for nan
}

// gd walks every row between a filled polygon's top and bottom, rows off the picture included.
// Scan and play agree on where a sound file draws, so rows far outside the picture come from a
// damaged one (one had gd walk four thousand million rows behind a line of text).
bool RowAllowed(wmfAPI* api, float y) {
    const wmf_gd_t& gd = *WMF_GD_GetData(api);
    const double row = (double(y) - gd.bbox.TL.y) * ScaleY(api);
    return row >= -double(gd.height) && row <= 2.0 * gd.height; // false for nan
}

// An opaque background is a polygon of the clip zone, or of the estimated surround when the
// zone is empty: the same choice as gd's.
bool TextAllowed(wmfAPI* api, const wmfDrawText_t* text) {
    if (!WMF_DC_OPAQUE(text->dc))
        return true;
    if (text->BR.x > text->TL.x && text->BR.y > text->TL.y)
        return RowAllowed(api, text->TL.y) && RowAllowed(api, text->BR.y);
    return RowAllowed(api, text->bbox.TL.y) && RowAllowed(api, text->bbox.TR.y) &&
           RowAllowed(api, text->bbox.BR.y) && RowAllowed(api, text->bbox.BL.y);
}

using Entries = wmfFunctionReference;

template <typename Draw, void (*Entries::*Entry)(wmfAPI*, Draw*)>
bool Allowed(wmfAPI* api, const Draw* draw) {
    if constexpr (std::is_same_v<Draw, wmfDrawLine_t>) {
        return NibAllowed(api, draw->dc, Span(api, draw->from, draw->to));
    } else if constexpr (std::is_same_v<Draw, wmfPolyLine_t>) {
        if constexpr (Entry == &Entries::poly_line) {
            return NibAllowed(api, draw->dc, PathLength(api, draw->pt, draw->count, false));
        } else {
            for (unsigned i = 0; i < draw->count; ++i)
                if (!RowAllowed(api, draw->pt[i].y))
                    return false;
            return BrushAllowed(draw->dc) &&
                   NibAllowed(api, draw->dc, PathLength(api, draw->pt, draw->count, true));
        }
    } else if constexpr (std::is_same_v<Draw, wmfDrawArc_t> ||
                         std::is_same_v<Draw, wmfDrawRectangle_t>) {
        // an ellipse's outline is no longer than its box's
        return BrushAllowed(draw->dc) &&
               NibAllowed(api, draw->dc, 2 * Span(api, draw->TL, draw->BR));
    } else if constexpr (std::is_same_v<Draw, wmfDrawText_t>) {
        return TextAllowed(api, draw);
    } else {
        return BrushAllowed(draw->dc);
    }
}

// The glyphs of decoded text are drawn up to this many pixels in all (seconds of work).
constexpr double MaxGlyphPixels = 1024.0 * 1024 * 1024;
// A taller font than this, in pixels of the picture, draws no glyphs.
constexpr double MaxGlyphHeight = 8192;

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

template <typename Draw, void (*Entries::*Entry)(wmfAPI*, Draw*)>
void Checked(wmfAPI* api, Draw* draw) {
    if (!Allowed<Draw, Entry>(api, draw)) {
        api->err = wmf_E_Glitch; // stops the play; the file is refused
        return;
    }
    if constexpr (std::is_same_v<Draw, wmfDrawText_t>)
        if (DrawDecodedText(api, draw))
            return;
    (SessionOf(api).gd.*Entry)(api, draw);
}

// libwmf skips a bitmap header's bytes past the 40 it knows one by one, and takes any size but
// 12 for such a header: a size below 40 has it skip four thousand million bytes. A bitmap whose
// header it would misread is dropped, as libwmf drops a bitmap it cannot read.
void CheckedBmpRead(wmfAPI* api, wmfBMP_Read_t* read) {
    if (read->buffer && read->length >= 4) {
        const std::uint32_t size = Le32(read->buffer);
        if (size == 12 || (size >= 40 && size <= std::uint64_t(read->length))) {
            SessionOf(api).gd.bmp_read(api, read);
            return;
        }
    } else if (!read->buffer) {
        SessionOf(api).gd.bmp_read(api, read); // read from the file, not a record: left to libwmf
        return;
    }
    read->bmp.width = read->width;
    read->bmp.height = read->height;
    read->bmp.data = nullptr;
}

// An entry the device leaves empty stays empty: the player has its own way round it.
template <typename Draw, void (*Entries::*Entry)(wmfAPI*, Draw*)> void Guard(Entries& entries) {
    if (entries.*Entry)
        entries.*Entry = Checked<Draw, Entry>;
}

// The gd device, with checks before every drawing that may fill with a pattern or a polygon or
// draw with a wide pen.
void CheckedGdFunction(wmfAPI* api) {
    wmf_gd_function(api);
    if (api->err != wmf_E_None)
        return;
    auto* entries = static_cast<Entries*>(api->function_reference);
    auto* session = static_cast<Session*>(wmf_malloc(api, sizeof(Session)));
    if (!session)
        return;
    *session = Session{*entries, 0, 0};
    api->user_data = session;
    using F = Entries;
    Guard<wmfFlood_t, &F::flood_interior>(*entries);
    Guard<wmfFlood_t, &F::flood_exterior>(*entries);
    Guard<wmfDrawArc_t, &F::draw_pie>(*entries);
    Guard<wmfDrawArc_t, &F::draw_chord>(*entries);
    Guard<wmfDrawArc_t, &F::draw_arc>(*entries);
    Guard<wmfDrawArc_t, &F::draw_ellipse>(*entries);
    Guard<wmfDrawLine_t, &F::draw_line>(*entries);
    Guard<wmfPolyLine_t, &F::poly_line>(*entries);
    Guard<wmfPolyLine_t, &F::draw_polygon>(*entries);
    Guard<wmfPolyPoly_t, &F::draw_polypolygon>(*entries);
    Guard<wmfDrawRectangle_t, &F::draw_rectangle>(*entries);
    Guard<wmfPolyRectangle_t, &F::region_frame>(*entries);
    Guard<wmfPolyRectangle_t, &F::region_paint>(*entries);
    Guard<wmfDrawText_t, &F::draw_text>(*entries);
    if (entries->bmp_read)
        entries->bmp_read = CheckedBmpRead;
}

// The window a placeable file's records set, in the player's device units: logical units go
// through the window origin and are scaled as libwmf scales them (points for the file's own
// units, the unit of a fixed mapping mode, viewport over window for the isotropic and
// anisotropic ones), so the window's corner is the device's origin. Empty when the file sets no
// window extent: the drawing then decides.
struct WindowBox {
    double width = 0, height = 0;
};
WindowBox WindowOf(const RecordSummary& r, unsigned unitsPerInch) {
    if (r.windowExtX == 0 || r.windowExtY == 0)
        return {};
    double unitX = 1, unitY = 1;
    switch (r.mapMode) {
    case 2:
        unitX = unitY = 72.0 / 254;
        break; // MM_LOMETRIC
    case 3:
        unitX = unitY = 72.0 / 2540;
        break; // MM_HIMETRIC
    case 4:
        unitX = unitY = 0.72;
        break; // MM_LOENGLISH
    case 5:
        unitX = unitY = 0.072;
        break; // MM_HIENGLISH
    case 6:
        unitX = unitY = 0.05;
        break; // MM_TWIPS
    case 7:    // MM_ISOTROPIC
    case 8:    // MM_ANISOTROPIC
        if (r.viewportExtX == 0 || r.viewportExtY == 0)
            return {};
        unitX = double(r.viewportExtX) / r.windowExtX;
        unitY = double(r.viewportExtY) / r.windowExtY;
        break;
    case 1:
        break; // MM_TEXT
    default:
        if (unitsPerInch > 0)
            unitX = unitY = 72.0 / unitsPerInch;
        break;
    }
    return {std::fabs(r.windowExtX * unitX), std::fabs(r.windowExtY * unitY)};
}

struct Api {
    wmfAPI* api = nullptr;
    ~Api() {
        if (!api)
            return;
        auto* image = static_cast<gdImagePtr>(WMF_GD_GetData(api)->gd_image);
        wmf_mem_close(api);
        wmf_api_destroy(api);
        if (image)
            ReleaseGdImage(image);
    }
};

} // namespace

TBitmap32 DecodeWmf(const Bytes& file) {
    if (file.empty())
        Fail();
    // A placeable file's frame must be a rectangle the right way round: libwmf would silently
    // turn an inverted one over.
    if (file.size() >= 22 && Le32(file.data()) == PlaceableKey) {
        const auto left = std::int16_t(Le16(file.data() + 6)),
                   top = std::int16_t(Le16(file.data() + 8));
        const auto right = std::int16_t(Le16(file.data() + 10)),
                   bottom = std::int16_t(Le16(file.data() + 12));
        if (right <= left || bottom <= top)
            Fail();
    }
    const RecordSummary records = CheckRecords(file);
    Budget budget; // outlives the session, which frees through it
    wmfAPI_Options options{};
    options.function = CheckedGdFunction;
    options.context = &budget;
    options.malloc = BudgetMalloc;
    options.realloc = BudgetRealloc;
    options.free = BudgetFree;
    const unsigned long flags = WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL |
                                WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    Api session;
    if (wmf_api_create(&session.api, flags, &options) != wmf_E_None)
        Fail();
    wmfAPI* api = session.api;

    Bytes data = RestateAfterSaves(file);
    // libwmf allocates a record buffer of the header's largest-record size, which a damaged file
    // can set to gigabytes: it gets the size of the largest record the file really holds.
    const std::uint32_t maxWords = records.maxRecordWords;
    for (int i = 0; i < 4; ++i)
        data[records.maxRecordField + i] = std::uint8_t(maxWords >> (8 * i));
    if (wmf_mem_open(api, data.data(), long(data.size())) != wmf_E_None)
        Fail();
    wmfD_Rect bbox;
    if (wmf_scan(api, 0, &bbox) != wmf_E_None)
        Fail();
    // Placeable files give their size in units per inch, and the window their records set fills
    // it, margins and all. Others are taken at 1440 units per inch: their window is the
    // picture, or, when they set none, what they draw.
    unsigned width = 0, height = 0;
    if (wmf_display_size(api, &width, &height, 96, 96) != wmf_E_None)
        Fail();
    const bool placeable = Le32(file.data()) == PlaceableKey;
    // libwmf plays the logical units of a file without a frame as points.
    const WindowBox window = WindowOf(records, placeable ? Le16(file.data() + 14) : 72);
    if (!placeable && window.width > 0 && window.height > 0) {
        width = unsigned(std::max(1L, std::lround(std::abs(records.windowExtX) * 96.0 / 1440)));
        height = unsigned(std::max(1L, std::lround(std::abs(records.windowExtY) * 96.0 / 1440)));
    }
    // libwmf's gd picture holds an int per pixel beside ours.
    if (!SizeAllowed(width, height, std::uint64_t(width) * height * sizeof(int)))
        Fail();
    if (window.width > 0 && window.height > 0) {
        bbox.TL.x = bbox.TL.y = 0;
        bbox.BR.x = float(window.width);
        bbox.BR.y = float(window.height);
    }

    wmf_gd_t* device = WMF_GD_GetData(api);
    device->type = wmf_gd_image;
    device->width = width;
    device->height = height;
    device->bbox = bbox;
    if (wmf_play(api, 0, &bbox) != wmf_E_None || !device->gd_image)
        Fail();
    const int* pixels = wmf_gd_image_pixels(device->gd_image);
    if (!pixels)
        Fail();

    TBitmap32 out;
    out.SetSizeForOverwrite(std::int32_t(width), std::int32_t(height));
    TColor32* dst = out.Bits();
    for (std::size_t i = 0, count = std::size_t(width) * height; i < count; ++i) {
        // gd's true colour: 7-bit transparency (0 opaque) above red, green, blue; drawn on white
        const auto v = std::uint32_t(pixels[i]);
        const unsigned clear = (v >> 24) & 0x7F;
        auto over = [clear](unsigned c) { return (c * (127 - clear) + 255 * clear + 63) / 127; };
        dst[i] = Color32(over((v >> 16) & 0xFF), over((v >> 8) & 0xFF), over(v & 0xFF));
    }
    return out;
}

} // namespace regionlab::detail
