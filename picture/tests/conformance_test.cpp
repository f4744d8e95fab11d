// Pictures of every format as other readers read them: each file of conformance/good loads with
// the pixels ImageMagick gives for it (conformance/reference, made once by conformance/make.py),
// each of conformance/damaged is refused with one line, quickly. Files that the readers do not
// take right yet are listed in conformance/pending.txt, and must still be wrong: one that starts
// to load right leaves the list.
#include "regionlab/PictureLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>

using namespace regionlab;

namespace {

const QString Root = QStringLiteral(REGIONLAB_CONFORMANCE);

// Four bytes a pixel in the order R, G, B, A, rows from the top with no padding, so pixel (x, y)
// starts at (y * width + x) * 4.
struct Reference {
    int width = 0, height = 0;
    QByteArray rgba;
};

// The PAM (RGB_ALPHA, 8 bits) make.py writes.
std::optional<Reference> ReadPam(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = file.readAll();
    const qsizetype end = all.indexOf("ENDHDR\n");
    if (!all.startsWith("P7\n") || end < 0)
        return std::nullopt;
    Reference r;
    // Header lines other than WIDTH and HEIGHT are passed over. A size that is absent or not a
    // number stays or becomes 0.
    for (const QByteArray& line : all.left(end).split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words[0] == "WIDTH")
            r.width = words[1].toInt();
        if (words.size() == 2 && words[0] == "HEIGHT")
            r.height = words[1].toInt();
    }
    // 7 is the length of "ENDHDR\n"; the pixels begin right after it.
    r.rgba = all.mid(end + 7);
    // MeanDifference indexes rgba without checks, so a file cut short or with bytes left over must
    // stop here. The cast comes first so that the product is not computed in int.
    if (r.rgba.size() != qsizetype(r.width) * r.height * 4)
        return std::nullopt;
    return r;
}

// Mean absolute difference of the channels, over pixels that are not transparent in both (a
// transparent pixel's colour is no part of the picture).
double MeanDifference(const TBitmap32& b, const Reference& r) {
    double sum = 0;
    std::size_t n = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            // The bounds come from r alone: the caller must have found b to be of the same size.
            const auto* q = reinterpret_cast<const std::uint8_t*>(r.rgba.constData()) +
                            (std::size_t(y) * r.width + x) * 4;
            const TColor32 p = b.Pixel(x, y);
            const int ours[4] = {int(RedComponent(p)), int(GreenComponent(p)),
                                 int(BlueComponent(p)), int(AlphaComponent(p))};
            const bool clear = ours[3] == 0 && q[3] == 0;
            // A pixel clear in both adds one zero sample, its alpha, instead of four. One such
            // pixel beside one whose red is off by 4 gives 4 / 5 = 0.8.
            for (int c = clear ? 3 : 0; c < 4; ++c, ++n)
                sum += std::abs(ours[c] - int(q[c]));
        }
    return n ? sum / double(n) : 0;
}

// Lossy formats and drawings may differ a little more from the reference's decoder.
double Tolerance(const QString& name) {
    // In levels of 0 to 255, held against a mean, so a few pixels may be much further off. The
    // endings are matched with their case: ".JPG" gets 2.
    return name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".webp")) ||
                   name.endsWith(QLatin1String(".svg"))
               ? 3
               : 2;
}

