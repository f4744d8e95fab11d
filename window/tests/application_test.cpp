// The application object's standard error box (Application.h).
#include "WindowTestSupport.h"

using namespace regionlab;
using namespace regionlab::test;

// Checks how a failure's message becomes the text of the error box, and that the box comes up for
// failures thrown in different places. The data rows go through ErrorBoxText alone, while the last
// test throws inside Guarded and then inside an event handler, with ErrorBoxOf reading the modal
// box and closing it. The event handler case needs the running application object to be a
// TApplication.
class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void errorBoxText_data();
    void errorBoxText();
    void failuresShowTheErrorBox();
};

// The expected text gains a full stop after a letter, a digit or a slash, so "Error 5" becomes
// "Error 5."; after a parenthesis, full stop, minus or exclamation mark it stays as it is, and an
// empty message stays empty.
void ApplicationTest::errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Bitmap image is not valid"
                            << "Bitmap image is not valid.";
    QTest::newRow("parenthesis") << "Unknown picture file extension (.jpg)"
                                 << "Unknown picture file extension (.jpg)";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("digit") << "Error 5"
                           << "Error 5.";
    QTest::newRow("slash") << "Cannot open file /tmp/"
                           << "Cannot open file /tmp/.";
    QTest::newRow("minus") << "a -"
                           << "a -";
    QTest::newRow("exclamation") << "Stop!"
                                 << "Stop!";
    QTest::newRow("accented") << QString::fromUtf8("Idő") << QString::fromUtf8("Idő.");
    QTest::newRow("empty") << ""
                           << "";
}

void ApplicationTest::errorBoxText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message), shown);
}

void ApplicationTest::failuresShowTheErrorBox() {
    auto box = ErrorBoxOf([] { Guarded([] { throw PictureError("Bitmap image is not valid"); }); });
    QVERIFY(box.has_value());
    QCOMPARE(box->text, QStringLiteral("Bitmap image is not valid."));
    QCOMPARE(box->icon, QMessageBox::Critical);

    // The what() text of bad_alloc is left to the standard library, so the box is expected to show
    // fixed wording instead.
    box = ErrorBoxOf([] { Guarded([] { throw std::bad_alloc(); }); });
    QVERIFY(box.has_value());
    QCOMPARE(box->text, QStringLiteral("Out of memory."));

    // A failure escaping an event's handling reaches the application's box too.
    struct Thrower : QObject {
        bool event(QEvent* e) override {
            if (e->type() == QEvent::User)
                throw std::runtime_error("Stream read error");
            return QObject::event(e);
        }
    } thrower;
    QVERIFY(dynamic_cast<TApplication*>(QCoreApplication::instance()));
    box = ErrorBoxOf([&] {
        QEvent e(QEvent::User);
        // sendEvent delivers synchronously, so the exception leaves the handler while ErrorBoxOf
        // is still waiting for a box.
        QCoreApplication::sendEvent(&thrower, &e);
    });
    QVERIFY(box.has_value());
    QCOMPARE(box->text, QStringLiteral("Stream read error."));
}

int RunApplicationTest(int argc, char** argv) {
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "application_test.moc"
