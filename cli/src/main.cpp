// regionlab-cli: the region engine on picture files, without a window.
#include "regionlab/PictureLoader.h"
#include "regionlab/ToolText.h"
#include "regionlab/unitRegion.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace regionlab;

namespace {

// %INPUT% and %OUTPUT% stand for the operands' paragraphs, which list the formats.
constexpr const char* UsageTemplate =
    R"(Usage:
  regionlab-cli fill   INPUT OUTPUT --seed X,Y... [--tolerance T] [--mode N] [--color COLOR]
                       [--seed-color COLOR] [--strength S] [--connectivity 4|8] [--global]
                       [--close-gaps N] [--soft-edges] [--format EXT] [--quality Q]
                       [--repeat N]
  regionlab-cli magnet INPUT OUTPUT --seed X,Y... [--tolerance T] [--color COLOR]
                       [--seed-color COLOR] [--no-outline] [--connectivity 4|8] [--global]
                       [--close-gaps N] [--format EXT] [--quality Q] [--repeat N]
  regionlab-cli --help | --version

Fill recolours the 4-connected region around the seed whose red, green and blue each lie within
Tolerance * 150 of the seed colour; magnet selects the same kind of region and paints its outline.

%INPUT%
%OUTPUT%
  --seed X,Y         seed pixel, column and row from the top-left corner (required); given
                     several times, the runs follow one another on the same picture, each
                     reading its seed colour when it starts, and the picture is written once
  --tolerance T      any number, negative and nan included (default 0.3)
  --mode N           recolour mode of the fill, 0..255 or its name (default 0, none):
                       0 none  1 color  2 hue  3 light  4 saturation  5 contrast-up
                       6 contrast-down  7 blend-white  8 blend-one  (9..255 recolour nothing)
  --color COLOR      fill or outline colour (default FFFF0000): AARRGGBB, RRGGBB, #AARRGGBB,
                     #RRGGBB (alpha FF where not given) or an SVG colour name such as red or
                     cornflowerblue
  --seed-color COLOR colour the region is compared with, written as --color (default: the
                     picture's pixel at the seed when the run starts, 00000000 outside it)
  --strength S       weight of modes 3 to 8 (default 0.1)
  --no-outline       magnet: select only, paint nothing (outline=0)
  --connectivity C   4: a pixel joins through the four beside, above and below it (default); 8:
                     through the four diagonal ones as well
  --global           the region is every pixel of the picture within the tolerance, connected
                     to the seed or not (the magnet outlines it where a pixel has one of its
                     four neighbours outside it)
  --close-gaps N     0..64 (default 0, off): the region does not pass gaps of up to N pixels
                     in the lines around it, and still takes its cell's corners and wedges
                     and its side of a closed gap up to the gap's middle
  --soft-edges       fill: recolour the border's antialiased and blurred pixels by how much of
                     each the region covers (a usage error with magnet, whose outline stays)
  --format EXT       format of OUTPUT, one of the extensions above (default: OUTPUT's own)
  --quality Q        JPEG quality 0..100 (default 90)
  --repeat N         run the engine N times on fresh copies of the picture, 1..1000000 (default
                     1); with several seeds each seed's run is repeated so
  --help             print this help and exit
  --version          print the program's name and version and exit

Prints "count=N ms=T" (fill) or "count=N outline=M ms=T" (magnet): the region's pixel count,
the outline's and the median engine time in milliseconds over the runs (file input and output
excluded); with several seeds one such line per seed, followed by " seed=X,Y". Exit status:
0 done, 1 input not read or output not written, 2 usage error.

Example: regionlab-cli fill - - --format png --seed 3,3 --seed 40,8 --color red <in.png >out.png
)";

// An operand's paragraph: its name in a column of 21, then text in lines of at most 98 columns.
QString Paragraph(const char* name, const QString& text) {
    // Continuation lines start with these 21 spaces, so the text stays in the column where the
    // first line's text begins.
    const QString indent(21, QLatin1Char(' '));
    // For INPUT the first line starts as 7 characters, two spaces and the name, then 14 spaces of
    // padding up to column 21.
    QString out, line = (QStringLiteral("  ") + QLatin1String(name)).leftJustified(21);
    bool first = true;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        // The 1 counts the space that would go before the word. A line of 90 characters takes a
        // word of 7 (90 + 1 + 7 = 98) but not one of 8. Words are not split, so one longer than 77
        // characters runs past the limit on a line of its own.
        if (!first && line.size() + 1 + word.size() > 98) {
            out += line + QLatin1Char('\n');
            line = indent;
        } else if (!first) {
            line += QLatin1Char(' ');
        }
        // The first word and a word that opens a new line follow the padding directly, without a
        // space, or the column would shift by one.
        line += word;
        first = false;
    }
    // The last line carries no line break of its own: the template has one after each of the two
    // marks.
    return out + line;
}

