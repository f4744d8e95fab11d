// JPEG in: libjpeg-turbo decodes straight into the bitmap in our pixel layout, a band of rows at a
// time. The file's EXIF orientation is applied and its colour profile converted to sRGB, as a
// photo viewer does; CMYK (and YCCK) pictures are turned into RGB here, inverted as Adobe's
// writers store them when the file says so.
//
// What libjpeg only warns about is sorted here: picture data cut short or damaged refuses the
// file (other readers show it with a grey or smeared part, which looks whole); stray bytes
// between markers, or the end marker missing after the whole data of a single scan, are read
// past.
#include "ColorProfile.h"
#include "PictureCodecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/mman.h>
#include <vector>
// after <cstdio>: libjpeg's header uses FILE and size_t without including what defines them
#include <jerror.h>
#include <jpeglib.h>

namespace regionlab::detail {
namespace {

// libjpeg reports through these; a fault jumps back to the setjmp of the phase that runs.
// Everything a phase keeps lives here, outside the frames a jump leaves.
struct Decoder {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = "";
    bool created = false;
    // In jpeg_start_decompress, which reads the whole file of several scans (progressive ones):
    // the file ending there leaves scans out.
    bool starting = false;
};

Decoder& Of(j_common_ptr info) {
    // info is the first member of Decoder
    return *reinterpret_cast<Decoder*>(info);
}

[[noreturn]] void OnError(j_common_ptr info) {
    Decoder& d = Of(info);
    info->err->format_message(info, d.message);
    std::longjmp(d.jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
    if (level >= 0) // traces
        return;
    Decoder& d = Of(info);
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
        // The file ends without its end marker. A single scan's decoder reads a few bytes ahead
        // and gets here with its data whole; when it needs data that is not there it says so
        // below.
        if (!d.starting) {
            ++info->err->num_warnings;
            return;
        }
        [[fallthrough]];
    case JWRN_HIT_MARKER: // a scan's data ends before its picture: libjpeg would fill it grey
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC: // damaged data around a restart marker
        info->err->format_message(info, d.message);
        std::longjmp(d.jump, 1);
    default: // extraneous bytes, unknown or odd markers: the picture itself is whole
        ++info->err->num_warnings;
    }
}

// The markers before the picture data that we read: EXIF orientation (1 when absent) and the
// colour profile, which may be split over several APP2 markers.
struct Markers {
    int orientation = 1;
    Bytes profile;
};

Markers ReadMarkers(const jpeg_decompress_struct& info) {
    Markers m;
    std::map<int, Bytes> profileParts;
    static constexpr char exif[] = "Exif\0";
    static constexpr char icc[] = "ICC_PROFILE";
    for (jpeg_saved_marker_ptr p = info.marker_list; p; p = p->next) {
        const std::uint8_t* body = p->data;
        const std::size_t n = p->data_length;
        if (p->marker == JPEG_APP0 + 1 && n >= 6 && std::equal(exif, exif + 6, body))
            m.orientation = ExifOrientation(body + 6, n - 6);
        else if (p->marker == JPEG_APP0 + 2 && n >= 14 && std::equal(icc, icc + 12, body))
            profileParts[body[12]].assign(body + 14, body + n);
    }
    for (const auto& [sequence, part] : profileParts)
        m.profile.insert(m.profile.end(), part.begin(), part.end());
    return m;
}

// Phases run under setjmp: they hold nothing with a destructor, so a jump out of libjpeg leaves
// nothing undone. False when libjpeg refused the data (its words in d.message).
bool ReadHeader(Decoder& d, const Bytes& file) {
    if (setjmp(d.jump))
        return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d.info, TRUE);
    const bool ink = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = ink ? JCS_CMYK : JCS_EXT_BGRA;
    // grey rows are widened to our pixels below, faster than libjpeg's own conversion
    if (d.info.jpeg_color_space == JCS_GRAYSCALE)
        d.info.out_color_space = JCS_GRAYSCALE;
    jpeg_calc_output_dimensions(&d.info);
    return true;
}

// Rows into out (width x height pixels, the output's size); band holds up to 16 rows of four
// samples (CMYK) or one (grey), for the pictures that are not decoded in our layout directly.
bool ReadRows(Decoder& d, TColor32* out, std::uint8_t* band) {
    if (setjmp(d.jump))
        return false;
    d.starting = true;
    jpeg_start_decompress(&d.info);
    d.starting = false;
    const JDIMENSION width = d.info.output_width;
    const int channels = d.info.output_components;
    const bool direct = d.info.out_color_space == JCS_EXT_BGRA;
    // Adobe's writers store ink inverted (0 full ink) and say so in their marker.
    const bool inverted = d.info.saw_Adobe_marker;
    while (d.info.output_scanline < d.info.output_height) {
        const JDIMENSION first = d.info.output_scanline;
        JSAMPROW rows[16];
        const int n = std::min<int>(16, int(d.info.output_height - first));
        for (int i = 0; i < n; ++i)
            rows[i] = direct ? reinterpret_cast<JSAMPROW>(out + std::size_t(first + i) * width)
                             : band + std::size_t(i) * width * channels;
        const JDIMENSION got = jpeg_read_scanlines(&d.info, rows, JDIMENSION(n));
        if (direct)
            continue;
        for (JDIMENSION i = 0; i < got; ++i) {
            const std::uint8_t* s = rows[i];
            TColor32* to = out + std::size_t(first + i) * width;
            if (channels == 1) {
                for (JDIMENSION x = 0; x < width; ++x)
                    to[x] = 0xFF000000u | TColor32(s[x]) * 0x010101u;
                continue;
            }
            for (JDIMENSION x = 0; x < width; ++x, s += 4) {
                unsigned c = s[0], m = s[1], y = s[2], k = s[3];
                if (!inverted)
                    c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
                // what is left of white under the ink, as (1 - ink) * (1 - black)
                to[x] = Color32((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
            }
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

// The kernel gives a large bitmap's memory in pages of 2 MiB rather than 4 KiB when asked: a
// picture of hundreds of megabytes then costs hundreds of page faults, not hundreds of thousands.
void PreferLargePages(TBitmap32& bitmap) {
    constexpr std::uintptr_t huge = std::uintptr_t(1) << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(bitmap.Bits());
    const auto end = begin + std::uintptr_t(bitmap.Width()) * std::uintptr_t(bitmap.Height()) * 4;
    const std::uintptr_t from = (begin + huge - 1) & ~(huge - 1), to = end & ~(huge - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE); // a hint only
}

} // namespace

TBitmap32 DecodeJpeg(const Bytes& file) {
    Decoder d;
    d.info.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = OnError;
    d.errors.emit_message = OnMessage;
    struct Release {
        Decoder& d;
        ~Release() {
            if (d.created)
                jpeg_destroy_decompress(&d.info);
        }
    } release{d};
    if (file.size() < 4 || !ReadHeader(d, file))
        Fail(std::string("JPEG: ") + (file.size() < 4 ? "file too short" : d.message));
    // the saved markers go with the rest of libjpeg's memory for the picture when it ends
    const Markers markers = ReadMarkers(d.info);
    const std::int64_t width = d.info.output_width, height = d.info.output_height;
    const std::size_t bandBytes = std::size_t(width) * 16 * 4;
    if (!SizeAllowed(width, height, bandBytes))
        Fail("JPEG: picture too large for the memory available");
    TBitmap32 out;
    out.SetSizeForOverwrite(std::int32_t(width), std::int32_t(height));
    PreferLargePages(out);
    std::vector<std::uint8_t> band(d.info.out_color_space == JCS_EXT_BGRA ? 0 : bandBytes);
    if (!ReadRows(d, out.Bits(), band.data()))
        Fail(std::string("JPEG: ") + d.message);
    Orient(out, markers.orientation);
    if (!markers.profile.empty())
        ConvertToSrgb(out, markers.profile.data(), markers.profile.size());
    return out;
}

} // namespace regionlab::detail