// Both tests share this set. If the file cannot be opened it is empty, and then every good picture
// must load right and every damaged one be refused.
std::set<QString> Pending() {
    std::set<QString> names;
    QFile file(Root + QStringLiteral("/pending.txt"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            // Only the first word is the name; what follows a space on the line is free for a
            // note.
            if (!line.isEmpty() && !line.startsWith('#'))
                names.insert(QString::fromUtf8(line.split(' ').first()));
        }
    return names;
}

// The part before the first dash, as "png" for "png-grey.png"; a name without a dash is its own
// class.
QString ClassOf(const QString& name) {
    return name.section(QLatin1Char('-'), 0, 0);
}

// Figures of one class for the printed table; no expectation rests on them. Times are in seconds.
struct Tally {
    int files = 0, loaded = 0, refused = 0;
    double worst = 0;
    QString worstFile, slowestFile;
    double slowest = 0;
};

void Note(Tally& t, const QString& name, double seconds) {
    ++t.files;
    if (seconds > t.slowest) {
        t.slowest = seconds;
        t.slowestFile = name;
    }
}

TEST(Conformance, GoodPicturesLoadWithTheReferencePixels) {
    const std::set<QString> pending = Pending();
    std::map<QString, Tally> tallies;
    const QStringList names = QDir(Root + QStringLiteral("/good")).entryList(QDir::Files);
    // A missing directory lists as empty, and the loop would then pass without testing anything.
    ASSERT_GT(names.size(), 100);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto reference =
            ReadPam(Root + QStringLiteral("/reference/") + name + QStringLiteral(".pam"));
        // Ends the whole test, table included, since there is nothing to compare with.
        ASSERT_TRUE(reference);
        Tally& tally = tallies[ClassOf(name)];
        // Stays empty only if the picture loads with the right size and within its tolerance.
        std::string fault;
        // Stays -1 when the picture is refused or its size is wrong, so such a file never becomes
        // the class's worst, which starts at 0.
        double difference = -1;
        const auto start = std::chrono::steady_clock::now();
        try {
            const TBitmap32 picture = ReadPicture(Root + QStringLiteral("/good/") + name);
            ++tally.loaded;
            // The size is compared first because MeanDifference relies on it.
            if (picture.Width() != reference->width || picture.Height() != reference->height)
                fault = "size " + std::to_string(picture.Width()) + "x" +
                        std::to_string(picture.Height()) + ", the reference's " +
                        std::to_string(reference->width) + "x" + std::to_string(reference->height);
            else if ((difference = MeanDifference(picture, *reference)) > Tolerance(name))
                fault = "mean difference " + std::to_string(difference);
        } catch (const PictureError& e) {
            // Only PictureError counts as a refusal; another exception leaves the loop and fails
            // the test.
            ++tally.refused;
            fault = std::string("refused: ") + e.what() + " (" + e.reason() + ")";
        }
        // The time covers the comparison with the reference as well as the reading.
        Note(tally, name,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (difference > tally.worst) {
            tally.worst = difference;
            tally.worstFile = name;
        }
        // For a listed file the expectation is reversed: it fails once the fault is gone, which
        // keeps the list from going stale.
        if (pending.count(name))
            EXPECT_FALSE(fault.empty())
                << qPrintable(name) << " reads right now: take it off pending.txt";
        else
            EXPECT_TRUE(fault.empty()) << qPrintable(name) << ": " << fault;
    }
    for (const auto& [kind, t] : tallies)
        std::printf("%-5s %3d files, %3d loaded, %2d refused, largest mean difference %.2f (%s), "
                    "slowest %.1f ms (%s)\n",
                    qPrintable(kind), t.files, t.loaded, t.refused, t.worst,
                    qPrintable(t.worstFile), t.slowest * 1000, qPrintable(t.slowestFile));
}

TEST(Conformance, DamagedPicturesAreRefusedWithOneLine) {
    const std::set<QString> pending = Pending();
    const QStringList names = QDir(Root + QStringLiteral("/damaged")).entryList(QDir::Files);
    ASSERT_GT(names.size(), 5);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto start = std::chrono::steady_clock::now();
        bool refused = false;
        try {
            // The picture is dropped: coming back without an exception is what counts as loaded.
            ReadPicture(Root + QStringLiteral("/damaged/") + name);
        } catch (const PictureError& e) {
            refused = true;
            // Both texts must be free of line breaks, and the reason must also say something.
            EXPECT_EQ(std::strchr(e.what(), '\n'), nullptr);
            EXPECT_EQ(std::strchr(e.reason(), '\n'), nullptr);
            EXPECT_NE(std::strlen(e.reason()), 0u);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Checked after the reader returns, so a slow file is reported but a reader that hangs is
        // not interrupted.
        EXPECT_LT(seconds, 5);
        // An unlisted file must be refused and a listed one must still load; either mismatch
        // fails, with the message that fits it.
        EXPECT_EQ(refused, !pending.count(name)) << qPrintable(name) << ": "
                                                 << (refused ? "refused now: take it off "
                                                               "pending.txt"
                                                             : "loaded as if whole");
    }
}

} // namespace
