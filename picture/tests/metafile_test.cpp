// Metafiles built record by record, each showing one way a converter can misdraw a sound file.
#include "PictureCodecs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

using namespace regionlab;
using namespace regionlab::detail;

namespace {

// A little-endian record writer.
struct Records {
    Bytes bytes;
    void U16(std::uint32_t v) {
        bytes.push_back(std::uint8_t(v));
        bytes.push_back(std::uint8_t(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Emr(std::uint32_t type, std::initializer_list<std::int32_t> params) {
        Emr(type, std::vector<std::int32_t>(params));
    }
    void Emr(std::uint32_t type, const std::vector<std::int32_t>& params) {
        U32(type);
        U32(std::uint32_t(8 + 4 * params.size()));
        for (const std::int32_t p : params)
            U32(std::uint32_t(p));
    }
};

// The maker's device is 96 dpi (960 pixels on 254 mm), so its pixels are the picture's.
constexpr std::int32_t HundredthsMmPerPixel100 = 2646; // 100 pixels in 0.01 mm

// An enhanced metafile whose frame is frameW x frameH pixels and whose drawn box is bounds.
struct Emf : Records {
    explicit Emf(std::int32_t frameW, std::int32_t frameH, std::int32_t boundsR,
                 std::int32_t boundsB, std::int32_t deviceW = 960, std::int32_t deviceH = 960,
                 std::int32_t millimetresW = 254, std::int32_t millimetresH = 254) {
        Emr(1, {0,
                0,
                boundsR,
                boundsB,
                0,
                0,
                frameW * HundredthsMmPerPixel100 / 100,
                frameH * HundredthsMmPerPixel100 / 100,
                0x464D4520,
                0x10000,
                0,
                0,
                8,
                0,
                0,
                0,
                deviceW,
                deviceH,
                millimetresW,
                millimetresH,
                0,
                0,
                0,
                0});
    }
    // A black brush and no pen, so that rectangles are exactly their boxes.
    void BlackFill() {
        Emr(39, {1, 0, 0, 0});                // CREATEBRUSHINDIRECT 1: solid black
        Emr(37, {1});                         // SELECTOBJECT
        Emr(37, {std::int32_t(0x80000008u)}); // NULL_PEN
    }
    void Rectangle(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
        Emr(43, {l, t, r, b});
    }
    // An anisotropic mapping of ten logical units to a pixel.
    void TenUnitsToAPixel() {
        Emr(17, {8});         // SETMAPMODE anisotropic
        Emr(9, {1000, 1000}); // SETWINDOWEXTEX
        Emr(11, {100, 100});  // SETVIEWPORTEXTEX
    }
    // EXTCREATEFONTINDIRECTW of a font of the given height and character set, as object 1,
    // selected.
    void Font(std::int32_t height, std::uint8_t charset, const std::u16string& face) {
        std::vector<std::int32_t> font = {1, height, 0, 0, 0, 400, std::int32_t(charset) << 24, 0};
        for (std::size_t i = 0; i < 32; i += 2)
            font.push_back(std::int32_t((i < face.size() ? face[i] : 0) |
                                        ((i + 1 < face.size() ? face[i + 1] : 0) << 16)));
        Emr(82, font);
        Emr(37, {1}); // SELECTOBJECT
    }
    TBitmap32 Decode() {
        Emr(14, {0, 16, 20}); // EOF
        const std::uint32_t size = std::uint32_t(bytes.size());
        for (int i = 0; i < 4; ++i)
            bytes[48 + i] = std::uint8_t(size >> (8 * i));
        return DecodeEmf(bytes);
    }
};

bool Black(const TBitmap32& b, int x, int y) {
    return (b.ScanLine(y)[x] & 0xFFFFFF) == 0;
}
// Drawn, if perhaps smoothed at an edge.
bool Dark(const TBitmap32& b, int x, int y) {
    const TColor32 c = b.ScanLine(y)[x];
    return (c & 0xFF) < 128 && ((c >> 8) & 0xFF) < 128 && ((c >> 16) & 0xFF) < 128;
}
bool White(const TBitmap32& b, int x, int y) {
    return (b.ScanLine(y)[x] & 0xFFFFFF) == 0xFFFFFF;
}
// How many pixels are drawn.
int Ink(const TBitmap32& b) {
    int ink = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            ink += Dark(b, x, y);
    return ink;
}

TEST(Emf, AnisotropicMappingWithoutViewportExtentUsesTheDefault) {
    Emf emf(100, 100, 99, 99);
    emf.Emr(17, {8});   // SETMAPMODE anisotropic
    emf.Emr(9, {1, 1}); // SETWINDOWEXTEX; the viewport extent is never set
    emf.BlackFill();
    emf.Rectangle(10, 10, 60, 60);
    const TBitmap32 b = emf.Decode();
    ASSERT_EQ(b.Width(), 100);
    ASSERT_EQ(b.Height(), 100);
    EXPECT_TRUE(Black(b, 15, 15));
    EXPECT_TRUE(Black(b, 55, 55));
    EXPECT_TRUE(White(b, 70, 70));
}

TEST(Emf, FrameLargerThanTheDrawingKeepsScaleAndAspect) {
    // A 50-pixel square in a frame of 200 x 100: not stretched to fill the frame.
    Emf emf(200, 100, 49, 49);
    emf.BlackFill();
    emf.Rectangle(0, 0, 50, 50);
    const TBitmap32 b = emf.Decode();
    ASSERT_EQ(b.Width(), 200);
    ASSERT_EQ(b.Height(), 100);
    EXPECT_TRUE(Black(b, 5, 5));
    EXPECT_TRUE(Black(b, 44, 44));
    EXPECT_TRUE(White(b, 56, 25));
    EXPECT_TRUE(White(b, 25, 56));
    EXPECT_TRUE(White(b, 150, 80));
}

TEST(Emf, DeviceWithNonSquarePixelsIsTakenAsSquare) {
    // A screen of 1280 x 800 pixels said to be 320 x 240 mm: 4 pixels a millimetre across,
    // 3.3 down. Its drawings are made with square pixels of the size both axes give together
    // (2080 pixels on 560 mm), about 0.98 of ours, so a square of 96 of them nearly fills a
    // frame of 100 of ours; by the width alone it would end at 91.
    Emf emf(100, 100, 99, 99, 1280, 800, 320, 240);
    emf.BlackFill();
    emf.Rectangle(0, 0, 96, 96);
    const TBitmap32 b = emf.Decode();
    ASSERT_EQ(b.Width(), 100);
    ASSERT_EQ(b.Height(), 100);
    EXPECT_TRUE(Black(b, 95, 95));
    EXPECT_TRUE(White(b, 99, 99));
}

TEST(Emf, DefaultObjectsAreAWhiteBrushAndABlackPen) {
    Emf emf(100, 100, 99, 99);
    emf.Emr(43, {10, 10, 60, 60}); // RECTANGLE with nothing selected
    emf.Emr(43, {70, 70, 90, 90});
    const TBitmap32 b = emf.Decode();
    EXPECT_TRUE(White(b, 35, 35));
    EXPECT_TRUE(White(b, 80, 80));
    EXPECT_TRUE(Dark(b, 35, 10));
    EXPECT_TRUE(Dark(b, 10, 35));
}

TEST(Emf, PenWidthsFollowTheMapping) {
    // Ten logical units to a pixel: a pen 60 units wide is 6 pixels, not 60.
    Emf emf(100, 100, 99, 99);
    emf.TenUnitsToAPixel();
    emf.Emr(95, {1, 0, 0, 0, 0, 0x10000 | 0x200, 60, 0, 0, 0, 0}); // EXTCREATEPEN geometric
    emf.Emr(37, {1});                                              // SELECTOBJECT
    emf.Emr(27, {0, 300});                                         // MOVETOEX
    emf.Emr(54, {1000, 300});                                      // LINETO
    // EMR_CREATEPEN's width counts too (libemf2svg drew every such pen one pixel wide).
    emf.Emr(38, {2, 0, 60, 0, 0}); // CREATEPEN solid, 60
    emf.Emr(37, {2});
    emf.Emr(27, {0, 700});
    emf.Emr(54, {1000, 700});
    const TBitmap32 b = emf.Decode();
    for (const int y : {30, 70}) {
        EXPECT_TRUE(Black(b, 50, y)) << y;
        EXPECT_TRUE(Dark(b, 50, y - 2)) << y;
        EXPECT_TRUE(Dark(b, 50, y + 2)) << y;
        EXPECT_TRUE(White(b, 50, y - 6)) << y;
        EXPECT_TRUE(White(b, 50, y + 6)) << y;
    }
}

// One character in a 40-pixel Liberation Sans of the given character set, drawn by
// EMR_EXTTEXTOUTA (83) from a byte or EMR_EXTTEXTOUTW (84) from a UTF-16 unit.
TBitmap32 OneCharacter(std::uint8_t charset, std::uint32_t type, std::int32_t code,
                       const std::u16string& face = u"Liberation Sans", std::int32_t height = -40) {
    Emf emf(100, 100, 99, 99);
    emf.Font(height, charset, face);
    // bounds, graphics mode, scales, reference point, characters, string and advances at 76
    // and 80, no options, the clip box
    emf.Emr(type, {0, 0, 100, 100, 1, 0, 0, 20, 20, 1, 76, 0, 0, 0, 100, 100, 80, code, 30});
    return emf.Decode();
}

bool Same(const TBitmap32& a, const TBitmap32& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::equal(a.Bits(), a.Bits() + std::size_t(a.Width()) * a.Height(), b.Bits());
}

TEST(Emf, EightBitTextIsReadInTheCodePageOfTheFontsCharacterSet) {
    const TBitmap32 western = OneCharacter(0, 83, 0xC6);
    EXPECT_GT(Ink(western), 20);                             // not a space
    EXPECT_TRUE(Same(western, OneCharacter(0, 84, 0x00C6))); // Æ in Windows-1252
    EXPECT_TRUE(Same(OneCharacter(204, 83, 0xC6), OneCharacter(0, 84, 0x0416))); // Ж in 1251
    EXPECT_TRUE(Same(OneCharacter(0, 83, 0x80), OneCharacter(0, 84, 0x20AC)));   // € in 1252
    EXPECT_FALSE(Same(western, OneCharacter(204, 83, 0xC6)));
}

TEST(Emf, SymbolFontTextIsTheCharactersItDraws) {
    // Symbol names its Greek letters by Latin codes, in text of either width, as they are or
    // moved up by 0xF000; α here.
    const TBitmap32 alpha = OneCharacter(0, 84, 0x03B1, u"Symbol");
    EXPECT_TRUE(Same(OneCharacter(2, 84, 0xF061, u"Symbol"), alpha));
    EXPECT_TRUE(Same(OneCharacter(2, 84, u'a', u"Symbol"), alpha));
    EXPECT_TRUE(Same(OneCharacter(2, 83, 'a', u"Symbol"), alpha));
    EXPECT_FALSE(Same(OneCharacter(2, 84, 0xF061, u"Liberation Sans"), alpha));
}

TEST(Emf, LeadingSpacesOfTextKeepTheirPlace) {
    // Labels set out from one point by leading spaces: librsvg collapsed the spaces.
    const auto leftmostInk = [](const std::u16string& text) {
        Emf emf(100, 100, 99, 99);
        emf.Font(-40, 0, u"Liberation Sans");
        const auto n = std::int32_t(text.size());
        const std::int32_t dxAt = 76 + (2 * n + 3) / 4 * 4;
        std::vector<std::int32_t> record = {0, 0,  100, 100, 1, 0,   0,   10,  20,
                                            n, 76, 0,   0,   0, 100, 100, dxAt};
        for (std::int32_t i = 0; i < n; i += 2)
            record.push_back(text[std::size_t(i)] |
                             (i + 1 < n ? std::int32_t(text[std::size_t(i) + 1]) << 16 : 0));
        for (std::int32_t i = 0; i < n; ++i)
            record.push_back(11); // advances
        emf.Emr(84, record);      // EXTTEXTOUTW
        const TBitmap32 b = emf.Decode();
        for (int x = 0; x < b.Width(); ++x)
            for (int y = 0; y < b.Height(); ++y)
                if (Dark(b, x, y))
                    return x;
        return -1;
    };
    const int bare = leftmostInk(u"I"), spaced = leftmostInk(u"   I");
    ASSERT_GE(bare, 0);
    EXPECT_GT(spaced, bare + 20);
}

TEST(Emf, FaceNamesCannotSpoilTheDrawing) {
    // libemf2svg writes the name into its SVG as it stands.
    EXPECT_GT(Ink(OneCharacter(0, 84, u'A', u"Sans\"/><x a=\"&2")), 20);
}

TEST(Emf, FontTooTallToScaleIsDrawnSmaller) {
    // librsvg aborted the process on a font of two million pixels.
    const TBitmap32 b = OneCharacter(0, 84, u'A', u"Liberation Sans", -2100000);
    EXPECT_EQ(b.Width(), 100);
}

TEST(Emf, ClipRegionIsHonoured) {
    Emf emf(100, 100, 99, 99);
    emf.Emr(30, {0, 0, 50, 100}); // INTERSECTCLIPRECT: the left half
    emf.BlackFill();
    emf.Rectangle(0, 0, 100, 100);
    const TBitmap32 b = emf.Decode();
    EXPECT_TRUE(Black(b, 25, 50));
    EXPECT_TRUE(White(b, 75, 50));
}

TEST(Emf, RestoringTheDeviceContextRestoresWhereThingsAreDrawn) {
    // Ten logical units to a pixel; a panel drawn in MM_TEXT under a world transform between
    // SAVEDC and RESTOREDC; the rectangle after it is in the restored mapping.
    Emf emf(100, 100, 99, 99);
    emf.TenUnitsToAPixel();
    emf.Emr(10, {-100, -100}); // SETWINDOWORGEX: logical -100 is the top left corner
    emf.BlackFill();
    emf.Emr(33, {});  // SAVEDC
    emf.Emr(17, {1}); // SETMAPMODE MM_TEXT
    emf.Emr(10, {0, 0});
    const auto bits = [](float f) { return std::int32_t(std::bit_cast<std::uint32_t>(f)); };
    emf.Emr(35, {bits(0.5f), 0, 0, bits(0.5f), bits(60.f), bits(60.f)}); // SETWORLDTRANSFORM
    emf.Rectangle(0, 0, 40, 40);                                         // 60..80 on the picture
    emf.Emr(34, {-1});                                                   // RESTOREDC
    emf.Rectangle(0, 0, 300, 300);                                       // 10..40
    const TBitmap32 b = emf.Decode();
    EXPECT_TRUE(Black(b, 70, 70));
    EXPECT_TRUE(Black(b, 12, 12));
    EXPECT_TRUE(Black(b, 38, 38));
    EXPECT_TRUE(White(b, 5, 5));
    EXPECT_TRUE(White(b, 45, 45));
}

TEST(Emf, RestoringTheDeviceContextRestoresItsClip) {
    {
        // Two nested clips, each taken back in turn.
        Emf emf(100, 100, 99, 99);
        emf.BlackFill();
        emf.Emr(33, {});              // SAVEDC
        emf.Emr(30, {0, 0, 50, 100}); // INTERSECTCLIPRECT: the left half
        emf.Emr(33, {});
        emf.Emr(30, {0, 0, 100, 50}); // and the top: the top left quarter
        emf.Emr(34, {-1});            // RESTOREDC: the left half again
        emf.Rectangle(0, 0, 100, 30);
        emf.Emr(34, {-1}); // no clip
        emf.Rectangle(0, 70, 100, 100);
        const TBitmap32 b = emf.Decode();
        EXPECT_TRUE(Black(b, 25, 15));
        EXPECT_TRUE(White(b, 75, 15));
        EXPECT_TRUE(Black(b, 25, 85));
        EXPECT_TRUE(Black(b, 75, 85));
    }
    {
        // A clip is fixed on the device where it is set: the mapping changes after it, and the
        // clip brought back by a restore is where it was.
        Emf emf(100, 100, 99, 99);
        emf.BlackFill();
        emf.Emr(30, {0, 0, 50, 100}); // the left half, in MM_TEXT
        emf.TenUnitsToAPixel();
        emf.Emr(33, {});
        emf.Emr(34, {-1});
        emf.Rectangle(0, 0, 1000, 1000);
        const TBitmap32 b = emf.Decode();
        EXPECT_TRUE(Black(b, 25, 50));
        EXPECT_TRUE(White(b, 75, 50));
    }
}

TEST(Emf, ThinPensOfAFineDeviceAreOnePixelOfThePicture) {
    // The maker's device has ten pixels to one of the picture (a printer); a pen of width 0 is
    // one pixel wide where it is played, not a tenth of one.
    for (const std::uint32_t type : {38u, 95u}) { // CREATEPEN, EXTCREATEPEN
        Emf emf(100, 100, 999, 999, 9600, 9600);
        if (type == 38)
            emf.Emr(38, {1, 0, 0, 0, 0}); // solid, width 0
        else
            emf.Emr(95, {1, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0}); // geometric, width 0
        emf.Emr(37, {1});                                         // SELECTOBJECT
        emf.Emr(27, {0, 505});                                    // MOVETOEX: row 50
        emf.Emr(54, {1000, 505});                                 // LINETO
        const TBitmap32 b = emf.Decode();
        EXPECT_TRUE(Dark(b, 50, 50)) << type;
        EXPECT_TRUE(White(b, 50, 47)) << type;
        EXPECT_TRUE(White(b, 50, 53)) << type;
    }
}

TEST(Emf, DashedPensKeepTheirGaps) {
    // A line along row 50 at ten logical units to a pixel: a cosmetic dotted pen (whose dots
    // round ends used to join up) and pens of the user's own dashes (drawn solid).
    const std::vector<std::vector<std::int32_t>> pens = {
        {38, 1, 2, 0, 0, 0},                                   // CREATEPEN PS_DOT, width 0
        {95, 1, 0, 0, 0, 0, 0x10007, 30, 0, 0, 0, 2, 120, 60}, // geometric, dashes
        {95, 1, 0, 0, 0, 0, 0x7, 0, 0, 0, 0, 4, 6, 3, 2, 3},   // cosmetic, dash and dot
    };
    for (const auto& pen : pens) {
        Emf emf(100, 100, 99, 99);
        emf.TenUnitsToAPixel();
        emf.Emr(std::uint32_t(pen[0]), std::vector<std::int32_t>(pen.begin() + 1, pen.end()));
        emf.Emr(37, {1});         // SELECTOBJECT
        emf.Emr(27, {0, 505});    // MOVETOEX
        emf.Emr(54, {1000, 505}); // LINETO
        const TBitmap32 b = emf.Decode();
        int dark = 0, white = 0;
        for (int x = 10; x < 90; ++x) {
            dark += Dark(b, x, 50);
            white += White(b, x, 50);
        }
        EXPECT_GT(dark, 10) << pen[0] << " " << pen[6];
        EXPECT_GT(white, 10) << pen[0] << " " << pen[6];
    }
}

TEST(Emf, OpenFiguresOfAStrokedPathStayOpen) {
    // A path of a closed triangle and an open corner, stroked: only the triangle is closed.
    Emf emf(100, 100, 99, 99);
    emf.Emr(38, {1, 0, 3, 0, 0}); // CREATEPEN solid, 3 wide
    emf.Emr(37, {1});
    emf.Emr(59, {});                                                // BEGINPATH
    emf.Emr(27, {10, 60});                                          // MOVETOEX
    emf.Emr(89, {0, 0, 0, 0, 2, 40 | (60 << 16), 40 | (90 << 16)}); // POLYLINETO16
    emf.Emr(61, {});                                                // CLOSEFIGURE
    emf.Emr(27, {10, 10});
    emf.Emr(54, {90, 10}); // LINETO
    emf.Emr(54, {90, 90});
    emf.Emr(60, {});               // ENDPATH
    emf.Emr(64, {0, 0, 100, 100}); // STROKEPATH
    const TBitmap32 b = emf.Decode();
    EXPECT_TRUE(Dark(b, 50, 10));
    EXPECT_TRUE(Dark(b, 90, 50));
    EXPECT_TRUE(White(b, 60, 60)); // on the way from (90,90) back to (10,10)
    EXPECT_TRUE(Dark(b, 25, 75));  // the triangle's closing side
}

TEST(Emf, PolygonsFillByAlternationUnlessTheFileSaysOtherwise) {
    // A five-pointed star: its centre is wound twice, so the default fill leaves it empty.
    std::int32_t points[5];
    for (int k = 0; k < 5; ++k) {
        const double a = (-90 + 144 * k) * 3.14159265358979 / 180;
        const auto x = std::int32_t(std::lround(50 + 45 * std::cos(a)));
        const auto y = std::int32_t(std::lround(50 + 45 * std::sin(a)));
        points[k] = (x & 0xFFFF) | (y << 16);
    }
    for (const std::int32_t mode : {0, 2}) { // none: ALTERNATE; 2: WINDING
        Emf emf(100, 100, 99, 99);
        if (mode != 0)
            emf.Emr(19, {mode}); // SETPOLYFILLMODE
        emf.BlackFill();
        emf.Emr(86, {5, 5, 95, 95, 5, points[0], points[1], points[2], points[3], points[4]});
        const TBitmap32 b = emf.Decode();
        EXPECT_TRUE(Black(b, 50, 12)) << mode; // a point
        EXPECT_EQ(Black(b, 50, 52), mode == 2) << mode;
    }
}

TEST(Emf, OpaqueTextFillsItsRectangleWithTheBackgroundColour) {
    // An EMR_EXTTEXTOUTW with ETO_OPAQUE and no characters: a way to fill a rectangle.
    Emf emf(100, 100, 99, 99);
    emf.Emr(25, {0x0000FF}); // SETBKCOLOR red
    emf.Emr(84, {10, 10, 60, 60, 1, 0, 0, 0, 0, 0, 76, 2, 10, 10, 60, 60, 76});
    emf.Emr(43, {70, 70, 90, 90}); // the brush and pen after it are as they were
    const TBitmap32 b = emf.Decode();
    EXPECT_EQ(b.ScanLine(30)[30] & 0xFFFFFF, 0xFF0000u);
    EXPECT_TRUE(White(b, 65, 30));
    EXPECT_TRUE(White(b, 80, 80));
    EXPECT_TRUE(Dark(b, 80, 70));
}

} // namespace

namespace {

// A placeable Windows metafile of 96 units per inch whose frame and window are 200 x 100, or one
// without the placeable header whose window is the given one, with a black brush and no pen.
struct Wmf : Records {
    std::size_t start = 22; // where the metafile header begins
    explicit Wmf(bool placeable = true, std::int16_t windowW = 200, std::int16_t windowH = 100) {
        if (placeable)
            Placeable();
        else
            start = 0;
        for (const std::uint32_t v : {1u, 9u, 0x300u, 0u, 0u, 4u, 0u, 0u, 0u})
            U16(v);                         // size and largest record are mended by Decode
        Record(0x020B, {0, 0});             // SETWINDOWORG
        Record(0x020C, {windowH, windowW}); // SETWINDOWEXT (y, x)
        Record(0x02FC, {0, 0, 0, 0});       // CREATEBRUSHINDIRECT: solid black
        Record(0x012D, {0});                // SELECTOBJECT
        Record(0x02FA, {5, 0, 0, 0, 0});    // CREATEPENINDIRECT: PS_NULL
        Record(0x012D, {1});
    }
    void Placeable() {
        U32(0x9AC6CDD7);
        U16(0);
        for (const std::uint32_t v : {0u, 0u, 200u, 100u, 96u})
            U16(v);
        U32(0);
        std::uint16_t checksum = 0;
        for (std::size_t i = 0; i < 20; i += 2)
            checksum ^= std::uint16_t(bytes[i] | (bytes[i + 1] << 8));
        U16(checksum);
    }
    void Record(std::uint16_t function, std::initializer_list<std::int16_t> params) {
        Record(function, std::vector<std::int16_t>(params));
    }
    void Record(std::uint16_t function, const std::vector<std::int16_t>& params) {
        U32(std::uint32_t(3 + params.size()));
        U16(function);
        for (const std::int16_t p : params)
            U16(std::uint16_t(p));
    }
    // CREATEFONTINDIRECT of a font of the given height (pixels) and character set, selected
    // into object slot 2.
    void Font(std::int16_t height, std::uint8_t charset, const std::string& face) {
        std::vector<std::int16_t> params = {std::int16_t(-height),      0, 0, 0, 400, 0,
                                            std::int16_t(charset << 8), 0, 0};
        const std::string name = face + '\0';
        for (std::size_t i = 0; i < name.size(); i += 2)
            params.push_back(
                std::int16_t(std::uint8_t(name[i]) |
                             (i + 1 < name.size() ? std::uint8_t(name[i + 1]) : 0) << 8));
        Record(0x02FB, params);
        Record(0x012D, {2}); // SELECTOBJECT
    }
    // TEXTOUT of 8-bit text at (x, y).
    void Text(const std::string& text, std::int16_t x, std::int16_t y) {
        std::vector<std::int16_t> params = {std::int16_t(text.size())};
        for (std::size_t i = 0; i < text.size(); i += 2)
            params.push_back(
                std::int16_t(std::uint8_t(text[i]) |
                             (i + 1 < text.size() ? std::uint8_t(text[i + 1]) : 0) << 8));
        params.push_back(y);
        params.push_back(x);
        Record(0x0521, params);
    }
    TBitmap32 Decode() {
        Record(0, {});
        const std::uint32_t words = std::uint32_t((bytes.size() - start) / 2);
        for (int i = 0; i < 4; ++i) {
            bytes[start + 6 + i] = std::uint8_t(words >> (8 * i));
            bytes[start + 12 + i] = std::uint8_t(8 >> (8 * i));
        }
        return DecodeWmf(bytes);
    }
};

// EMF+ records, as GDI+ writes them into comment records of an enhanced metafile.
struct Plus : Records {
    void Record(std::uint16_t type, std::uint16_t flags, const Records& data) {
        U16(type);
        U16(flags);
        U32(std::uint32_t(12 + data.bytes.size()));
        U32(std::uint32_t(data.bytes.size()));
        bytes.insert(bytes.end(), data.bytes.begin(), data.bytes.end());
    }
    static Records Data(std::initializer_list<std::uint32_t> words) {
        Records r;
        for (std::uint32_t w : words)
            r.U32(w);
        return r;
    }
    static std::uint32_t F(float f) { return std::bit_cast<std::uint32_t>(f); }
    // The header of a file marked dual (as GDI+ marks even files without GDI drawing), 96 dpi.
    void Header() { Record(0x4001, 1, Data({0xDBC01002, 1, 96, 96})); }
    // Page unit of pixels, so world units are the picture's pixels.
    void Pixels() { Record(0x4030, 2, Data({F(1)})); }
    void SolidBrush(std::uint8_t id, std::uint32_t argb) {
        Record(0x4008, std::uint16_t(0x0100 | id), Data({0xDBC01002, 0, argb}));
    }
    void Pen(std::uint8_t id, float width, std::uint32_t argb) {
        Record(0x4008, std::uint16_t(0x0200 | id),
               Data({0xDBC01002, 0, 0, 0, F(width), 0xDBC01002, 0, argb}));
    }
    void FillRect(std::uint32_t brush, float x, float y, float w, float h, bool argb = false) {
        Record(0x400A, argb ? 0x8000 : 0, Data({brush, 1, F(x), F(y), F(w), F(h)}));
    }
    // Into an enhanced metafile of 100 x 100 pixels, in comment records.
    TBitmap32 Decode(bool gdiRectangle = false) {
        Emf emf(100, 100, 99, 99);
        std::vector<std::int32_t> comment = {std::int32_t(4 + bytes.size()), 0x2B464D45};
        for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
            comment.push_back(std::int32_t(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                                           std::uint32_t(bytes[i + 3]) << 24));
        emf.Emr(70, comment);
        if (gdiRectangle) {
            emf.BlackFill();
            emf.Rectangle(0, 0, 100, 100);
        }
        return emf.Decode();
    }
};

bool Red(const TBitmap32& b, int x, int y) {
    return (b.ScanLine(y)[x] & 0xFFFFFF) == 0xFF0000;
}

TEST(EmfPlus, RecordsOfAFileWithoutGdiDrawingAreDrawn) {
    struct Case {
        const char* what;
        void (*records)(Plus&);
        int redX, redY, whiteX, whiteY;
    };
    const Case cases[] = {
        {"a brush object",
         [](Plus& p) {
             p.SolidBrush(3, 0xFFFF0000);
             p.FillRect(3, 10, 10, 30, 20);
         },
         20, 20, 50, 20},
        {"a colour in the record", [](Plus& p) { p.FillRect(0xFFFF0000, 60, 60, 30, 30, true); },
         70, 70, 20, 20},
        {"a translated world",
         [](Plus& p) {
             p.Record(0x402D, 0, Plus::Data({Plus::F(50), Plus::F(0)}));
             p.FillRect(0xFFFF0000, 10, 10, 20, 20, true);
         },
         65, 15, 15, 15},
        {"a scaled page",
         [](Plus& p) {
             p.Record(0x4030, 2, Plus::Data({Plus::F(2)}));
             p.FillRect(0xFFFF0000, 20, 20, 10, 10, true);
         },
         50, 50, 25, 25},
        {"a clip rectangle",
         [](Plus& p) {
             p.Record(0x4032, 0, Plus::Data({Plus::F(0), Plus::F(0), Plus::F(50), Plus::F(100)}));
             p.FillRect(0xFFFF0000, 0, 0, 100, 100, true);
         },
         25, 50, 75, 50},
        {"a union of clip rectangles",
         [](Plus& p) {
             p.Record(0x4032, 0, Plus::Data({Plus::F(0), Plus::F(0), Plus::F(50), Plus::F(100)}));
             p.Record(0x4032, 0x0200,
                      Plus::Data({Plus::F(50), Plus::F(0), Plus::F(50), Plus::F(50)}));
             p.FillRect(0xFFFF0000, 0, 0, 100, 100, true);
         },
         25, 75, 75, 75},
        {"a restored world",
         [](Plus& p) {
             p.Record(0x4025, 0, Plus::Data({7}));
             p.Record(0x402D, 0, Plus::Data({Plus::F(50), Plus::F(50)}));
             p.Record(0x4026, 0, Plus::Data({7}));
             p.FillRect(0xFFFF0000, 0, 0, 20, 20, true);
         },
         10, 10, 60, 60},
        {"a wide pen",
         [](Plus& p) {
             p.Pen(1, 10, 0xFFFF0000);
             p.Record(0x400D, 1,
                      Plus::Data({2, Plus::F(10), Plus::F(50), Plus::F(90), Plus::F(50)}));
         },
         50, 52, 50, 70},
        {"a record that overruns its data is left out",
         [](Plus& p) {
             p.Record(0x400A, 0x8000, Plus::Data({0xFF000000, 1000, 0, 0}));
             p.FillRect(0xFFFF0000, 0, 0, 100, 50, true);
         },
         50, 25, 50, 75},
    };
    for (const Case& c : cases) {
        Plus plus;
        plus.Header();
        plus.Pixels();
        c.records(plus);
        const TBitmap32 b = plus.Decode();
        ASSERT_EQ(b.Width(), 100) << c.what;
        EXPECT_TRUE(Red(b, c.redX, c.redY)) << c.what;
        EXPECT_TRUE(White(b, c.whiteX, c.whiteY)) << c.what;
    }
}

TEST(EmfPlus, DualFilesAreDrawnFromTheirGdiRecords) {
    Plus plus;
    plus.Header();
    plus.Pixels();
    plus.FillRect(0xFFFF0000, 0, 0, 100, 100, true);
    const TBitmap32 b = plus.Decode(true);
    EXPECT_TRUE(Black(b, 50, 50));
}

// Also under a world transform that shrinks a million times a font of 40 million units: the
// font engine takes the size in the text's own units, and librsvg aborted the process at 2^21.
TEST(EmfPlus, TextIsDrawnInItsFont) {
    for (const int kind : {0, 1, 2, 3}) {
        const bool driver = kind % 2 == 1, shrunk = kind >= 2;
        const float unit = shrunk ? 1e6f : 1.f;
        Plus plus;
        plus.Header();
        plus.Pixels();
        if (shrunk)
            plus.Record(0x402A, 0, Plus::Data({Plus::F(1 / unit), 0, 0, Plus::F(1 / unit), 0, 0}));
        // font 2: 40 pixels, "Liberation Sans"
        const std::u16string face = u"Liberation Sans";
        Records font =
            Plus::Data({0xDBC01002, Plus::F(40 * unit), 2, 0, 0, std::uint32_t(face.size())});
        for (char16_t ch : face)
            font.U16(ch);
        font.U16(0);
        plus.Record(0x4008, 0x0602, font);
        if (driver) {
            // "HH" in black, characters (not glyph indices) at positions of their own
            Records text = Plus::Data({0xFF000000, 1, 0, 2});
            text.U16('H');
            text.U16('H');
            for (float v : {10.f, 50.f, 40.f, 50.f})
                text.U32(Plus::F(v * unit));
            plus.Record(0x4036, 0x8002, text);
        } else {
            // "HH" in black in a box from (10, 10)
            Records text = Plus::Data({0xFF000000, 0xFFFFFFFF, 2, Plus::F(10 * unit),
                                       Plus::F(10 * unit), Plus::F(80 * unit), Plus::F(60 * unit)});
            text.U16('H');
            text.U16('H');
            plus.Record(0x401C, 0x8002, text);
        }
        EXPECT_GT(Ink(plus.Decode()), 200)
            << (driver ? "driver string" : "string") << (shrunk ? ", shrunk" : "");
    }
}

TEST(Wmf, PlaceableFrameWithMarginsIsNotFilledByTheDrawing) {
    Wmf wmf;
    wmf.Record(0x041B, {50, 50, 0, 0}); // RECTANGLE (bottom, right, top, left)
    const TBitmap32 b = wmf.Decode();
    ASSERT_EQ(b.Width(), 200);
    ASSERT_EQ(b.Height(), 100);
    EXPECT_TRUE(Black(b, 10, 10));
    EXPECT_TRUE(Black(b, 40, 40));
    EXPECT_TRUE(White(b, 60, 25));
    EXPECT_TRUE(White(b, 25, 60));
    EXPECT_TRUE(White(b, 150, 80));
}

TEST(Wmf, WithoutPlaceableHeaderTheWindowIsThePictureAt1440UnitsPerInch) {
    Wmf wmf(false, 2880, 1440);            // 2 x 1 inches
    wmf.Record(0x041B, {720, 1440, 0, 0}); // RECTANGLE: the top left quarter
    const TBitmap32 b = wmf.Decode();
    ASSERT_EQ(b.Width(), 192);
    ASSERT_EQ(b.Height(), 96);
    EXPECT_TRUE(Black(b, 5, 5));
    EXPECT_TRUE(Black(b, 90, 44));
    EXPECT_TRUE(White(b, 102, 24));
    EXPECT_TRUE(White(b, 48, 52));
    EXPECT_TRUE(White(b, 150, 80));
}

// One 8-bit character in a 60-pixel font of the given character set and face.
TBitmap32 WmfCharacter(std::uint8_t charset, char code,
                       const std::string& face = "Liberation Sans") {
    Wmf wmf;
    wmf.Record(0x0102, {1}); // SETBKMODE transparent
    wmf.Font(60, charset, face);
    wmf.Text(std::string(1, code), 20, 10);
    return wmf.Decode();
}

TEST(Wmf, EightBitTextIsDrawnInTheCodePageOfTheFontsCharacterSet) {
    // libwmf drew nothing for a byte above 0x7F.
    const TBitmap32 western = WmfCharacter(0, char(0xC6)); // Æ
    EXPECT_GT(Ink(western), 20);
    EXPECT_GT(Ink(WmfCharacter(204, char(0xC6))), 20);          // Ж
    EXPECT_FALSE(Same(western, WmfCharacter(204, char(0xC6)))); // not the same letter
    EXPECT_GT(Ink(WmfCharacter(2, char(0xE9), "Symbol")), 20);  // the top of a bracket
    EXPECT_FALSE(Same(WmfCharacter(2, 'a', "Symbol"), WmfCharacter(0, 'a'))); // α, not a
}

TEST(Wmf, SavingTheDeviceContextKeepsTheTextSettings) {
    // Red text, no background box, over a black rectangle, after META_SAVEDC: libwmf's saved
    // context began afresh with black text in an opaque white box.
    Wmf wmf;
    wmf.Record(0x041B, {100, 200, 0, 0}); // RECTANGLE: all of it, black
    wmf.Record(0x0102, {1});              // SETBKMODE transparent
    wmf.Record(0x0209, {0x00FF, 0});      // SETTEXTCOLOR red
    wmf.Record(0x001E, {});               // SAVEDC
    wmf.Font(60, 0, "Liberation Sans");
    wmf.Text("M", 20, 10);
    const TBitmap32 b = wmf.Decode();
    int red = 0, white = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TColor32 c = b.ScanLine(y)[x];
            red += ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 60 && (c & 0xFF) < 60;
            white += White(b, x, y);
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(white, 0);
}

} // namespace
