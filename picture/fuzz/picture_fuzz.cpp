// libFuzzer targets for the picture readers: built once with the first byte of an input picking
// the reader (FuzzInput.h), the rest the file, and once per reader (REGIONLAB_FUZZ_READER), the
// whole input the file, so that each reader's coverage guides its own fuzzing. Any outcome but a
// refusal or a picture is a bug.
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
#ifdef REGIONLAB_FUZZ_READER
    regionlab::detail::DecodeFuzzFile(REGIONLAB_FUZZ_READER,
                                      regionlab::detail::Bytes(data, data + size));
#else
    regionlab::detail::DecodeFuzzInput(data, size);
#endif
    return 0;
}
