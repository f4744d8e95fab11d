// The form's construction: the controls of the layout, the keyboard order, and the wiring of
// each control to its handler. The handlers live in rooms of their own (see Unit1.h).
#include "Unit1.h"

#include "Application.h"

#include <QHBoxLayout>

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
    // Liberation Sans at 11 pixels, fully hinted, its letters 0.15 pixel closer, gives the
    // auto-sized labels the sizes the layout was drawn for: "fill_type" 35, "tolerance" 44,
    // "Label3" 32, "Ido" 15 (no stretch of the width gives all four at once).
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.15);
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
            ImgView->SetOverlay(region.Left, region.Top, region.Bits, colour, region.Coverage);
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
    document_.BeforeChange = nullptr;
    preview_.reset();             // stops reading the picture before the document goes
    ImgView->SetPicture(nullptr); // the view, a child, outlives the document
}

} // namespace regionlab
