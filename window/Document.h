// The document: the picture being edited, its undo history and where it is saved. Every change
// of the picture goes through here, so the history sees each one and a reader on another
// thread (the live preview) is stopped first; the view shows the picture and is told what
// changed.
#pragma once

#include "UndoHistory.h"
#include "regionlab/unitRegion.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace regionlab {

class TDocument {
public:
    // Run before every change of the picture: whoever reads it on another thread stops reading
    // and drops what it was asked (the window quiesces the preview here).
    std::function<void()> BeforeChange;

    // The picture; the same object for the document's life, its content replaced by each load.
    const TBitmap32& Picture() const noexcept { return picture_; }

    // Reads FileName completely and only then makes it the picture: a new history, unmodified,
    // no save target (Save asks again). A failure throws with everything as it was.
    void Load(const QString& FileName);
    // The same with a picture read elsewhere; FileName names it (may be empty).
    void Open(TBitmap32 Picture, const QString& FileName);

    // One tool run: what it may change is taken for undo, the engine runs, the change becomes a
    // step of the history. The result's box holds every changed pixel: what the view repaints.
    // Elapsed is Clock's difference over the engine's run alone. A failure (lack of memory)
    // throws before any pixel changes.
    using TClock = std::function<std::uint32_t()>;
    TToolResult Run(const TToolRun& Run, const TClock& Clock, std::int32_t& Elapsed);
    TToolResult Run(const TToolRun& Run);

    // Undoes or redoes one step; false when there is none. Changed receives the box of the
    // pixels that changed.
    bool Undo(TPixelBox* Changed = nullptr);
    bool Redo(TPixelBox* Changed = nullptr);

    // Writes the picture to FileName (atomic: a failure throws and changes nothing); that file
    // then becomes where Save writes and the picture counts as saved.
    void SaveTo(const QString& FileName);

    bool Empty() const noexcept { return picture_.Empty(); }
    // Changes not saved since the last load or save.
    bool Modified() const noexcept { return history_.State() != savedState_; }
    // The picture's file, empty before the first load.
    const QString& LoadedFile() const noexcept { return loadedFile_; }
    // Where Save writes; empty until chosen for this picture.
    const QString& SaveFile() const noexcept { return saveFile_; }
    // The picture's name for the user: the file saved to, else the one loaded.
    QString Name() const;

    // What close gaps computed on the picture as it is now, for the next run or preview with the
    // same settings; dropped at every change of the picture.
    TGapCache& GapCache() const noexcept { return gapCache_; }

    TUndoHistory& History() noexcept { return history_; }
    const TUndoHistory& History() const noexcept { return history_; }

private:
    void Changing() {
        if (BeforeChange)
            BeforeChange();
        gapCache_.Clear();
    }

    TBitmap32 picture_;
    TUndoHistory history_;
    std::uint64_t savedState_ = history_.State();
    QString loadedFile_;
    QString saveFile_;
    mutable TGapCache gapCache_;
};

} // namespace regionlab
