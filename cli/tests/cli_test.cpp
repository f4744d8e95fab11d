// Drives the real regionlab-cli binary.
#include "regionlab/PictureLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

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
    QByteArray bytes; // stdout as written
};

// Runs a program without any display or Qt platform in its environment (the window's with the
// offscreen platform, so that a window it wrongly opened would keep it running), input on stdin.
Result Start(const QString& program, const QStringList& args, const QByteArray& input = {},
             const QString& platform = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        env.insert("QT_QPA_PLATFORM", platform);
    // Under LeakSanitizer: fontconfig's one-off allocation for metafile text is no leak of ours,
    // and nothing may be added to the stderr that the tests compare.
    const QString lsan = env.value("LSAN_OPTIONS");
    env.insert("LSAN_OPTIONS", (lsan.isEmpty() ? "" : lsan + ":") +
                                   "suppressions=" REGIONLAB_LSAN_SUPPRESSIONS
                                   ":print_suppressions=0");
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(60000);
    EXPECT_TRUE(finished) << args.join(' ').toStdString();
    if (!finished)
        p.kill();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    const QByteArray out = p.readAllStandardOutput();
    return {p.exitCode(), QString::fromUtf8(out), QString::fromUtf8(p.readAllStandardError()), out};
}

Result Cli(const QStringList& args, const QByteArray& input = {}) {
    return Start(QStringLiteral(REGIONLAB_CLI), args, input);
}

