#include "Controls.h"

#include "regionlab/PictureLoader.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <chrono>
#include <optional>

namespace regionlab {

namespace {

// The palette role that stands for each system colour index.
QPalette::ColorRole SystemColorRole(int index) {
    switch (index) {
    case 2:  // active caption
    case 13: // highlight
        return QPalette::Highlight;
    case 5: // window
        return QPalette::Base;
    case 6:  // window frame
    case 21: // 3-D dark shadow
        return QPalette::Shadow;
    case 7: // menu text
        return QPalette::WindowText;
    case 8: // window text
        return QPalette::Text;
    case 9:  // caption text
    case 14: // highlighted text
        return QPalette::HighlightedText;
    case 12: // application workspace
    case 16: // button shadow
        return QPalette::Dark;
    case 17: // grey text
        return QPalette::PlaceholderText;
    case 18: // button text
        return QPalette::ButtonText;
    case 20: // button highlight
        return QPalette::Light;
    case 22: // 3-D light
        return QPalette::Midlight;
    case 23: // info text
        return QPalette::ToolTipText;
    case 24: // info background
        return QPalette::ToolTipBase;
    case 3:  // inactive caption
    case 19: // inactive caption text
        return QPalette::Mid;
    case 15: // button face
        return QPalette::Button;
    default: // scroll bar, desktop, menu, borders
        return QPalette::Window;
    }
}

// Texts the file dialog can filter by: the patterns of an entry separated by blanks.
QString DialogFilter(const QString& entry) {
    const qsizetype open = entry.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return entry;
    QString patterns = entry.mid(open);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    return entry.left(open) + patterns;
}

// The slider action of a track bar key.
std::optional<QAbstractSlider::SliderAction> TrackBarAction(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        return QAbstractSlider::SliderSingleStepSub;
    case Qt::Key_Right:
    case Qt::Key_Down:
        return QAbstractSlider::SliderSingleStepAdd;
    case Qt::Key_PageUp:
        return QAbstractSlider::SliderPageStepSub;
    case Qt::Key_PageDown:
        return QAbstractSlider::SliderPageStepAdd;
    case Qt::Key_Home:
        return QAbstractSlider::SliderToMinimum;
    case Qt::Key_End:
        return QAbstractSlider::SliderToMaximum;
    default:
        return std::nullopt;
    }
}

} // namespace

TColor ColorToRGB(TColor color) {
    if (color >= 0)
        return color;
    const QColor c = QApplication::palette().color(SystemColorRole(color & 0xFF));
    return FromQColor(c);
}

TColor32 Color32FromColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return Color32(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, 255);
}

QColor ToQColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) {
    const QColor c = color.toRgb();
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

std::uint32_t GetTickCount() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
}

// ---- TLabel, TPanel

TLabel::TLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    adjustSize();
}

void TLabel::SetCaption(const QString& caption) {
    setText(caption);
    adjustSize();
}

TPanel::TPanel(const QString& caption, QWidget* parent) : QFrame(parent), caption_(caption) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    // Opaque: the window under the panel never needs repainting when a control on it does.
    setAutoFillBackground(true);
}

void TPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

// ---- TBitBtn, TComboBox

TBitBtn::TBitBtn(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    // Return and Enter are taken below: an auto-default button would take them too, but also
    // draw and size itself as a default button.
    setAutoDefault(false);
}

void TBitBtn::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

TComboBox::TComboBox(const QStringList& items, QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    addItems(items);
    // Qt keeps its current item while the field shows typed text; the selection read by the
    // program must be what the field shows.
    auto select = [this](int index) { itemIndex_ = index; };
    connect(this, &QComboBox::currentIndexChanged, this, select);
    connect(this, &QComboBox::activated, this, select); // also the item that was current
    // Every change of the field's text, typed or completed, comes through here; picking an item
    // changes the text before the index, so the pick has the last word.
    connect(this, &QComboBox::editTextChanged, this, &TComboBox::Shown);
    itemIndex_ = currentIndex();
}

