// What the EMF+ player draws: paths filled and stroked with the whole transform (so librsvg
// scales pens, text and images alike), clip paths, text and images.
#include "EmfPlusPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace regionlab::detail::emfplus {
namespace {
constexpr std::size_t MaxClips = 32;
constexpr double MaxTextPixels = 16384;
// More dashes than this along one path and the pen draws solid: cairo makes every dash before it
// clips, so a dashed curve whose points lie 1e29 away would take hours, and dashes finer than
// that on any path a picture can show are finer than its pixels anyway.
constexpr double MaxDashes = 1 << 20;

// An upper bound of the length of path data d in its own units: every stretch, curve and arc
// lies within a few times the sum of the numbers that give it (absolute or relative).
double LengthBound(const std::string& d) {
    double sum = 0;
    const char* p = d.c_str();
    while (*p != '\0') {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.') {
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            if (end == p) {
                ++p;
                continue;
            }
            sum += std::fabs(v);
            p = end;
        } else {
            ++p;
        }
    }
    return 8 * sum;
}
} // namespace

void Player::Emit(const std::string& d, const char* fill, const Paint* paint, const Pen* pen,
                  const Matrix& m) {
    if (d.empty())
        return;
    OpenClips();
    std::string e = "<path transform=\"" + MatrixText(m) + "\" d=\"" + d + "\"";
    if (paint) {
        e += PaintAttributes("fill", *paint);
        e += std::string(" fill-rule=\"") + fill + "\"";
    } else {
        e += " fill=\"none\"";
    }
    if (pen) {
        // at least one picture pixel wide, as GDI+ draws its thinnest pens
        const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
        double width = pen->width;
        if (pen->unit != 0)
            width = width * UnitToDevice(pen->unit, dpi_, video_) / std::max(1e-9, PageFactor());
        if (scale > 0)
            width = std::max(width, 1 / scale);
        e += PaintAttributes("stroke", pen->paint);
        e += " stroke-width=\"" + Number(width) + "\" stroke-linecap=\"" +
             (pen->dashes.empty() ? pen->cap : pen->dashCap) + "\" stroke-linejoin=\"" + pen->join +
             "\"";
        if (!pen->dashes.empty()) {
            std::string list;
            double sum = 0;
            for (double v : pen->dashes) {
                list += (list.empty() ? "" : " ") + Number(v * width);
                sum += v;
            }
            // a NaN bound (an infinite number in d) draws solid too
            if (sum > 0 && LengthBound(d) <= MaxDashes * sum * width)
                e += " stroke-dasharray=\"" + list + "\"";
        }
    }
    out_ += e + "/>";
}

void Player::Fill(const std::string& d, const Paint& p, bool winding) {
    Emit(d, winding ? "nonzero" : "evenodd", &p, nullptr, Total());
}

void Player::Stroke(const std::string& d, std::uint32_t penId) {
    const Pen& pen = objects_.Typed(penId, 2).pen;
    Emit(d, "nonzero", nullptr, &pen, Total());
}

// Clipping: every clip path in force wraps what is drawn in a group of its own, so that
// they intersect.
void Player::OpenClips() {
    if (clipsOpen_)
        return;
    for (const Clip& clip : state_.clips)
        out_ += "<g clip-path=\"url(#" + clip.id + ")\">";
    clipsOpen_ = true;
    openCount_ = state_.clips.size();
}

void Player::CloseClips() {
    if (!clipsOpen_)
        return;
    for (std::size_t i = 0; i < openCount_; ++i)
        out_ += "</g>";
    clipsOpen_ = false;
}

void Player::SetClip(const std::string& d, std::uint16_t flags, bool winding) {
    CloseClips();
    const std::uint32_t mode = flags >> 8 & 0xF;
    if (mode == 4 || mode == 5) // exclusion and complement are not drawn
        return;
    const ClipPart part{std::make_shared<const std::string>(d), Total(), winding};
    if (mode == 2 && state_.clips.size() == 1 &&
        state_.clips[0].parts.size() < MaxClips) { // a union with one clip path
        std::vector<ClipPart> parts = state_.clips[0].parts;
        parts.push_back(part);
        state_.clips[0] = DefineClip(std::move(parts));
        return;
    }
    if (mode != 1) // replace, or a union or xor with several taken as a replacement
        state_.clips.clear();
    if (state_.clips.size() < MaxClips)
        state_.clips.push_back(DefineClip({part}));
}