// The help, its lists of formats from the picture library's table.
std::string Usage() {
    const QString input = Paragraph(
        "INPUT", QStringLiteral("picture to read: %1; - reads standard input, whose format is "
                                "recognised from its content (any of these but Targa and SVG)")
                     .arg(PictureFormatList(PictureList::Read)));
    const QString output = Paragraph(
        "OUTPUT", QStringLiteral("picture to write: %1; alpha kept where the format has it (left "
                                 "out when all 255); written to a temporary file first, then "
                                 "renamed over OUTPUT; - writes standard output (--format "
                                 "needed), and the count lines go to standard error")
                      .arg(PictureFormatList(PictureList::Written)));
    return QString::fromUtf8(UsageTemplate)
        .replace(QStringLiteral("%INPUT%"), input)
        .replace(QStringLiteral("%OUTPUT%"), output)
        .toStdString();
}

// As INPUT it means standard input, as OUTPUT standard output; Run compares both operands with it.
const QString StandardStream = QStringLiteral("-");

// Thrown while the command line is parsed and caught in main, which ends with status 2. The
// message leaves out the program's name, which UsageFailure puts in front.
struct UsageError {
    std::string message;
};

// The initial values are the tool's defaults: Parse overwrites a member when its option is given,
// so a default changed here must be changed in the help text too.
struct Options {
    bool magnet = false;
    QString input, output;
    std::vector<std::pair<std::int32_t, std::int32_t>> seeds;
    double tolerance = 0.3;
    std::uint8_t mode = fmNone;
    TColor32 color = 0xFFFF0000;
    // Empty means that each seed reads its colour from the picture when its runs start, after the
    // earlier seeds have changed it.
    std::optional<TColor32> seedColor;
    double strength = 0.1;
    bool outline = true;
    TToolOptions options;
    long repeat = 1;
    // -1 means not given. It lies outside the 0..100 that Parse accepts and is handed to the
    // writers as it is.
    int quality = -1;
    QString format; // of the output; empty: by OUTPUT's extension
};

// Accepts what strtod accepts, nan and infinities included, as long as the text is used up to its
// end.
double ParseDouble(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Each test catches a case the others let through: for an empty text strtod stops at the
    // terminator, which looks like success; "0.3x" leaves the x unread; and leading blanks are
    // skipped by strtod without notice. The cast keeps isspace defined for characters above 127,
    // which may be negative as plain char.
    if (text.empty() || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw UsageError{option + " needs a number, not \"" + text + "\""};
    return value;
}

// Serves --color and --seed-color alike; the option's name is passed in for the message.
TColor32 ParseColor(const std::string& option, const QString& text) {
    if (const auto color = ColorFromText(text))
        return *color;
    throw UsageError{option + " needs " + ColorTextForms + ", not \"" + text.toStdString() + "\""};
}

// Negative coordinates and ones beyond the picture pass here, since the picture's size is not
// known yet; such a seed is no error.
std::int32_t ParseCoordinate(const std::string& text) {
    const auto value = WholeNumberFromText(text);
    // The range is tested before the cast below, which would otherwise turn 4294967296 into 0 and
    // quietly move the seed.
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        throw UsageError{"--seed needs two whole numbers X,Y"};
    return std::int32_t(*value);
}

// Splits at the first comma, so "1,2,3" hands "2,3" to ParseCoordinate as one text.
std::pair<std::int32_t, std::int32_t> ParseSeed(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos)
        throw UsageError{"--seed needs two whole numbers X,Y"};
    return {ParseCoordinate(text.substr(0, comma)), ParseCoordinate(text.substr(comma + 1))};
}

std::uint8_t ParseMode(const std::string& text) {
    if (const auto mode = FillModeFromText(text))
        return *mode;
    throw UsageError{"--mode needs 0..255 or a mode name, not \"" + text + "\""};
}

// Accepts an extension of a writable format in either case and returns it as typed. The message
// lists the same table that is searched, so a format added there appears in both.
QString ParseFormat(const QString& text) {
    QStringList writable;
    for (const PictureFormat& f : PictureFormats())
        if (f.writable)
            writable << f.extensions;
    if (!writable.contains(text, Qt::CaseInsensitive))
        throw UsageError{"--format needs one of " +
                         writable.join(QStringLiteral(", ")).toStdString() + ", not \"" +
                         text.toStdString() + "\""};
    return text;
}

