// Build-time generator of the manual pages: a template with its lists of formats filled in from
// the picture library's table, so that the installed manuals name exactly the formats the
// programs read and write.
//
//   picture_format_lists TEMPLATE OUTPUT [NAME=VALUE]...
//
// replaces @PICTURE_READ@, @PICTURE_READ_NOTED@, @PICTURE_WRITTEN@ and
// @PICTURE_WRITTEN_EXTENSIONS@ by the lists of PictureFormatList, and every @NAME@ given by its
// VALUE. A placeholder left over is an error, so that a misspelt one cannot reach the manual.
#include "regionlab/PictureLoader.h"

#include <QFile>
#include <QRegularExpression>
#include <cstdio>

using namespace regionlab;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: picture_format_lists TEMPLATE OUTPUT [NAME=VALUE]...\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "picture_format_lists: cannot read %s\n", argv[1]);
        return 1;
    }
    QString text = QString::fromUtf8(in.readAll());
    const std::pair<const char*, PictureList> lists[] = {
        {"PICTURE_READ", PictureList::Read},
        {"PICTURE_READ_NOTED", PictureList::ReadNoted},
        {"PICTURE_WRITTEN", PictureList::Written},
        {"PICTURE_WRITTEN_EXTENSIONS", PictureList::WrittenExtensions},
    };
    for (const auto& [name, list] : lists)
        text.replace(QStringLiteral("@%1@").arg(QLatin1String(name)), PictureFormatList(list));
    for (int i = 3; i < argc; ++i) {
        const QString pair = QString::fromLocal8Bit(argv[i]);
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            std::fprintf(stderr, "picture_format_lists: %s is not NAME=VALUE\n", argv[i]);
            return 2;
        }
        text.replace(QLatin1Char('@') + pair.left(equals) + QLatin1Char('@'), pair.mid(equals + 1));
    }
    const QRegularExpressionMatch left =
        QRegularExpression(QStringLiteral("@[A-Z_]+@")).match(text);
    if (left.hasMatch()) {
        std::fprintf(stderr, "picture_format_lists: %s: nothing given for %s\n", argv[1],
                     qUtf8Printable(left.captured()));
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.flush()) {
        std::fprintf(stderr, "picture_format_lists: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
