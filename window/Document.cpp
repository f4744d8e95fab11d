#include "Document.h"

#include "Controls.h"
#include "regionlab/PictureLoader.h"

#include <QFileInfo>
#include <utility>

namespace regionlab {

void TDocument::Load(const QString& FileName) {
    Changing();
    Open(ReadPicture(FileName), FileName);
}

void TDocument::Open(TBitmap32 Picture, const QString& FileName) {
    Changing();
    Picture.OuterColor = picture_.OuterColor; // a property of the document, not of the file
    picture_ = std::move(Picture);
    history_.Clear();
    savedState_ = history_.State();
    loadedFile_ = FileName;
    saveFile_.clear();
}

TToolResult TDocument::Run(const TToolRun& Run, const TClock& Clock, std::int32_t& Elapsed) {
    if (BeforeChange)
        BeforeChange();
    // What close gaps found for the preview or the capture serves the run; a run that changes
    // pixels drops it (RunTool itself).
    TToolRun run = Run;
    run.GapCache = &gapCache_;
    // What the run may change is taken first; the time is the engine's alone.
    TUndoHistory::TCapture capture = history_.Capture(picture_, run);
    const std::uint32_t t0 = Clock();
    const TToolResult result = RunTool(picture_, run);
    if (result.Changed())
        gapCache_.Clear();
    Elapsed = TickDifference(t0, Clock());
    history_.Record(std::move(capture), picture_);
    return result;
}

TToolResult TDocument::Run(const TToolRun& Run) {
    std::int32_t elapsed = 0;
    return TDocument::Run(
        Run, [] { return std::uint32_t(0); }, elapsed);
}

bool TDocument::Undo(TPixelBox* Changed) {
    Changing();
    return history_.Undo(picture_, Changed);
}

bool TDocument::Redo(TPixelBox* Changed) {
    Changing();
    return history_.Redo(picture_, Changed);
}

void TDocument::SaveTo(const QString& FileName) {
    SavePicture(FileName, picture_); // atomic; throws with nothing changed
    saveFile_ = FileName;
    savedState_ = history_.State();
}

QString TDocument::Name() const {
    return QFileInfo(saveFile_.isEmpty() ? loadedFile_ : saveFile_).fileName();
}

} // namespace regionlab
