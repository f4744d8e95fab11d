// Program start: the application, the main window Form1, and the message loop until the
// window closes. An optional argument names a picture to open at start.
#include "Application.h"
#include "Unit1.h"

#include <QTimer>
#include <memory>

int main(int argc, char** argv) {
    regionlab::TApplication app(argc, argv); // takes Qt's own options out of argv
    // No display name: Qt would append it to every window title ("Form1 — regionlab").
    QApplication::setApplicationName(QStringLiteral("regionlab"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("regionlab")));

    auto form = std::make_unique<regionlab::TForm1>();
    regionlab::Form1 = form.get();
    form->show();
    if (argc > 1) {
        const QString fileName = QString::fromLocal8Bit(argv[1]);
        QTimer::singleShot(0, form.get(), [&form, fileName] {
            regionlab::Guarded([&] { form->OpenPicture(fileName); });
        });
    }
    const int code = app.exec();
    regionlab::Form1 = nullptr;
    return code;
}
