// EMF+ records to SVG: the records are played in order, each changing the graphics state or
// drawing (EmfPlusDraw.cpp); EmfPlusOnly tells the files that need it. The records travel in
// EMF comment records; each draws in world coordinates, which the world transform, the page
// unit and scale take to the pixels of the reference device (at the header's dpi), and the frame
// then to the picture.
#include "EmfPlusPlayer.h"

#include "EmfPlusSvg.h"

#include <algorithm>
#include <cmath>

namespace regionlab::detail {
namespace emfplus {
namespace {
// Turns the EMF+ records of a metafile into one SVG document. EmfPlusToSvg builds a Player, gives
// it the frame from the EMF header, passes it the records in file order and asks for the result;
// EmfPlusOnly is a separate test that needs no Player. Play reads a record's fields through the
// cursor and changes the state or appends to out_, so what a record draws depends on those before
// it. Object definitions may also write to defs_, which Finish places ahead of the drawing. The
// device matrix rests on both the frame and the dpi, so it is rebuilt when either arrives.
constexpr std::size_t MaxSavedStates = 1024;
} // namespace

// Reads the four signed frame edges at offsets 24 to 39, so emfHeader must have at least 40
// readable bytes; EmfPlusToSvg checks this before the call.
void Player::Header(const std::uint8_t* emfHeader) {
    frameLeft_ = std::int32_t(Le32(emfHeader + 24));
    frameTop_ = std::int32_t(Le32(emfHeader + 28));
    frameRight_ = std::int32_t(Le32(emfHeader + 32));
    frameBottom_ = std::int32_t(Le32(emfHeader + 36));
    UpdateDevice();
}

void Player::Record(std::uint16_t type, std::uint16_t flags, Cursor c) {
    // The size is tested before a record, not while it is played, so the record that crosses the
    // budget is still written whole. After that, records that only change state are ignored too.
    if (out_.size() + defs_.text.size() > budget_)
        return;
    try {
        // Bad ends this record alone: the caller steps by the record's stated size, so the next
        // one starts at its proper place. State changed before the throw is kept.
        Play(type, flags, c);
    } catch (const Bad&) {
    }
}

std::string Player::Finish() {
    // Must come before out_ is copied below, so that what is still open for the clips ends inside
    // the document.
    CloseClips();
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
                      std::to_string(width_) + "\" height=\"" + std::to_string(height_) +
                      "\" viewBox=\"0 0 " + std::to_string(width_) + " " + std::to_string(height_) +
                      "\" xml:space=\"preserve\"><defs>" + defs_.text + "</defs>" + out_ + "</svg>";
    return svg;
}

void Player::UpdateDevice() {
    // the frame, in reference-device pixels, fills the picture
    const double toDevice = dpi_ / 2540.0;
    // The frame is in hundredths of a millimetre, 2540 to the inch. The edges become doubles
    // before the subtraction, since a difference of two 32-bit values can overflow.
    const double fw = (double(frameRight_) - frameLeft_) * toDevice,
                 fh = (double(frameBottom_) - frameTop_) * toDevice;
    device_ = Matrix{};
    // With a frame from 0 to 2540 at 96 dpi, fw is 96; a picture 192 pixels wide then gets a = 2.
    // An empty or reversed frame leaves the identity matrix and avoids a division by zero.
    if (fw > 0 && fh > 0) {
        device_.a = double(width_) / fw;
        device_.d = double(height_) / fh;
        // Brings the frame's left edge to picture x = 0. A left edge of 1270 at 96 dpi is device
        // pixel 48, so e is -48 times a.
        device_.e = -double(frameLeft_) * toDevice * device_.a;
        device_.f = -double(frameTop_) * toDevice * device_.d;
    }
}

double Player::PageFactor() const {
    return UnitToDevice(state_.pageUnit, dpi_, video_) * state_.pageScale;
}

// world coordinates to the picture's pixels
Matrix Player::Total() const {
    const double page = PageFactor();
    // The order matters: world first, then page unit and scale, then the frame to the picture. The
    // page step is a uniform scale without an offset.
    return Then(Then(state_.world, Matrix{page, 0, 0, page, 0, 0}), device_);
}

Paint Player::BrushOf(std::uint16_t flags, std::uint32_t value) {
    // The same 32-bit field is a colour when the flag is set and an object id otherwise. An id
    // that names no brush makes Typed throw, which drops the record.
    if (flags & FlagArgb)
        return Paint{value, {}};
    return objects_.Typed(value, 1).brush;
}

void Player::Transform(std::uint16_t flags, const Matrix& m) {
    // Without the flag, m acts on coordinates before the present world transform; with it, after.
    // For a world scale of 2 and a translation of 10, x = 1 goes to 22 without the flag and to 12
    // with it.
    state_.world = flags & FlagAppend ? Then(state_.world, m) : Then(m, state_.world);
}

void Player::Play(std::uint16_t type, std::uint16_t flags, Cursor& c) {
    switch (type) {
    case PlusHeader:
        c.U32();
        video_ = (c.U32() & 1) != 0;
        // A dpi of zero or an absurd one is ignored and the value in force stays, 96 at first.
        if (const std::uint32_t dpi = c.U32(); dpi > 0 && dpi < 100000)
            dpi_ = dpi;
        // The frame's size in device pixels depends on the dpi just read, so the matrix made from
        // the EMF header is out of date here.
        UpdateDevice();
        break;
    case PlusObject:
        objects_.Define(flags, c, defs_);
        break;
    case PlusClear: {
        const std::uint32_t argb = c.U32();
        // The clips in force bound the clear as well. The rectangle itself is in picture pixels
        // and carries no transform, so the world matrix does not move it.
        OpenClips();
        out_ += "<rect width=\"" + std::to_string(width_) + "\" height=\"" +
                std::to_string(height_) + "\"" + PaintAttributes("fill", Paint{argb, {}}) + "/>";
        break;
    }
    case PlusFillRects: {
        const Paint p = BrushOf(flags, c.U32());
        const std::uint32_t n = c.U32();
        // Eight bytes is a rectangle of four 16-bit values, the smaller of the two forms. A false
        // count is thus refused before any path text is built.
        c.Need(std::size_t(n) * 8);
        std::string d;
        for (std::uint32_t i = 0; i < n; ++i)
            d += RectPath(ReadRect(c, flags & FlagInt16));
        // The rectangles form one path, so the winding rule is asked for: under the even-odd rule,
        // two that overlap would leave a hole.
        Fill(d, p, true);
        break;
    }
    case PlusDrawRects: {
        const std::uint32_t n = c.U32();
        c.Need(std::size_t(n) * 8);
        std::string d;
        for (std::uint32_t i = 0; i < n; ++i)
            d += RectPath(ReadRect(c, flags & FlagInt16));
        // The low byte of the flags is the pen's id. It can exceed the table of 64, in which case
        // the lookup throws Bad.
        Stroke(d, flags & 0xFF);
        break;
    }
    case PlusFillPolygon: {
        const Paint p = BrushOf(flags, c.U32());
        const std::uint32_t n = c.U32();
        Fill(PolyPath(ReadPoints(c, n, flags), true), p);
        break;
    }
    case PlusDrawLines: {
        const std::uint32_t n = c.U32();
        Stroke(PolyPath(ReadPoints(c, n, flags), flags & FlagClosed), flags & 0xFF);
        break;
    }
    case PlusFillEllipse: {
        const Paint p = BrushOf(flags, c.U32());
        Fill(EllipsePath(ReadRect(c, flags & FlagInt16)), p);
        break;
    }
    case PlusDrawEllipse:
        Stroke(EllipsePath(ReadRect(c, flags & FlagInt16)), flags & 0xFF);
        break;
    case PlusFillPie: {
        const Paint p = BrushOf(flags, c.U32());
        // Declarators are evaluated left to right, so start is read before sweep. Two reads placed
        // directly among a call's arguments would have no fixed order.
        const double start = c.F32(), sweep = c.F32();
        Fill(ArcPath(ReadRect(c, flags & FlagInt16), start, sweep, true), p);
        break;
    }
    case PlusDrawPie:
    case PlusDrawArc: {
        const double start = c.F32(), sweep = c.F32();
        Stroke(ArcPath(ReadRect(c, flags & FlagInt16), start, sweep, type == PlusDrawPie),
               flags & 0xFF);
        break;
    }
    case PlusFillPath: {
        const Paint p = BrushOf(flags, c.U32());
        Fill(objects_.Typed(flags & 0xFF, 3).path, p);
        break;
    }
    case PlusDrawPath: {
        // The flags' low byte names the path here, so the pen's id travels in the data instead.
        const std::uint32_t pen = c.U32();
        Stroke(objects_.Typed(flags & 0xFF, 3).path, pen);
        break;
    }
    case PlusFillRegion: {
        const Paint p = BrushOf(flags, c.U32());
        Fill(objects_.Typed(flags & 0xFF, 4).path, p, true);
        break;
    }
    case PlusDrawBeziers: {
        const std::uint32_t n = c.U32();
        Stroke(BezierPath(ReadPoints(c, n, flags)), flags & 0xFF);
        break;
    }
    case PlusDrawCurve: {
        const double tension = c.F32();
        const std::uint32_t offset = c.U32(), segments = c.U32(), n = c.U32();
        Stroke(CurvePath(ReadPoints(c, n, flags), tension, false, offset, segments), flags & 0xFF);
        break;
    }
    case PlusDrawClosedCurve: {
        const double tension = c.F32();
        const std::uint32_t n = c.U32();
        Stroke(CurvePath(ReadPoints(c, n, flags), tension, true), flags & 0xFF);
        break;
    }
    case PlusFillClosedCurve: {
        const Paint p = BrushOf(flags, c.U32());
        const double tension = c.F32();
        const std::uint32_t n = c.U32();
        Fill(CurvePath(ReadPoints(c, n, flags), tension, true), p, flags & FlagWinding);
        break;
    }
    case PlusDrawImage: {
        c.U32(); // image attributes
        c.U32(); // source unit: pixels
        const Rect src = ReadRect(c, false);
        const Rect dst = ReadRect(c, flags & FlagInt16);
        // The image is placed by three corners: top left, top right and bottom left. A plain
        // rectangle is turned into them so that both image records share DrawImage.
        DrawImage(flags & 0xFF, src, {dst.x, dst.y}, {dst.x + dst.w, dst.y},
                  {dst.x, dst.y + dst.h});
        break;
    }
    case PlusDrawImagePoints: {
        c.U32();
        c.U32();
        const Rect src = ReadRect(c, false);
        // Three points fix the parallelogram, and pts[0] to pts[2] are used below, so another
        // count drops the record.
        if (c.U32() != 3)
            throw Bad{};
        const std::vector<Point> pts = ReadPoints(c, 3, flags);
        DrawImage(flags & 0xFF, src, pts[0], pts[1], pts[2]);
        break;
    }
    case PlusDrawString:
        Text(flags, c);
        break;
    case PlusDrawDriverString:
        DriverText(flags, c);
        break;
    case PlusOffsetClip: {
        const double dx = c.F32(), dy = c.F32();
        OffsetClips(dx, dy);
        break;
    }
    case PlusSave:
    case PlusBeginContainerNoParams:
        Save(c.U32());
        break;
    case PlusBeginContainer: {
        const Rect dst = ReadRect(c, false), src = ReadRect(c, false);
        // Saves before the world transform changes, so that the matching end of the container
        // brings back the outer one. This holds also when src is empty and the transform is left
        // alone.
        Save(c.U32());
        if (src.w != 0 && src.h != 0) {
            // Maps src onto dst. With src.x = 10, src.w = 100, dst.x = 0 and dst.w = 50, the scale
            // is 0.5 and the offset -5, so 10 goes to 0 and 110 to 50.
            const Matrix m{dst.w / src.w,
                           0,
                           0,
                           dst.h / src.h,
                           dst.x - src.x * dst.w / src.w,
                           dst.y - src.y * dst.h / src.h};
            state_.world = Then(m, state_.world);
        }
        break;
    }
    case PlusRestore:
    case PlusEndContainer:
        Restore(c.U32());
        break;
    case PlusSetWorldTransform:
        state_.world = ReadMatrix(c);
        break;
    case PlusResetWorldTransform:
        state_.world = Matrix{};
        break;
    case PlusMultiplyWorldTransform:
        Transform(flags, ReadMatrix(c));
        break;
    case PlusTranslateWorldTransform: {
        const double dx = c.F32(), dy = c.F32();
        Transform(flags, Matrix{1, 0, 0, 1, dx, dy});
        break;
    }
    case PlusScaleWorldTransform: {
        const double sx = c.F32(), sy = c.F32();
        Transform(flags, Matrix{sx, 0, 0, sy, 0, 0});
        break;
    }
    case PlusRotateWorldTransform: {
        const double t = c.F32() * M_PI / 180;
        // A positive angle turns x towards y, which is clockwise on a picture whose y runs down:
        // at 90 degrees, (1, 0) goes to (0, 1).
        Transform(flags, Matrix{std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0});
        break;
    }
    case PlusSetPageTransform: {
        const double scale = c.F32();
        // Unit and scale are taken together or not at all. A scale of zero would collapse the
        // drawing to a point.
        if (scale > 0) {
            state_.pageUnit = flags & 0xFF;
            state_.pageScale = scale;
        }
        break;
    }
    case PlusResetClip:
        // Closes what is open while the clips it belongs to are still listed; only then may the
        // list be emptied.
        CloseClips();
        state_.clips.clear();
        break;
    case PlusSetClipRect:
        SetClip(RectPath(ReadRect(c, false)), flags, true);
        break;
    case PlusSetClipPath:
        SetClip(objects_.Typed(flags & 0xFF, 3).path, flags, false);
        break;
    case PlusSetClipRegion:
        SetClip(objects_.Typed(flags & 0xFF, 4).path, flags, true);
        break;
    default:
        break; // settings of quality and hints, comments, and what is not drawn
    }
}

void Player::Save(std::uint32_t index) {
    // At the limit the oldest state gives way, so the innermost saves keep working. A later
    // restore of the dropped index finds nothing and changes nothing.
    if (saved_.size() >= MaxSavedStates)
        saved_.erase(saved_.begin());
    saved_.emplace_back(index, state_);
}

void Player::Restore(std::uint32_t index) {
    // Searches from the newest, so a reused index means its latest save. After saves 1, 2 and 3,
    // restoring 2 drops 2 and 3 and keeps 1; an unknown index has no effect.
    for (std::size_t i = saved_.size(); i-- > 0;)
        if (saved_[i].first == index) {
            // The clips open in the output belong to the state about to be replaced, so they are
            // closed first.
            CloseClips();
            state_ = saved_[i].second;
            saved_.resize(i);
            return;
        }
}

} // namespace emfplus

using namespace emfplus;

bool EmfPlusOnly(const std::uint8_t* d, std::size_t end) {
    bool plus = false, dual = false, first = true;
    EachPlusRecord(d, end, [&](std::uint16_t type, std::uint16_t flags, Cursor) {
        // Only a header that is the very first EMF+ record counts. Without one the answer is
        // false.
        if (first && type == PlusHeader) {
            plus = true;
            dual = (flags & 1) != 0;
        }
        first = false;
    });
    if (!plus)
        return false;
    if (!dual)
        return true;
    // A file marked dual whose GDI records only set state draws nothing without its EMF+ part.
    constexpr std::uint32_t setting[] = {1,  9,  10, 11, 12, 14, 16, 17, 18, 19, 20, 21, 22,
                                         24, 25, 28, 33, 34, 35, 36, 37, 40, 70, 98, 115};
    for (std::size_t at = 0; at + 8 <= end;) {
        const std::uint32_t type = Le32(d + at), size = Le32(d + at + 4);
        if (std::find(std::begin(setting), std::end(setting), type) == std::end(setting))
            return false;
        // A size below 8 could leave at standing still, and one past the end would lead the next
        // read outside the data.
        if (size < 8 || size > end - at)
            return false;
        at += size;
    }
    return true;
}

std::string EmfPlusToSvg(const std::uint8_t* d, std::size_t end, std::int64_t width,
                         std::int64_t height) {
    // What a sound file writes is a few times its size (points as decimals, images in base64);
    // a file that draws its objects over and over is cut off there.
    Player player(width, height, 16 * end + (std::size_t(1) << 24));
    // Header reads up to offset 39. Without an EMF header the frame stays zero, and UpdateDevice
    // then keeps the identity matrix.
    if (end >= 40 && Le32(d) == EmrHeaderType)
        player.Header(d);
    EachPlusRecord(d, end, [&](std::uint16_t type, std::uint16_t flags, Cursor c) {
        player.Record(type, flags, c);
    });
    return player.Finish();
}

} // namespace regionlab::detail
