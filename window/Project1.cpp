// Program start: the application, the main window Form1, and the message loop until the
// window closes. An optional argument names a picture to open at start.
#include "Application.h"
#include "Unit1.h"
#include "regionlab/PictureLoader.h"

#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

// The help; the formats are listed from the picture library's table.
std::string Usage() {
    QString opens, line;
    const QString text = QStringLiteral("Opens the window with the first PICTURE loaded: %1. Qt's "
                                        "own options (-platform, -style, ...) are taken too. Fill "
                                        "and magnet without a window: regionlab-cli --help.")
                             .arg(regionlab::PictureFormatList(regionlab::PictureList::Read));
    for (const QString& word : text.split(QLatin1Char(' '))) { // lines of at most 98 columns
        if (!line.isEmpty() && line.size() + 1 + word.size() > 98) {
            opens += line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return QStringLiteral("Usage: regionlab [PICTURE...]\n"
                          "       regionlab --help | --version\n\n%1\n\n"
                          "  -h, --help     print this help and exit\n"
                          "  --version      print the program's name and version and exit\n")
        .arg(opens + line)
        .toStdString();
}

// --help and --version answered (exit status 0, or 1 when stdout cannot take them), a mistake
// reported (2, when final: Qt's own options are out of the line by then), or nothing: the
// window opens with the pictures left in pictures.
std::optional<int> Answer(const QStringList& arguments, bool final, QStringList& pictures) {
    QCommandLineParser parser;
    const QCommandLineOption help({"h", "help"}, {}), version("version", {});
    parser.addOptions({help, version});
    const bool parsed = parser.parse(arguments);
    if (parser.isSet(help) || parser.isSet(version)) {
        std::fputs(parser.isSet(help) ? Usage().c_str() : "regionlab " REGIONLAB_VERSION "\n",
                   stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!parsed) {
        if (!final)
            return std::nullopt;
        std::fprintf(stderr, "regionlab: %s\nTry 'regionlab --help' for more information.\n",
                     qUtf8Printable(parser.errorText()));
        return 2;
    }
    pictures = parser.positionalArguments();
    return std::nullopt;
}

// The image plugins' and libraries' notes (a damaged chunk, a profile they do not like) are not
// for the user's terminal: a picture that cannot be read shows our own message in the error box.
// Qt's critical and fatal messages still go out.
void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "regionlab: %s\n", qUtf8Printable(message));
}

} // namespace

int main(int argc, char** argv) {
    // --help and --version need no display: answered before Qt looks for one. A line Qt's own
    // options make unknown to us here is read again once the application has taken them out.
    QStringList arguments, pictures;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const auto code = Answer(arguments, false, pictures))
        return *code;

    qInstallMessageHandler(QuietQt);
    regionlab::TApplication app(argc, argv); // takes Qt's own options out of argv
    if (const auto code = Answer(QApplication::arguments(), true, pictures))
        return *code;
    // No display name: Qt would append it to every window title ("Form1 — regionlab").
    QApplication::setApplicationName(QStringLiteral("regionlab"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("regionlab")));

    auto form = std::make_unique<regionlab::TForm1>();
    regionlab::Form1 = form.get();
    form->show();
    if (!pictures.isEmpty()) {
        const QString fileName = pictures.front();
        QTimer::singleShot(0, form.get(), [&form, fileName] {
            regionlab::Guarded([&] { form->OpenPicture(fileName); });
        });
    }
    const int code = app.exec();
    regionlab::Form1 = nullptr;
    return code;
}
