// The window's tests, one class per class tested, in one program on the offscreen platform.
// Usage: window_tests [CLASS] [Qt Test options and functions]; CLASS (FormTest, ControlsTest,
// ...) runs that class alone, whose functions can then be named as with any Qt Test program.
#include "WindowTestSupport.h"

#include <QSettings>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    regionlab::TApplication app(argc, argv);
    // The options the window keeps between runs go to a folder of the tests' own, never the
    // user's.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    regionlab::test::Files();
    const struct {
        const char* name;
        int (*run)(int, char**);
    } classes[] = {{"FormTest", RunFormTest},
                   {"ControlsTest", RunControlsTest},
                   {"ApplicationTest", RunApplicationTest},
                   {"EventLogTest", RunEventLogTest},
                   {"UndoHistoryTest", RunUndoHistoryTest},
                   {"PreviewTest", RunPreviewTest},
                   {"DocumentTest", RunDocumentTest},
                   {"ToolOptionsTest", RunToolOptionsTest},
                   {"StressTest", RunStressTest}};
    if (argc > 1)
        for (const auto& c : classes)
            if (std::strcmp(argv[1], c.name) == 0) {
                std::vector<char*> rest{argv[0]};
                rest.insert(rest.end(), argv + 2, argv + argc);
                return c.run(int(rest.size()), rest.data());
            }
    int failures = 0;
    for (const auto& c : classes)
        failures += c.run(argc, argv);
    return failures;
}
