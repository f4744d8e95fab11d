// The event log (TEventLog): line format, the 16-line rule, what is listed and when.
#include "WindowTestSupport.h"

using namespace regionlab;
using namespace regionlab::test;

class EventLogTest : public QObject {
    Q_OBJECT

private slots:
    void logLineFormat();
    void logSixteenLineRule();
    void idleLogDoesNotFeedItself();
    void logListsKeysOfControls();
    void logListsPointerMovesAndPassedUpInput();
};

void EventLogTest::logLineFormat() {
    QCOMPARE(TEventLog::LogLine(32, 1312, 33554433), QStringLiteral("32 1312 33554433"));
    QCOMPARE(TEventLog::LogLine(std::int32_t(0x80000000u), std::int32_t(0xFFFFFFFFu),
                                std::int32_t(0xFFFF0005u)),
             QStringLiteral("-2147483648 -1 -65531"));

    TForm1 form;
    QMoveEvent move(QPoint(-5, -65531), QPoint(0, 0));
    QCoreApplication::sendEvent(&form, &move);
    QCOMPARE(form.ListBox1->count(), 0); // not logging before BitBtn5

    QTest::mouseClick(form.BitBtn5, Qt::LeftButton);
    form.ListBox1->clear();
    QCoreApplication::sendEvent(&form, &move);
    QResizeEvent resize(QSize(640, 480), QSize(934, 628));
    QCoreApplication::sendEvent(&form, &resize);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&form, &key);
    // The window's own bookkeeping events (polish, shortcut override) are listed as well; the
    // three sent here appear in order with their parameters, the key after its override.
    QStringList lines;
    for (int i = 0; i < form.ListBox1->count(); ++i)
        lines << form.ListBox1->item(i)->text();
    const QString keyParams =
        QStringLiteral("%1 %2").arg(int(Qt::Key_A)).arg(int(Qt::ShiftModifier));
    const QStringList sent = lines.filter(QRegularExpression(QStringLiteral("^(13|14|6|51) ")));
    QCOMPARE(sent,
             QStringList({QStringLiteral("13 -5 -65531"), QStringLiteral("14 640 480"),
                          QStringLiteral("51 ") + keyParams, QStringLiteral("6 ") + keyParams}));
    QCOMPARE(lines.first(), QStringLiteral("13 -5 -65531"));
}

void EventLogTest::logSixteenLineRule() {
    TForm1 form;
    form.BitBtn5Click(form.BitBtn5);
    form.ListBox1->clear();
    QEvent user(QEvent::User);
    for (int i = 0; i < 16; ++i)
        QCoreApplication::sendEvent(&form, &user);
    QCOMPARE(form.ListBox1->count(), 16);
    QCOMPARE(form.ListBox1->item(15)->text(), QStringLiteral("1000 0 0"));
    QEvent user2(QEvent::Type(QEvent::User + 1));
    QCoreApplication::sendEvent(&form, &user2);
    QCOMPARE(form.ListBox1->count(), 1);
    QCOMPARE(form.ListBox1->item(0)->text(), QStringLiteral("1001 0 0"));

    // A second press neither clears nor stops the log.
    form.BitBtn5Click(form.BitBtn5);
    QCOMPARE(form.ListBox1->count(), 1);
    QCoreApplication::sendEvent(&form, &user);
    QCOMPARE(form.ListBox1->count(), 2);

    // Logged events are still handled: the window follows a resize.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(700, 400);
    QCOMPARE(form.Panel1->geometry(), QRect(515, 0, 185, 400));
}

void EventLogTest::idleLogDoesNotFeedItself() {
    auto form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    form->ComboBox1->setFocus(); // a blinking caret repaints on its own
    QTest::mouseClick(form->BitBtn5, Qt::LeftButton);
    QTest::qWait(300);
    auto lines = [&] {
        QStringList all;
        for (int i = 0; i < form->ListBox1->count(); ++i)
            all << form->ListBox1->item(i)->text();
        return all;
    };
    const QStringList settled = lines();
    QTest::qWait(1500);
    QCOMPARE(lines(), settled);
    form.reset(); // destruction with the log on touches no destroyed list
}

