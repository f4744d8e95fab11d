// Where an enhanced metafile's records place what they draw: the frame in pixels, the mapping
// mode and its extents and origins, the world transform, and pen widths on the maker's device.
#pragma once

#include "EmfRecords.h"

#include <bit>
#include <cmath>

namespace regionlab::detail::emf {

// Pixels at 96 dpi for a length in 0.01 mm.
std::int64_t FrameToPixels(std::int64_t hundredthsOfMm);

// What the records have set of the mapping from logical units to the maker's device pixels.
struct Mapping {
    std::uint32_t mode = 1;                                              // MM_TEXT
    std::int32_t windowX = 1, viewportX = 1, windowY = 1, viewportY = 1; // extents
    double pixelsPerMm = 1;

    // Device pixels per logical unit along x, the axis by which pens are measured.
    double Scale() const {
        switch (mode) {
        case 2:
            return pixelsPerMm * 0.1; // MM_LOMETRIC
        case 3:
            return pixelsPerMm * 0.01; // MM_HIMETRIC
        case 4:
            return pixelsPerMm * 0.254; // MM_LOENGLISH
        case 5:
            return pixelsPerMm * 0.0254; // MM_HIENGLISH
        case 6:
            return pixelsPerMm * 25.4 / 1440; // MM_TWIPS
        case MmIsotropic:
        case MmAnisotropic:
            return windowX != 0 ? std::fabs(double(viewportX) / windowX) : 1;
        default:
            return 1;
        }
    }
    // The same along y, by which fonts are measured.
    double ScaleY() const {
        switch (mode) {
        case MmIsotropic:
        case MmAnisotropic:
            return windowY != 0 ? std::fabs(double(viewportY) / windowY) : 1;
        default:
            return 1;
        }
    }
};

// A world transform: x' = x * m[0] + y * m[2] + m[4], y' = x * m[1] + y * m[3] + m[5].
struct Transform {
    float m[6] = {1, 0, 0, 1, 0, 0};

    // This transform followed by b.
    Transform Then(const Transform& b) const {
        Transform r;
        r.m[0] = m[0] * b.m[0] + m[1] * b.m[2];
        r.m[1] = m[0] * b.m[1] + m[1] * b.m[3];
        r.m[2] = m[2] * b.m[0] + m[3] * b.m[2];
        r.m[3] = m[2] * b.m[1] + m[3] * b.m[3];
        r.m[4] = m[4] * b.m[0] + m[5] * b.m[2] + b.m[4];
        r.m[5] = m[4] * b.m[1] + m[5] * b.m[3] + b.m[5];
        return r;
    }
    static Transform Read(const std::uint8_t* p) {
        Transform t;
        for (int i = 0; i < 6; ++i)
            t.m[i] = std::bit_cast<float>(Le32(p + 4 * i));
        return t;
    }
};

// What places a logical point on the maker's device.
struct Placement {
    Mapping mapping;
    std::int32_t windowOrgX = 0, windowOrgY = 0, viewportOrgX = 0, viewportOrgY = 0;
    Transform world;
};

// A pen's width in the maker's device pixels, for a width in logical units: at least `thinnest`,
// the width of one pixel of the picture, as GDI draws the thinnest pens (and every pen of width
// 0) one pixel wide on the device it plays to, however fine the maker's device was.
std::uint32_t PenWidth(std::uint32_t logical, const Mapping& mapping, double thinnest);

// States the whole placement; returns the number of records written.
std::uint32_t AppendPlacement(std::vector<char>& out, const Placement& place);

// The frame's size in the maker's device pixels, which the converter's drawn box takes; the
// drawn box itself when the header gives no device size.
struct DeviceBox {
    std::int64_t width, height;
    bool rewritten;
};
DeviceBox DeviceBoxOf(const std::uint8_t* d);

} // namespace regionlab::detail::emf
