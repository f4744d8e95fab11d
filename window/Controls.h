// The window's small control layer on Qt Widgets: window colours, the millisecond tick counter,
// and the behaviour the window relies on from its labels, panel, track bar, spin edits and the
// two dialogs.
#pragma once

#include "regionlab/unitRegion.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <cstdint>

class QFileDialog;

namespace regionlab {

// A window colour: red in bits 0-7, green 8-15, blue 16-23; a negative value names a system
// colour by its index in the low byte.
using TColor = std::int32_t;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBtnFace = clSystemColor | 15;

// The current red-green-blue value of a colour, system colours resolved from the application's
// palette.
TColor ColorToRGB(TColor color);
// Red and blue moved to their TColor32 places, alpha 255.
TColor32 Color32FromColor(TColor color);
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

// Milliseconds since an arbitrary start, wrapping at 2^32.
std::uint32_t GetTickCount();
// t1 - t0 modulo 2^32 as a signed number, right across a wrap of the counter.
constexpr std::int32_t TickDifference(std::uint32_t t0, std::uint32_t t1) noexcept {
    return static_cast<std::int32_t>(t1 - t0);
}

// A label that sizes itself to its caption.
class TLabel : public QLabel {
public:
    TLabel(const QString& caption, QWidget* parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
};

// A raised panel that shows its caption centred behind its controls.
class TPanel : public QFrame {
public:
    TPanel(const QString& caption, QWidget* parent);
    QString Caption() const { return caption_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};

// A plain text button. Space, Return and Enter press it while it has the focus.
class TBitBtn : public QPushButton {
public:
    TBitBtn(const QString& caption, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// An editable drop-down list whose selection follows what its field shows: picking an item or
// setting ItemIndex selects it and shows its text; typing selects the first item whose text is
// exactly the typed text, and no item (-1) when there is none or the field is emptied (an
// empty row is selected only by picking it). Typing never adds an item.
class TComboBox : public QComboBox {
public:
    TComboBox(const QStringList& items, QWidget* parent);
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);

private:
    void Shown(const QString& text);

    int itemIndex_ = -1;
};

// A horizontal track bar that reports every position notification through changed(): each
// change of position, and the end of each key press, wheel turn, drag or click, also when the
// position ends where it was. Left and Up step toward the minimum, Right and Down toward the
// maximum, Page Up and Page Down likewise by the page step, Home and End go to the ends. A left
// click on the groove moves a page toward it; the middle button does nothing.
class TTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TTrackBar(QWidget* parent);
    int Position() const { return value(); }

signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static bool MiddleButton(QMouseEvent* event);
};

// An unbounded integer spin edit. Its value is its text read as a signed 32-bit number (an
// optional sign and decimal digits; anything else is 0); typed text is never rewritten; the
// spin buttons and the Up and Down keys write the stepped value as plain decimal text. Every
// change of the text raises changed().
class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent);

    static std::int32_t ValueOf(const QString& text) noexcept;
    std::int32_t Value() const { return ValueOf(Text()); }
    void SetValue(std::int32_t value);
    QString Text() const;
    void SetText(const QString& text);

    std::int32_t Increment = 1;

    void stepBy(int steps) override;

signals:
    void changed();

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// The colour chooser: modal, opened on Color; Color holds the choice after OK.
class TColorDialog : public QObject {
public:
    explicit TColorDialog(QObject* parent);
    TColor Color = clRed;
    bool Ctl3D = true;
    bool Execute(QWidget* parent);
};

// The picture file chooser with a preview. Remembers the chosen file (full path) and the
// filter entry in use (1-based) across openings; a typed name of a missing file is accepted.
class TOpenPictureDialog : public QObject {
public:
    explicit TOpenPictureDialog(QObject* parent);
    QString FileName;
    int FilterIndex = 1;
    // Entries as shown, e.g. "All (*.bmp;*.ico;*.emf;*.wmf)".
    QStringList Filter() const;
    bool Execute(QWidget* parent);

private:
    static void AddPreview(QFileDialog& dialog);
};

// The picture save chooser: one filter entry per writable format, PNG first. A name typed
// without an extension takes the chosen entry's. Asks before replacing an existing file.
class TSavePictureDialog : public QObject {
public:
    explicit TSavePictureDialog(QObject* parent);
    // Entries as shown, e.g. "PNG images (*.png)".
    static QStringList Filter();
    // Opens on Proposed (a full path); true with FileName set on OK.
    bool Execute(QWidget* parent, const QString& Proposed);
    QString FileName;
};

} // namespace regionlab