// What the command line asks for. Parse returns Run after all its checks have passed; for Help and
// Version the Options may be left at their defaults.
enum class Request { Run, Help, Version };

// args[0] is the program's name.
Request Parse(const QStringList& args, Options& o) {
    // The parser's parse() records a mistake and returns, where its process() would print a
    // message and end the program itself. That leaves the wording, the order of the checks and
    // exit status 2 to this tool.
    QCommandLineParser parser;
    // An option with a value name, such as "X,Y", takes a value; one without is a switch, and
    // giving it a value is a parse error. The descriptions stay empty because the help comes from
    // Usage, not from the parser.
    const QCommandLineOption help({"h", "help"}, {}), version("version", {}),
        seed("seed", {}, "X,Y"), tolerance("tolerance", {}, "T"), mode("mode", {}, "N"),
        color("color", {}, "COLOR"), seedColor("seed-color", {}, "COLOR"),
        strength("strength", {}, "S"), noOutline("no-outline", {}), format("format", {}, "EXT"),
        quality("quality", {}, "Q"), repeat("repeat", {}, "N"), global("global", {}),
        connectivity("connectivity", {}, "C"), closeGaps("close-gaps", {}, "N");
    parser.addOptions({help, version, seed, tolerance, mode, color, seedColor, strength, noOutline,
                       connectivity, global, format, quality, repeat});
    parser.addOption(closeGaps);
    const QCommandLineOption softEdges("soft-edges", {});
    parser.addOption(softEdges);
    // --help and --version answer whatever else the line holds, mistakes included.
    const bool parsed = parser.parse(args);
    // These two tests must stay ahead of the check of parsed, or a mistake elsewhere on the line
    // would hide the help. With both options given, help wins.
    if (parser.isSet(help))
        return Request::Help;
    if (parser.isSet(version))
        return Request::Version;
    if (!parsed)
        throw UsageError{parser.errorText().toStdString()};

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        throw UsageError{"no command given"};
    // The command is settled before the option values are read, because it decides which options
    // are allowed.
    const QString command = positional[0];
    if (command == QLatin1String("magnet"))
        o.magnet = true;
    else if (command != QLatin1String("fill"))
        throw UsageError{"unknown command \"" + command.toStdString() + "\" (fill or magnet)"};
    // Of these four, --no-outline belongs to magnet and the other three to fill. The option is
    // refused when the two sides differ: --mode with magnet gives false != true, an error;
    // --no-outline with magnet gives true != true, which passes.
    for (const QCommandLineOption* option : {&mode, &strength, &noOutline, &softEdges})
        if (parser.isSet(*option) && (option == &noOutline) != o.magnet)
            throw UsageError{"unknown option --" + option->names().front().toStdString() + " for " +
                             command.toStdString()};

    const auto text = [&](const QCommandLineOption& option) {
        return parser.value(option).toStdString(); // the last one given
    };
    if (parser.isSet(tolerance))
        o.tolerance = ParseDouble("--tolerance", text(tolerance));
    if (parser.isSet(mode))
        o.mode = ParseMode(text(mode));
    if (parser.isSet(color))
        o.color = ParseColor("--color", parser.value(color));
    if (parser.isSet(seedColor))
        o.seedColor = ParseColor("--seed-color", parser.value(seedColor));
    if (parser.isSet(strength))
        o.strength = ParseDouble("--strength", text(strength));
    // Stays true for fill, where --no-outline has already been refused.
    o.outline = !parser.isSet(noOutline);
    o.options.Global = parser.isSet(global);
    o.options.SoftEdges = parser.isSet(softEdges);
    if (parser.isSet(connectivity)) {
        const std::string c = text(connectivity);
        // The text is compared, not a number, so "8.0" and "08" are refused and the first
        // character is the whole value: '8' - '0' is 8.
        if (c != "4" && c != "8")
            throw UsageError{"--connectivity needs 4 or 8, not \"" + c + "\""};
        o.options.Connectivity = std::uint8_t(c[0] - '0');
    }
    if (parser.isSet(closeGaps)) {
        const auto n = WholeNumberFromText(text(closeGaps));
        // Checked before the cast to 8 bits, where 256 would become 0 and turn the option off.
        if (!n || *n < 0 || *n > 64)
            throw UsageError{"--close-gaps needs a whole number from 0 to 64"};
        o.options.CloseGaps = std::uint8_t(*n);
    }
    if (parser.isSet(quality)) {
        const auto q = WholeNumberFromText(text(quality));
        if (!q || *q < 0 || *q > 100)
            throw UsageError{"--quality needs a whole number from 0 to 100"};
        o.quality = int(*q);
    }
    if (parser.isSet(repeat)) {
        const auto n = WholeNumberFromText(text(repeat));
        // At least one run is needed: the last run is the one that changes the picture in Run, and
        // Median cannot take an empty list.
        if (!n || *n < 1 || *n > 1000000)
            throw UsageError{"--repeat needs a whole number from 1 to 1000000"};
        o.repeat = long(*n);
    }
    if (parser.isSet(format))
        o.format = ParseFormat(parser.value(format));
    // Unlike the other options, which keep their last value, every --seed counts, in the order
    // given; Run relies on that order.
    for (const QString& s : parser.values(seed))
        o.seeds.push_back(ParseSeed(s.toStdString()));

    // The command is itself a positional argument, so three means command, INPUT and OUTPUT; an
    // extra operand fails as a missing one does. This comes after the option values, so a bad
    // value is reported first.
    if (positional.size() != 3)
        throw UsageError{"needs INPUT and OUTPUT"};
    o.input = positional[1];
    o.output = positional[2];
    if (o.seeds.empty())
        throw UsageError{"--seed X,Y is required"};
    // "-" has no extension from which the format could be taken.
    if (o.output == StandardStream && o.format.isEmpty())
        throw UsageError{"--format EXT is required to write standard output"};
    return Request::Run;
}