Player::Clip Player::DefineClip(std::vector<ClipPart> parts) {
    Clip clip{"c" + std::to_string(++defs_.ids), std::move(parts)};
    defs_.text += "<clipPath id=\"" + clip.id + "\" clipPathUnits=\"userSpaceOnUse\">";
    for (const ClipPart& p : clip.parts)
        defs_.text += "<path transform=\"" + MatrixText(p.m) + "\" d=\"" +
                      (p.d->empty() ? "M0 0Z" : *p.d) + "\" clip-rule=\"" +
                      (p.winding ? "nonzero" : "evenodd") + "\"/>";
    defs_.text += "</clipPath>";
    return clip;
}

// Moves the clip by (dx, dy) world units.
void Player::OffsetClips(double dx, double dy) {
    CloseClips();
    const Matrix t = Total();
    const Matrix move{1, 0, 0, 1, t.a * dx + t.c * dy, t.b * dx + t.d * dy};
    for (Clip& clip : state_.clips) {
        std::vector<ClipPart> parts = clip.parts;
        for (ClipPart& p : parts)
            p.m = Then(p.m, move);
        clip = DefineClip(std::move(parts));
    }
}

// The font's em under total (em 0 when nothing can be drawn).
Player::TextSize Player::EmOf(const Font& font, const Matrix& total) const {
    double em = font.emSize;
    if (font.unit != 0)
        em = em * UnitToDevice(font.unit, dpi_, video_) / std::max(1e-9, PageFactor());
    const double stretch = std::max(std::hypot(total.a, total.b), std::hypot(total.c, total.d));
    if (!(em > 0) || !(stretch > 0))
        return {};
    // FreeType cannot scale a font of millions of pixels, and librsvg then aborts: such text
    // is drawn at the tallest size the enhanced metafiles' own text is drawn at
    em = std::min(em, MaxTextPixels / stretch);
    // The font engine takes the size in the text's own units, whatever the transform makes of
    // them: an em of millions of world units that the transform shrinks to a few pixels fails
    // the same way (librsvg aborts at 2^21), so such text gets units of a pixel.
    if (em <= MaxTextPixels)
        return {em, 1};
    return {em * stretch, 1 / stretch};
}

// The opening of a text element; the caller adds its positions, in units of size.unit, and
// characters.
std::string Player::TextElement(const Font& font, TextSize size, const Paint& paint,
                                const char* anchor, const Matrix& total) {
    const Matrix space =
        size.unit == 1 ? total : Then(Matrix{size.unit, 0, 0, size.unit, 0, 0}, total);
    std::string e = "<text transform=\"" + MatrixText(space) + "\" font-size=\"" + Number(size.em) +
                    "\" font-family=\"'" +
                    (font.family.empty() ? std::string("sans-serif") : font.family) +
                    "'\" text-anchor=\"" + anchor + "\"" + PaintAttributes("fill", paint);
    if (font.style & 1)
        e += " font-weight=\"bold\"";
    if (font.style & 2)
        e += " font-style=\"italic\"";
    if (font.style & 12)
        e += std::string(" text-decoration=\"") + (font.style & 4 ? "underline" : "") +
             (font.style & 8 ? " line-through" : "") + "\"";
    return e;
}

