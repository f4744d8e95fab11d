// Small 16-bit RGB(A) TIFFs written with libtiff: each channel in a plane of its own or all
// together, in strips or in tiles. Every sample has a value of its own (SampleValue), so a test
// can tell each pixel's expected colour and a half-decoded picture shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <tiffio.h>
#include <vector>

namespace regionlab::test {

struct TiffFixture {
    int width = 37, height = 23; // neither a multiple of the strips' nor the tiles' size
    int samples = 3;             // 3: RGB; 4: RGB and alpha
    bool planar = true;          // PlanarConfiguration 2: a plane per channel
    bool tiled = false;          // 16 x 16 tiles, else strips of 5 rows
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    bool lastPlaneMissing = false; // its strips or tiles left out: offsets and byte counts 0
    bool bigEndian = false;
};

// Sample s (0 red, 1 green, 2 blue, 3 alpha) of the stored pixel (x, y): spread over the whole
// 16-bit range, low bytes included.
inline std::uint16_t SampleValue(int x, int y, int s) {
    return std::uint16_t((std::uint32_t(x * 131 + y * 977 + s * 4099 + 7) * 2654435761u) >> 16);
}

// Writes the fixture to path; false when libtiff refuses.
inline bool WriteTiff(const char* path, const TiffFixture& f) {
    TIFF* tif = TIFFOpen(path, f.bigEndian ? "wb" : "wl");
    if (!tif)
        return false;
    const int planes = f.planar ? f.samples : 1, perPixel = f.planar ? 1 : f.samples;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.width) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.height) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.samples) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                           f.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, f.compression) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, f.orientation);
    if (ok && f.samples == 4) {
        const std::uint16_t extra[] = {f.alpha};
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    const int blockWidth = f.tiled ? 16 : f.width, blockHeight = f.tiled ? 16 : 5;
    ok = ok && (f.tiled ? TIFFSetField(tif, TIFFTAG_TILEWIDTH, blockWidth) &&
                              TIFFSetField(tif, TIFFTAG_TILELENGTH, blockHeight)
                        : TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, blockHeight));
    std::vector<std::uint16_t> block(std::size_t(blockWidth) * blockHeight * perPixel);
    for (int plane = 0; ok && plane < planes - f.lastPlaneMissing; ++plane)
        for (int y0 = 0; ok && y0 < f.height; y0 += blockHeight)
            for (int x0 = 0; ok && x0 < f.width; x0 += blockWidth) {
                // Parts of a tile past the picture's edge are written too, as zeros.
                std::fill(block.begin(), block.end(), 0);
                const int rows = f.tiled ? blockHeight : std::min(blockHeight, f.height - y0);
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < blockWidth; ++x)
                        for (int s = 0; s < perPixel; ++s)
                            if (x0 + x < f.width && y0 + y < f.height)
                                block[(std::size_t(y) * blockWidth + x) * perPixel + s] =
                                    SampleValue(x0 + x, y0 + y, plane + s);
                const tmsize_t bytes = tmsize_t(rows) * blockWidth * perPixel * 2;
                ok = f.tiled ? TIFFWriteTile(tif, block.data(), x0, y0, 0, plane) >= 0
                             : TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y0, plane),
                                                     block.data(), bytes) >= 0;
            }
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

} // namespace regionlab::test