void TComboBox::SetItemIndex(int index) {
    setCurrentIndex(index);
    itemIndex_ = currentIndex();
}

void TComboBox::Shown(const QString& text) {
    if (itemIndex_ >= 0 && itemIndex_ < count() && itemText(itemIndex_) == text)
        return; // an empty row stays itself, not the first empty row
    // An emptied field selects no item, although the empty rows' text is empty too: those are
    // picked from the list, whose pick comes after this and has the last word.
    itemIndex_ = text.isEmpty() ? -1 : findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// ---- TTrackBar

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    connect(this, &QSlider::valueChanged, this, &TTrackBar::changed);
}

void TTrackBar::keyPressEvent(QKeyEvent* event) {
    // Qt moves a horizontal slider up with Up and Page Up; this bar moves down with them.
    if (const auto action = TrackBarAction(event->key())) {
        event->accept();
        triggerAction(*action);
        emit changed();
        return;
    }
    QSlider::keyPressEvent(event);
    if (event->isAccepted())
        emit changed();
}

void TTrackBar::wheelEvent(QWheelEvent* event) {
    QSlider::wheelEvent(event);
    if (event->isAccepted())
        emit changed();
}

// Qt's styles make a middle click set the position where it lands; this bar moves by the keys,
// by left clicks on the groove (a page) and by dragging, and takes the middle button without
// doing anything, nor passing it on.
bool TTrackBar::MiddleButton(QMouseEvent* event) {
    if (event->button() != Qt::MiddleButton)
        return false;
    event->accept();
    return true;
}

void TTrackBar::mousePressEvent(QMouseEvent* event) {
    if (!MiddleButton(event))
        QSlider::mousePressEvent(event);
}

void TTrackBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!MiddleButton(event))
        QSlider::mouseDoubleClickEvent(event);
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* event) {
    if (MiddleButton(event))
        return;
    QSlider::mouseReleaseEvent(event);
    emit changed();
}

// ---- TSpinEdit

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setAlignment(Qt::AlignRight);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::changed);
}

std::int32_t TSpinEdit::ValueOf(const QString& text) noexcept {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size())
        return 0; // empty or a lone sign
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > std::int64_t(INT32_MAX) + 1)
            return 0;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        return 0;
    return static_cast<std::int32_t>(value);
}

QString TSpinEdit::Text() const {
    return lineEdit()->text();
}

void TSpinEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
}

void TSpinEdit::SetValue(std::int32_t value) {
    SetText(QString::number(value));
}

void TSpinEdit::stepBy(int steps) {
    // No bounds: the sum wraps like the 32-bit value it is.
    const std::int64_t next = std::int64_t(Value()) + std::int64_t(steps) * Increment;
    SetValue(static_cast<std::int32_t>(static_cast<std::uint32_t>(next)));
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
    return StepUpEnabled | StepDownEnabled;
}

QValidator::State TSpinEdit::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

void TSpinEdit::fixup(QString&) const {}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
    // Only the arrow keys step; the page keys are not the spin edit's.
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        event->ignore();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TSpinEdit::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

// ---- TColorDialog

TColorDialog::TColorDialog(QObject* parent) : QObject(parent) {}

