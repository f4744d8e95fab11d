// regionlab-cli: the region engine on picture files, without a window.
#include "regionlab/PictureLoader.h"
#include "regionlab/unitRegion.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace regionlab;

namespace {

constexpr const char* Usage =
    R"(Usage:
  regionlab-cli fill   INPUT OUTPUT --seed X,Y [--tolerance T] [--mode N] [--color AARRGGBB]
                       [--seed-color AARRGGBB] [--strength S] [--quality Q] [--repeat N]
  regionlab-cli magnet INPUT OUTPUT --seed X,Y [--tolerance T] [--color AARRGGBB]
                       [--seed-color AARRGGBB] [--no-outline] [--quality Q] [--repeat N]
  regionlab-cli --help

Fill recolours the 4-connected region around the seed whose red, green and blue each lie within
Tolerance * 150 of the seed colour; magnet selects the same kind of region and paints its outline.

  INPUT              picture to read: .bmp, .ico, .emf, .wmf, .png, .jpg/.jpeg, .gif, .tif/.tiff,
                     .webp, .pbm/.pgm/.ppm, .tga or .svg
  OUTPUT             picture to write: .png, .bmp, .jpg/.jpeg, .tif/.tiff, .webp (lossless) or
                     .ppm; alpha kept where the format has it (left out when all 255); written
                     to a temporary file first, then renamed over OUTPUT
  --seed X,Y         seed pixel, column and row from the top-left corner (required)
  --tolerance T      any number, negative and nan included (default 0.3)
  --mode N           recolour mode of the fill, 0..255 or its name (default 0, none):
                       0 none  1 color  2 hue  3 light  4 saturation  5 contrast-up
                       6 contrast-down  7 blend-white  8 blend-one  (9..255 recolour nothing)
  --color AARRGGBB   fill or outline colour, 8 hex digits (default FFFF0000)
  --seed-color AARRGGBB  colour the region is compared with (default: the picture's pixel at
                     the seed, or 00000000 outside the picture)
  --strength S       weight of modes 3 to 8 (default 0.1)
  --no-outline       magnet: select only, paint nothing (outline=0)
  --quality Q        JPEG quality 0..100 (default 90)
  --repeat N         run the engine N times on fresh copies of the picture, 1..1000000 (default 1)

Prints "count=N ms=T" (fill) or "count=N outline=M ms=T" (magnet): the region's pixel count,
the outline's and the median engine time in milliseconds over the runs (file input and output
excluded). Exit status: 0 done, 1 input not loaded or output not written, 2 usage error.
)";

constexpr const char* ModeNames[] = {"none",          "color",       "hue",
                                     "light",         "saturation",  "contrast-up",
                                     "contrast-down", "blend-white", "blend-one"};

struct UsageError {
    std::string message;
};

struct Options {
    bool magnet = false;
    std::string input, output;
    std::optional<std::pair<std::int32_t, std::int32_t>> seed;
    double tolerance = 0.3;
    std::uint8_t mode = fmNone;
    TColor32 color = 0xFFFF0000;
    std::optional<TColor32> seedColor;
    double strength = 0.1;
    bool outline = true;
    long repeat = 1;
    int quality = -1;
};

std::optional<long long> ParseInteger(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    return value;
}

double ParseDouble(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw UsageError{option + " needs a number, not \"" + text + "\""};
    return value;
}

TColor32 ParseColor(const std::string& option, const std::string& text) {
    const bool hex = text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
                         return std::isxdigit(static_cast<unsigned char>(c));
                     });
    if (!hex)
        throw UsageError{option + " needs 8 hex digits AARRGGBB, not \"" + text + "\""};
    return TColor32(std::strtoul(text.c_str(), nullptr, 16));
}

