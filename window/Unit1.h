// The main window: the image view on the left, the control panel on the right, and the
// handlers that load pictures, choose the colour and zoom, run the tools on a click and keep
// the event log. One class, one concern per source:
//
//   Unit1.cpp          builds the form: controls, keyboard order, each control wired to its handler
//   Handlers.cpp       the panel's handlers: start-up, tolerance, colour, load, reload, zoom, log
//   ClickDispatch.cpp  ImgViewMouseUp: a release over the picture runs the tool, status, repaint
//   UndoAndSave.cpp    undo, redo, saving, the question on closing
//   Shortcuts.cpp      the window's keys, one row per action
//   Drop.cpp           a file dropped on the window opens
//   InputFilter.cpp    Shift and the pointer steer the live preview; Ctrl+wheel zooms
//   EventLog.h/.cpp    the event log (TEventLog), switched on by BitBtn5
//   Document.h/.cpp    the picture, its undo history and save target (TDocument)
#pragma once

#include "Controls.h"
#include "Document.h"
#include "EventLog.h"
#include "RegionPreview.h"
#include "regionlab/ImageView.h"

#include <QListWidget>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

namespace regionlab {

class TForm1 : public QWidget {
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TColorDialog* ColorDialog1;
    TPanel* Panel1;
    TLabel* Label1;
    TLabel* Label2;
    TTrackBar* TrackBar1;
    TBitBtn* BitBtn2;
    TComboBox* ComboBox1;
    TBitBtn* BitBtn1;
    TLabel* Ido;
    TSpinEdit* SpinEdit1;
    TSpinEdit* SpinEdit2;
    TImgView* ImgView;
    TBitBtn* BitBtn4;
    TSpinEdit* Nagyit;
    TComboBox* ComboBox2;
    TLabel* Label3;
    TOpenPictureDialog* OpenPictureDialog1;
    TBitBtn* BitBtn3;
    QListWidget* ListBox1;
    TBitBtn* BitBtn5;

    // Handlers (Handlers.cpp, ClickDispatch.cpp). Failures propagate to the caller; the
    // window's own event connections show them in the standard error box.
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void ImgViewMouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, std::int32_t X,
                        std::int32_t Y, TCustomLayer* Layer);
    void BitBtn4Click(QObject* Sender);
    void NagyitChange(QObject* Sender);
    void TrackBar1Change(QObject* Sender);
    void FormCreate(QObject* Sender);
    void BitBtn5Click(QObject* Sender);

    // Opens a picture as if it had been chosen in the picture dialog with OK.
    void OpenPicture(const QString& fileName);

    // The editor around the tools (UndoAndSave.cpp): undo and redo of tool runs (Ctrl+Z;
    // Ctrl+Shift+Z, Ctrl+Y), saving (Ctrl+S to the file chosen last, Ctrl+Shift+S asks). Each
    // returns whether it did something; a save that fails throws with the picture and the
    // history as they were.
    bool Undo();
    bool Redo();
    bool Save();
    bool SaveAs();
    // Changes not saved since the last load or save.
    bool Modified() const { return document_.Modified(); }
    // The live preview (InputFilter.cpp): while Shift is held over the picture, the view shows
    // the region a click there would take. Asks again for what the panel, the pointer and
    // Shift now say.
    void UpdatePreview();
    // Whether a preview answer is still to come (for tests).
    TRegionPreview& Preview() noexcept { return *preview_; }
    TUndoHistory& History() noexcept { return document_.History(); }
    // The picture being edited, its history and its save target.
    TDocument& Document() noexcept { return document_; }
    TSavePictureDialog* SavePictureDialog1;

    // The millisecond counter the click dispatch times the engine with.
    std::function<std::uint32_t()> TickCount = GetTickCount;

protected:
    void closeEvent(QCloseEvent* event) override;               // UndoAndSave.cpp
    void dragEnterEvent(QDragEnterEvent* event) override;       // Drop.cpp
    void dropEvent(QDropEvent* event) override;                 // Drop.cpp
    bool eventFilter(QObject* watched, QEvent* event) override; // InputFilter.cpp

private:
    // The window's keys (Shortcuts.cpp).
    void AddShortcuts();
    void LoadIntoView(const QString& fileName);
    void SaveTo(const QString& fileName);

    bool LogMessages = false;
    // Lists the events before their receivers handle them; exists once the log is on.
    std::unique_ptr<TEventLog> log_;

    TDocument document_;
    int wheelAngle_ = 0; // Ctrl+wheel turns not yet a whole step

    std::unique_ptr<TRegionPreview> preview_;
    bool shiftHeld_ = false;
    bool pointerOverView_ = false;
    std::int32_t pointerX_ = 0, pointerY_ = 0; // picture pixel under the pointer
};

extern TForm1* Form1;

} // namespace regionlab
