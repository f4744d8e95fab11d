// The window's tests, one class per class tested, in one program on the offscreen platform.
#include "WindowTestSupport.h"

int main(int argc, char** argv) {
    regionlab::TApplication app(argc, argv);
    regionlab::test::Files();
    int failures = 0;
    for (auto run : {RunFormTest, RunControlsTest, RunApplicationTest, RunEventLogTest,
                     RunUndoHistoryTest, RunPreviewTest, RunDocumentTest})
        failures += run(argc, argv);
    return failures;
}
