// Drives the real regionlab-cli binary.
#include "regionlab/PictureLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace regionlab;

namespace {

const QString corpus = QStringLiteral(REGIONLAB_CORPUS);

} // namespace

QT_BEGIN_NAMESPACE
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

struct Result {
    int exitCode = -1;
    QString out, err;
};

// Runs the tool without any display or Qt platform in its environment.
Result Cli(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(REGIONLAB_CLI), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

class CliTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.path() + "/" + name; }

    // Writes a picture given row by row.
    QString Fixture(const QString& name, const std::vector<std::vector<TColor32>>& rows) {
        TBitmap32 b;
        b.SetSize(std::int32_t(rows[0].size()), std::int32_t(rows.size()));
        for (std::size_t y = 0; y < rows.size(); ++y)
            for (std::size_t x = 0; x < rows[y].size(); ++x)
                b.SetPixel(std::int32_t(x), std::int32_t(y), rows[y][x]);
        SavePicture(Path(name), b);
        return Path(name);
    }
};

constexpr TColor32 A = 0xFF102030, B = 0xFF808080, Red = 0xFFFF0000;

bool MatchesFill(const QString& out, int count) {
    return QRegularExpression(QStringLiteral("^count=%1 ms=\\d+\\.\\d{3}\\n$").arg(count))
        .match(out)
        .hasMatch();
}

