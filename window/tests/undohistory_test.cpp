// The undo history (TUndoHistory), on its own and through the window.
#include "WindowTestSupport.h"

using namespace regionlab;
using namespace regionlab::test;

namespace {

// A random picture of a few colours, so that fills and magnets take regions of every shape.
QImage RandomImage(std::mt19937& rng, int w, int h, int colours) {
    std::vector<QRgb> palette;
    for (int i = 0; i < colours; ++i)
        palette.push_back(qRgb(rng() % 256, rng() % 256, rng() % 256));
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, palette[rng() % palette.size()]);
    return image;
}

} // namespace

class UndoHistoryTest : public QObject {
    Q_OBJECT

private slots:
    void undoRedoAgainstCopies_data();
    void undoRedoAgainstCopies();
    void historyCap();
};

void UndoHistoryTest::undoRedoAgainstCopies_data() {
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<int>("colours");
    QTest::addColumn<int>("runs");
    QTest::newRow("two colours, large regions") << 1u << 2 << 40;
    QTest::newRow("four colours") << 2u << 4 << 60;
    QTest::newRow("eight colours, ragged") << 3u << 8 << 80;
}

// Random fills and magnets through the window, each result kept as a plain copy: undoing walks
// back through the copies to the loaded picture byte for byte, redoing forward to the last.
void UndoHistoryTest::undoRedoAgainstCopies() {
    QFETCH(unsigned, seed);
    QFETCH(int, colours);
    QFETCH(int, runs);
    std::mt19937 rng(seed);
    const QString file = Files().dir.filePath(QStringLiteral("random%1.bmp").arg(seed));
    QVERIFY(RandomImage(rng, 70, 50, colours).save(file, "BMP"));
    TForm1 form;
    form.OpenPicture(file);
    // alpha takes part: a translucent fill colour is kept and given back bit for bit
    TBitmap32 translucent = form.Document().Picture();
    translucent.SetPixel(0, 0, translucent.Pixel(0, 0) & 0x7FFFFFFFu);
    form.Document().Open(std::move(translucent), file);
    form.ImgView->Refresh();
    const TBitmap32& bmp = form.Document().Picture();
    std::vector<TBitmap32> states{bmp};
    QVERIFY(!form.Modified());

    for (int i = 0; i < runs; ++i) {
        form.ComboBox2->SetItemIndex(rng() % 5 == 0 ? 1 : 0);
        form.ComboBox1->SetItemIndex(rng() % 9);
        form.TrackBar1->setValue(rng() % 40);
        form.ColorDialog1->Color = TColor(rng() % 0x1000000);
        const std::int32_t x = std::int32_t(rng() % 74) - 2, y = std::int32_t(rng() % 54) - 2;
        const std::size_t steps = form.History().UndoSteps();
        Release(form, x, y);
        // a run that changed nothing is no step
        if (bmp == states.back()) {
            QCOMPARE(form.History().UndoSteps(), steps);
            continue;
        }
        QCOMPARE(form.History().UndoSteps(), steps + 1);
        states.push_back(bmp);
        QVERIFY(form.Modified());
    }
    QVERIFY(states.size() > 5);
    const QString status = form.Ido->text();

    for (std::size_t i = states.size() - 1; i > 0; --i) {
        QVERIFY(form.Undo());
        QVERIFY(bmp == states[i - 1]);
    }
    QVERIFY(!form.Undo());
    QVERIFY(!form.Modified());
    for (std::size_t i = 1; i < states.size(); ++i) {
        QVERIFY(form.Redo());
        QVERIFY(bmp == states[i]);
    }
    QVERIFY(!form.Redo());
    QCOMPARE(form.Ido->text(), status);

    // A new run after an undo forgets what could be redone.
    QVERIFY(form.Undo());
    form.ComboBox2->SetItemIndex(0);
    form.ComboBox1->SetItemIndex(1);
    form.ColorDialog1->Color = 0x123456;
    std::int32_t sx = 0;
    while (bmp.Pixel(sx, 0) != bmp.Pixel(sx + 1, 0)) // a seed with a neighbour of its colour
        ++sx;
    Release(form, sx, 0);
    QVERIFY(!form.History().CanRedo());
    // Loading starts a new history: the loaded picture cannot be undone into the last one.
    QTest::mouseClick(form.BitBtn4, Qt::LeftButton);
    QVERIFY(!form.History().CanUndo() && !form.History().CanRedo());
    QVERIFY(!form.Modified());
}

void UndoHistoryTest::historyCap() {
    TBitmap32 bmp;
    bmp.SetSize(100, 100);
    const TBitmap32 blank = bmp;
    auto fill = [&](TUndoHistory& history, TColor32 colour, std::int32_t x, std::int32_t y) {
        TToolRun run;
        run.X = x;
        run.Y = y;
        run.FillColor = colour;
        run.SeedColor = bmp.Pixel(x, y);
        run.FillType = fmColor;
        auto capture = history.Capture(bmp, run);
        RunTool(bmp, run);
        history.Record(std::move(capture), bmp);
    };
    // A whole-picture step: the old colours of 10,000 pixels and a grid of 100 x 2 words.
    TUndoHistory probe;
    fill(probe, 0xFF000001u, 5, 5);
    const std::size_t step = probe.LastStepBytes();
    QVERIFY(step >= 10000 * sizeof(TColor32) && step < 10000 * sizeof(TColor32) + 4096);
    bmp = blank;

    // Room for three such steps: the fourth drops the first, and undoing everything gives the
    // picture after it.
    TUndoHistory history(3 * step + step / 2);
    std::vector<TBitmap32> states{bmp};
    for (TColor32 c : {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}) {
        fill(history, c, 50, 50);
        states.push_back(bmp);
        QVERIFY(history.Bytes() <= 3 * step + step / 2);
    }
    QCOMPARE(history.UndoSteps(), std::size_t(3));
    while (history.Undo(bmp)) {
    }
    QVERIFY(bmp == states[1]);
    QVERIFY(history.Redo(bmp) && history.Redo(bmp) && history.Redo(bmp));
    QVERIFY(bmp == states[4]);

    // A step larger than the whole history is not kept, nor is anything before it.
    TUndoHistory small(step / 2);
    const std::uint64_t start = small.State();
    fill(small, 0xFF00FF00u, 1, 1);
    QVERIFY(!small.CanUndo());
    QCOMPARE(small.Bytes(), std::size_t(0));
    QVERIFY(small.State() != start); // the picture is no longer the one the history began with
}

int RunUndoHistoryTest(int argc, char** argv) {
    UndoHistoryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "undohistory_test.moc"
