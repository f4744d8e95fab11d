// 16-bit RGB(A) TIFFs with a plane per channel, in strips and in tiles: every pixel comes back as
// the samples say, as from the same samples stored together, and a file whose planes are not all
// there is refused. scripts/test runs these under valgrind's memcheck as well, where any
// uninitialised byte that reaches a pixel comparison or the saved file fails the run.
#include "TiffFixture.h"
#include "regionlab/PictureLoader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

using namespace regionlab;
using test::TiffFixture;

namespace {

class TiffPlanes : public testing::Test {
protected:
    QString Write(const QString& name, const TiffFixture& fixture) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::WriteTiff(path.toLocal8Bit().constData(), fixture)) << name.toStdString();
        return path;
    }
    QTemporaryDir dir;
};

// A 16-bit sample reduced to 8 bits, to the nearest.
int Reduced(std::uint16_t v) {
    return (v + 128) / 257;
}

TEST_F(TiffPlanes, EveryPixelIsReadFromItsPlanes) {
    struct Case {
        const char* name;
        int samples;
        bool tiled;
        std::uint16_t compression;
        std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        bool bigEndian = false;
    };
    const Case cases[] = {
        {"rgb_strips", 3, false, COMPRESSION_NONE},
        {"rgba_strips", 4, false, COMPRESSION_NONE},
        {"rgb_tiles_lzw", 3, true, COMPRESSION_LZW},
        {"rgba_tiles_deflate", 4, true, COMPRESSION_ADOBE_DEFLATE},
        {"rgba_strips_premultiplied", 4, false, COMPRESSION_NONE, EXTRASAMPLE_ASSOCALPHA},
        {"rgba_tiles_turned", 4, true, COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA,
         ORIENTATION_RIGHTTOP},
        {"rgb_strips_big_endian", 3, false, COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA,
         ORIENTATION_TOPLEFT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffFixture f;
        f.samples = c.samples;
        f.tiled = c.tiled;
        f.compression = c.compression;
        f.alpha = c.alpha;
        f.orientation = c.orientation;
        f.bigEndian = c.bigEndian;
        const TBitmap32 read = ReadPicture(Write(QString(c.name) + ".tif", f));
        f.planar = false; // the same samples together, which Qt's reader takes
        const TBitmap32 together = ReadPicture(Write(QString(c.name) + "_together.tif", f));
        EXPECT_EQ(read, together);

        const bool turned = c.orientation != ORIENTATION_TOPLEFT;
        ASSERT_EQ(read.Width(), turned ? f.height : f.width);
        ASSERT_EQ(read.Height(), turned ? f.width : f.height);
        if (c.alpha == EXTRASAMPLE_UNASSALPHA) {
            int wrong = 0;
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) {
                    // orientation 6: the stored first row is the picture's last column
                    const TColor32 p = turned ? read.Pixel(f.height - 1 - y, x) : read.Pixel(x, y);
                    const auto want = [&](int s) { return Reduced(test::SampleValue(x, y, s)); };
                    wrong += RedComponent(p) != want(0) || GreenComponent(p) != want(1) ||
                             BlueComponent(p) != want(2) ||
                             AlphaComponent(p) != (c.samples == 4 ? want(3) : 255);
                }
            EXPECT_EQ(wrong, 0);
        }

        // Saved and read back whole: every byte of the saved file comes from the picture.
        const QString png = dir.filePath(QString(c.name) + ".png");
        SavePicture(png, read);
        EXPECT_EQ(ReadPicture(png), read);
    }
}

TEST_F(TiffPlanes, MissingPartsAreRefused) {
    TiffFixture strips, tiles, twoSamples;
    strips.lastPlaneMissing = tiles.lastPlaneMissing = true;
    tiles.tiled = true;
    tiles.samples = 4;
    twoSamples.samples = 2; // RGB needs three: Qt's reader filled a third of each pixel
    twoSamples.planar = false;
    for (const auto& [name, fixture] :
         {std::pair{"strips.tif", strips}, {"tiles.tif", tiles}, {"two.tif", twoSamples}}) {
        SCOPED_TRACE(name);
        const QString path = Write(name, fixture);
        TBitmap32 bitmap;
        bitmap.SetSize(2, 2);
        try {
            LoadPicture(path, bitmap);
            ADD_FAILURE() << "loaded " << bitmap.Width() << "x" << bitmap.Height();
        } catch (const PictureError& e) {
            EXPECT_STREQ(e.what(), "TIFF image is not valid");
        }
        EXPECT_EQ(bitmap.Width(), 2);
    }
}

} // namespace
