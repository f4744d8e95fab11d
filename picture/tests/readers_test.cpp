// Readers' choices that no other reader's pixels settle (the conformance set covers the rest).
#include "PictureCodecs.h"
#include "metafile/SvgDrawing.h"

#include <gtest/gtest.h>

using namespace regionlab;

namespace {

detail::Bytes Targa(std::uint8_t type, std::uint8_t depth, std::uint8_t descriptor,
                    const detail::Bytes& pixels) {
    const std::uint8_t header[18] = {0, 0, type, 0, 0, 0, 0, 0,     0,
                                     0, 0, 0,    2, 0, 1, 0, depth, descriptor};
    detail::Bytes file(header, header + 18);
    for (std::uint8_t p : pixels)
        file.push_back(p);
    return file;
}

// A 32-bit Targa's fourth byte is alpha even when the descriptor gives it no bits, as other
// readers take it; when every such byte is 0 it was padding, and the picture is opaque.
TEST(TargaAlpha, TheFourthByteIsAlphaUnlessAllOfItIsZero) {
    struct Case {
        std::uint8_t descriptor, alpha0, alpha1;
        TColor32 want0, want1;
    };
    const Case cases[] = {
        {0, 0, 0, Color32(30, 20, 10, 255), Color32(60, 50, 40, 255)}, // padding
        {0, 0, 128, Color32(30, 20, 10, 0), Color32(60, 50, 40, 128)},
        {8, 0, 0, Color32(30, 20, 10, 0), Color32(60, 50, 40, 0)}, // said to be alpha
    };
    for (const Case& c : cases) {
        const TBitmap32 b = detail::DecodeTga(
            Targa(2, 32, c.descriptor, {10, 20, 30, c.alpha0, 40, 50, 60, c.alpha1}));
        EXPECT_EQ(b.Pixel(0, 0), c.want0) << int(c.descriptor) << " " << int(c.alpha1);
        EXPECT_EQ(b.Pixel(1, 0), c.want1) << int(c.descriptor) << " " << int(c.alpha1);
    }
    // grey with alpha, run-length encoded: one run of two pixels
    const TBitmap32 grey = detail::DecodeTga(Targa(11, 16, 8, {0x81, 90, 200}));
    EXPECT_EQ(grey.Pixel(0, 0), Color32(90, 90, 90, 200));
    EXPECT_EQ(grey.Pixel(1, 0), Color32(90, 90, 90, 200));
}

// A drawing with neither a size nor a view box is as large as what it draws, from the origin.
TEST(SvgSize, WithoutSizeOrViewBoxThePictureHoldsTheDrawing) {
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">"
                            "<rect x=\"2\" y=\"3\" width=\"10\" height=\"5\" fill=\"#f00\"/></svg>";
    const TBitmap32 b = detail::DecodeSvg(detail::Bytes(svg.begin(), svg.end()));
    ASSERT_EQ(b.Width(), 12);
    ASSERT_EQ(b.Height(), 8);
    EXPECT_EQ(b.Pixel(11, 7), Color32(255, 0, 0, 255));
    EXPECT_EQ(AlphaComponent(b.Pixel(0, 0)), 0); // transparent outside the drawing
}

} // namespace
