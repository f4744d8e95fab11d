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
//   ToolOptions.h/.cpp the tools' options beyond the panel: their dialog, kept between runs
//   Document.h/.cpp    the picture, its undo history and save target (TDocument)
#pragma once

#include "Controls.h"
#include "Document.h"
#include "EventLog.h"
#include "RegionPreview.h"
#include "ToolOptions.h"
#include "regionlab/ImageView.h"

#include <QListWidget>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

namespace regionlab {

// The controls and handlers keep their layout names, which the rest of the program and the tests
// rely on. What each is:
//
//   ComboBox2           the tool: 0 "Fill", 1 "Magnet"; no selection runs nothing
//   ComboBox1           the fill's recolour mode: FillType is its index's low byte (none: 255)
//   TrackBar1           the tolerance, position / 100; Label3 shows the position once moved
//   Label1, Label2      the captions "fill_type" and "tolerance"; never change
//   BitBtn1             "color": BitBtn1Click opens ColorDialog1, whose Color is the fill colour
//   Nagyit              the zoom factor; NagyitChange hands its value to ImgView's Scale
//   BitBtn2             "Load image": BitBtn2Click opens the picture dialog
//   BitBtn4             "Load image": BitBtn4Click reloads the file chosen last
//   OpenPictureDialog1  the picture dialog BitBtn2Click opens
//   Ido                 the status line: the engine's milliseconds and counts after each run
//   BitBtn5, ListBox1   BitBtn5Click switches the event log on; ListBox1 lists it
//   ImgView             the picture; ImgViewMouseUp is the click dispatch
//   FormCreate          selects the first item of both combo boxes
//   TrackBar1Change     shows the tolerance in Label3
//   BitBtn3, SpinEdit1, SpinEdit2
//                       wired to nothing, and nothing reads them: the layout places them (with
//                       their captions and values, 1001 and 1200, and their places in the
//                       keyboard order) without giving them a handler, so they can be operated
//                       and change only their own display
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
    // The tools' options beyond the panel (ToolOptions.cpp): how every click and preview grows
    // the region. Setting them keeps them for the next run of the program and updates the
    // preview; ShowToolOptions asks for them in their dialog (Ctrl+Shift+O). No context menu
    // offers it: a right button pressed anywhere on the window and released over the picture
    // runs the tool there, which a menu opened on the press would take away.
    const TToolOptions& ToolOptions() const noexcept { return toolOptions_; }
    void SetToolOptions(const TToolOptions& Options);
    void ShowToolOptions();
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
    TToolOptions toolOptions_ = LoadToolOptions();
    int wheelAngle_ = 0; // Ctrl+wheel turns not yet a whole step

    std::unique_ptr<TRegionPreview> preview_;
    bool shiftHeld_ = false;
    bool pointerOverView_ = false;
    std::int32_t pointerX_ = 0, pointerY_ = 0; // picture pixel under the pointer
};

extern TForm1* Form1;

} // namespace regionlab