std::int32_t ParseCoordinate(const std::string& text) {
    const auto value = ParseInteger(text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        throw UsageError{"--seed needs two whole numbers X,Y"};
    return std::int32_t(*value);
}

std::uint8_t ParseMode(const std::string& text) {
    for (std::size_t i = 0; i < std::size(ModeNames); ++i)
        if (QString::fromStdString(text).compare(QLatin1String(ModeNames[i]),
                                                 Qt::CaseInsensitive) == 0)
            return std::uint8_t(i);
    const auto value = ParseInteger(text);
    if (!value || *value < 0 || *value > 255)
        throw UsageError{"--mode needs 0..255 or a mode name, not \"" + text + "\""};
    return std::uint8_t(*value);
}

Options Parse(const std::vector<std::string>& args) {
    if (args.empty())
        throw UsageError{"no command given"};
    Options o;
    if (args[0] == "magnet")
        o.magnet = true;
    else if (args[0] != "fill")
        throw UsageError{"unknown command \"" + args[0] + "\" (fill or magnet)"};
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        std::optional<std::string> inlineValue;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= args.size())
                throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        if (arg == "--seed") {
            const std::string v = value();
            const auto comma = v.find(',');
            if (comma == std::string::npos)
                throw UsageError{"--seed needs two whole numbers X,Y"};
            o.seed = {ParseCoordinate(v.substr(0, comma)), ParseCoordinate(v.substr(comma + 1))};
        } else if (arg == "--tolerance") {
            o.tolerance = ParseDouble(arg, value());
        } else if (arg == "--mode" && !o.magnet) {
            o.mode = ParseMode(value());
        } else if (arg == "--color") {
            o.color = ParseColor(arg, value());
        } else if (arg == "--seed-color") {
            o.seedColor = ParseColor(arg, value());
        } else if (arg == "--strength" && !o.magnet) {
            o.strength = ParseDouble(arg, value());
        } else if (arg == "--no-outline" && o.magnet && !inlineValue) {
            o.outline = false;
        } else if (arg == "--quality") {
            const auto q = ParseInteger(value());
            if (!q || *q < 0 || *q > 100)
                throw UsageError{"--quality needs a whole number from 0 to 100"};
            o.quality = int(*q);
        } else if (arg == "--repeat") {
            const auto n = ParseInteger(value());
            if (!n || *n < 1 || *n > 1000000)
                throw UsageError{"--repeat needs a whole number from 1 to 1000000"};
            o.repeat = long(*n);
        } else {
            throw UsageError{"unknown option " + args[i] + " for " + args[0]};
        }
    }
    if (positional.size() != 2)
        throw UsageError{"needs INPUT and OUTPUT"};
    o.input = positional[0];
    o.output = positional[1];
    if (!o.seed)
        throw UsageError{"--seed X,Y is required"};
    return o;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Qt's own notes (such as a missing XDG_RUNTIME_DIR) are no concern of the tool's user:
// stderr carries the tool's messages only.
void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "regionlab-cli: %s\n", qUtf8Printable(message));
}

int Run(const Options& o) {
    // Metafile text is drawn with Qt's fonts, which need a GUI application; never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietQt);
    int qtArgc = 1;
    char name[] = "regionlab-cli";
    char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    // A format we do not write is refused before any work.
    const QString output = QString::fromStdString(o.output);
    if (!PictureWritable(output))
        throw PictureError(QStringLiteral("Cannot write file %1").arg(output).toStdString());
    TBitmap32 picture;
    LoadPicture(QString::fromStdString(o.input), picture);
    const auto [x, y] = *o.seed;
    const TColor32 seedColor = o.seedColor.value_or(picture.PixelS(x, y));

    // Every run but the last works on a copy; the last on the picture itself, which is written:
    // one run needs no copy at all. Every run starts from the same picture, so the output is
    // that of each run.
    std::int32_t count = 0, outline = 0;
    std::vector<double> times;
    for (long run = 0; run < o.repeat; ++run) {
        const bool last = run == o.repeat - 1;
        TBitmap32 copy = last ? TBitmap32() : picture;
        TBitmap32& work = last ? picture : copy;
        std::int32_t outlineCount = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t n =
            o.magnet
                ? MagnetRegion(work, x, y, o.color, seedColor, o.tolerance, o.outline, outlineCount)
                : FillRegion(work, x, y, o.color, seedColor, o.tolerance, o.mode, o.strength);
        const auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        count = n;
        outline = outlineCount;
    }
    SavePicture(output, picture, o.quality);

    if (o.magnet)
        std::printf("count=%d outline=%d ms=%.3f\n", count, outline, Median(times));
    else
        std::printf("count=%d ms=%.3f\n", count, Median(times));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (std::find_if(args.begin(), args.end(), [](const std::string& a) {
            return a == "--help" || a == "-h";
        }) != args.end()) {
        std::fputs(Usage, stdout);
        return 0;
    }
    Options options;
    try {
        options = Parse(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "regionlab-cli: %s\n\n%s", e.message.c_str(), Usage);
        return 2;
    }
    try {
        return Run(options);
    } catch (const PictureError& e) {
        std::fprintf(stderr, "regionlab-cli: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "regionlab-cli: not enough memory\n");
    } catch (const std::length_error&) {
        std::fprintf(stderr, "regionlab-cli: not enough memory\n");
    }
    return 1;
}