// Takes its own copy because it sorts it. The list must not be empty, or the indexes below would
// leave it.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Three values 3, 1, 2 sort to 1, 2, 3 and give element 1, which is 2. Four values 1 to 4 give
    // the mean of elements 1 and 2, (2 + 3) / 2 = 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Qt's own notes (such as a missing XDG_RUNTIME_DIR) are no concern of the tool's user:
// stderr carries the tool's messages only.
void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug, information and warning messages are dropped here.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "regionlab-cli: %s\n", qUtf8Printable(message));
}

// Gives the failures of WriteStandardOutput one message; being noreturn, it lets callers go on
// without a return value. main turns the exception into status 1.
[[noreturn]] void CannotWriteStandardOutput() {
    throw PictureError("Cannot write standard output");
}

// The whole of standard input, its format recognised from its first bytes.
TBitmap32 ReadStandardInput() {
    QFile in;
    if (!in.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw PictureError("Cannot read standard input");
    const QByteArray content = in.readAll();
    // readAll returns whatever it got before a failure, so the error has to be asked for
    // afterwards; otherwise a broken read would pass for a short picture.
    if (in.error() != QFileDevice::NoError)
        throw PictureError("Cannot read standard input");
    // Shorter content is passed whole. Empty input has no signature and ends in the message below.
    const QString extension = PictureFormatOfContent(content.left(64));
    if (extension.isEmpty())
        throw PictureError("Unknown picture format on standard input");
    return ReadPicture(content, extension);
}

// Encoded in memory first, so that a picture that cannot be encoded leaves standard output
// empty; then written whole, partial writes and interruptions resumed.
void WriteStandardOutput(const TBitmap32& picture, const QString& format, int quality) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        WritePicture(buffer, format, picture, quality);
    } catch (const PictureError&) {
        // The encoder's own message is replaced, so an encoding failure reads the same as a failed
        // write.
        CannotWriteStandardOutput();
    }
    const QByteArray& bytes = buffer.data();
    // done counts the bytes already accepted. If write takes 65536 of 100000, the next round
    // starts at offset 65536 with 34464 left.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n =
            ::write(STDOUT_FILENO, bytes.constData() + done, std::size_t(bytes.size() - done));
        // An interrupted call wrote nothing and is repeated from the same offset. This must come
        // before the test below, which takes a negative result as failure.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, since going on without progress could loop for ever.
        if (n <= 0)
            CannotWriteStandardOutput();
        done += n;
    }
}

