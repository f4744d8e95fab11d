/*
 * Tests the loading and saving of pictures against a corpus of good and broken files and against
 * metafiles built in memory. One table gives the expected size or message of each corpus file, and
 * a parameterized test sends each entry through LoadPicture, starting from a known bitmap so that
 * a refusal can be seen to leave it alone. Further tests compare pixels between files of the same
 * picture, bound the work done for metafiles, read saved files back and compare the format lists
 * with the format table. The Qt application has to exist before the tests run, so main creates it
 * first.
 */
#include "../fuzz/FuzzInput.h"
#include "regionlab/PictureLoader.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>

using namespace regionlab;

namespace {

// REGIONLAB_CORPUS must be a string literal, since it is also joined to another literal in
// RefusalsNameTheirReason. The keys of Table are relative to this folder.
const QString corpus = QStringLiteral(REGIONLAB_CORPUS);

// Messages are matched exactly, so a change of wording in the loader has to be made here too.
constexpr const char* BMP = "Bitmap image is not valid";
constexpr const char* ICO = "Icon image is not valid";
constexpr const char* MF = "Metafile is not valid";
constexpr const char* SRE = "Stream read error";

// What each corpus file must give: a size (metafiles may be 1 pixel off by rounding), or a
// message; a file cut short may also give "Stream read error".
struct Expected {
    // Compared only when message is null; a refused entry leaves both at 0.
    int width = 0, height = 0;
    // Null marks a file that must load, and the corpus test branches on it. It points to a string
    // literal, so nothing owns or frees it.
    const char* message = nullptr;
    // Widens what is accepted and requires nothing: the format's own message passes as well.
    bool cut = false;
};
// Fills Expected by position, as Refused does, so the order of its fields matters to both.
Expected Size(int w, int h) {
    return {w, h, nullptr, false};
}
// Without cut, a read error counts as a failure: a file that is whole but damaged has to be
// refused with its format's message.
Expected Refused(const char* m, bool cut = false) {
    return {0, 0, m, cut};
}

// Built on the first call and then shared by reference. A key is the folder, a forward slash and
// the file name, just as EveryFileIsListed joins them; a key given twice would keep a single
// entry.
const std::map<QString, Expected>& Table() {
    static const std::map<QString, Expected> table{
        {"good/png_qt_rgb8.png", Size(64, 48)},
        {"good/png_qt_rgba8.png", Size(64, 48)},
        {"good/png_qt_rgba16.png", Size(64, 48)},
        {"good/png_qt_pal8.png", Size(64, 48)},
        {"good/png_qt_grey8.png", Size(64, 48)},
        {"good/jpg_qt_q75.jpg", Size(64, 48)},
        {"good/jpg_qt_rotate90.jpg", Size(48, 64)}, // EXIF orientation applied
        {"good/tga_pl_rgba32.tga", Size(64, 48)},
        {"good/tga_pl_rgb24_rle_topdown.tga", Size(64, 48)},
        {"good/bmp_im_rgb24.bmp", Size(64, 48)},
        {"good/bmp_upper_ext.BMP", Size(64, 48)},
        {"good/bmp_pl_rgb24_topdown.bmp", Size(64, 48)},
        {"good/bmp_im_os2_rgb24.bmp", Size(64, 48)},
        {"good/bmp_im_pal8.bmp", Size(64, 48)},
        {"good/bmp_im_pal8_rle8.bmp", Size(64, 48)},
        {"good/bmp_im_pal4.bmp", Size(64, 48)},
        {"good/bmp_im_pal1.bmp", Size(64, 48)},
        {"good/bmp_pl_pal1_clrused0.bmp", Size(8, 8)},
        {"good/bmp_pl_rle8_small.bmp", Size(8, 4)},
        {"good/bmp_im_rgba32_v5.bmp", Size(64, 48)},
        {"good/bmp_pl_rgba32_birgb.bmp", Size(64, 48)},
        {"good/bmp_pl_rgba32_birgb_topdown.bmp", Size(64, 48)},
        {"good/bmpsuite_pal1.bmp", Size(127, 64)},
        {"good/bmpsuite_pal4rle.bmp", Size(127, 64)},
        {"good/bmpsuite_pal8rle.bmp", Size(127, 64)},
        {"good/bmpsuite_pal8topdown.bmp", Size(127, 64)},
        {"good/bmpsuite_pal8os2.bmp", Size(127, 64)},
        {"good/bmpsuite_pal8w125.bmp", Size(125, 62)},
        {"good/bmpsuite_pal8v5.bmp", Size(127, 64)},
        {"good/bmpsuite_rgb16-565.bmp", Size(127, 64)},
        {"good/bmpsuite_rgb16.bmp", Size(127, 64)},
        {"good/bmpsuite_rgb32.bmp", Size(127, 64)},
        {"good/bmpsuite_rgb32bf.bmp", Size(127, 64)},
        {"good/bmpsuite_rgb32fakealpha.bmp", Size(127, 64)},
        {"good/bmpsuite_rgba32-1.bmp", Size(127, 64)},
        {"good/bmpsuite_pal8rletrns.bmp", Size(127, 64)},
        {"good/ico_im_multi_rgba.ico", Size(48, 48)},
        {"good/ico_im_pal8.ico", Size(32, 32)},
        {"good/ico_im_png256_plus32.ico", Size(256, 256)},
        {"good/ico_pl_pal1_mask.ico", Size(32, 32)},
        {"good/ico_pl_pal4_mask.ico", Size(16, 16)},
        {"good/emf_lo_shapes.emf", Size(300, 180)},
        {"good/emf_lo_image.emf", Size(187, 137)},
        {"good/emf_ink_shapes.emf", Size(321, 200)},
        {"good/emf_libemf_gdi.emf", Size(302, 227)},
        {"good/emf_plus_only.emf", Size(200, 100)},
        {"good/wmf_lo_shapes.wmf", Size(300, 180)},
        {"good/wmf_lo_image.wmf", Size(187, 137)},
        {"good/wmf_ink_shapes.wmf", Size(320, 200)},
        {"good/wmf_lo_shapes_noplaceable.wmf", Size(529, 317)},

        {"bad/picture.xyz", Refused("Unknown picture file extension (.xyz)")},
        {"bad/picture.jpg", Refused("JPEG image is not valid")}, // a bitmap named .jpg
        {"bad/noextension", Refused("Unknown picture file extension (.)")},

        {"bad/bmp_empty.bmp", Refused(BMP, true)},
        {"bad/bmp_trunc_in_header.bmp", Refused(BMP, true)},
        {"bad/bmp_trunc_half.bmp", Refused(BMP, true)},
        {"bad/bmp_trunc_last_byte.bmp", Refused(BMP, true)},
        {"bad/bmp_offbits_past_end.bmp", Refused(BMP)},
        {"bad/bmp_random.bmp", Refused(BMP)},
        {"bad/bmp_bad_magic.bmp", Refused(BMP)},
        {"bad/bmp_is_really_png.bmp", Refused(BMP)},
        {"bad/bmp_huge_dims.bmp", Refused(BMP)},
        {"bad/bmp_negative_width.bmp", Refused(BMP)},
        {"bad/bmp_zero_height.bmp", Refused(BMP)},
        {"bad/bmp_bad_bitcount.bmp", Refused(BMP)},
        {"bad/bmp_bad_planes.bmp", Refused(BMP)},
        {"bad/bmp_bad_compression.bmp", Refused(BMP)},
        {"bad/bmp_bad_headersize.bmp", Refused(BMP)},
        {"bad/bmp_pal8_zero_palette.bmp", Refused(BMP)},
        {"bad/bmp_rle8_run_past_row.bmp", Refused(BMP)},
        {"bad/bmp_rle8_delta_past_end.bmp", Refused(BMP)},
        {"bad/bmp_rle8_no_end_marker.bmp", Refused(BMP, true)},
        {"bad/bmp_rle8_rows_past_end.bmp", Refused(BMP)},
        {"bad/bmpsuite_badbitcount.bmp", Refused(BMP)},
        {"bad/bmpsuite_badplanes.bmp", Refused(BMP)},
        {"bad/bmpsuite_badheadersize.bmp", Refused(BMP)},
        {"bad/bmpsuite_badpalettesize.bmp", Refused(BMP)},
        {"bad/bmpsuite_badwidth.bmp", Refused(BMP)},
        {"bad/bmpsuite_reallybig.bmp", Refused(BMP)},
        {"bad/bmpsuite_badrle.bmp", Refused(BMP)},
        {"bad/bmpsuite_badrle4.bmp", Refused(BMP)},
        {"bad/bmpsuite_rletopdown.bmp", Refused(BMP)},
        {"bad/bmpsuite_shortfile.bmp", Refused(BMP, true)},
        {"bad/bmpsuite_pal8badindex.bmp", Refused(BMP)},

        {"bad/ico_empty.ico", Refused(ICO, true)},
        {"bad/ico_random.ico", Refused(ICO)},
        {"bad/ico_trunc_in_directory.ico", Refused(ICO, true)},
        {"bad/ico_trunc_half.ico", Refused(ICO, true)},
        {"bad/ico_bad_type.ico", Refused(ICO)},
        {"bad/ico_bad_reserved.ico", Refused(ICO)},
        {"bad/ico_zero_count.ico", Refused(ICO)},
        {"bad/ico_entry_offset_past_end.ico", Refused(ICO)},
        {"bad/ico_entry_huge_dib.ico", Refused(ICO)},

        {"bad/emf_empty.emf", Refused(MF, true)},
        {"bad/emf_trunc_in_header.emf", Refused(MF, true)},
        {"bad/emf_trunc_half.emf", Refused(MF, true)},
        {"bad/emf_trunc_at_record_boundary.emf", Refused(MF, true)},
        {"bad/emf_random.emf", Refused(MF)},
        {"bad/emf_bad_signature.emf", Refused(MF)},
        {"bad/emf_bad_first_record.emf", Refused(MF)},
        {"bad/emf_record_size_huge.emf", Refused(MF)},
        {"bad/emf_record_size_zero.emf", Refused(MF)},
        {"bad/emf_record_size_unaligned.emf", Refused(MF)},
        {"bad/emf_huge_frame.emf", Refused(MF)},
        {"bad/emf_negative_frame.emf", Refused(MF)},

        {"bad/wmf_empty.wmf", Refused(MF, true)},
        {"bad/wmf_trunc_in_header.wmf", Refused(MF, true)},
        {"bad/wmf_trunc_half.wmf", Refused(MF, true)},
        {"bad/wmf_random.wmf", Refused(MF)},
        {"bad/wmf_bad_placeable_key.wmf", Refused(MF)},
        {"bad/wmf_bad_header_type.wmf", Refused(MF)},
        {"bad/wmf_record_size_huge.wmf", Refused(MF)},
        {"bad/wmf_record_size_zero.wmf", Refused(MF)},
        {"bad/wmf_huge_frame.wmf", Refused(MF)},
        {"bad/wmf_negative_frame.wmf", Refused(MF)},
    };
    return table;
}

// The message a load fails with, or nothing when it succeeds.
std::optional<std::string> LoadError(const QString& path, TBitmap32& bitmap) {
    // Only PictureError becomes a message. Any other exception leaves this function and fails the
    // calling test.
    try {
        LoadPicture(path, bitmap);
        return std::nullopt;
    } catch (const PictureError& e) {
        // Copied into a string because the text belongs to the exception, which may be gone after
        // this handler.
        return std::string(e.what());
    }
}

// Lets a PictureError through, so a file that does not load ends the test at this call. Meant for
// files that must load.
TBitmap32 Read(const QString& relative) {
    return ReadPicture(corpus + "/" + relative);
}

// Reads width times height pixels straight through, relying on rows that follow one another
// without padding. An empty bitmap counts as opaque.
bool AllOpaque(const TBitmap32& b) {
    for (int i = 0; i < b.Width() * b.Height(); ++i)
        if (AlphaComponent(b.Bits()[i]) != 255)
            return false;
    return true;
}

// A bitmap that is not the picture of any corpus file, to see that failures leave it alone.
TBitmap32 Sentinel() {
    TBitmap32 b;
    b.SetSize(3, 2);
    // Gives 0x12345600 to 0x12345605, six different values, so a moved pixel shows in a comparison
    // as well as an overwritten one.
    for (int i = 0; i < 6; ++i)
        b.Bits()[i] = 0x12345600u + TColor32(i);
    // A successful load replaces the size and the pixels but must keep this value, which the
    // corpus test checks.
    b.OuterColor = 0xCAFEBABE;
    return b;
}

TEST(Corpus, EveryFileIsListed) {
    // Fail, not skip, without the corpus: it is the loader's main test.
    ASSERT_TRUE(QDir(corpus).exists()) << "corpus not found at " << corpus.toStdString();
    int files = 0;
    for (const QString dir : {"good", "bad"}) {
        // This filter leaves out subfolders and hidden files, so those need no entry in the table.
        for (const QString& name : QDir(corpus + "/" + dir).entryList(QDir::Files)) {
            ++files;
            EXPECT_TRUE(Table().count(dir + "/" + name))
                << "no expectation for " << name.toStdString();
        }
    }
    // Each file has been looked up in the table by now, so equal totals also mean that no table
    // entry lacks its file.
    EXPECT_EQ(files, int(Table().size()));
}

// The parameter is a std::string because gtest can print one in its reports; the test turns it
// back into a QString.
class CorpusFile : public testing::TestWithParam<std::string> {};

TEST_P(CorpusFile, GivesItsSizeOrMessage) {
    const QString name = QString::fromStdString(GetParam());
    // The name comes from the same table through CorpusNames, so at() finds it.
    const Expected& want = Table().at(name);
    TBitmap32 bitmap = Sentinel();
    const auto error = LoadError(corpus + "/" + name, bitmap);
    if (want.message) {
        ASSERT_TRUE(error) << "loaded " << bitmap.Width() << "x" << bitmap.Height();
        // For a cut file the read error is accepted without a further check; in the other cases
        // the message must be the expected one.
        if (!(want.cut && *error == SRE)) {
            EXPECT_EQ(*error, want.message);
        }
        // A failed load must not leave a half-decoded picture in the caller's bitmap.
        EXPECT_EQ(bitmap, Sentinel());
        return;
    }
    ASSERT_FALSE(error) << *error;
    // Matches both emf_ and wmf_ names, such as good/wmf_ink_shapes.wmf. With a slack of 0 the
    // size must be exact.
    const int slack = name.contains("mf_") ? 1 : 0;
    EXPECT_NEAR(bitmap.Width(), want.width, slack);
    EXPECT_NEAR(bitmap.Height(), want.height, slack);
    EXPECT_EQ(bitmap.OuterColor, Sentinel().OuterColor);
    // Only a bitmap of 32 bits per pixel carries its own alpha.
    if (!name.contains("rgba") && !name.contains("rgb32")) {
        // The names left out include good/bmpsuite_rgb32.bmp, which loads with an alpha of 0
        // throughout, as a later test checks.
        EXPECT_TRUE(AllOpaque(bitmap));
    }
}

// Taking the parameters from Table gives each entry its own test, in key order: the bad files
// first, then the good ones.
std::vector<std::string> CorpusNames() {
    std::vector<std::string> names;
    for (const auto& [name, expected] : Table())
        names.push_back(name.toStdString());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusFile, testing::ValuesIn(CorpusNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // gtest takes only letters, digits and underscores here, so
                             // good/png_qt_rgb8.png becomes good_png_qt_rgb8_png. Names must stay
                             // distinct after this: two files that differ only in punctuation
                             // would clash.
                             std::string n = info.param;
                             // isalnum needs a value that fits an unsigned char; a negative char
                             // passed directly would be undefined behaviour.
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// A refusal keeps its reason beside the message the user sees, which stays the format's own.
TEST(Corpus, RefusalsNameTheirReason) {
    const struct {
        const char* file;
        const char* message;
        const char* reason;
    } cases[] = {
        {"bmp_bad_bitcount.bmp", "Bitmap image is not valid", "BMP: bit count 7 is not supported"},
        {"bmp_bad_compression.bmp", "Bitmap image is not valid",
         "BMP: compression 99 is not supported"},
        {"bmp_bad_headersize.bmp", "Bitmap image is not valid",
         "BMP: info header size 41 is not supported"},
        {"bmp_bad_planes.bmp", "Bitmap image is not valid", "BMP: 2 planes, not 1"},
        {"bmpsuite_pal8badindex.bmp", "Bitmap image is not valid",
         "BMP: palette index out of range"},
        {"ico_entry_offset_past_end.ico", "Icon image is not valid", "ICO: entry outside the file"},
        {"emf_record_size_zero.emf", "Metafile is not valid",
         "EMF: record 1 of a bad size, or the header misplaced"},
        {"emf_trunc_at_record_boundary.emf", "Metafile is not valid",
         "EMF: records end without EMR_EOF"},
        {"wmf_negative_frame.wmf", "Metafile is not valid",
         "WMF: placeable frame empty or inverted"},
        {"wmf_record_size_huge.wmf", "Metafile is not valid",
         "WMF: record of a bad size or an unknown function"},
    };
    for (const auto& c : cases) {
        // ReadPicture is called here instead of LoadError, which hands back only the message and
        // drops the reason.
        try {
            ReadPicture(QStringLiteral(REGIONLAB_CORPUS "/bad/") + c.file);
            // Reached only when nothing was thrown. It records a failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.file << " loaded";
        } catch (const PictureError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.file;
            EXPECT_STREQ(e.reason(), c.reason) << c.file;
        }
    }
    // libspng's own words for a damaged chunk; the user still sees the format's message
    QByteArray png =
        QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489");
    // The data ends with the header chunk, so its last byte is the lowest byte of the checksum.
    // Flipping one bit, 0x89 to 0x88, leaves the header fields themselves valid, and only the
    // checksum can be the cause of the refusal.
    png[png.size() - 1] = char(png[png.size() - 1] ^ 1); // IHDR's CRC
    try {
        ReadPicture(png, "png");
        ADD_FAILURE() << "damaged PNG loaded";
    } catch (const PictureError& e) {
        EXPECT_STREQ(e.what(), "PNG image is not valid");
        EXPECT_STREQ(e.reason(), "PNG: invalid chunk checksum"); // libspng's SPNG_ECHUNK_CRC
    }
}

TEST(Bitmaps, LayoutsOfTheSamePictureAgree) {
    // The fixed colours checked first anchor this picture, so the comparisons after them cannot
    // pass merely because all the files are decoded wrongly in the same way.
    const TBitmap32 reference = Read("good/bmp_im_rgb24.bmp");
    EXPECT_EQ(reference.Pixel(0, 0), 0xFF000000u);
    // Alpha is the top byte, then red, green and blue. The top right corner is red and the bottom
    // right one blue, so either swapped channels or reversed rows alone would fail here.
    EXPECT_EQ(reference.Pixel(63, 0), 0xFFFF0000u);
    EXPECT_EQ(reference.Pixel(63, 47), 0xFF0000FFu);
    EXPECT_EQ(reference.Pixel(20, 20), 0xFFFFFF00u); // the yellow disc
    EXPECT_EQ(Read("good/bmp_pl_rgb24_topdown.bmp"), reference);
    EXPECT_EQ(Read("good/bmp_im_os2_rgb24.bmp"), reference);
    EXPECT_EQ(Read("good/bmp_upper_ext.BMP"), reference);
    // The palette files are compared with each other and not with the 24-bit reference.
    EXPECT_EQ(Read("good/bmp_im_pal8_rle8.bmp"), Read("good/bmp_im_pal8.bmp"));
    // The run-length-encoded file stands for the shared picture in this and the next two
    // comparisons.
    EXPECT_EQ(Read("good/bmpsuite_pal8topdown.bmp"), Read("good/bmpsuite_pal8rle.bmp"));
    EXPECT_EQ(Read("good/bmpsuite_pal8v5.bmp"), Read("good/bmpsuite_pal8rle.bmp"));
    EXPECT_EQ(Read("good/bmpsuite_pal8os2.bmp"), Read("good/bmpsuite_pal8rle.bmp"));
}

TEST(Bitmaps, SmallRle8IsDecodedExactly) {
    const TColor32 R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF;
    // Listed from the top, as ScanLine(0) is the top row. Each has eight pixels, the full width,
    // so the comparison covers the whole bitmap.
    const std::vector<TColor32> rows[] = {{R, G, B, R, G, B, R, G},
                                          {B, B, B, B, R, R, R, R},
                                          std::vector<TColor32>(8, G),
                                          std::vector<TColor32>(8, R)};
    const TBitmap32 b = Read("good/bmp_pl_rle8_small.bmp");
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::vector<TColor32>(b.ScanLine(y), b.ScanLine(y) + 8), rows[y]) << "row " << y;
}

TEST(Bitmaps, ThirtyTwoBitsKeepTheFourthByteAsAlpha) {
    const TBitmap32 birgb = Read("good/bmp_pl_rgba32_birgb.bmp");
    EXPECT_EQ(Read("good/bmp_pl_rgba32_birgb_topdown.bmp"), birgb);
    for (const char* name : {"good/bmp_pl_rgba32_birgb.bmp", "good/bmp_im_rgba32_v5.bmp"}) {
        const TBitmap32 b = Read(name);
        for (int y = 0; y < b.Height(); ++y) {
            // Alpha rises from 0 at the left edge to 255 at the right. A decoder that made every
            // pixel opaque would fail in the first column, and one that dropped the byte to 0
            // would fail in the last.
            EXPECT_EQ(AlphaComponent(b.Pixel(0, y)), 0) << name;
            EXPECT_EQ(AlphaComponent(b.Pixel(63, y)), 255) << name;
            // Starts at 1 because each pixel is compared with its left neighbour. Equal values are
            // allowed; only a fall is an error.
            for (int x = 1; x < 64; ++x)
                ASSERT_GE(AlphaComponent(b.Pixel(x, y)), AlphaComponent(b.Pixel(x - 1, y)));
        }
        // Colours stay as stored: the picture matches the 24-bit one.
        EXPECT_EQ(b.Pixel(63, 47) & 0xFFFFFF, 0x0000FFu) << name;
    }
    // A fourth byte of 0 is kept even when it is 0 in the whole picture: such a file is not turned
    // opaque.
    const TBitmap32 zero = Read("good/bmpsuite_rgb32.bmp");
    for (int i = 0; i < zero.Width() * zero.Height(); ++i)
        ASSERT_EQ(AlphaComponent(zero.Bits()[i]), 0);
}

TEST(Bitmaps, SixteenBitChannelsAreScaledToFullRange) {
    // Every channel is one of the 2^n levels of its field spread over 0..255: 31 becomes 255.
    auto levels = [](int bits) {
        std::set<int> set;
        for (int v = 0; v < (1 << bits); ++v)
            set.insert((v * 255 + ((1 << bits) - 1) / 2) / ((1 << bits) - 1));
        return set;
    };
    // Only green differs between the two files, with 5 or 6 bits; red and blue have 5 in both.
    for (const auto& [name, greenBits] :
         {std::pair{"good/bmpsuite_rgb16.bmp", 5}, std::pair{"good/bmpsuite_rgb16-565.bmp", 6}}) {
        const TBitmap32 b = Read(name);
        const auto five = levels(5), green = levels(greenBits);
        bool white = false;
        for (int i = 0; i < b.Width() * b.Height(); ++i) {
            const TColor32 c = b.Bits()[i];
            // White has to occur at least once. Otherwise a picture that came out with low levels
            // only would pass the membership checks.
            white |= c == 0xFFFFFFFFu;
            // An assertion that stops at the first wrong pixel, so one decoding error does not
            // print thousands of messages.
            ASSERT_TRUE(five.count(RedComponent(c)) && green.count(GreenComponent(c)) &&
                        five.count(BlueComponent(c)))
                << name << " " << std::hex << c;
        }
        EXPECT_TRUE(white) << name;
    }
}

TEST(Bitmaps, PixelsRleSkipsShowTheFirstPaletteColour) {
    const TBitmap32 b = Read("good/bmpsuite_pal8rletrns.bmp");
    // Holds for the skipped pixels too: they must not come out transparent.
    EXPECT_TRUE(AllOpaque(b));
    std::map<TColor32, int> colours;
    for (int i = 0; i < b.Width() * b.Height(); ++i)
        ++colours[b.Bits()[i]];
    EXPECT_GT(colours.size(), 2u); // the picture itself, not a blank
}

TEST(Icons, TransparentPartsBecomeWhiteAndTheLargestEntryIsTaken) {
    const TBitmap32 pal1 = Read("good/ico_pl_pal1_mask.ico");
    // The expected value has alpha 255, so the mask is resolved into opaque white and not passed
    // on as transparency.
    EXPECT_EQ(pal1.Pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pal1.Pixel(7, 7), 0xFFFFFFFFu);
    const TBitmap32 pal4 = Read("good/ico_pl_pal4_mask.ico");
    EXPECT_EQ(pal4.Pixel(3, 3), 0xFFFFFFFFu);
    // The width alone tells which entry was chosen.
    EXPECT_EQ(Read("good/ico_im_png256_plus32.ico").Width(), 256);
}

TEST(Metafiles, AreDrawnAtTheirNaturalSize) {
    for (const char* name :
         {"good/emf_lo_shapes.emf", "good/emf_lo_image.emf", "good/emf_ink_shapes.emf",
          "good/emf_libemf_gdi.emf", "good/emf_plus_only.emf", "good/wmf_lo_shapes.wmf",
          "good/wmf_lo_image.wmf", "good/wmf_ink_shapes.wmf"}) {
        // Sizes are already covered by the corpus test. This one looks at the content, since a
        // picture of the right size could still be blank.
        const TBitmap32 b = Read(name);
        std::map<TColor32, int> colours;
        for (int i = 0; i < b.Width() * b.Height(); ++i)
            ++colours[b.Bits()[i]];
        EXPECT_GE(colours.size(), 5u) << name; // shapes in several colours, not a blank
        // The map is ordered by colour, so begin() is the lowest colour value and not the most
        // frequent one.
        EXPECT_LT(colours.begin()->second, b.Width() * b.Height()) << name;
    }
    // No background of its own: white.
    EXPECT_EQ(Read("good/emf_ink_shapes.emf").Pixel(0, 0), 0xFFFFFFFFu);
    // Compared with alpha included, so the background must be opaque white.
    EXPECT_EQ(Read("good/wmf_ink_shapes.wmf").Pixel(0, 0), 0xFFFFFFFFu);
}

// A placeable metafile whose frame runs from (0,0) to (right,bottom) at `inch` units an inch,
// of the given records: each its function and then its parameter words.
using Record = std::vector<std::uint16_t>;
detail::Bytes PlaceableMetafile(std::uint16_t right, std::uint16_t bottom, std::uint16_t inch,
                                std::vector<Record> records) {
    // Appended here so that callers list only their own records, and before the sizes are counted,
    // because the end record belongs in them. The vector is a copy, so the caller's list is not
    // changed.
    records.push_back({0}); // EOF
    detail::Bytes out;
    // Writes the low byte first, as the format requires; bits above the sixteenth are dropped.
    auto u16 = [&out](unsigned v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    // The low word goes first, in keeping with the byte order of u16.
    auto u32 = [&u16](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // The placeable header takes 22 bytes: this key of 4, eight words and the check word.
    u32(0x9AC6CDD7);
    // The first zero is the handle and the next two are left and top; the two at the end form the
    // reserved field.
    for (unsigned v : {0u, 0u, 0u, unsigned(right), unsigned(bottom), unsigned(inch), 0u, 0u})
        u16(v);
    std::uint16_t check = 0;
    // The check word is the exclusive or of the ten words before it: 4 bytes of key and 16 of
    // fields make the 20 bytes read here. It has to be computed after they are written and before
    // it is added itself.
    for (std::size_t i = 0; i < 20; i += 2)
        check ^= detail::Le16(out.data() + i);
    u16(check);
    // Sizes count 16-bit words, not bytes. The standard header has 9, and a record has two for its
    // own size plus its function and parameters, so the end record {0} counts 2 + 1 = 3.
    std::uint32_t words = 9, largest = 0;
    for (const Record& r : records) {
        words += 2 + std::uint32_t(r.size());
        largest = std::max(largest, 2 + std::uint32_t(r.size()));
    }
    // The total and the largest record must be known by now, which is why the records are walked
    // once for counting and again for writing. The object count of 1 is enough for the one pen or
    // brush that a caller creates and selects as object 0.
    u16(1), u16(9), u16(0x300), u32(words), u16(1), u32(largest), u16(0);
    for (const Record& r : records) {
        // The stored size includes its own two words, just as in the count above.
        u32(2 + std::uint32_t(r.size()));
        for (std::uint16_t w : r)
            u16(w);
    }
    return out;
}

// 100 x 100 units at 10 an inch (960 x 960 pixels); the rectangle (10,10)-(90,90) is filled with
// a pattern brush of the given bitmap header and bits.
detail::Bytes PatternBrushMetafile(std::int32_t width, std::int32_t height, std::uint16_t bpp,
                                   std::uint32_t compression, detail::Bytes bits,
                                   std::uint32_t headerSize = 40) {
    // Records consist of 16-bit words, so an odd number of bytes gets a zero at the end. The image
    // size written below includes it.
    if (bits.size() % 2)
        bits.push_back(0);
    Record brush{0x0142, 5, 0}; // DIBCREATEPATTERNBRUSH, BS_DIBPATTERN
    // Adds the low word first, so that PlaceableMetafile writes the value out in little-endian
    // order.
    auto u32 = [&brush](std::uint32_t v) {
        brush.insert(brush.end(), {std::uint16_t(v), std::uint16_t(v >> 16)});
    };
    // The fields always fill 40 bytes, whatever headerSize says. The parameter changes only the
    // size the header claims, which lets a test pass 39.
    u32(headerSize), u32(std::uint32_t(width)), u32(std::uint32_t(height));
    brush.insert(brush.end(), {1, bpp});
    u32(compression), u32(std::uint32_t(bits.size())), u32(0), u32(0), u32(0), u32(0);
    // The first byte of a pair becomes the low half of the word, so the bytes reach the file in
    // their given order: {0, 1} becomes 0x0100 and is written as 0, 1 again.
    for (std::size_t i = 0; i < bits.size(); i += 2)
        brush.push_back(std::uint16_t(bits[i] | bits[i + 1] << 8));
    // The rectangle's parameters stand in reverse order: bottom, right, top, left. The select has
    // to come between creating the brush and drawing, or the rectangle would be filled with the
    // default brush.
    return PlaceableMetafile(100, 100, 10,
                             {brush, {0x012D, 0}, {0x041B, 90, 90, 10, 10}}); // select, rectangle
}

TEST(Metafiles, PatternBrushesAreBoundedBeforeLibwmfCopiesThem) {
    // 2 x 2, 24 bits: black and white on each row, rows padded to 4 bytes
    const TBitmap32 drawn = detail::DecodeWmf(PatternBrushMetafile(
        2, 2, 24, 0, {0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0}));
    // Stops the test on a wrong size, since the pixel positions read below depend on it.
    ASSERT_EQ(drawn.Width(), 960);
    std::set<TColor32> inside;
    // The rectangle spans about 96 to 864 pixels, so these ten neighbours lie well inside it. A
    // pattern two pixels wide must show both of its colours there and no blend of them.
    for (int x = 400; x < 410; ++x)
        inside.insert(drawn.Pixel(x, 480));
    EXPECT_EQ(inside, (std::set<TColor32>{0xFF000000u, 0xFFFFFFFFu}));

    // Run-length-encoded bitmaps that end at once: a few bytes for millions of pixels. gd's
    // tile for this one would take 100 MB.
    const detail::Bytes endOfBitmap{0, 1};
    // 25 million pixels at 4 bytes each make the 100 MB.
    EXPECT_THROW(detail::DecodeWmf(PatternBrushMetafile(5000, 5000, 8, 1, endOfBitmap)),
                 detail::InvalidPicture);
    // 65536 needs 17 bits, so its low 16 bits are 0. The small height keeps the pixel count low,
    // at about half a million, so the width is the reason for the refusal.
    EXPECT_THROW(detail::DecodeWmf(PatternBrushMetafile(65536, 8, 8, 1, endOfBitmap)),
                 detail::InvalidPicture); // a width of 0 to gd, which divides by it
    // Dropped brushes fill with their plain colour: bits beyond libwmf's memory budget, and a
    // header size libwmf would take for 4 GB of header to skip.
    for (const detail::Bytes& file : {PatternBrushMetafile(30000, 31000, 8, 1, endOfBitmap),
                                      PatternBrushMetafile(8, 8, 8, 1, endOfBitmap, 39)}) {
        // Unlike the two files above, these must load: only the brush is lost, not the picture.
        const TBitmap32 dropped = detail::DecodeWmf(file);
        ASSERT_EQ(dropped.Width(), 960);
        // The same points as for the drawn pattern. White here would mean that the rectangle was
        // not filled at all.
        for (int x = 400; x < 410; ++x)
            EXPECT_EQ(dropped.Pixel(x, 480), 0xFF000000u) << x;
    }
}

TEST(Metafiles, WidePensAreDrawnWithinAWorkBudget) {
    // gd stamps the pen's nib at every point of a line. A pen of 10 units is 107 pixels here:
    // four strokes across the picture load.
    const Record pen{0x02FA, 0, 10, 0, 0, 0}; // CREATEPENINDIRECT, solid, black
    // The pen is created, then selected as object 0, and the position is set to (10,10) before the
    // first line starts from it.
    std::vector<Record> strokes{pen, {0x012D, 0}, {0x0214, 10, 10}}; // select, move to
    // Each line starts where the last one ended. Even steps go to (90,90) and odd ones back to
    // (10,10), so all four run the full diagonal.
    for (int i = 0; i < 4; ++i)
        strokes.push_back({0x0213, std::uint16_t(i % 2 ? 10 : 90), std::uint16_t(i % 2 ? 10 : 90)});
    const TBitmap32 drawn = detail::DecodeWmf(PlaceableMetafile(100, 100, 10, strokes));
    // This point is on the diagonal, and (900,60) is much farther from it than half the pen's
    // width, so the pair shows that the line is drawn and also that it stays within bounds.
    EXPECT_EQ(drawn.Pixel(480, 480), 0xFF000000u);
    EXPECT_EQ(drawn.Pixel(900, 60), 0xFFFFFFFFu);
    // The outline of a rectangle that is the whole picture, 5108 x 9638 pixels, drawn with the
    // default pen of one unit, a nib of some 200 x 400 pixels: 17 s of gd's work. Refused before
    // it starts.
    EXPECT_THROW(
        detail::DecodeWmf(PlaceableMetafile(13568, 25600, 255, {{0x041B, 90, 90, 10, 10}})),
        detail::InvalidPicture);
}

TEST(Loading, OpenFailuresNameTheFileAndKeepTheBitmap) {
    QTemporaryDir dir;
    const QString missing = dir.path() + "/missing.bmp";
    TBitmap32 bitmap = Sentinel();
    // An empty optional is unequal to any string, so an unexpected success fails this comparison
    // too.
    EXPECT_EQ(LoadError(missing, bitmap), "Cannot open file " + missing.toStdString());
    // Nothing exists at this path yet. The same load is repeated once a folder stands there.
    EXPECT_EQ(LoadError(dir.path() + "/folder.BMP", bitmap).has_value(), true);
    // A folder may carry a picture's extension, so the name gives no reason to refuse it; the
    // failure has to come from opening it.
    QDir(dir.path()).mkdir("folder.BMP");
    EXPECT_EQ(LoadError(dir.path() + "/folder.BMP", bitmap),
              "Cannot open file " + (dir.path() + "/folder.BMP").toStdString());
    // The same bitmap went through all the failed loads above, so this one comparison covers them
    // together.
    EXPECT_EQ(bitmap, Sentinel());
    // The extension is that of the last path component only.
    EXPECT_EQ(LoadError(dir.path() + "/a.bmp/noext", bitmap), "Unknown picture file extension (.)");
}

TEST(Saving, BmpAndPngKeepEveryPixelWithItsAlpha) {
    QTemporaryDir dir;
    TBitmap32 picture;
    picture.SetSize(5, 3);
    // All values fit a byte: the last index, 14, gives 238, 241, 42 and 252. The four channels
    // take different steps, so a swap of two of them would show.
    for (int i = 0; i < 15; ++i)
        picture.Bits()[i] = Color32(i * 17, 255 - i, i * 3, i * 18); // alpha 0 included
    SavePicture(dir.path() + "/p.bmp", picture);
    EXPECT_EQ(ReadPicture(dir.path() + "/p.bmp"), picture);

    // Read back through QImage and not through ReadPicture, so that a mistake made alike in
    // writing and reading cannot cancel out. The capital extension must be accepted for saving as
    // well.
    SavePicture(dir.path() + "/p.PNG", picture);
    QImage png(dir.path() + "/p.PNG");
    ASSERT_FALSE(png.isNull());
    png = png.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(png.pixel(x, y), picture.Pixel(x, y));
}

TEST(Saving, FailuresLeaveTheTargetAsItWas) {
    QTemporaryDir dir;
    TBitmap32 picture;
    picture.SetSize(2, 2);
    const QString target = dir.path() + "/keep.bmp";
    // Puts a valid file of width 2 in place for the failed save below to leave untouched.
    SavePicture(target, picture);
    // Takes the write permission from the folder and not from the file, so no new file can be
    // created beside the target.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    // Permissions do not hold root back. If this probe can be created, the save would succeed as
    // well, and the check below is skipped.
    const bool writable = QFile(dir.path() + "/probe").open(QIODevice::WriteOnly); // root
    picture.SetSize(4, 4);
    if (!writable) {
        EXPECT_THROW(SavePicture(target, picture), PictureError);
        // A width of 2 shows the earlier file; the refused picture is 4 wide.
        EXPECT_EQ(ReadPicture(target).Width(), 2);
    }
    // Needed before the cases below: their refusals have to come from the format, not from a
    // folder that cannot be written. The temporary folder also needs it to delete its contents.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The first three are formats that can be read but not written, and the last two name no known
    // format. All of them get the same message.
    for (const QString name : {"p.gif", "p.ico", "p.emf", "p.xyz", "p"}) {
        try {
            SavePicture(dir.path() + "/" + name, picture);
            ADD_FAILURE() << name.toStdString() << " written";
        } catch (const PictureError& e) {
            EXPECT_EQ(e.what(), "Cannot write file " + (dir.path() + "/" + name).toStdString());
        }
        // A refused save must not leave an empty or partial file behind.
        EXPECT_FALSE(QFile::exists(dir.path() + "/" + name));
    }
    // A missing folder is an error; saving does not create it.
    EXPECT_THROW(SavePicture(dir.path() + "/none/p.bmp", picture), PictureError);
    // A bitmap without pixels is refused, also without leaving a file.
    EXPECT_THROW(SavePicture(dir.path() + "/empty.bmp", TBitmap32()), PictureError);
    EXPECT_FALSE(QFile::exists(dir.path() + "/empty.bmp"));
}

// The format given decides, whatever the name; one that is not written is refused as by name.
TEST(Saving, AFormatGivenApartFromTheNameIsWrittenUnderAnyName) {
    QTemporaryDir dir;
    TBitmap32 picture;
    picture.SetSize(3, 2);
    // Index 4 is the pixel (1,1) in a bitmap three wide. Its partial alpha would reveal a save
    // that drops or forces alpha.
    picture.Bits()[4] = Color32(10, 20, 30, 40);
    // Returns the raw bytes, so that the checks below judge the content with no help from the
    // file's name. A file that cannot be opened gives an empty array.
    const auto contents = [&](const QString& name) {
        QFile file(dir.path() + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The format may be given in capitals, while PictureFormatOfContent reports it in lower case.
    SavePicture(dir.path() + "/out.dat", picture, -1, "PNG");
    EXPECT_EQ(PictureFormatOfContent(contents("out.dat")), "png");
    EXPECT_EQ(ReadPicture(contents("out.dat"), "png"), picture);
    // The name says one format and the argument another; the content must follow the argument.
    SavePicture(dir.path() + "/b.png", picture, -1, "bmp");
    EXPECT_EQ(PictureFormatOfContent(contents("b.png")), "bmp");
    try {
        // The name alone would be accepted, as .png can be written, so the refusal comes from the
        // format given.
        SavePicture(dir.path() + "/p.png", picture, -1, "gif");
        ADD_FAILURE() << "gif written";
    } catch (const PictureError& e) {
        EXPECT_EQ(e.what(), "Cannot write file " + (dir.path() + "/p.png").toStdString());
    }
    EXPECT_FALSE(QFile::exists(dir.path() + "/p.png"));
}

// The lists of help texts and manuals name every format of the table, each where it belongs.
TEST(Formats, ListsNameEveryFormatOfTheTable) {
    const QString read = PictureFormatList(PictureList::Read);
    const QString noted = PictureFormatList(PictureList::ReadNoted);
    const QString written = PictureFormatList(PictureList::Written);
    QStringList writtenExtensions;
    for (const PictureFormat& f : PictureFormats())
        for (const QString& e : f.extensions) {
            // Matches a whole extension only: a separator or an end must stand on both sides. So
            // .tif is not found inside .tiff, while .jpg/.jpeg counts for both.
            const QRegularExpression listed("(^|[ /])\\." + e + "([ /,;]|$)");
            EXPECT_TRUE(read.contains(listed)) << e.toStdString();
            EXPECT_TRUE(noted.contains(listed)) << e.toStdString();
            // Checked in both directions: a writable format must be listed, and one that is only
            // read must be absent.
            EXPECT_EQ(written.contains(listed), f.writable) << e.toStdString();
            if (f.writable)
                writtenExtensions << e;
        }
    EXPECT_TRUE(read.startsWith(".bmp, .ico, .emf, .wmf, .png, .jpg/.jpeg, "));
    EXPECT_TRUE(read.endsWith(".pbm/.pgm/.ppm, .tga or .svg"));
    EXPECT_TRUE(noted.contains(".gif (first frame), .tif/.tiff (first page)"));
    EXPECT_EQ(written, ".png, .bmp, .jpg/.jpeg, .tif/.tiff, .webp (lossless) or .ppm");
    // This list has bare extensions without dots, the form in which writtenExtensions was
    // gathered.
    QStringList sorted = PictureFormatList(PictureList::WrittenExtensions).split(", ");
    EXPECT_EQ(sorted.first(), "png"); // the format a save proposes
    // Has to come after the check of the first item, since sorting loses the original order. With
    // both lists sorted, only their contents count, and an extension listed twice would still be
    // noticed.
    sorted.sort();
    writtenExtensions.sort();
    EXPECT_EQ(sorted, writtenExtensions);
}

// The entries are spelled out and not derived from PictureFormats, so a new readable format has to
// be added here in two places: the combined first entry and one of its own.
TEST(Formats, FilterEntries) {
    // The four classic formats first, as they always were; then one entry per added format.
    EXPECT_EQ(
        PictureFilters(),
        QStringList({"All (*.bmp;*.ico;*.emf;*.wmf;*.png;*.jpg;*.jpeg;*.gif;*.tif;*.tiff;"
                     "*.webp;*.pbm;*.pgm;*.ppm;*.tga;*.svg)",
                     "Bitmaps (*.bmp)", "Icons (*.ico)", "Enhanced Metafiles (*.emf)",
                     "Metafiles (*.wmf)", "PNG images (*.png)", "JPEG images (*.jpg;*.jpeg)",
                     "GIF images (*.gif)", "TIFF images (*.tif;*.tiff)", "WebP images (*.webp)",
                     "Portable bitmaps and graymaps (*.pbm;*.pgm)", "Portable pixmaps (*.ppm)",
                     "Targa images (*.tga)", "SVG drawings (*.svg)"}));
}

// Inputs the fuzzer once found troublesome: each must now decode or be refused, nothing else.
TEST(Fuzz, RegressionInputsAreHandled) {
    // As the fuzzer ran them.
    detail::SetMemoryLimit(detail::FuzzMemoryLimit);
    // Sets the limit back to 0 however the test is left, also through the return inside
    // ASSERT_TRUE or by an exception, so the tests that follow do not run under the fuzzer's
    // limit.
    struct Restore {
        ~Restore() { detail::SetMemoryLimit(0); }
    } restore;
    const QDir dir(QStringLiteral(REGIONLAB_FUZZ_REGRESSIONS));
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        // Adds the file's name to any failure reported during this round of the loop.
        SCOPED_TRACE(name.toStdString());
        // No result is compared: the input passes when the call comes back without letting an
        // exception out.
        detail::DecodeFuzzInput(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                std::size_t(data.size()));
    }
}

} // namespace

int main(int argc, char** argv) {
    // Metafiles are drawn with Qt's fonts, which need a GUI application; no display is needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this is constructed, so the variable must be set before.
    // The object lives until main returns and so outlasts all the tests.
    QGuiApplication app(argc, argv);
    // Both calls take the arguments they know out of argc and argv, so Qt's options are already
    // gone when gtest reads the rest.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