QByteArray Contents(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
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

// --connectivity 8 crosses a 1-pixel diagonal wall that stops the default 4-connected fill, for
// both tools.
TEST_F(CliTest, EightConnectedCrossesDiagonals) {
    const QString in = Fixture("in.bmp", {{A, B, A, A}, {B, A, B, B}, {A, B, A, A}});
    EXPECT_TRUE(MatchesFill(Cli({"fill", in, Path("4.bmp"), "--seed", "2,0"}).out, 2));
    EXPECT_TRUE(MatchesFill(
        Cli({"fill", in, Path("4.bmp"), "--seed", "2,0", "--connectivity", "4"}).out, 2));
    const Result eight =
        Cli({"fill", in, Path("8.bmp"), "--seed", "2,0", "--mode", "color", "--connectivity", "8"});
    EXPECT_TRUE(MatchesFill(eight.out, 7)) << eight.out.toStdString();
    EXPECT_EQ(ReadPicture(Path("8.bmp")).Pixel(0, 2), Red);
    const Result magnet =
        Cli({"magnet", in, Path("m.bmp"), "--seed", "2,0", "--connectivity=8", "--no-outline"});
    EXPECT_TRUE(
        QRegularExpression("^count=7 outline=0 ms=\\d+\\.\\d{3}\\n$").match(magnet.out).hasMatch())
        << magnet.out.toStdString();
}

// --close-gaps 1 stops both tools at a gap of one pixel in a wall, which the default passes;
// the gap pixel itself is filled (from the seed's side, a tie).
TEST_F(CliTest, CloseGapsStopsAtAGap) {
    std::vector<std::vector<TColor32>> rows(5, std::vector<TColor32>(11, A));
    for (std::size_t y = 0; y < rows.size(); ++y)
        if (y != 2)
            rows[y][5] = B;
    const QString in = Fixture("in.bmp", rows);
    EXPECT_TRUE(MatchesFill(Cli({"fill", in, Path("open.bmp"), "--seed", "1,1"}).out, 51));
    EXPECT_TRUE(MatchesFill(
        Cli({"fill", in, Path("0.bmp"), "--seed", "1,1", "--close-gaps", "0"}).out, 51));
    const Result closed = Cli(
        {"fill", in, Path("closed.bmp"), "--seed", "1,1", "--mode", "color", "--close-gaps", "1"});
    EXPECT_TRUE(MatchesFill(closed.out, 26)) << closed.out.toStdString();
    const TBitmap32 out = ReadPicture(Path("closed.bmp"));
    EXPECT_EQ(out.Pixel(5, 2), Red);
    EXPECT_EQ(out.Pixel(6, 2), A);
    const Result magnet = Cli({"magnet", in, Path("m.bmp"), "--seed", "9,1", "--close-gaps=2",
                               "--no-outline", "--connectivity", "8"});
    EXPECT_TRUE(
        QRegularExpression("^count=26 outline=0 ms=\\d+\\.\\d{3}\\n$").match(magnet.out).hasMatch())
        << magnet.out.toStdString();
}

// --global takes every pixel within the tolerance, the ones cut off from the seed too, for both
// tools; without it the same seed takes its connected region only.
TEST_F(CliTest, GlobalTakesEveryPassingPixel) {
    const QString in = Fixture("in.bmp", {{A, A, B, A}, {A, B, B, B}, {B, B, A, B}, {B, B, B, B}});
    const Result connected = Cli({"fill", in, Path("c.bmp"), "--seed", "0,0", "--mode", "color"});
    EXPECT_TRUE(MatchesFill(connected.out, 3)) << connected.out.toStdString();
    const Result global =
        Cli({"fill", in, Path("g.bmp"), "--seed", "0,0", "--mode", "color", "--global"});
    EXPECT_TRUE(MatchesFill(global.out, 5)) << global.out.toStdString();
    const TBitmap32 out = ReadPicture(Path("g.bmp"));
    EXPECT_EQ(out.Pixel(3, 0), Red);
    EXPECT_EQ(out.Pixel(2, 2), Red);
    EXPECT_EQ(out.Pixel(1, 1), B);

    // The magnet's outline of a global region: region pixels with a 4-neighbour outside it,
    // the picture's outermost rows and columns excepted, so only (2, 2) here.
    const Result magnet =
        Cli({"magnet", in, Path("m.png"), "--seed", "3,3", "--seed-color", "FF102030", "--global"});
    EXPECT_TRUE(
        QRegularExpression("^count=5 outline=1 ms=\\d+\\.\\d{3}\\n$").match(magnet.out).hasMatch())
        << magnet.out.toStdString();
    EXPECT_EQ(ReadPicture(Path("m.png")).Pixel(2, 2), Red);
}

// --soft-edges reaches the engine: the border's blended pixels are recoloured by their coverage,
// as RunTool does with the option, where the hard fill leaves them.
TEST_F(CliTest, SoftEdgesRecolourTheBlendedBorder) {
    const TColor32 half = 0xFF484850; // halfway between A and B
    const std::vector<TColor32> row = {A, A, A, A, half, B, B, B, B};
    const QString in = Fixture("in.png", std::vector<std::vector<TColor32>>(5, row));
    const Result soft = Cli({"fill", in, Path("s.png"), "--seed", "1,2", "--mode", "color",
                             "--color", "FF00FF00", "--soft-edges"});
    EXPECT_TRUE(MatchesFill(soft.out, 20)) << soft.out.toStdString();
    TBitmap32 expected = ReadPicture(in);
    TToolRun run;
    run.X = 1;
    run.Y = 2;
    run.SeedColor = A;
    run.FillColor = 0xFF00FF00;
    run.Tolerance = 0.3;
    run.Options.SoftEdges = true;
    RunTool(expected, run);
    EXPECT_TRUE(ReadPicture(Path("s.png")) == expected);
    // covered 0.55 (its projection between B and A): p + 0.55 (green - A)
    EXPECT_EQ(expected.Pixel(4, 2), Color32(63, 195, 54));
    ASSERT_EQ(
        Cli({"fill", in, Path("h.png"), "--seed", "1,2", "--mode", "color", "--color", "FF00FF00"})
            .exitCode,
        0);
    EXPECT_EQ(ReadPicture(Path("h.png")).Pixel(4, 2), half);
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

// One line saying what is wrong and where help is, on stderr; nothing written anywhere.
TEST_F(CliTest, UsageErrorsExitWithTwo) {
    const QString in = Fixture("in.bmp", {{A, A}, {A, A}});
    const QString out = Path("out.bmp");
    const QString colours = "AARRGGBB, RRGGBB, #AARRGGBB, #RRGGBB or a colour name such as red";
    const struct {
        QStringList args;
        QString message;
    } cases[] = {
        {{}, "no command given"},
        {{"paint", in, out, "--seed", "0,0"}, "unknown command \"paint\" (fill or magnet)"},
        {{"fill", in, out}, "--seed X,Y is required"},
        {{"fill", in, "--seed", "0,0"}, "needs INPUT and OUTPUT"},
        {{"fill", in, out, "extra", "--seed", "0,0"}, "needs INPUT and OUTPUT"},
        {{"fill", in, out, "--seed", "0,0", "--quality", "101"},
         "--quality needs a whole number from 0 to 100"},
        {{"fill", in, out, "--seed", "1"}, "--seed needs two whole numbers X,Y"},
        {{"fill", in, out, "--seed", "1,y"}, "--seed needs two whole numbers X,Y"},
        {{"fill", in, out, "--seed", "0,0", "--seed", "2"}, "--seed needs two whole numbers X,Y"},
        {{"fill", in, out, "--seed", "0,0", "--tolerance", "x"},
         "--tolerance needs a number, not \"x\""},
        {{"fill", in, out, "--seed", "0,0", "--mode", "256"},
         "--mode needs 0..255 or a mode name, not \"256\""},
        {{"fill", in, out, "--seed", "0,0", "--mode", "bright"},
         "--mode needs 0..255 or a mode name, not \"bright\""},
        {{"fill", in, out, "--seed", "0,0", "--color", "FF00000"},
         "--color needs " + colours + ", not \"FF00000\""},
        {{"fill", in, out, "--seed", "0,0", "--color", "#F00"},
         "--color needs " + colours + ", not \"#F00\""},
        {{"fill", in, out, "--seed", "0,0", "--seed-color", "reddish"},
         "--seed-color needs " + colours + ", not \"reddish\""},
        {{"fill", in, out, "--seed", "0,0", "--repeat", "0"},
         "--repeat needs a whole number from 1 to 1000000"},
        {{"fill", in, out, "--seed", "0,0", "--no-outline"},
         "unknown option --no-outline for fill"},
        {{"magnet", in, out, "--seed", "0,0", "--no-outline=1"},
         "Unexpected value after '--no-outline'."},
        {{"magnet", in, out, "--seed", "0,0", "--mode", "1"}, "unknown option --mode for magnet"},
        {{"magnet", in, out, "--seed", "0,0", "--strength", "1"},
         "unknown option --strength for magnet"},
        {{"fill", in, out, "--seed", "0,0", "--bogus"}, "Unknown option 'bogus'."},
        {{"magnet", in, out, "--seed", "0,0", "--soft-edges"},
         "unknown option --soft-edges for magnet"},
        {{"fill", in, out, "--seed", "0,0", "--global=yes"}, "Unexpected value after '--global'."},
        {{"fill", in, out, "--seed", "0,0", "--connectivity", "6"},
         "--connectivity needs 4 or 8, not \"6\""},
        {{"magnet", in, out, "--seed", "0,0", "--connectivity", "8.0"},
         "--connectivity needs 4 or 8, not \"8.0\""},
        {{"fill", in, out, "--seed", "0,0", "--close-gaps", "65"},
         "--close-gaps needs a whole number from 0 to 64"},
        {{"magnet", in, out, "--seed", "0,0", "--close-gaps", "-1"},
         "--close-gaps needs a whole number from 0 to 64"},
        {{"fill", in, out, "--seed"}, "Missing value after '--seed'."},
        {{"fill", in, "-", "--seed", "0,0"}, "--format EXT is required to write standard output"},
        {{"fill", in, "-", "--seed", "0,0", "--format", "gif"},
         "--format needs one of bmp, png, jpg, jpeg, tif, tiff, webp, ppm, not \"gif\""},
    };
    for (const auto& c : cases) {
        const Result r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, "regionlab-cli: " + c.message +
                             "\nTry 'regionlab-cli --help' for more information.\n");
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(out));
}

// Help and version answer on stdout whatever else the line holds, for both programs; the window
// program answers before it looks for a display or opens a window.
TEST_F(CliTest, HelpAndVersionAnswerOnStdout) {
    const QString cli = REGIONLAB_CLI, window = REGIONLAB_WINDOW;
    const QString version = QStringLiteral(REGIONLAB_VERSION);
    const struct {
        QString program;
        QStringList args;
        QString platform; // the window's, when it has one
        int exitCode;
        QString out; // its start
        QString err;
    } cases[] = {
        {cli, {"--help"}, {}, 0, "Usage:\n  regionlab-cli fill ", ""},
        {cli, {"-h"}, {}, 0, "Usage:\n  regionlab-cli fill ", ""},
        {cli, {"fill", "--seed", "x", "--help", "--bogus"}, {}, 0, "Usage:", ""},
        {cli, {"--version"}, {}, 0, "regionlab-cli " + version + "\n", ""},
        {cli, {"magnet", "--version"}, {}, 0, "regionlab-cli " + version + "\n", ""},
        {window, {"--help"}, {}, 0, "Usage: regionlab [PICTURE...]\n", ""},
        {window, {"--version"}, {}, 0, "regionlab " + version + "\n", ""},
        {window, {"-platform", "offscreen", "--version"}, {}, 0, "regionlab " + version + "\n", ""},
        {window, {"--help"}, "offscreen", 0, "Usage: regionlab [PICTURE...]\n", ""},
        {window, {"--version"}, "offscreen", 0, "regionlab " + version + "\n", ""},
        {window,
         {"--bogus", "picture.bmp"},
         "offscreen",
         2,
         "",
         "regionlab: Unknown option 'bogus'.\nTry 'regionlab --help' for more information.\n"},
    };
    for (const auto& c : cases) {
        const Result r = Start(c.program, c.args, {}, c.platform);
        const std::string what =
            (QFileInfo(c.program).fileName() + " " + c.args.join(' ') + " " + c.platform)
                .toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << what;
        EXPECT_TRUE(c.out.isEmpty() ? r.out.isEmpty() : r.out.startsWith(c.out))
            << what << ": " << r.out.toStdString();
        // Qt's own notes (XDG_RUNTIME_DIR) may precede the window's message.
        EXPECT_TRUE(c.err.isEmpty() || r.err.endsWith(c.err))
            << what << ": " << r.err.toStdString();
        if (c.err.isEmpty() && c.program == cli) {
            EXPECT_TRUE(r.err.isEmpty()) << what;
        }
    }
}

// The man pages describe every option the help names, and carry the version.
TEST(ManPages, NameEveryOptionOfTheHelp) {
    const QString cli = REGIONLAB_CLI, window = REGIONLAB_WINDOW;
    const QString version = QStringLiteral(REGIONLAB_VERSION);
    for (const auto& [program, page] :
         {std::pair{cli, QString(REGIONLAB_CLI_MAN)}, std::pair{window, QString(REGIONLAB_MAN)}}) {
        const QByteArray text = Contents(page);
        EXPECT_TRUE(text.contains(".TH " + QFileInfo(page).baseName().toUpper().toUtf8() + " 1"));
        EXPECT_TRUE(text.contains(version.toUtf8())) << page.toStdString();
        const QString help = Start(program, {"--help"}).out;
        EXPECT_TRUE(help.contains("--version"));
        auto options = QRegularExpression("--[a-z-]+").globalMatch(help);
        while (options.hasNext()) {
            const QString option = options.next().captured();
            QString escaped = option;
            escaped.replace("-", "\\-");
            EXPECT_TRUE(text.contains(escaped.toUtf8()))
                << page.toStdString() << " lacks " << option.toStdString();
        }
    }
}

// Every colour form gives the colour it names to the fill and to the seed colour; the names
// are Qt's SVG ones.
TEST_F(CliTest, ColoursInEveryForm) {
    const QString in = Fixture("in.bmp", {{A, A}, {A, A}});
    const struct {
        const char* text;
        TColor32 colour;
        int seedCount; // as the seed colour: what it finds of A's region
    } cases[] = {
        {"80abcdef", 0x80ABCDEF, 0},    {"#80ABCDEF", 0x80ABCDEF, 0},
        {"#a1B2c3", 0xFFA1B2C3, 0},     {"A1B2C3", 0xFFA1B2C3, 0},
        {"red", 0xFFFF0000, 0},         {"CornflowerBlue", 0xFF6495ED, 0},
        {"transparent", 0x00000000, 0}, {"#102030", A, 4},
        {"00122436", 0x00122436, 4}, // alpha plays no part in the comparison
    };
    for (const auto& c : cases) {
        const Result r = Cli(
            {"fill", in, Path("out.bmp"), "--seed", "0,0", "--mode", "color", "--color", c.text});
        EXPECT_TRUE(MatchesFill(r.out, 4)) << c.text << ": " << r.err.toStdString();
        EXPECT_EQ(ReadPicture(Path("out.bmp")).Pixel(1, 1), c.colour) << c.text;
        // As the seed colour: only A's own colour finds the region.
        const Result s = Cli({"fill", in, Path("s.bmp"), "--seed", "0,0", "--seed-color", c.text});
        EXPECT_TRUE(MatchesFill(s.out, c.seedCount)) << c.text;
    }
}

// "-" reads standard input, its format known from its content, and writes standard output
// (the count line then goes to stderr): byte for byte what the same command does with files.
TEST_F(CliTest, StandardInputAndOutputMatchFiles) {
    TBitmap32 big; // larger than a pipe's buffer, so that partial writes happen
    big.SetSize(300, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            big.SetPixel(x, y, x < 150 ? A : TColor32(0xFF000000 | (x * 7919 + y * 104729)));
    SavePicture(Path("big.bmp"), big);
    QStringList inputs{Path("big.bmp"), corpus + "/good/ico_im_pal8.ico",
                       corpus + "/good/emf_lo_shapes.emf", corpus + "/good/wmf_lo_shapes.wmf",
                       corpus + "/good/wmf_lo_shapes_noplaceable.wmf"};
    const TBitmap32 small = [] {
        TBitmap32 b;
        b.SetSize(3, 2);
        for (int i = 0; i < 6; ++i)
            b.SetPixel(i % 3, i / 3, i == 5 ? B : A);
        return b;
    }();
    for (const char* name : {"in.png", "in.jpg", "in.tif", "in.webp", "in.ppm"}) {
        SavePicture(Path(name), small);
        inputs << Path(name);
    }
    QFile gif(Path("in.gif")); // 1 x 1, red: Qt writes no GIF
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write(QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                         ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                         35));
    gif.close();
    inputs << Path("in.gif");

    const QStringList run{"--seed", "1,1", "--mode", "color", "--color", "green"};
    for (const QString& input : inputs) {
        const QString format = input.endsWith(".bmp") ? "bmp" : "png";
        const QString file = Path("out." + format);
        const Result fromFile = Cli(QStringList{"fill", input, file} + run);
        ASSERT_EQ(fromFile.exitCode, 0) << input.toStdString() << fromFile.err.toStdString();
        const Result piped =
            Cli(QStringList{"fill", "-", "-", "--format", format} + run, Contents(input));
        EXPECT_EQ(piped.exitCode, 0) << input.toStdString() << ": " << piped.err.toStdString();
        EXPECT_TRUE(piped.bytes == Contents(file)) << input.toStdString();
        // the count line, on stderr, and only it
        EXPECT_EQ(piped.err.section(' ', 0, 0), fromFile.out.section(' ', 0, 0));
        EXPECT_TRUE(
            QRegularExpression("^count=\\d+ ms=\\d+\\.\\d{3}\\n$").match(piped.err).hasMatch())
            << input.toStdString() << ": " << piped.err.toStdString();
    }
    // Every written format goes to stdout as it goes to a file; --format also names a file's.
    for (const char* format : {"png", "bmp", "jpg", "tif", "webp", "ppm"}) {
        const QString file = Path(QStringLiteral("out.") + format);
        Cli(QStringList{"fill", Path("in.png"), file, "--quality", "50"} + run);
        const Result piped = Cli(
            QStringList{"fill", Path("in.png"), "-", "--format", format, "--quality", "50"} + run);
        EXPECT_TRUE(!piped.bytes.isEmpty() && piped.bytes == Contents(file)) << format;
        Cli(QStringList{"fill", Path("in.png"), Path("named.dat"), "--format", format, "--quality",
                        "50"} +
            run);
        EXPECT_TRUE(Contents(Path("named.dat")) == Contents(file)) << format;
    }
    // Content without a known signature (a Targa file, nothing at all) is refused.
    SavePicture(Path("x.png"), small);
    for (const QByteArray& content :
         {QByteArray("\0\0\2\0\0\0\0\0\0\0\0\0\3\0\2\0\x20\0", 18), QByteArray()}) {
        const Result r = Cli({"fill", "-", Path("x.png"), "--seed", "0,0"}, content);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "regionlab-cli: Unknown picture format on standard input\n");
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_EQ(ReadPicture(Path("x.png")), small);
}

// A reader that has gone away is a failed write, reported with status 1, never a death by signal.
TEST_F(CliTest, ClosedStandardOutputIsAFailedWrite) {
    const QString in = Fixture("in.bmp", {{A, A}, {A, A}});
    for (const QStringList& args :
         {QStringList{"fill", in, "-", "--format", "png", "--seed", "0,0"},
          QStringList{"fill", in, Path("out.png"), "--seed", "0,0"}, QStringList{"--help"}}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]); // no reader: every write fails with EPIPE
        QProcess p;
        p.setChildProcessModifier([&] { ::dup2(fds[1], STDOUT_FILENO); });
        p.start(REGIONLAB_CLI, args);
        ASSERT_TRUE(p.waitForFinished(60000));
        ::close(fds[1]);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 1) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().endsWith("Cannot write standard output\n"));
    }
}

