// The panel's handlers: start-up, the tolerance shown, the colour, the two "Load image" buttons,
// the zoom, and the switch of the event log.
#include "BusyCursor.h"
#include "Unit1.h"

#include <QFileInfo>

namespace regionlab {

void TForm1::FormCreate(QObject*) {
    ComboBox1->SetItemIndex(0);
    ComboBox2->SetItemIndex(0);
}

void TForm1::TrackBar1Change(QObject*) {
    Label3->SetCaption(QString::number(TrackBar1->value()));
    UpdatePreview();
}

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

void TForm1::BitBtn5Click(QObject*) {
    LogMessages = true;
    if (!log_)
        log_ = std::make_unique<TEventLog>(this, ListBox1);
}

} // namespace regionlab