// Loads the picture, runs the tool for each seed in turn, writes the result and then prints the
// counts. Failures leave as exceptions, so a returned value means that the picture was written.
int Run(const Options& o) {
    // Metafile text is drawn with Qt's fonts, which need a GUI application; never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before the application object is made, so that notes from Qt's start-up pass
    // through it as well.
    qInstallMessageHandler(QuietQt);
    // Qt gets an argument list of its own, so it takes no options from the user's line.
    // QGuiApplication keeps references to the count and the array, so they are declared before it
    // and outlive it.
    int qtArgc = 1;
    char name[] = "regionlab-cli";
    char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    // A format we do not write is refused before any work.
    if (o.format.isEmpty() && !PictureWritable(o.output))
        throw PictureError(QStringLiteral("Cannot write file %1").arg(o.output).toStdString());
    TBitmap32 picture;
    if (o.input == StandardStream)
        picture = ReadStandardInput();
    else
        LoadPicture(o.input, picture);

    // Each seed's runs: every run but the last works on a copy; the last on the picture itself,
    // which the next seed starts from and which is written at the end (one run needs no copy
    // at all). All runs of a seed start from the same picture, so the output is that of each.
    std::string report;
    for (const auto& [x, y] : o.seeds) {
        // Read once, before the runs, as the last of them changes the picture. A seed on an
        // outline painted by an earlier seed therefore starts from the painted colour.
        const TColor32 seedColor = o.seedColor.value_or(picture.PixelS(x, y));
        std::int32_t count = 0, outline = 0;
        std::vector<double> times;
        for (long run = 0; run < o.repeat; ++run) {
            // With --repeat 3, runs 0 and 1 work on copies and run 2 on the picture; with one run,
            // last is true at once and nothing is copied.
            const bool last = run == o.repeat - 1;
            TBitmap32 copy = last ? TBitmap32() : picture;
            TBitmap32& work = last ? picture : copy;
            TToolRun tool;
            tool.Tool = o.magnet ? TTool::Magnet : TTool::Fill;
            tool.X = x;
            tool.Y = y;
            tool.FillColor = o.color;
            tool.SeedColor = seedColor;
            tool.Tolerance = o.tolerance;
            tool.FillType = o.mode;
            tool.Strength = o.strength;
            tool.Outline = o.outline;
            tool.Options = o.options;
            // The copy and the settings are made before the clock starts, so the time covers
            // RunTool alone.
            const auto start = std::chrono::steady_clock::now();
            const TToolResult result = RunTool(work, tool);
            const auto stop = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
            // Overwritten by each run: they all start from the same picture with the same
            // settings, so the last one speaks for all.
            count = result.Count;
            outline = result.OutlineCount;
        }
        // snprintf returns the length the whole text needs even when it has to cut it, and append
        // below trusts that length, so the buffer must hold the longest line. Fixed text and two
        // counts of 11 characters take 41, which leaves 86 for the milliseconds beside the
        // terminator.
        char line[128];
        const int length =
            o.magnet ? std::snprintf(line, sizeof line, "count=%d outline=%d ms=%.3f", count,
                                     outline, Median(times))
                     : std::snprintf(line, sizeof line, "count=%d ms=%.3f", count, Median(times));
        report.append(line, std::size_t(length));
        // One seed keeps the line scripts read before several were possible.
        if (o.seeds.size() > 1)
            report += " seed=" + std::to_string(x) + "," + std::to_string(y);
        report += '\n';
    }

    // The picture is written before any count is printed; if that fails, the exception skips the
    // report.
    if (o.output == StandardStream)
        WriteStandardOutput(picture, o.format, o.quality);
    else
        SavePicture(o.output, picture, o.quality, o.format);

    // Standard output holds the picture when it is written there: the counts go beside it.
    std::FILE* to = o.output == StandardStream ? stderr : stdout;
    // The text may stay in stdout's buffer here, so a failure can show up as late as the flush in
    // main.
    std::fputs(report.c_str(), to);
    return 0;
}

// Prints the message with a pointer to the help on standard error and returns the exit status for
// usage errors.
int UsageFailure(const std::string& message) {
    std::fprintf(stderr, "regionlab-cli: %s\nTry 'regionlab-cli --help' for more information.\n",
                 message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // A closed pipe is a failed write to report, not a reason to die silently.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    // Failure is assumed: the handlers below that only print leave this 1 in place, and a branch
    // that succeeds replaces it.
    int status = 1;
    try {
        Options options;
        switch (Parse(args, options)) {
        case Request::Help:
            std::fputs(Usage().c_str(), stdout);
            status = 0;
            break;
        case Request::Version:
            std::puts("regionlab-cli " REGIONLAB_VERSION);
            status = 0;
            break;
        case Request::Run:
            status = Run(options);
        }
    } catch (const UsageError& e) {
        // Returns at once, as nothing has been put into stdout when parsing fails.
        return UsageFailure(e.message);
    } catch (const PictureError& e) {
        std::fprintf(stderr, "regionlab-cli: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "regionlab-cli: not enough memory\n");
    } catch (const std::length_error&) {
        std::fprintf(stderr, "regionlab-cli: not enough memory\n");
    }
    // stdout is buffered, so a closed pipe or a full disk may not show until the flush; ferror
    // also catches a write that failed earlier. This overrides a status of 0, even when OUTPUT
    // itself has been saved.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "regionlab-cli: Cannot write standard output\n");
        return 1;
    }
    return status;
}