void Player::Text(std::uint16_t flags, Cursor& c) {
    const Paint paint = BrushOf(flags, c.U32());
    const std::uint32_t formatId = c.U32();
    const std::uint32_t length = c.U32();
    const Rect box = ReadRect(c, false);
    const std::string text = ReadText(c, length);
    const Font& font = objects_.Typed(flags & 0xFF, 6).font;
    Format format;
    if (formatId < 64 && objects_.At(formatId).type == 7)
        format = objects_.At(formatId).format;
    const Matrix total = Total();
    const TextSize size = EmOf(font, total);
    const double em = size.em * size.unit; // in world units, as the box
    if (size.em == 0 || text.empty())
        return;
    // GDI+ keeps a sixth of an em clear on either side of a line
    const double pad = em / 6;
    double x = box.x + pad;
    const char* anchor = "start";
    if (format.align == 1) {
        x = box.x + box.w / 2;
        anchor = "middle";
    } else if (format.align == 2) {
        x = box.x + box.w - pad;
        anchor = "end";
    }
    std::vector<std::string> lines;
    for (std::size_t from = 0;;) {
        const std::size_t nl = text.find('\n', from);
        lines.push_back(text.substr(from, nl == std::string::npos ? nl : nl - from));
        if (nl == std::string::npos)
            break;
        from = nl + 1;
    }
    const double lineHeight = em * 1.15, ascent = em * 0.905, descent = em * 0.212;
    const double block = lineHeight * double(lines.size() - 1) + ascent + descent;
    double y = box.y + ascent;
    if (format.lineAlign == 1)
        y = box.y + (box.h - block) / 2 + ascent;
    else if (format.lineAlign == 2)
        y = box.y + box.h - block + ascent;
    OpenClips();
    std::string e = TextElement(font, size, paint, anchor, total) + ">";
    for (const std::string& line : lines) {
        e += "<tspan x=\"" + Number(x / size.unit) + "\" y=\"" + Number(y / size.unit) + "\">" +
             line + "</tspan>";
        y += lineHeight;
    }
    out_ += e + "</text>";
}

// Characters at positions of their own (glyph indices, without the font's own tables, are
// not drawn).
void Player::DriverText(std::uint16_t flags, Cursor& c) {
    const Paint paint = BrushOf(flags, c.U32());
    const std::uint32_t options = c.U32(), hasMatrix = c.U32(), count = c.U32();
    c.Need(std::size_t(count) * 10);
    std::vector<std::string> glyphs;
    for (std::uint32_t i = 0; i < count; ++i)
        glyphs.push_back(ReadText(c, 1));
    const std::vector<Point> at = ReadPoints(c, count, 0);
    Matrix total = Total();
    if (hasMatrix)
        total = Then(ReadMatrix(c), total);
    const Font& font = objects_.Typed(flags & 0xFF, 6).font;
    const TextSize size = EmOf(font, total);
    if (!(options & 1) || size.em == 0 || count == 0)
        return;
    std::string text, xs, ys;
    for (std::uint32_t i = 0; i < count; ++i) {
        text += glyphs[i].empty() ? " " : glyphs[i];
        if (i == 0 || !(options & 4)) { // otherwise the font's own advances
            xs += (xs.empty() ? "" : " ") + Number(at[i].x / size.unit);
            ys += (ys.empty() ? "" : " ") + Number(at[i].y / size.unit);
        }
    }
    OpenClips();
    out_ += TextElement(font, size, paint, "start", total) + " x=\"" + xs + "\" y=\"" + ys + "\">" +
            text + "</text>";
}

void Player::DrawImage(std::uint32_t id, const Rect& src, const Point& p0, const Point& p1,
                       const Point& p2) {
    const Image& img = objects_.Typed(id, 5).image;
    if (!(src.w > 0 && src.h > 0))
        return;
    const double imageWidth = img.width > 0 ? img.width : src.x + src.w,
                 imageHeight = img.height > 0 ? img.height : src.y + src.h;
    Matrix m;
    m.a = (p1.x - p0.x) / src.w;
    m.b = (p1.y - p0.y) / src.w;
    m.c = (p2.x - p0.x) / src.h;
    m.d = (p2.y - p0.y) / src.h;
    m.e = p0.x - m.a * src.x - m.c * src.y;
    m.f = p0.y - m.b * src.x - m.d * src.y;
    OpenClips();
    out_ += "<g transform=\"" + MatrixText(Then(m, Total())) + "\"><svg x=\"" + Number(src.x) +
            "\" y=\"" + Number(src.y) + "\" width=\"" + Number(src.w) + "\" height=\"" +
            Number(src.h) + "\" viewBox=\"" + Number(src.x) + " " + Number(src.y) + " " +
            Number(src.w) + " " + Number(src.h) +
            "\" preserveAspectRatio=\"none\"><image width=\"" + Number(imageWidth) +
            "\" height=\"" + Number(imageHeight) + "\" preserveAspectRatio=\"none\" xlink:href=\"" +
            img.href + "\"/></svg></g>";
}

} // namespace regionlab::detail::emfplus