TEST_F(CliTest, FillRecoloursTheRegionWithTheWindowsDefaults) {
    // Default tolerance 0.3: the fill's exact 0.3 * 150 lies just below 45, so a difference of
    // 44 joins the region and 45 does not.
    const TColor32 near = A + 44 * 0x010101, far = A + 45 * 0x010101;
    const QString in = Fixture("in.bmp", {{A, A, B, near}, {A, A, B, far}, {A, near, B, B}});
    const Result r = Cli({"fill", in, Path("out.bmp"), "--seed", "0,0", "--mode", "color"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(MatchesFill(r.out, 6)) << r.out.toStdString();
    const TBitmap32 out = ReadPicture(Path("out.bmp"));
    EXPECT_EQ(out.Pixel(1, 2), Red);
    EXPECT_EQ(out.Pixel(3, 0), near); // not connected
    EXPECT_EQ(out.Pixel(2, 0), B);

    // Mode 0 by default: the region is counted, nothing is written.
    const Result none = Cli({"fill", in, Path("none.bmp"), "--seed", "0,0"});
    EXPECT_TRUE(MatchesFill(none.out, 6));
    EXPECT_EQ(ReadPicture(Path("none.bmp")), ReadPicture(in));
}

TEST_F(CliTest, FillOptionsReachTheEngine) {
    const QString in = Fixture("in.bmp", {{A, A, B}, {A, A, B}});
    // Mode names and numbers are the same modes; 9..255 recolour nothing.
    Cli({"fill", in, Path("n.bmp"), "--seed", "0,0", "--mode", "Light", "--strength", "0.5"});
    Cli({"fill", in, Path("3.bmp"), "--seed", "0,0", "--mode", "3", "--strength=0.5"});
    EXPECT_EQ(ReadPicture(Path("n.bmp")), ReadPicture(Path("3.bmp")));
    EXPECT_NE(ReadPicture(Path("n.bmp")), ReadPicture(in));
    const Result mode200 = Cli({"fill", in, Path("200.bmp"), "--seed", "0,0", "--mode", "200"});
    EXPECT_TRUE(MatchesFill(mode200.out, 4));
    EXPECT_EQ(ReadPicture(Path("200.bmp")), ReadPicture(in));
    // Any tolerance is taken: nan and negative ones pass nothing.
    for (const char* t : {"nan", "-0.5", "-inf"})
        EXPECT_TRUE(
            MatchesFill(Cli({"fill", in, Path("t.bmp"), "--seed", "0,0", "--tolerance", t}).out, 0))
            << t;
    // An explicit seed colour far from the picture's finds nothing.
    EXPECT_TRUE(MatchesFill(
        Cli({"fill", in, Path("s.bmp"), "--seed", "0,0", "--seed-color", "FFFFFFFF"}).out, 0));
    // A seed outside the picture is no error.
    EXPECT_TRUE(MatchesFill(Cli({"fill", in, Path("o.bmp"), "--seed", "-5,99"}).out, 0));
}

TEST_F(CliTest, RepeatedRunsWorkOnFreshCopies) {
    const QString in = Fixture("in.bmp", {{A, A, B}, {A, A, B}});
    const QStringList args{"--seed", "0,0", "--mode", "light", "--strength", "0.5"};
    const Result once = Cli(QStringList{"fill", in, Path("1.bmp")} + args);
    const Result many =
        Cli(QStringList{"fill", in, Path("5.bmp")} + args + QStringList{"--repeat", "5"});
    EXPECT_TRUE(MatchesFill(once.out, 4));
    EXPECT_TRUE(MatchesFill(many.out, 4)) << many.out.toStdString();
    EXPECT_EQ(ReadPicture(Path("1.bmp")), ReadPicture(Path("5.bmp")));
}

TEST_F(CliTest, MagnetPaintsTheOutlineUnlessToldNot) {
    const QString in = Fixture(
        "in.bmp",
        {{B, B, B, B, B}, {B, A, A, A, B}, {B, A, A, A, B}, {B, A, A, A, B}, {B, B, B, B, B}});
    const Result r = Cli({"magnet", in, Path("out.png"), "--seed", "2,2", "--color", "8000FF00"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(
        QRegularExpression("^count=9 outline=8 ms=\\d+\\.\\d{3}\\n$").match(r.out).hasMatch())
        << r.out.toStdString();
    // PNG keeps the colour's alpha, not premultiplied.
    const QImage png = QImage(Path("out.png")).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(png.pixel(1, 1), 0x8000FF00u);
    EXPECT_EQ(png.pixel(2, 2), A);
    EXPECT_EQ(png.pixel(0, 0), B);

    const Result plain = Cli({"magnet", in, Path("plain.bmp"), "--seed", "2,2", "--no-outline"});
    EXPECT_TRUE(
        QRegularExpression("^count=9 outline=0 ms=\\d+\\.\\d{3}\\n$").match(plain.out).hasMatch());
    EXPECT_EQ(ReadPicture(Path("plain.bmp")), ReadPicture(in));
}

TEST_F(CliTest, ReadsEveryFormatWithoutADisplay) {
    for (const char* name : {"good/emf_lo_shapes.emf", "good/wmf_ink_shapes.wmf",
                             "good/ico_pl_pal1_mask.ico", "good/bmp_im_pal4.bmp"}) {
        const Result r = Cli({"fill", corpus + "/" + name, Path("out.bmp"), "--seed", "1,1"});
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("count=")) << name;
    }
}

// Pictures wider than the old cap of 32768 pixels a side load, fill with their true counts and
// are written back.
TEST_F(CliTest, StripsWiderThanTheOldCapFillWhole) {
    for (const int width : {75000, 150000}) {
        TBitmap32 strip;
        strip.SetSize(width, 1);
        std::fill_n(strip.Bits(), width, A);
        SavePicture(Path("strip.bmp"), strip);
        const Result r =
            Cli({"fill", Path("strip.bmp"), Path("strip.png"), "--seed", "5,0", "--mode", "color"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(MatchesFill(r.out, width)) << r.out.toStdString();
        const TBitmap32 filled = ReadPicture(Path("strip.png"));
        ASSERT_EQ(filled.Width(), width);
        EXPECT_EQ(filled.Pixel(width - 1, 0), Red);
    }
}

// The tool reads what it writes: a chain through every written format fills the same region.
TEST_F(CliTest, ReadsWhatItWrites) {
    const QString in = Fixture("in.bmp", {{A, A, B}, {A, B, B}, {B, B, B}});
    QString from = in;
    for (const char* name : {"a.png", "b.tif", "c.webp", "d.ppm", "e.jpg", "f.bmp"}) {
        const Result r = Cli({"fill", from, Path(name), "--seed", "2,2", "--tolerance", "0.3"});
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("count=6 ")) << name << ": " << r.out.toStdString();
        from = Path(name);
    }
}

TEST_F(CliTest, UnreadableInputOrUnwritableOutputExitsWithOne) {
    const struct {
        QString input;
        QString message;
    } cases[] = {
        {Path("missing.bmp"), "Cannot open file " + Path("missing.bmp")},
        {corpus + "/bad/bmp_trunc_half.bmp", "Bitmap image is not valid"},
        {corpus + "/bad/ico_entry_huge_dib.ico", "Icon image is not valid"},
        {corpus + "/bad/emf_bad_signature.emf", "Metafile is not valid"},
        {corpus + "/bad/wmf_random.wmf", "Metafile is not valid"},
        {corpus + "/bad/picture.jpg", "JPEG image is not valid"},
        {corpus + "/bad/picture.xyz", "Unknown picture file extension (.xyz)"},
    };
    QFile existing(Path("keep.bmp"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    for (const auto& c : cases) {
        const Result r = Cli({"fill", c.input, Path("keep.bmp"), "--seed", "0,0"});
        EXPECT_EQ(r.exitCode, 1) << c.input.toStdString();
        EXPECT_EQ(r.err, "regionlab-cli: " + c.message + "\n");
        EXPECT_TRUE(r.out.isEmpty());
    }
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "old");

    // Damaged files of the formats Qt's plugins read: our message only, nothing the libraries
    // underneath would print (libtiff writes to stderr unless told not to).
    TBitmap32 picture;
    picture.SetSize(64, 48);
    for (const auto& [name, message] : {std::pair{"cut.tif", "TIFF image is not valid"},
                                        {"cut.webp", "WebP image is not valid"},
                                        {"cut.jpg", "JPEG image is not valid"}}) {
        SavePicture(Path(name), picture);
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        file.resize(0);
        file.write(bytes.first(20));
        file.close();
        const Result r = Cli({"fill", Path(name), Path("out.png"), "--seed", "0,0"});
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_EQ(r.err, QStringLiteral("regionlab-cli: %1\n").arg(message));
    }

    const QString in = Fixture("in.bmp", {{A, A}, {A, A}});
    const Result r = Cli({"fill", in, Path("no/such/dir/out.bmp"), "--seed", "0,0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Cannot write file")) << r.err.toStdString();
    // A format that is read but not written is refused before the input is even opened.
    for (const char* name : {"out.gif", "out.ico", "out.svg", "out"}) {
        const Result w = Cli({"fill", Path("missing.bmp"), Path(name), "--seed", "0,0"});
        EXPECT_EQ(w.exitCode, 1);
        EXPECT_EQ(w.err, "regionlab-cli: Cannot write file " + Path(name) + "\n");
    }
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    const QString in = Fixture("in.bmp", {{A, A}, {A, A}});
    const QString out = Path("out.bmp");
    const QStringList cases[] = {
        {},
        {"paint", in, out, "--seed", "0,0"},
        {"fill", in, out},
        {"fill", in, "--seed", "0,0"},
        {"fill", in, out, "extra", "--seed", "0,0"},
        {"fill", in, out, "--seed", "0,0", "--quality", "101"},
        {"fill", in, out, "--seed", "1"},
        {"fill", in, out, "--seed", "1,y"},
        {"fill", in, out, "--seed", "0,0", "--tolerance", "x"},
        {"fill", in, out, "--seed", "0,0", "--mode", "256"},
        {"fill", in, out, "--seed", "0,0", "--mode", "bright"},
        {"fill", in, out, "--seed", "0,0", "--color", "FF0000"},
        {"fill", in, out, "--seed", "0,0", "--repeat", "0"},
        {"fill", in, out, "--seed", "0,0", "--no-outline"},
        {"magnet", in, out, "--seed", "0,0", "--mode", "1"},
        {"magnet", in, out, "--seed", "0,0", "--strength", "1"},
        {"fill", in, out, "--seed", "0,0", "--bogus"},
        {"fill", in, out, "--seed"},
    };
    for (const QStringList& args : cases) {
        const Result r = Cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("Usage:")) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(CliTest, HelpPrintsTheUsage) {
    const Result r = Cli({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith("Usage:"));
    EXPECT_TRUE(r.out.contains("contrast-down"));
    EXPECT_TRUE(r.err.isEmpty());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
