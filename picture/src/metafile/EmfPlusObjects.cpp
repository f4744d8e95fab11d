// EMF+ objects: each kind read from its record into the form the player draws with, and the
// table that gathers objects sent in pieces.
#include "EmfPlusObjects.h"

#include <algorithm>
#include <cstring>

namespace regionlab::detail::emfplus {
namespace {

// Limits the total that the pieces of a split object may announce, 256 MiB, before Define gathers
// them.
constexpr std::size_t MaxObjectBytes = std::size_t(1) << 28;

// Collects what a picture writer writes.
class VectorSink : public ByteSink {
public:
    bool Write(const void* from, std::size_t n) override {
        const auto* p = static_cast<const std::uint8_t*>(from);
        bytes.insert(bytes.end(), p, p + n);
        return true;
    }
    Bytes bytes;
};

// GDI+ pixels (rows top down, Stride bytes apart; indexed formats after their palette) as a
// picture, for the formats GDI+ writes into metafiles.
TBitmap32 ReadPixels(Cursor& c, std::int32_t width, std::int32_t height, std::uint32_t stride,
                     std::uint32_t format) {
    // Bits 8 to 15 of the format hold the bits per pixel: 0x00021006 gives 0x10, which is 16.
    const std::uint32_t bits = format >> 8 & 0xFF;
    const bool indexed = (format & 0x00010000) != 0;
    // A row must hold its pixels rounded up to whole bytes: 3 pixels of 1 bit need (3 + 7) / 8 = 1
    // byte. Width is widened to 64 bits so that the product cannot wrap.
    if (!SizeAllowed(width, height) || stride < (std::uint64_t(width) * bits + 7) / 8 ||
        (indexed ? bits != 1 && bits != 4 && bits != 8 : bits != 16 && bits != 24 && bits != 32))
        throw Bad{};
    std::vector<std::uint32_t> palette;
    if (indexed) {
        c.U32();
        const std::uint32_t count = c.U32();
        // Checked before the palette grows, as count comes straight from the record.
        c.Need(std::size_t(count) * 4);
        for (std::uint32_t i = 0; i < count; ++i)
            palette.push_back(c.U32());
    }
    // Every row, the last included, must have its full stride, which lets the loop below index
    // rows without further checks.
    c.Need(std::size_t(stride) * std::size_t(height));
    const std::uint8_t* data = c.Here();
    TBitmap32 bmp;
    bmp.SetSize(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = data + std::size_t(y) * stride;
        TColor32* out = bmp.ScanLine(y);
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t argb = 0xFF000000;
            if (indexed) {
                // Pixels fill a byte from its high bits down. With 4 bits, x = 0 shifts by 4 and
                // takes the upper half, and x = 1 shifts by 0 and takes the lower.
                const std::size_t bit = std::size_t(x) * bits;
                const std::uint32_t index =
                    row[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
                // An index past the palette's end gives opaque black instead of reading beyond it.
                argb = index < palette.size() ? palette[index] : 0xFF000000;
            } else if (bits == 32) {
                argb = Le32(row + 4 * std::size_t(x));
                if (!(format & 0x00040000)) // no alpha
                    argb |= 0xFF000000;
            } else if (bits == 24) {
                const std::uint8_t* p = row + 3 * std::size_t(x);
                // The bytes are stored blue, green, red, so p[2] goes to the red position.
                argb = 0xFF000000 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            } else if (bits == 16) {
                const std::uint32_t v = Le16(row + 2 * std::size_t(x));
                if (format == 0x00101004) { // grey
                    // Only the upper byte of the grey is kept, and the multiplication copies it
                    // into all three channels: 0x8000 becomes 0x808080.
                    argb = 0xFF000000 | (v >> 8) * 0x010101u;
                } else if (format == 0x00021006) { // 5-6-5
                    // Each channel is stretched to the full 0 to 255, so that 31 of 31 becomes
                    // 255; 16 of 31 becomes 131, rounded down.
                    argb = 0xFF000000 | (v >> 11 & 31) * 255 / 31 << 16 |
                           (v >> 5 & 63) * 255 / 63 << 8 | (v & 31) * 255 / 31;
                } else { // 5-5-5
                    argb = 0xFF000000 | (v >> 10 & 31) * 255 / 31 << 16 |
                           (v >> 5 & 31) * 255 / 31 << 8 | (v & 31) * 255 / 31;
                }
            }
            out[x] = argb;
        }
    }
    return bmp;
}

// An EMF+ path object as SVG path data.
std::string ReadPath(Cursor& c) {
    c.U32(); // version
    const std::uint32_t count = c.U32();
    const std::uint32_t flags = c.U32();
    const std::vector<Point> pts = ReadPoints(c, count, std::uint16_t(flags));
    std::vector<std::uint8_t> types;
    types.reserve(count);
    if (flags & 0x1000) { // run-length types
        while (types.size() < count) {
            // A pair of bytes gives the run, in the low six bits of the first, and the type its
            // points share.
            const std::uint8_t run = c.U8() & 0x3F, type = c.U8();
            if (run == 0)
                throw Bad{};
            // A run reaching past the last point is cut: with 5 points and 3 types held, a run of
            // 4 adds 2. Types and points thus stay equal in number.
            types.insert(types.end(), std::min<std::size_t>(run, count - types.size()), type);
        }
    } else {
        c.Need(count);
        for (std::uint32_t i = 0; i < count; ++i)
            types.push_back(c.U8());
    }
    std::string d;
    for (std::size_t i = 0; i < pts.size();) {
        const std::uint8_t kind = types[i] & 0x07;
        // The first point is a move whatever its type says, since SVG path data must begin with
        // one.
        if (kind == 0 || i == 0) {
            d += MoveTo(pts[i]);
            // A curve takes three points at once, two controls and an end. When fewer are left,
            // they are joined by straight lines, so pts is not read past its end.
            ++i;
        } else if (kind == 3 && i + 2 < pts.size()) {
            d += "C" + Number(pts[i].x) + " " + Number(pts[i].y) + " " + Number(pts[i + 1].x) +
                 " " + Number(pts[i + 1].y) + " " + Number(pts[i + 2].x) + " " +
                 Number(pts[i + 2].y);
            i += 3;
        } else {
            d += LineTo(pts[i]);
            ++i;
        }
        // By now i is past the segment, so this looks at its last point: for a curve, the close
        // bit counts on the third point only.
        if (types[i - 1] & 0x80)
            d += "Z";
    }
    return d;
}

// A region's outline as path data: rectangles and paths joined; the combinations other than a
// union are drawn as their first part (SVG paths have no intersection).
std::string ReadRegionNode(Cursor& c, int depth) {
    // The nesting is set by the data, so the limit keeps a deep tree from exhausting the stack.
    if (depth > 64)
        throw Bad{};
    const std::uint32_t type = c.U32();
    switch (type) {
    case 0x10000000: // rectangle
        return RectPath(ReadRect(c, false));
    case 0x10000001: { // path
        const std::uint32_t size = c.U32();
        c.Need(size);
        // The path gets a cursor of its own limited to size bytes, and c skips the same bytes, so
        // the next node is found however much ReadPath consumes.
        Cursor inner(c.Here(), size);
        c.Skip(size);
        return ReadPath(inner);
    }
    case 0x10000002: // empty
        return {};
    case 0x10000003: // infinite
        // A square from -1e6 to 1e6 on both axes stands in for the unbounded plane.
        return "M-1e6 -1e6h2e6v2e6h-2e6Z";
    case 1: // and
    case 4: // exclude
    {
        std::string left = ReadRegionNode(c, depth + 1);
        // The result is dropped, but the right part must still be read to bring the cursor to
        // whatever follows this node.
        ReadRegionNode(c, depth + 1);
        return left;
    }
    case 5: { // complement: the right part
        ReadRegionNode(c, depth + 1);
        return ReadRegionNode(c, depth + 1);
    }
    case 2: // or
    case 3: // xor
    {
        // Read in a statement of its own because C++ does not fix which operand of + is evaluated
        // first, and the left part comes first in the data.
        std::string left = ReadRegionNode(c, depth + 1);
        return left + ReadRegionNode(c, depth + 1);
    }
    default:
        throw Bad{};
    }
}

// The optional fields follow one another in the order of their flag bits. Those the player has no
// use for must still be passed over, or the brush at the end would be read from the wrong place.
Pen ReadPen(Cursor& c, SvgDefs& defs) {
    c.U32(); // version
    c.U32(); // type
    const std::uint32_t flags = c.U32();
    Pen pen;
    pen.unit = c.U32();
    pen.width = c.F32();
    if (flags & 0x0001)
        c.Skip(24); // transform
    // Masking with 3 keeps any stored value inside the four entries: 4 becomes 0, a butt cap.
    static const char* const caps[] = {"butt", "square", "round", "butt"};
    if (flags & 0x0002)
        pen.cap = caps[c.U32() & 3];
    if (flags & 0x0004)
        c.U32();
    static const char* const joins[] = {"miter", "bevel", "round", "miter"};
    if (flags & 0x0008)
        pen.join = joins[c.U32() & 3];
    if (flags & 0x0010)
        c.U32();
    std::uint32_t style = 0;
    if (flags & 0x0020)
        style = c.U32();
    if (flags & 0x0040) // the ends of dashes: flat unless round (triangles drawn flat)
        pen.dashCap = c.U32() == 2 ? "round" : "butt";
    if (flags & 0x0080)
        c.U32();
    // Read whenever its flag is set, but used only by style 5. Negative lengths become 0, and so
    // does a NaN, because std::max returns its first argument when the comparison fails.
    std::vector<double> custom;
    if (flags & 0x0100) {
        const std::uint32_t n = c.U32();
        c.Need(std::size_t(n) * 4);
        for (std::uint32_t i = 0; i < n; ++i)
            custom.push_back(std::max(0.0, c.F32()));
    }
    // Lengths are multiples of the pen's width, which Emit applies: {3, 1} at width 2 draws 6 and
    // skips 2. Other styles leave dashes empty, which means a solid line.
    switch (style) {
    case 1:
        pen.dashes = {3, 1};
        break;
    case 2:
        pen.dashes = {1, 1};
        break;
    case 3:
        pen.dashes = {3, 1, 1, 1};
        break;
    case 4:
        pen.dashes = {3, 1, 1, 1, 1, 1};
        break;
    case 5:
        pen.dashes = custom;
        break;
    default:
        break;
    }
    if (flags & 0x0200)
        c.U32();
    if (flags & 0x0400) {
        const std::uint32_t n = c.U32();
        c.Skip(std::size_t(n) * 4);
    }
    if (flags & 0x0800)
        c.Skip(c.U32());
    if (flags & 0x1000)
        c.Skip(c.U32());
    pen.paint = ReadBrush(c, defs);
    return pen;
}

Font ReadFont(Cursor& c) {
    c.U32();
    Font f;
    f.emSize = c.F32();
    f.unit = c.U32();
    f.style = c.U32();
    c.U32();
    const std::uint32_t length = c.U32();
    std::string family = ReadText(c, length);
    // kept to the characters a CSS family name may hold unquoted within our quotes
    for (char ch : family)
        if (ch != '&' && ch != ';' && ch != '\'' && ch != '"' && ch != '\n')
            f.family += ch;
    // A family left empty here makes TextElement fall back to sans-serif.
    return f;
}

Image ReadImage(Cursor& c) {
    c.U32();          // version
    if (c.U32() != 1) // bitmaps only; metafiles within are not drawn
        throw Bad{};
    Image img;
    const std::int32_t width = c.S32(), height = c.S32();
    const std::uint32_t stride = c.U32(), format = c.U32();
    // A size of 0 counts as unknown, and DrawImage then derives it from the source rectangle.
    // ReadPixels below is given the values as stored.
    img.width = std::max(0, width);
    img.height = std::max(0, height);
    if (c.U32() == 0) { // pixels
        const TBitmap32 bmp = ReadPixels(c, width, height, stride, format);
        VectorSink png;
        EncodePng(bmp, png);
        img.href = "data:image/png;base64," + Base64(png.bytes.data(), png.bytes.size());
        return img;
    }
    // compressed, in a file format; the size may be left to the file
    const std::uint8_t* data = c.Here();
    // The file has no length field of its own here; it is taken to run to the end of the object.
    const std::size_t n = c.Left();
    // The kind is told from the leading bytes, with the length tested before any of them is read;
    // data matching none of the four is refused.
    const char* mime = nullptr;
    if (n >= 8 && std::memcmp(data, "\x89PNG", 4) == 0)
        mime = "image/png";
    else if (n >= 3 && data[0] == 0xFF && data[1] == 0xD8)
        mime = "image/jpeg";
    else if (n >= 6 && std::memcmp(data, "GIF8", 4) == 0)
        mime = "image/gif";
    else if (n >= 2 && data[0] == 'B' && data[1] == 'M')
        mime = "image/bmp";
    if (!mime)
        throw Bad{};
    img.href = std::string("data:") + mime + ";base64," + Base64(data, n);
    return img;
}

// As Player::Text applies them, align 1 centres and 2 sets to the right, lineAlign 1 centres and 2
// sets at the bottom, and other values mean left and top.
Format ReadFormat(Cursor& c) {
    c.U32();
    Format f;
    f.flags = c.U32();
    c.U32();
    f.align = c.U32();
    f.lineAlign = c.U32();
    return f;
}

} // namespace

Paint ReadBrush(Cursor& c, SvgDefs& defs) {
    c.U32(); // version
    const std::uint32_t type = c.U32();
    Paint p;
    switch (type) {
    case 0: // solid
        p.argb = c.U32();
        break;
    case 1: { // hatch: the two colours mixed
        c.U32();
        const std::uint32_t fore = c.U32(), back = c.U32();
        p.argb = 0;
        // Averaged channel by channel, alpha included, so no carry spills into a neighbour:
        // 0xFFFF0000 with 0xFF0000FF gives 0xFF7F007F.
        for (int shift = 0; shift < 32; shift += 8)
            p.argb |= (((fore >> shift & 255) + (back >> shift & 255)) / 2) << shift;
        break;
    }
    case 3: // path gradient: its centre colour
        c.U32();
        c.U32();
        p.argb = c.U32();
        break;
    case 4: { // linear gradient, along its rectangle's width
        c.U32();
        c.U32();
        const Rect r = ReadRect(c, false);
        const std::uint32_t from = c.U32(), to = c.U32();
        // The counter is shared with the clip paths, and the prefix differs too, so ids do not
        // collide. In userSpaceOnUse the coordinates are those of the element painted, so its
        // transform carries the gradient along.
        p.gradient = "g" + std::to_string(++defs.ids);
        defs.text += "<linearGradient id=\"" + p.gradient +
                     "\" gradientUnits=\"userSpaceOnUse\" x1=\"" + Number(r.x) + "\" y1=\"" +
                     Number(r.y) + "\" x2=\"" + Number(r.x + r.w) + "\" y2=\"" + Number(r.y) +
                     "\"><stop offset=\"0\" stop-color=\"" + ColourText(from) +
                     "\" stop-opacity=\"" + Number((from >> 24) / 255.0) +
                     "\"/><stop offset=\"1\" stop-color=\"" + ColourText(to) +
                     "\" stop-opacity=\"" + Number((to >> 24) / 255.0) + "\"/></linearGradient>";
        p.argb = from;
        break;
    }
    default: // texture: a light grey
        p.argb = 0xFFC0C0C0;
        break;
    }
    return p;
}

// The ids taken from record flags can reach 255, so each lookup goes through this bound.
Object& ObjectTable::At(std::uint32_t id) {
    if (id > 63)
        throw Bad{};
    return objects_[id];
}
// Refuses a slot holding another kind, and an empty one as well, since its type is 0.
const Object& ObjectTable::Typed(std::uint32_t id, std::uint32_t type) {
    Object& o = At(id);
    if (o.type != type)
        throw Bad{};
    return o;
}

// Pieces gather in the slot's pending bytes until the announced total is there, and only then is
// the object parsed. With a total of 100, a piece of 60 returns early and one of 40 completes it.
void ObjectTable::Define(std::uint16_t flags, Cursor& c, SvgDefs& defs) {
    Object& o = At(flags & 0xFF);
    const std::uint32_t type = flags >> 8 & 0x7F;
    if (flags & 0x8000) { // one piece of an object sent in several
        const std::uint32_t total = c.U32();
        if (total > MaxObjectBytes)
            throw Bad{};
        // A different total or type means that another object has begun, so bytes gathered for the
        // former one are discarded.
        if (o.expected != total || o.type != type) {
            o.pending.clear();
            o.expected = total;
        }
        o.type = type;
        // Takes no more than is still lacking; the inner min keeps the unsigned subtraction from
        // wrapping.
        const std::size_t take =
            std::min(c.Left(), total - std::min<std::size_t>(total, o.pending.size()));
        o.pending.insert(o.pending.end(), c.Here(), c.Here() + take);
        if (o.pending.size() < total)
            return;
    } else if (!o.pending.empty() && o.type == type && o.expected != 0) {
        // the last piece
        o.pending.insert(o.pending.end(), c.Here(), c.Here() + c.Left());
    } else {
        // An object sent whole replaces any pieces left pending.
        o.pending.assign(c.Here(), c.Here() + c.Left());
    }
    std::vector<std::uint8_t> data;
    // The slot is emptied before parsing, so when a reader throws, Typed refuses this id instead
    // of handing out the former object. The bytes live in data because body reads from them.
    data.swap(o.pending);
    o.expected = 0;
    o.type = 0;
    Cursor body(data.data(), data.size());
    Object parsed;
    switch (type) {
    case 1:
        parsed.brush = ReadBrush(body, defs);
        break;
    case 2:
        parsed.pen = ReadPen(body, defs);
        break;
    case 3:
        parsed.path = ReadPath(body);
        break;
    case 4:
        body.U32();
        body.U32();
        parsed.path = ReadRegionNode(body, 0);
        break;
    case 5:
        parsed.image = ReadImage(body);
        break;
    case 6:
        parsed.font = ReadFont(body);
        break;
    case 7:
        parsed.format = ReadFormat(body);
        break;
    default:
        // An unknown type leaves the slot empty and the rest of the picture can go on.
        return;
    }
    parsed.type = type;
    o = std::move(parsed);
}

} // namespace regionlab::detail::emfplus
