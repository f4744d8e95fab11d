// The window's threads under random interleavings: clicks of both tools with every option,
// Shift previews (grown on the preview's thread while the next step changes the picture), undo,
// redo, loads and saves, on one form; the same steps without any preview on a second form. After
// every step both pictures must be equal, and the first form's history and picture as the
// replay says. Under the sanitizers' builds this is where a race between the preview's reading
// and a change shows.
#include "WindowTestSupport.h"

using namespace regionlab;
using namespace regionlab::test;

class StressTest : public QObject {
    Q_OBJECT

private slots:
    void randomStepsEqualTheirReplayWithoutPreviews();
    void cleanup() { SaveToolOptions({}); }
};

namespace {

// A 160 x 120 picture of a few colours in blocks and noise, so that regions of every size occur.
QString NoisePicture(const QString& fileName) {
    std::mt19937 rng(4);
    QImage image(160, 120, QImage::Format_RGB32);
    const QRgb palette[] = {qRgb(250, 250, 250), qRgb(20, 60, 200), qRgb(30, 70, 190),
                            qRgb(0, 160, 0)};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x / 20 + y / 15) % 3 == 0 ? palette[rng() % 4] : palette[0]);
    if (!image.save(fileName, "PNG"))
        qFatal("cannot write the stress picture");
    return fileName;
}

} // namespace

void StressTest::randomStepsEqualTheirReplayWithoutPreviews() {
    QTemporaryDir dir;
    const QString files[] = {NoisePicture(dir.filePath(QStringLiteral("noise.png"))),
                             Files().picture};
    TForm1 previewed, plain;
    previewed.show();
    previewed.OpenPicture(files[0]);
    plain.OpenPicture(files[0]);
    std::mt19937 rng(20261217);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };

    for (int step = 0; step < 400; ++step) {
        const TBitmap32& picture = previewed.Document().Picture();
        const std::int32_t w = picture.Width(), h = picture.Height();
        std::string what = "step " + std::to_string(step) + ": ";
        switch (pick(8)) {
        case 0:
        case 1:
        case 2: { // a click, with every control and option drawn afresh
            const int tool = pick(2), mode = pick(10), tolerance = pick(101);
            TToolOptions options;
            options.Global = pick(4) == 0;
            options.Connectivity = pick(2) ? 8 : 4;
            options.SoftEdges = pick(3) == 0;
            const std::int32_t x = pick(w + 2) - 1, y = pick(h + 2) - 1;
            for (TForm1* form : {&previewed, &plain}) {
                form->ComboBox2->SetItemIndex(tool);
                form->ComboBox1->setCurrentIndex(mode < 9 ? mode : -1);
                form->TrackBar1->setValue(tolerance);
                form->SetToolOptions(options);
                Release(*form, x, y);
            }
            what += "click";
            break;
        }
        case 3:
        case 4: { // Shift over the picture: a preview starts growing on its own thread
            const std::int32_t x = pick(w), y = pick(h);
            previewed.ImgView->OnMouseMove(previewed.ImgView, TShiftState(ssShift), x, y, nullptr);
            if (pick(2))
                QTest::qWait(pick(3)); // let some answers come back, and some not
            what += "preview";
            break;
        }
        case 5:
            QCOMPARE(previewed.Undo(), plain.Undo());
            what += "undo";
            break;
        case 6:
            QCOMPARE(previewed.Redo(), plain.Redo());
            what += "redo";
            break;
        case 7:
            if (pick(3) == 0) {
                const QString& file = files[pick(2)];
                previewed.OpenPicture(file);
                plain.OpenPicture(file);
                what += "load";
            } else {
                const QString file = dir.filePath(QStringLiteral("saved%1.bmp").arg(step));
                previewed.Document().SaveTo(file);
                plain.Document().SaveTo(file);
                QCOMPARE(ReadPicture(file), plain.Document().Picture());
                what += "save";
            }
            break;
        }
        QVERIFY2(previewed.Document().Picture() == plain.Document().Picture(), what.c_str());
        QCOMPARE(previewed.History().UndoSteps(), plain.History().UndoSteps());
    }
    previewed.Preview().Quiesce();
}

int RunStressTest(int argc, char** argv) {
    StressTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "stress_test.moc"
