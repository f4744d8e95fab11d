// The records of a Windows metafile before libwmf sees them: checked, summarised (the mapping
// they leave in force and the window it gives), and restated where libwmf forgets the device
// context. No libwmf or Qt header: plain bytes.
#pragma once

#include "PictureCodecs.h"

#include <cstddef>
#include <cstdint>

namespace regionlab::detail::wmf {

constexpr std::uint32_t PlaceableKey = 0x9AC6CDD7;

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
// InvalidPicture for a file whose records are not all sound.
RecordSummary CheckRecords(const Bytes& file);

// libwmf makes the device context that META_SAVEDC leaves in force afresh: background mode and
// colour, text colour and alignment, fill mode, raster operation and character spacing go back
// to their defaults, so all text after it has an opaque white box behind it, in black, aligned
// left. The records that last set them are given again after each META_SAVEDC (the restored
// context is the one saved, and right). Returns the file's bytes, so mended, for libwmf, which
// wants them writable; the records have been checked.
Bytes RestateAfterSaves(const Bytes& file);

// The window a placeable file's records set, in the player's device units: logical units go
// through the window origin and are scaled as libwmf scales them (points for the file's own
// units, the unit of a fixed mapping mode, viewport over window for the isotropic and
// anisotropic ones), so the window's corner is the device's origin. Empty when the file sets no
// window extent: the drawing then decides.
struct WindowBox {
    double width = 0, height = 0;
};
WindowBox WindowOf(const RecordSummary& r, unsigned unitsPerInch);

} // namespace regionlab::detail::wmf