// Several seeds run in order on one picture, each reading its seed colour when it starts: the
// same counts and picture as one process per seed, chained through files; --repeat repeats each
// seed's run without changing either.
TEST_F(CliTest, SeveralSeedsEqualRunsOneByOne) {
    const QString fillIn = Fixture("fill.bmp", {{A, A, B, B}, {A, A, B, B}, {B, B, B, A}});
    const QString magnetIn = Fixture(
        "magnet.bmp",
        {{B, B, B, B, B}, {B, A, A, A, B}, {B, A, A, A, B}, {B, A, A, A, B}, {B, B, B, B, B}});
    const struct {
        QString command, input;
        QStringList seeds, options;
    } cases[] = {
        // the second seed lies in the region the first has lightened
        {"fill", fillIn, {"0,0", "1,1", "3,0", "3,2"}, {"--mode", "light", "--strength", "0.5"}},
        // the second seed lies on the outline the first has painted
        {"magnet", magnetIn, {"2,2", "1,1", "0,0"}, {"--color", "#8000ff00"}},
    };
    for (const auto& c : cases) {
        QString from = c.input;
        QStringList lines;
        for (int i = 0; i < c.seeds.size(); ++i) {
            const QString to = Path(QStringLiteral("step%1.bmp").arg(i));
            const Result r =
                Cli(QStringList{c.command, from, to, "--seed", c.seeds[i]} + c.options);
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            lines << r.out.section(" ms=", 0, 0) + " seed=" + c.seeds[i];
            from = to;
        }
        for (const char* repeat : {"1", "3"}) {
            QStringList args{c.command, c.input, Path("all.bmp"), "--repeat", repeat};
            for (const QString& seed : c.seeds)
                args << "--seed" << seed;
            const Result all = Cli(args + c.options);
            ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
            QStringList got = all.out.split('\n', Qt::SkipEmptyParts);
            for (QString& line : got)
                line.remove(QRegularExpression(" ms=\\d+\\.\\d{3}"));
            EXPECT_EQ(got, lines) << c.command.toStdString() << " --repeat " << repeat;
            EXPECT_TRUE(Contents(Path("all.bmp")) == Contents(from)) << c.command.toStdString();
        }
    }
    EXPECT_NE(Contents(Path("all.bmp")), Contents(magnetIn));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
