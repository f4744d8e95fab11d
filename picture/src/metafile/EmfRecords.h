// Enhanced-metafile records: the types, stock objects and flags the reader looks at, and
// writing records into the copy the converter is given.
#pragma once

#include "PictureCodecs.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace regionlab::detail::emf {

// A record's type is its first 32-bit word and its byte size the second, which is how DecodeEmf
// steps through the file.
constexpr std::uint32_t EmrHeader = 1, EmrSetWindowExtEx = 9, EmrSetWindowOrgEx = 10,
                        EmrSetViewportExtEx = 11, EmrSetViewportOrgEx = 12, EmrEof = 14,
                        EmrSetMapMode = 17, EmrSetPolyFillMode = 19, EmrSetBkColor = 25,
                        EmrRectangle = 43, EmrCreateBrushIndirect = 39, EmrDeleteObject = 40,
                        EmrCreateMonoBrush = 93, EmrCreateDibPatternBrushPt = 94,
                        EmrScaleViewportExtEx = 31, EmrScaleWindowExtEx = 32, EmrSaveDc = 33,
                        EmrRestoreDc = 34, EmrSetWorldTransform = 35, EmrModifyWorldTransform = 36,
                        EmrSelectObject = 37, EmrCreatePen = 38, EmrExtCreateFontIndirectW = 82,
                        EmrExtTextOutA = 83, EmrExtTextOutW = 84, EmrExtCreatePen = 95,
                        EmrOffsetClipRgn = 26, EmrExcludeClipRect = 29, EmrIntersectClipRect = 30,
                        EmrExtSelectClipRgn = 75, EmrBeginPath = 59;
constexpr std::uint32_t MmIsotropic = 7, MmAnisotropic = 8;
// Stock objects have the top bit set, which keeps them apart from the small handle numbers a file
// gives its own objects.
constexpr std::uint32_t StockWhiteBrush = 0x80000000, StockBlackPen = 0x80000007,
                        StockNullPen = 0x80000008;
constexpr std::uint32_t Alternate = 1, EtoOpaque = 2, RgnCopy = 5;
// Pen styles pack several fields in one word, so mask before comparing: 0x10205 & PenStyleMask is
// 5, PsNull, while & PsEndcapMask gives 0x200, PsEndcapFlat.
constexpr std::uint32_t PenStyleMask = 0xFF, PsNull = 5, PsUserStyle = 7, PsGeometric = 0x10000,
                        PsEndcapMask = 0xF00, PsEndcapFlat = 0x200;
constexpr std::uint32_t EmfSignature = 0x464D4520; // " EMF"
constexpr std::size_t MinHeaderSize = 88;          // the header without its optional tail
// DecodeEmf takes this off the buffer's length before calling emf2svg, so the converter's copy
// must end in exactly this many extra bytes.
constexpr std::size_t Padding = 64;

// Writes the low byte first whatever the alignment of p: 0x464D4520 becomes 20 45 4D 46.
inline void PutLe32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = char(v >> (8 * i));
}

// The size word is written as given, not computed: {EmrSaveDc, 8} appends an 8-byte record.
// Growing out may move its storage, so pointers into it do not survive the call.
inline void AppendRecord(std::vector<char>& out, std::initializer_list<std::uint32_t> words) {
    for (const std::uint32_t w : words) {
        char bytes[4];
        PutLe32(bytes, w);
        out.insert(out.end(), bytes, bytes + 4);
    }
}

} // namespace regionlab::detail::emf
