// libFuzzer target for the picture readers: the first byte of an input picks the reader
// (bmp, ico, emf, wmf), the rest is the file. Any outcome but a refusal or a picture is a bug.
#include "FuzzInput.h"

#include <QGuiApplication>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Metafile text needs Qt's fonts, hence a GUI application, without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "picture_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    regionlab::detail::SetMemoryLimit(regionlab::detail::FuzzMemoryLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    regionlab::detail::DecodeFuzzInput(data, size);
    return 0;
}
