// Where an enhanced metafile's records place what they draw (see EmfPlacement.h).
#include "EmfPlacement.h"

#include <algorithm>

namespace regionlab::detail::emf {

// Converts between the units of a metafile: frame lengths to pixels at 96 per inch (2540
// hundredths of a millimetre), logical pen widths to device pixels, and the header's boxes to one
// device box. PrepareForConverter takes its scale from that box, derives the thinnest pen from it,
// and restates a tracked placement as records after a restore and before each clip step.
std::int64_t FrameToPixels(std::int64_t hundredthsOfMm) {
    return std::llround(double(hundredthsOfMm) * 96.0 / 2540.0);
}

std::uint32_t PenWidth(std::uint32_t logical, const Mapping& mapping, double thinnest) {
    // With a scale of 0.25 and thinnest 2, a width of 10 gives 3 and a width of 0 gives 2.
    const double width = std::max(std::round(double(logical) * mapping.Scale()), thinnest);
    // The cap keeps the conversion to an integer in range; a NaN fails the comparison and gets the
    // cap too.
    return width < 1e6 ? std::uint32_t(width) : 1000000u;
}

std::uint32_t AppendPlacement(std::vector<char>& out, const Placement& place) {
    const auto u = [](std::int32_t v) { return std::uint32_t(v); };
    AppendRecord(out, {EmrSetMapMode, 12, place.mapping.mode});
    AppendRecord(out, {EmrSetWindowOrgEx, 16, u(place.windowOrgX), u(place.windowOrgY)});
    AppendRecord(out, {EmrSetViewportOrgEx, 16, u(place.viewportOrgX), u(place.viewportOrgY)});
    std::uint32_t added = 3;
    // Extents count only in these two modes; the others fix their own. The mode is therefore set
    // first.
    if (place.mapping.mode == MmIsotropic || place.mapping.mode == MmAnisotropic) {
        AppendRecord(out,
                     {EmrSetWindowExtEx, 16, u(place.mapping.windowX), u(place.mapping.windowY)});
        AppendRecord(
            out, {EmrSetViewportExtEx, 16, u(place.mapping.viewportX), u(place.mapping.viewportY)});
        added += 2;
    }
    const float* m = place.world.m;
    AppendRecord(out, {EmrSetWorldTransform, 32, std::bit_cast<std::uint32_t>(m[0]),
                       std::bit_cast<std::uint32_t>(m[1]), std::bit_cast<std::uint32_t>(m[2]),
                       std::bit_cast<std::uint32_t>(m[3]), std::bit_cast<std::uint32_t>(m[4]),
                       std::bit_cast<std::uint32_t>(m[5])});
    // Four records, or six with the extents; the caller adds this to the header's record count.
    return added + 1;
}

DeviceBox DeviceBoxOf(const std::uint8_t* d) {
    // Widened before subtracting, so extreme corners cannot overflow 32 bits.
    const std::int64_t frameWidth = std::int64_t(LeS32(d + 32)) - LeS32(d + 24);
    const std::int64_t frameHeight = std::int64_t(LeS32(d + 36)) - LeS32(d + 28);
    const std::int32_t deviceX = LeS32(d + 72), deviceY = LeS32(d + 76);
    const std::int32_t millimetresX = LeS32(d + 80), millimetresY = LeS32(d + 84);
    if (deviceX > 0 && deviceY > 0 && millimetresX > 0 && millimetresY > 0) {
        // Makers often state a screen's millimetres as 320 x 240 whatever its pixels, so the
        // two axes disagree on the pixel's size; drawings are made with square pixels, whose
        // best estimate takes both axes together.
        const double pixelsPerHundredthMm =
            (double(deviceX) + deviceY) / (100.0 * (double(millimetresX) + millimetresY));
        // For 1920 x 1080 pixels on 320 x 240 mm the factor is 3000 / 56000, so a frame 10000 wide
        // gives 536 pixels.
        return {std::max<std::int64_t>(1, std::llround(double(frameWidth) * pixelsPerHundredthMm)),
                std::max<std::int64_t>(1, std::llround(double(frameHeight) * pixelsPerHundredthMm)),
                true};
    }
    // Without usable device sizes the bounds' own size serves, and false tells the caller to leave
    // them unchanged. The minimum of 1 keeps its divisions by the box defined.
    return {std::max<std::int64_t>(1, std::int64_t(LeS32(d + 16)) - LeS32(d + 8)),
            std::max<std::int64_t>(1, std::int64_t(LeS32(d + 20)) - LeS32(d + 12)), false};
}

} // namespace regionlab::detail::emf
