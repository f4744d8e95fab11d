// The document (TDocument): runs, undo, redo, saving, and readers stopped before changes.
#include "WindowTestSupport.h"

using namespace regionlab;
using namespace regionlab::test;

// Runs a TDocument without a window through loading, tool runs, undo, redo and saving, and
// compares whole pictures at each stage. The steps within a test build on each other: undo needs
// the step the run recorded, and redo needs the undo before it. The second test hooks
// BeforeChange, which has to fire while the picture is still the old one, so that readers can stop
// in time. Both tests use the shared fixture files and write their own files into the same
// temporary folder.
class DocumentTest : public QObject {
    Q_OBJECT

private slots:
    void documentRunsUndoesAndSaves();
    void documentStopsReadersBeforeEveryChange();
};

// The document's run keeps a step and gives the box of the change; undo and redo give theirs;
// a run that changes nothing keeps nothing; saving makes the picture unmodified.
void DocumentTest::documentRunsUndoesAndSaves() {
    TDocument document;
    document.Load(Files().picture);
    // This is a copy, kept to show later that undo restores each pixel.
    const TBitmap32 loaded = document.Picture();
    QCOMPARE(document.LoadedFile(), Files().picture);
    QVERIFY(!document.Modified());

    TToolRun run;
    run.X = 8;
    run.Y = 9;
    run.FillColor = 0xFFFF0000u;
    run.SeedColor = document.Picture().Pixel(8, 9);
    run.Tolerance = 0.3;
    // With fmNone the tool still counts the region, 12 x 8 = 96 pixels of the blue block, but
    // writes nothing, so no undo step may appear.
    run.FillType = fmNone;
    TToolResult result = document.Run(run);
    QCOMPARE(result.Count, 96);
    QVERIFY(!result.Changed());
    QVERIFY(!document.History().CanUndo() && !document.Modified());

    run.FillType = fmColor;
    // Each reading is 3 above the last, so a reading before the engine and one after it give 43
    // and 46, hence 3. The -1 in elapsed shows that the value was really written.
    std::uint32_t tick = 40;
    std::int32_t elapsed = -1;
    result = document.Run(
        run, [&] { return tick += 3; }, elapsed);
    QCOMPARE(elapsed, 3);
    QVERIFY(result.Changed());
    QVERIFY(document.Modified() && document.History().CanUndo());
    // Every changed pixel lies in the box: the block at (5, 6), 12 x 8.
    QVERIFY(result.Left <= 5 && result.Top <= 6 && result.Right >= 16 && result.Bottom >= 13);
    const TBitmap32 filled = document.Picture();
    QCOMPARE(filled.Pixel(5, 6), TColor32(0xFFFF0000u));

    TPixelBox box;
    QVERIFY(document.Undo(&box));
    QVERIFY(document.Picture() == loaded);
    // The undo box is exact and its edges are inclusive: 5 + 12 - 1 = 16 and 6 + 8 - 1 = 13. The
    // boxes of the run and of redo need only contain the block.
    QCOMPARE(box.Left, 5);
    QCOMPARE(box.Top, 6);
    QCOMPARE(box.Right, 16);
    QCOMPARE(box.Bottom, 13);
    QVERIFY(!document.Modified());
    // Clearing the box keeps the values left by undo from passing for those of redo.
    box = {};
    QVERIFY(document.Redo(&box));
    QVERIFY(document.Picture() == filled);
    QVERIFY(box.Left <= 5 && box.Top <= 6 && box.Right >= 16 && box.Bottom >= 13);
    QVERIFY(!document.Redo());

    const QString target = Files().dir.filePath(QStringLiteral("document.png"));
    QCOMPARE(document.Name(), QStringLiteral("fixture.bmp"));
    document.SaveTo(target);
    QVERIFY(!document.Modified());
    QCOMPARE(document.SaveFile(), target);
    QCOMPARE(document.Name(), QStringLiteral("document.png"));
    // PNG is lossless, so the file read back must equal the picture pixel for pixel.
    QVERIFY(ReadPicture(target) == filled);
    // A failed save changes nothing; a load starts afresh.
    QVERIFY_THROWS_EXCEPTION(PictureError,
                             document.SaveTo(Files().dir.filePath(QStringLiteral("none/x.png"))));
    // The folder "none" does not exist, so that save failed, and the target is still the last one
    // that worked.
    QCOMPARE(document.SaveFile(), target);
    document.Load(Files().other);
    QVERIFY(document.SaveFile().isEmpty() && !document.History().CanUndo());
}

// Whatever writes the picture lets the readers stop first; a load that fails changes nothing.
void DocumentTest::documentStopsReadersBeforeEveryChange() {
    TDocument document;
    int stops = 0;
    bool unchangedAtStop = true;
    TBitmap32 seen;
    document.BeforeChange = [&] {
        ++stops;
        // Joining with the old value keeps a single mismatch on record, even if later calls find
        // the picture as expected.
        unchangedAtStop = unchangedAtStop && document.Picture() == seen;
    };
    document.Load(Files().picture);
    QVERIFY(stops >= 1);
    seen = document.Picture();
    TToolRun run;
    run.X = 5;
    run.Y = 6;
    run.SeedColor = seen.Pixel(5, 6);
    run.FillColor = 0xFF00FF00u;
    run.Tolerance = 0.3;
    // The order matters: undo takes back the run just made, redo repeats it, and opening an empty
    // picture comes last because it replaces the one they work on.
    for (const auto& write : std::initializer_list<std::function<void()>>{
             [&] { document.Run(run); }, [&] { document.Undo(); }, [&] { document.Redo(); },
             [&] { document.Open(TBitmap32(), QString()); }}) {
        const int before = stops;
        write();
        QVERIFY(stops > before);
        // The expected picture is renewed only after the write, so each call of the hook during a
        // write is compared with the picture from before it.
        seen = document.Picture();
    }
    QVERIFY(unchangedAtStop);

    document.Load(Files().picture);
    const TBitmap32 kept = document.Picture();
    const QString damaged = Files().dir.filePath(QStringLiteral("document-damaged.bmp"));
    {
        // The inner block closes the file before the load, so its bytes are on disk by then. It
        // begins with the bitmap signature "BM" but has no valid header after it.
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("BM broken");
    }
    QVERIFY_THROWS_EXCEPTION(PictureError, document.Load(damaged));
    QVERIFY(document.Picture() == kept);
    QCOMPARE(document.LoadedFile(), Files().picture);
}

int RunDocumentTest(int argc, char** argv) {
    DocumentTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "document_test.moc"