void EventLogTest::logListsKeysOfControls() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QTest::mouseClick(form.BitBtn5, Qt::LeftButton);
    form.SpinEdit1->SetText(QString());
    form.SpinEdit1->setFocus();
    QApplication::processEvents();

    // What the spin edit shows when each line arrives: the key is listed before it is handled.
    QStringList lines, shown;
    connect(form.ListBox1->model(), &QAbstractItemModel::rowsInserted, &form, [&](auto, int row) {
        lines << form.ListBox1->item(row)->text();
        shown << form.SpinEdit1->Text();
    });
    QTest::keyClicks(form.SpinEdit1, QStringLiteral("123"));
    QCOMPARE(form.SpinEdit1->Text(), QStringLiteral("123"));
    auto keyLine = [](QEvent::Type type, int key) {
        return QStringLiteral("%1 %2 0").arg(int(type)).arg(key);
    };
    QStringList keys, keysShown;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String("6 ")) || lines[i].startsWith(QLatin1String("7 "))) {
            keys << lines[i];
            keysShown << shown[i];
        }
    QCOMPARE(keys,
             QStringList(
                 {keyLine(QEvent::KeyPress, Qt::Key_1), keyLine(QEvent::KeyRelease, Qt::Key_1),
                  keyLine(QEvent::KeyPress, Qt::Key_2), keyLine(QEvent::KeyRelease, Qt::Key_2),
                  keyLine(QEvent::KeyPress, Qt::Key_3), keyLine(QEvent::KeyRelease, Qt::Key_3)}));
    QCOMPARE(keysShown, QStringList({"", "1", "1", "12", "12", "123"}));

    // A key the control leaves unhandled passes up to the window and is listed once, with its
    // modifiers; keys in the other kinds of control are listed too.
    lines.clear();
    QTest::keyPress(form.SpinEdit1, Qt::Key_F5, Qt::ShiftModifier);
    QTest::keyPress(form.TrackBar1, Qt::Key_Right);
    QTest::keyPress(form.ComboBox1, Qt::Key_X);
    QTest::keyPress(form.BitBtn3, Qt::Key_Space);
    const QString shift = QString::number(int(Qt::ShiftModifier));
    QCOMPARE(
        lines.filter(QRegularExpression(QStringLiteral("^[67] "))),
        QStringList({QStringLiteral("6 %1 %2").arg(int(Qt::Key_Shift)).arg(shift),
                     QStringLiteral("6 %1 %2").arg(int(Qt::Key_F5)).arg(shift),
                     keyLine(QEvent::KeyPress, Qt::Key_Right), keyLine(QEvent::KeyPress, Qt::Key_X),
                     keyLine(QEvent::KeyPress, Qt::Key_Space)}));

    // Still at most 16 lines: the 17th empties the list.
    QTest::keyClicks(form.SpinEdit1, QStringLiteral("4567890123"));
    QVERIFY(form.ListBox1->count() >= 1 && form.ListBox1->count() <= 16);
}

void EventLogTest::logListsPointerMovesAndPassedUpInput() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenPicture(Files().picture);
    QTest::mouseClick(form.BitBtn5, Qt::LeftButton);
    QWindow* window = form.windowHandle();
    QStringList lines;
    connect(form.ListBox1->model(), &QAbstractItemModel::rowsInserted, &form,
            [&](auto, int row) { lines << form.ListBox1->item(row)->text(); });
    // The view sees each move after its line is in the list.
    QList<int> linesWhenHandled;
    form.ImgView->OnMouseMove = [&](QObject*, TShiftState, std::int32_t, std::int32_t,
                                    TCustomLayer*) { linesWhenHandled << int(lines.size()); };

    const QPoint view = form.ImgView->mapTo(&form, QPoint(0, 0));
    QStringList expected;
    for (int i = 0; i < 6; ++i) {
        const QPoint at = view + QPoint(100 + 7 * i, 80 + 3 * i);
        QTest::mouseMove(window, at);
        expected << QStringLiteral("5 %1 %2").arg(at.x()).arg(at.y());
    }
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^5 "))), expected);
    QCOMPARE(linesWhenHandled.size(), 6);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(lines.value(linesWhenHandled[i] - 1), expected[i]);

    // Over a control without mouse tracking (the panel, a button) too.
    lines.clear();
    const QPoint button = form.BitBtn3->mapTo(&form, QPoint(5, 5));
    QTest::mouseMove(window, button);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^5 "))),
             QStringList{QStringLiteral("5 %1 %2").arg(button.x()).arg(button.y())});

    // A press on the bare panel is left to the window: listed once, in window coordinates. A
    // press the button handles is not passed up.
    lines.clear();
    const QPoint bare = form.Panel1->mapTo(&form, QPoint(100, 300));
    QTest::mousePress(window, Qt::LeftButton, {}, bare);
    QTest::mouseRelease(window, Qt::LeftButton, {}, bare);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^[23] "))),
             QStringList({QStringLiteral("2 %1 %2").arg(bare.x()).arg(bare.y()),
                          QStringLiteral("3 %1 %2").arg(bare.x()).arg(bare.y())}));
    lines.clear();
    QTest::mousePress(window, Qt::LeftButton, {}, button);
    QTest::mouseRelease(window, Qt::LeftButton, {}, button);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^[23] "))), QStringList());
    QVERIFY(form.ListBox1->count() <= 16);
}

int RunEventLogTest(int argc, char** argv) {
    EventLogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "eventlog_test.moc"
