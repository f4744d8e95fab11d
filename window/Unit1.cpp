#include "Unit1.h"

#include "Application.h"
#include "regionlab/PictureLoader.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

namespace regionlab {

TForm1* Form1 = nullptr;

namespace {

template <class T> T* Named(T* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

TBitBtn* Button(const char* name, const QString& caption, QWidget* parent, QRect geometry) {
    auto* button = Named(new TBitBtn(caption, parent), name);
    button->setGeometry(geometry);
    return button;
}

TSpinEdit* SpinEdit(const char* name, std::int32_t value, QWidget* parent, QRect geometry) {
    auto* spin = Named(new TSpinEdit(parent), name);
    spin->SetValue(value);
    spin->setGeometry(geometry);
    return spin;
}

TComboBox* ComboBox(const char* name, const QStringList& items, QWidget* parent, QRect geometry) {
    auto* combo = Named(new TComboBox(items, parent), name);
    combo->setGeometry(geometry);
    return combo;
}

TLabel* Label(const char* name, const QString& caption, QWidget* parent, QPoint position) {
    auto* label = Named(new TLabel(caption, parent), name);
    label->move(position);
    return label;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    // Liberation Sans at 94 % of its width gives the auto-sized labels the sizes of the
    // layout's 11-pixel font to within a pixel ("fill_type" ends where its combo box ends).
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setStretch(94);
    setFont(font);

    ColorDialog1 = Named(new TColorDialog(this), "ColorDialog1");
    Panel1 = Named(new TPanel(QStringLiteral("Panel1"), this), "Panel1");
    Panel1->setFixedWidth(185);

    ComboBox2 = ComboBox("ComboBox2", {QStringLiteral("Fill"), QStringLiteral("Magnet")}, Panel1,
                         {20, 30, 145, 21});
    Label1 = Label("Label1", QStringLiteral("fill_type"), Panel1, {130, 58});
    ComboBox1 = ComboBox("ComboBox1",
                         {QStringLiteral("None"), QStringLiteral("Color (rgb)"),
                          QStringLiteral("Color (hue)"), QStringLiteral("+Light"),
                          QStringLiteral("+Saturation"), QString(), QString()},
                         Panel1, {20, 74, 145, 21});
    Label2 = Label("Label2", QStringLiteral("tolerance"), Panel1, {119, 102});
    TrackBar1 = Named(new TTrackBar(Panel1), "TrackBar1");
    TrackBar1->setGeometry(13, 118, 150, 33);
    TrackBar1->setRange(0, 100);
    TrackBar1->setValue(30);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(1);
    Label3 = Label("Label3", QStringLiteral("Label3"), Panel1, {22, 156});
    BitBtn1 = Button("BitBtn1", QStringLiteral("color"), Panel1, {90, 156, 75, 25});
    QPalette red = BitBtn1->palette();
    red.setColor(QPalette::ButtonText, ToQColor(clRed));
    BitBtn1->setPalette(red);
    Nagyit = SpinEdit("Nagyit", 1, Panel1, {94, 194, 73, 21});
    BitBtn2 = Button("BitBtn2", QStringLiteral("Load image"), Panel1, {54, 218, 113, 25});
    BitBtn4 = Button("BitBtn4", QStringLiteral("Load image"), Panel1, {54, 244, 113, 25});
    Ido = Label("Ido", QStringLiteral("Ido"), Panel1, {16, 282});
    BitBtn3 = Button("BitBtn3", QStringLiteral("BitBtn3"), Panel1, {16, 342, 75, 25});
    SpinEdit1 = SpinEdit("SpinEdit1", 1001, Panel1, {100, 342, 73, 21});
    SpinEdit2 = SpinEdit("SpinEdit2", 1200, Panel1, {100, 366, 73, 21});
    BitBtn5 = Button("BitBtn5", QStringLiteral("BitBtn5"), Panel1, {16, 392, 75, 25});
    ListBox1 = Named(new QListWidget(Panel1), "ListBox1");
    ListBox1->setGeometry(16, 418, 153, 201);

    ImgView = Named(new TImgView(this), "ImgView");
    ImgView->SetScale(1.0f);
    ImgView->SetPicture(&document_.Picture());
    OpenPictureDialog1 = Named(new TOpenPictureDialog(this), "OpenPictureDialog1");
    SavePictureDialog1 = Named(new TSavePictureDialog(this), "SavePictureDialog1");
    BitBtn2->setToolTip(QStringLiteral("Open a picture (Ctrl+O)"));
    BitBtn4->setToolTip(QStringLiteral("Reload the last chosen picture (F5)"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ImgView, 1);
    layout->addWidget(Panel1);

    // Keyboard order: the panel's controls, then the view.
    QWidget* order[] = {TrackBar1, BitBtn2,   ComboBox1, BitBtn1,  SpinEdit1, SpinEdit2, BitBtn4,
                        Nagyit,    ComboBox2, BitBtn3,   ListBox1, BitBtn5,   ImgView};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    TrackBar1->setFocus();

    // Every handler is entered through Guarded: a failure shows the standard error box and
    // the window carries on as it was.
    ImgView->OnMouseUp = [this](QObject* sender, TMouseButton button, TShiftState shift,
                                std::int32_t x, std::int32_t y, TCustomLayer* layer) {
        Guarded([&] { ImgViewMouseUp(sender, button, shift, x, y, layer); });
    };
    connect(TrackBar1, &TTrackBar::changed, this,
            [this] { Guarded([this] { TrackBar1Change(TrackBar1); }); });
    connect(Nagyit, &TSpinEdit::changed, this,
            [this] { Guarded([this] { NagyitChange(Nagyit); }); });
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { Guarded([this] { BitBtn1Click(BitBtn1); }); });
    connect(BitBtn2, &QPushButton::clicked, this,
            [this] { Guarded([this] { BitBtn2Click(BitBtn2); }); });
    connect(BitBtn4, &QPushButton::clicked, this,
            [this] { Guarded([this] { BitBtn4Click(BitBtn4); }); });
    connect(BitBtn5, &QPushButton::clicked, this,
            [this] { Guarded([this] { BitBtn5Click(BitBtn5); }); });

    AddShortcuts();
    setAcceptDrops(true);
    ImgView->viewport()->installEventFilter(this); // Ctrl+wheel zooms

    // The live preview follows the pointer, Shift, the tool, the tolerance and the colour.
    preview_ = std::make_unique<TRegionPreview>(
        document_,
        [this](const TRegion& region) {
            if (region.Empty()) {
                ImgView->ClearOverlay();
                return;
            }
            // The fill colour's complement stands out from a region the fill would colour.
            const TColor32 colour = ~Color32FromColor(ColorDialog1->Color) | 0xFF000000u;
            ImgView->SetOverlay(region.Left, region.Top, region.Bits, colour);
        },
        this);
    // Whatever changes the picture first stops the preview from reading it.
    document_.BeforeChange = [this] { preview_->Quiesce(); };
    ImgView->OnMouseMove = [this](QObject*, TShiftState shift, std::int32_t x, std::int32_t y,
                                  TCustomLayer*) {
        pointerOverView_ = true;
        pointerX_ = x;
        pointerY_ = y;
        shiftHeld_ = (shift & ssShift) != 0;
        UpdatePreview();
    };
    ImgView->setToolTip(QStringLiteral(
        "Release a mouse button to run the tool here; hold Shift to see the region it would take"));
    for (auto signal : {&QComboBox::currentIndexChanged, &QComboBox::activated})
        connect(ComboBox2, signal, this, [this] { UpdatePreview(); });
    connect(ComboBox2, &QComboBox::editTextChanged, this, [this] { UpdatePreview(); });
    qApp->installEventFilter(this); // Shift pressed and released anywhere in the window

    resize(934, 628);
    move(194, 125);
    FormCreate(this);
}

TForm1::~TForm1() {
    log_.reset(); // before anything else goes, the list among them
    qApp->removeEventFilter(this);
    preview_.reset();             // stops reading the picture before the document goes
    ImgView->SetPicture(nullptr); // the view, a child, outlives the document
}

// ---- Part of the panel: start-up, tolerance

void TForm1::FormCreate(QObject*) {
    ComboBox1->SetItemIndex(0);
    ComboBox2->SetItemIndex(0);
}

void TForm1::TrackBar1Change(QObject*) {
    Label3->SetCaption(QString::number(TrackBar1->value()));
    UpdatePreview();
}

void TForm1::UpdatePreview() {
    const int tool = ComboBox2->ItemIndex();
    const TBitmap32& bitmap = document_.Picture();
    if (!shiftHeld_ || !pointerOverView_ || (tool != 0 && tool != 1) ||
        !bitmap.Contains(pointerX_, pointerY_)) {
        preview_->Withdraw();
        ImgView->ClearOverlay();
        return;
    }
    // What the click dispatch would read.
    TPreviewRequest request;
    request.X = pointerX_;
    request.Y = pointerY_;
    request.SeedColor = bitmap.PixelS(pointerX_, pointerY_);
    request.Tolerance = TrackBar1->value() / 100.0;
    request.Rule = tool == 1 ? TRegionRule::Magnet : TRegionRule::Fill;
    preview_->Request(request);
}

// ---- Click dispatch

void TForm1::ImgViewMouseUp(QObject*, TMouseButton, TShiftState, std::int32_t X, std::int32_t Y,
                            TCustomLayer*) {
    const int tool = ComboBox2->ItemIndex();
    if (tool != 0 && tool != 1) {
        ImgView->Refresh(); // no tool runs; the view repaints all the same
        UpdatePreview();
        return;
    }
    TToolRun run;
    run.Tool = tool == 1 ? TTool::Magnet : TTool::Fill;
    run.X = X;
    run.Y = Y;
    run.FillColor = Color32FromColor(ColorDialog1->Color);
    run.SeedColor = document_.Picture().PixelS(X, Y);
    run.Tolerance = TrackBar1->value() / 100.0;
    if (run.Tool == TTool::Fill)
        run.FillType = static_cast<std::uint8_t>(ComboBox1->ItemIndex() & 0xFF);
    std::int32_t elapsed = 0; // the engine's time alone
    const TToolResult result = document_.Run(run, TickCount, elapsed);
    if (run.Tool == TTool::Magnet)
        Ido->SetCaption(QStringLiteral("Idő: %1  (%2 / %3)")
                            .arg(elapsed)
                            .arg(result.Count)
                            .arg(result.OutlineCount));
    else
        Ido->SetCaption(QStringLiteral("Idő: %1  (%2)").arg(elapsed).arg(result.Count));
    // Only what changed is repainted: the engine writes behind the view's back.
    ImgView->RefreshPixels(result.Left, result.Top, result.Right, result.Bottom);
    UpdatePreview(); // the region under the pointer may have changed with the picture
}

// ---- Undo, redo, saving, closing, dropping, zooming with the wheel

bool TForm1::Undo() {
    TPixelBox changed;
    const bool undone = document_.Undo(&changed);
    ImgView->RefreshPixels(changed.Left, changed.Top, changed.Right, changed.Bottom);
    UpdatePreview();
    return undone;
}

bool TForm1::Redo() {
    TPixelBox changed;
    const bool redone = document_.Redo(&changed);
    ImgView->RefreshPixels(changed.Left, changed.Top, changed.Right, changed.Bottom);
    UpdatePreview();
    return redone;
}

bool TForm1::Save() {
    if (document_.Empty())
        return false;
    if (document_.SaveFile().isEmpty())
        return SaveAs(); // the loaded original is overwritten only when the user chooses it
    SaveTo(document_.SaveFile());
    return true;
}

bool TForm1::SaveAs() {
    if (document_.Empty())
        return false;
    QString proposed;
    if (!document_.LoadedFile().isEmpty()) {
        const QFileInfo loaded(document_.LoadedFile());
        proposed = loaded.dir().filePath(loaded.completeBaseName() + QStringLiteral(".png"));
    }
    if (!SavePictureDialog1->Execute(this, proposed))
        return false;
    SaveTo(SavePictureDialog1->FileName);
    return true;
}

namespace {
// The wait cursor while a picture is read or written: a large one takes a noticeable time.
// Restored however the work ends, the error box of a failure included.
struct BusyCursor {
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
} // namespace

void TForm1::SaveTo(const QString& fileName) {
    BusyCursor busy;
    document_.SaveTo(fileName); // atomic; throws with nothing changed
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!Modified()) {
        event->accept();
        return;
    }
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                    QStringLiteral("Save changes to %1 before closing?").arg(document_.Name()),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    const int answer = box.exec();
    bool close = answer == QMessageBox::Discard;
    if (answer == QMessageBox::Save)
        Guarded([&] { close = Save(); }); // a failed or cancelled save keeps the window open
    if (close)
        event->accept();
    else
        event->ignore();
}

namespace {
// The first local file of a drop; empty when there is none (folders and remote addresses are
// not pictures the loader can open).
QString DroppedFile(const QMimeData* data) {
    if (!data)
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            return url.toLocalFile();
    return {};
}
} // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedFile(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QString fileName = DroppedFile(event->mimeData());
    if (fileName.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Opened once the drop is over: the source of the drag waits for its answer, and an error
    // box must not keep it waiting.
    QTimer::singleShot(0, this, [this, fileName] { Guarded([&] { OpenPicture(fileName); }); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Shift, wherever the focus is, and the pointer leaving the picture steer the preview; the
    // events go on to their receivers unchanged.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift && isActiveWindow() &&
            !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            const bool held = event->type() == QEvent::KeyPress;
            if (held != shiftHeld_) {
                shiftHeld_ = held;
                UpdatePreview();
            }
        }
        return false;
    case QEvent::Leave:
        if (watched == ImgView->viewport()) {
            pointerOverView_ = false;
            UpdatePreview();
        }
        return false;
    case QEvent::ToolTip: // the view's tooltip would cover the preview it describes
        return shiftHeld_ && (watched == ImgView || watched == ImgView->viewport());
    case QEvent::WindowDeactivate:
        if (watched == this && shiftHeld_) { // a release we will not see
            shiftHeld_ = false;
            UpdatePreview();
        }
        return false;
    default:
        break;
    }
    if (watched != ImgView->viewport() || event->type() != QEvent::Wheel)
        return QWidget::eventFilter(watched, event);
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier))
        return false;
    // A notch is 120; finer wheels step once their turns add up to one.
    wheelAngle_ += wheel->angleDelta().y();
    const int steps = wheelAngle_ / 120;
    wheelAngle_ -= steps * 120;
    if (steps != 0) {
        const std::int64_t next = std::clamp<std::int64_t>(
            std::int64_t(Nagyit->Value()) + steps, 1, std::numeric_limits<std::int32_t>::max());
        const QString text = QString::number(next);
        if (Nagyit->Text() != text)
            Guarded([&] { Nagyit->SetText(text); }); // as if typed: NagyitChange follows
    }
    wheel->accept();
    return true;
}

// ---- Picture, colour and zoom

void TForm1::BitBtn1Click(QObject*) {
    if (!ColorDialog1->Execute(this))
        return;
    QPalette palette = BitBtn1->palette();
    palette.setColor(QPalette::ButtonText, ToQColor(ColorDialog1->Color));
    BitBtn1->setPalette(palette);
    UpdatePreview(); // the overlay's colour follows the fill colour
}

void TForm1::BitBtn2Click(QObject*) {
    if (OpenPictureDialog1->Execute(this))
        LoadIntoView(OpenPictureDialog1->FileName);
}

void TForm1::BitBtn4Click(QObject*) {
    const QString fileName = OpenPictureDialog1->FileName;
    if (!fileName.isEmpty() && QFileInfo(fileName).isFile())
        LoadIntoView(fileName);
}

void TForm1::NagyitChange(QObject*) {
    ImgView->SetScale(static_cast<float>(Nagyit->Value()));
}

void TForm1::OpenPicture(const QString& fileName) {
    OpenPictureDialog1->FileName = QFileInfo(fileName).absoluteFilePath();
    LoadIntoView(OpenPictureDialog1->FileName);
}

void TForm1::LoadIntoView(const QString& fileName) {
    ImgView->ClearOverlay();
    {
        BusyCursor busy;
        document_.Load(fileName); // leaves the picture alone on failure
    }
    ImgView->Refresh();
    UpdatePreview();
}

// ---- Event log

void TForm1::BitBtn5Click(QObject*) {
    LogMessages = true;
    if (!log_)
        log_ = std::make_unique<TEventLog>(this, ListBox1);
}

} // namespace regionlab