bool TColorDialog::Execute(QWidget* parent) {
    QColorDialog dialog(ToQColor(Color), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Color = FromQColor(dialog.selectedColor());
    return true;
}

// ---- TOpenPictureDialog

TOpenPictureDialog::TOpenPictureDialog(QObject* parent) : QObject(parent) {}

QStringList TOpenPictureDialog::Filter() const {
    return PictureFilters();
}

bool TOpenPictureDialog::Execute(QWidget* parent) {
    const QStringList entries = Filter();
    QStringList filters;
    for (const QString& entry : entries)
        filters << DialogFilter(entry);

    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog); // the preview lives in the dialog
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile); // a typed name of a missing file is accepted
    dialog.setNameFilters(filters);
    // Show the entries exactly as written; the dialog filters by its own copy above.
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (types && types->count() == entries.size())
        for (int i = 0; i < entries.size(); ++i)
            types->setItemText(i, entries[i]);
    const int index = std::clamp(FilterIndex, 1, int(filters.size())) - 1;
    dialog.selectNameFilter(filters[index]);
    if (!FileName.isEmpty()) {
        dialog.selectFile(FileName);
        // selectFile leaves only the name in the field; the field shows the whole path.
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(FileName);
    }
    AddPreview(dialog);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
    const int chosen = types ? types->currentIndex() : filters.indexOf(dialog.selectedNameFilter());
    if (chosen >= 0)
        FilterIndex = chosen + 1;
    return true;
}

TSavePictureDialog::TSavePictureDialog(QObject* parent) : QObject(parent) {}

QStringList TSavePictureDialog::Filter() {
    QStringList entries;
    for (const PictureFormat& f : PictureFormats()) {
        if (!f.writable)
            continue;
        QStringList patterns;
        for (const QString& e : f.extensions)
            patterns << QStringLiteral("*.") + e;
        const QString entry =
            QStringLiteral("%1 (%2)").arg(f.description, patterns.join(QLatin1Char(' ')));
        if (f.extensions.contains(QStringLiteral("png")))
            entries.prepend(entry);
        else
            entries << entry;
    }
    return entries;
}

bool TSavePictureDialog::Execute(QWidget* parent, const QString& Proposed) {
    const QStringList filters = Filter();
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog); // the same dialog as for opening
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(0));
    // The entry's first pattern gives a bare name its extension.
    auto suffix = [&dialog](const QString& filter) {
        const qsizetype star = filter.indexOf(QStringLiteral("(*."));
        const qsizetype end = filter.indexOf(QRegularExpression(QStringLiteral("[ )]")), star + 3);
        dialog.setDefaultSuffix(star < 0 ? QString() : filter.mid(star + 3, end - star - 3));
    };
    suffix(filters.value(0));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, suffix);
    if (!Proposed.isEmpty())
        dialog.selectFile(Proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
    return true;
}

void TOpenPictureDialog::AddPreview(QFileDialog& dialog) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid)
        return;
    auto* box = new QWidget(&dialog);
    auto* layout = new QVBoxLayout(box);
    auto* size = new QLabel(box);
    auto* image = new QLabel(box);
    constexpr int kSide = 160;
    size->setAlignment(Qt::AlignCenter);
    image->setAlignment(Qt::AlignCenter);
    image->setFixedSize(kSide, kSide);
    image->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    layout->addWidget(size);
    layout->addWidget(image);
    layout->addStretch();
    grid->addWidget(box, 0, grid->columnCount(), grid->rowCount(), 1);

    QObject::connect(&dialog, &QFileDialog::currentChanged, box, [=](const QString& path) {
        size->clear();
        image->clear();
        const QFileInfo info(path);
        // Large files are not decoded for a preview: the dialog must stay responsive.
        constexpr qint64 kPreviewBytes = 64ll << 20;
        if (!info.isFile() || info.size() > kPreviewBytes)
            return;
        try {
            const TBitmap32 picture = ReadPicture(path);
            size->setText(QStringLiteral("(%1 x %2)").arg(picture.Width()).arg(picture.Height()));
            if (picture.Empty())
                return;
            const QImage wrapped(reinterpret_cast<const uchar*>(picture.Bits()), picture.Width(),
                                 picture.Height(), qsizetype(picture.Width()) * 4,
                                 QImage::Format_RGB32);
            QImage shown = wrapped;
            if (wrapped.width() > kSide - 4 || wrapped.height() > kSide - 4)
                shown = wrapped.scaled(kSide - 4, kSide - 4, Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
            image->setPixmap(QPixmap::fromImage(shown.copy()));
        } catch (...) {
            // A file that does not load simply has no preview.
        }
    });
}

} // namespace regionlab
