// EMF+ records: where they travel in an enhanced metafile (its comment records), their types
// and flags, and the bounded little-endian cursor every reader of their bytes goes through.
#pragma once

#include "PictureCodecs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace regionlab::detail::emfplus {

// Finds the EMF+ records inside an enhanced metafile and gives bounded access to their data.
// EachPlusRecord walks the outer EMF records, opens the comments that carry the EMF+ mark and
// hands the callback a type, flags and a Cursor limited to that record's data. Reads through the
// Cursor throw Bad rather than pass the end, so a callback must be ready to catch it. Nothing is
// copied: the cursors point into the caller's buffer, which must outlive them.
constexpr std::uint32_t EmrComment = 70, EmrHeaderType = 1;
constexpr std::uint32_t EmfPlusIdent = 0x2B464D45; // "EMF+"

// The type selects the meaning of the flags: the bit 0x2000 below is append, closed or winding
// according to the record.
enum : std::uint16_t {
    PlusHeader = 0x4001,
    PlusClear = 0x4009,
    PlusFillRects = 0x400A,
    PlusDrawRects = 0x400B,
    PlusFillPolygon = 0x400C,
    PlusDrawLines = 0x400D,
    PlusFillEllipse = 0x400E,
    PlusDrawEllipse = 0x400F,
    PlusFillPie = 0x4010,
    PlusDrawPie = 0x4011,
    PlusDrawArc = 0x4012,
    PlusFillRegion = 0x4013,
    PlusFillPath = 0x4014,
    PlusDrawPath = 0x4015,
    PlusFillClosedCurve = 0x4016,
    PlusDrawClosedCurve = 0x4017,
    PlusDrawCurve = 0x4018,
    PlusDrawBeziers = 0x4019,
    PlusDrawImage = 0x401A,
    PlusDrawImagePoints = 0x401B,
    PlusDrawString = 0x401C,
    PlusSave = 0x4025,
    PlusRestore = 0x4026,
    PlusBeginContainer = 0x4027,
    PlusBeginContainerNoParams = 0x4028,
    PlusEndContainer = 0x4029,
    PlusSetWorldTransform = 0x402A,
    PlusResetWorldTransform = 0x402B,
    PlusMultiplyWorldTransform = 0x402C,
    PlusTranslateWorldTransform = 0x402D,
    PlusScaleWorldTransform = 0x402E,
    PlusRotateWorldTransform = 0x402F,
    PlusSetPageTransform = 0x4030,
    PlusResetClip = 0x4031,
    PlusSetClipRect = 0x4032,
    PlusSetClipPath = 0x4033,
    PlusSetClipRegion = 0x4034,
    PlusOffsetClip = 0x4035,
    PlusDrawDriverString = 0x4036,
    PlusObject = 0x4008,
};
// record flags
constexpr std::uint16_t FlagArgb = 0x8000, FlagInt16 = 0x4000, FlagAppend = 0x2000,
                        FlagClosed = 0x2000, FlagWinding = 0x2000, FlagRelative = 0x0800;

struct Bad {}; // a record or object that does not hold what it says

// Little-endian reads within [p, p + n).
class Cursor {
public:
    Cursor(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    // Cannot wrap below zero, because at_ moves only after Need has found enough bytes.
    std::size_t Left() const { return n_ - at_; }
    // Throws before anything is read, so a failed check leaves the position as it was.
    void Need(std::size_t k) const {
        if (Left() < k)
            throw Bad{};
    }
    std::uint8_t U8() {
        Need(1);
        return p_[at_++];
    }
    std::uint16_t U16() {
        Need(2);
        const std::uint16_t v = std::uint16_t(p_[at_] | p_[at_ + 1] << 8);
        at_ += 2;
        return v;
    }
    std::uint32_t U32() {
        Need(4);
        std::uint32_t v = 0;
        // Takes the highest byte first, whatever the host's byte order: 45 4D 46 2B becomes
        // 0x2B464D45.
        for (int i = 3; i >= 0; --i)
            v = v << 8 | p_[at_ + std::size_t(i)];
        at_ += 4;
        return v;
    }
    std::int32_t S32() { return std::int32_t(U32()); }
    double F32() {
        const std::uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        // Infinity and NaN are refused here, so the readers' geometry starts from finite numbers.
        if (!std::isfinite(f))
            throw Bad{};
        return f;
    }
    void Skip(std::size_t k) {
        Need(k);
        at_ += k;
    }
    // The pointer is valid for Left() bytes only, and reading through it does not move the cursor.
    const std::uint8_t* Here() const { return p_ + at_; }

private:
    const std::uint8_t* p_;
    std::size_t n_, at_ = 0;
};

// Calls f(type, flags, cursor) for each EMF+ record in the comments of d[0..end).
template <class F> void EachPlusRecord(const std::uint8_t* d, std::size_t end, F&& f) {
    for (std::size_t at = 0; at + 8 <= end;) {
        const std::uint32_t type = Le32(d + at), size = Le32(d + at + 4);
        // A bad outer size ends the whole walk, since the next record can no longer be found. The
        // minimum of 8 also ensures progress.
        if (size < 8 || size > end - at)
            return;
        if (type == EmrComment && size >= 16 && Le32(d + at + 12) == EmfPlusIdent) {
            // The comment's own length is held to its record: 12 bytes of type, size and length
            // come before the data.
            const std::size_t dataSize = std::min<std::size_t>(Le32(d + at + 8), size - 12);
            const std::uint8_t* p = d + at + 16;
            // The mark takes 4 of the data bytes. A record of 44 bytes with 32 of data leaves 28,
            // room for one EMF+ record of 12 bytes and one of 16.
            std::size_t left = dataSize >= 4 ? dataSize - 4 : 0;
            while (left >= 12) {
                const std::uint16_t ptype = std::uint16_t(p[0] | p[1] << 8),
                                    pflags = std::uint16_t(p[2] | p[3] << 8);
                const std::uint32_t psize = Le32(p + 4), pdata = Le32(p + 8);
                // Damage here gives up the rest of this comment only; the outer walk goes on with
                // the next EMF record. The first test comes first so that psize - 12 cannot wrap.
                if (psize < 12 || psize > left || pdata > psize - 12)
                    break;
                f(ptype, pflags, Cursor(p + 12, pdata));
                p += psize;
                left -= psize;
            }
        }
        at += size;
    }
}

} // namespace regionlab::detail::emfplus
