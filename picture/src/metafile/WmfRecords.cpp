// The records of a Windows metafile before libwmf sees them (see WmfRecords.h).
#include "WmfRecords.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

namespace regionlab::detail::wmf {
namespace {

// Every record function a Windows metafile may hold. libwmf plays others too, by their low
// byte, and some of them make it allocate gigabytes or crash: such files are refused first.
constexpr std::uint16_t KnownFunctions[] = {
    0x0000, 0x001E, 0x0035, 0x0037, 0x00F7, 0x0102, 0x0103, 0x0104, 0x0105, 0x0106, 0x0107, 0x0108,
    0x0127, 0x012A, 0x012B, 0x012C, 0x012D, 0x012E, 0x0139, 0x0142, 0x0149, 0x01F0, 0x01F9, 0x0201,
    0x0209, 0x020A, 0x020B, 0x020C, 0x020D, 0x020E, 0x020F, 0x0211, 0x0213, 0x0214, 0x0220, 0x0228,
    0x0231, 0x0234, 0x02FA, 0x02FB, 0x02FC, 0x0324, 0x0325, 0x0410, 0x0412, 0x0415, 0x0416, 0x0418,
    0x0419, 0x041B, 0x041F, 0x0429, 0x0436, 0x0521, 0x0538, 0x0548, 0x061C, 0x061D, 0x0626, 0x06FF,
    0x0817, 0x081A, 0x0830, 0x0922, 0x0940, 0x0A32, 0x0B23, 0x0B41, 0x0D33, 0x0F43};

} // namespace

// Walks the records once, each step starting where the last size ended, and fails at the first
// unsound one. RestateAfterSaves and WindowOf rely on this pass: the first reads sizes with no
// bounds test of its own. Mapping values are simply overwritten as they come, so the last one
// before META_EOF stands.
RecordSummary CheckRecords(const Bytes& file) {
    std::size_t p = file.size() >= 4 && Le32(file.data()) == PlaceableKey ? 22 : 0;
    // Also covers a file that has the placeable key but ends inside that 22-byte header: such a
    // file needs at least 40 bytes.
    if (file.size() < p + 18)
        Fail("WMF: header cut short");
    const std::size_t headerWords = Le16(file.data() + p + 2);
    if (headerWords != 9)
        Fail("WMF: header of another size than 9 words");
    // The largest-record field lies 12 bytes into the standard header, so at offset 12, or 34
    // behind a placeable header.
    RecordSummary summary{p + 12, 0};
    for (p += 18;;) {
        // The subtraction cannot wrap: p starts within the file, and no accepted record reaches
        // past its end.
        if (file.size() - p < 6)
            Fail("WMF: records end without META_EOF");
        // Doubled in 64 bits: in 32 bits a size of 0x80000003 words would wrap to 6 bytes and pass
        // the test below.
        const std::uint64_t bytes = std::uint64_t(Le32(file.data() + p)) * 2;
        const std::uint16_t function = Le16(file.data() + p + 4);
        if (bytes < 6 || bytes > file.size() - p ||
            std::find(std::begin(KnownFunctions), std::end(KnownFunctions), function) ==
                std::end(KnownFunctions))
            Fail("WMF: record of a bad size or an unknown function");
        summary.maxRecordWords = std::max(summary.maxRecordWords, std::uint32_t(bytes / 2));
        // Parameters are stored last first: y before x.
        const auto param = [&](int i) {
            // A parameter the record is too short to hold reads as 0: param(1) needs 10 bytes. A
            // cut-short window extent thus counts as no window.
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
        // Tested last so that META_EOF itself counts towards the largest record; bytes after it
        // are ignored.
        if (function == 0)
            return summary;
        p += std::size_t(bytes);
    }
}

// Copies header and records in order, slipping the remembered ones in behind each META_SAVEDC. The
// header keeps its offsets, so maxRecordField from CheckRecords is valid in the result too.
// Whatever follows META_EOF is dropped.
Bytes RestateAfterSaves(const Bytes& file) {
    constexpr std::uint16_t Kept[] = {0x0102, 0x0201, 0x0209, 0x0106,
                                      0x0104, 0x012E, 0x0108, 0x020A};
    constexpr std::size_t Slots = std::size(Kept);
    struct Span {
        // Offsets into the input, not into the growing output; bytes stays 0 until such a record
        // has been met.
        std::size_t at = 0, bytes = 0;
    };
    using State = std::array<Span, Slots>; // the last record of each kind
    const std::uint8_t* d = file.data();
    const std::size_t header = file.size() >= 4 && Le32(d) == PlaceableKey ? 22 : 0;
    Bytes out(d, d + header + 18);
    State state{};
    std::vector<State> saved;
    // Limits what restating may add in total, to the file's own size or 1 MiB if that is more.
    // Without it, many saves after one long kept record would multiply the output.
    std::size_t budget = std::max<std::size_t>(file.size(), std::size_t(1) << 20);
    for (std::size_t p = header + 18;;) {
        const std::size_t bytes = std::size_t(Le32(d + p)) * 2;
        const std::uint16_t function = Le16(d + p + 4);
        out.insert(out.end(), d + p, d + p + bytes);
        const auto* kept = std::find(std::begin(Kept), std::end(Kept), function);
        if (kept != std::end(Kept)) {
            state[std::size_t(kept - std::begin(Kept))] = {p, bytes};
        } else if (function == 0x001E) { // META_SAVEDC
            // The depth limit keeps a file full of saves from growing this stack without end;
            // deeper saves still get their records restated.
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
            // With three states saved, -1 gives index 2, the newest, and an absolute 2 gives index
            // 1. Zero or a level that does not exist changes nothing.
            const std::int64_t index = which < 0 ? std::int64_t(saved.size()) + which : which - 1;
            if (index >= 0 && index < std::int64_t(saved.size())) {
                state = saved[std::size_t(index)];
                // Drops the restored state and those saved after it.
                saved.resize(std::size_t(index));
            }
        } else if (function == 0) {
            break;
        }
        p += bytes;
    }
    // the header's size of the whole, in words
    const std::uint32_t words = std::uint32_t((out.size() - header) / 2);
    // The inserted records made the old total too small. The count leaves out the placeable
    // header, and the largest-record size is unaffected because only copies were added.
    for (int i = 0; i < 4; ++i)
        out[header + 6 + i] = std::uint8_t(words >> (8 * i));
    return out;
}

// Only the extents matter here, not the origin. The result is in points for every mode with a
// physical unit: 1440 twips give 1440 * 0.05 = 72, one inch.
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
        // The window extent was found nonzero above. It cancels out at the end: a window of 2000
        // on a viewport of 1024 gives 0.512 * 2000 = 1024.
        unitX = double(r.viewportExtX) / r.windowExtX;
        unitY = double(r.viewportExtY) / r.windowExtY;
        break;
    case 1:
        break; // MM_TEXT
    default:
        // No mode set, or an unknown one: at 1440 units per inch, 2880 units become 144 points.
        // Zero units per inch leaves the scale at 1 instead of dividing by it.
        if (unitsPerInch > 0)
            unitX = unitY = 72.0 / unitsPerInch;
        break;
    }
    // Extents may be negative where an axis runs the other way; the size is their magnitude.
    return {std::fabs(r.windowExtX * unitX), std::fabs(r.windowExtY * unitY)};
}

} // namespace regionlab::detail::wmf
