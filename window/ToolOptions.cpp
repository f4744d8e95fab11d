// The tools' options dialog and where the chosen options are kept.
#include "ToolOptions.h"

#include "Unit1.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace regionlab {

namespace {

// One settings file for the program, in the user's configuration folder.
QSettings Settings() {
    // The format, scope and both names are spelled out, so the file doesn't depend on what the
    // application object is called. An INI file holds text, which is why the readers below accept
    // a value's text as well as its own type.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("regionlab"),
                     QStringLiteral("regionlab"));
}

// These names are what stored files contain: after a rename the old entry is no longer found and
// its option falls back to the default.
const QString GlobalKey = QStringLiteral("tools/global");
const QString ConnectivityKey = QStringLiteral("tools/connectivity");
// the width of gaps to close, 0 while off; the width last chosen, kept while it is off
const QString CloseGapsKey = QStringLiteral("tools/closeGaps");
const QString GapWidthKey = QStringLiteral("tools/gapWidth");
const QString SoftEdgesKey = QStringLiteral("tools/softEdges");

// A whole number from 0 to 64 as written; anything else gives Default.
int ReadGapWidth(const QVariant& Value, int Default) {
    // A missing key arrives as an invalid QVariant, whose text is empty, so toInt fails and
    // Default is returned. Out of range isn't clamped: "65" gives Default, not 64.
    bool ok = false;
    const int n = Value.toString().toInt(&ok);
    return ok && n >= 0 && n <= 64 ? n : Default;
}

// A flag as written (a bool within this run, its text in the file); anything else leaves Flag.
void ReadFlag(const QVariant& Value, bool& Flag) {
    // The type is tested first because QVariant::toBool takes nearly any non-empty text for true.
    // A missing key matches neither branch.
    if (Value.typeId() == QMetaType::Bool)
        Flag = Value.toBool();
    else if (Value.typeId() == QMetaType::QString && (Value.toString() == QLatin1String("true") ||
                                                      Value.toString() == QLatin1String("false")))
        Flag = Value.toString() == QLatin1String("true");
}

} // namespace

// Starts from the defaults and checks each key by itself, so one bad entry costs only its own
// option.
TToolOptions LoadToolOptions() {
    const QSettings settings = Settings();
    TToolOptions options;
    ReadFlag(settings.value(GlobalKey), options.Global);
    ReadFlag(settings.value(SoftEdgesKey), options.SoftEdges);
    const QVariant connectivity = settings.value(ConnectivityKey);
    // Either the number or its text may come back, depending on whether it was set in this run or
    // read from the file. Past this test toInt can give only 4 or 8.
    if (connectivity == QVariant(4) || connectivity == QVariant(8) ||
        connectivity == QVariant(QStringLiteral("4")) ||
        connectivity == QVariant(QStringLiteral("8")))
        options.Connectivity = std::uint8_t(connectivity.toInt());
    options.CloseGaps = std::uint8_t(ReadGapWidth(settings.value(CloseGapsKey), 0));
    return options;
}

void SaveToolOptions(const TToolOptions& Options) {
    QSettings settings = Settings();
    settings.setValue(GlobalKey, Options.Global);
    settings.setValue(ConnectivityKey, int(Options.Connectivity));
    settings.setValue(CloseGapsKey, int(Options.CloseGaps));
    // Switching the option off must not erase the width. After 12 and then off, CloseGapsKey holds
    // 0 and GapWidthKey still 12, which the dialog offers again.
    if (Options.CloseGaps != 0)
        settings.setValue(GapWidthKey, int(Options.CloseGaps));
    settings.setValue(SoftEdgesKey, Options.SoftEdges);
}

TToolOptionsDialog::TToolOptionsDialog(const TToolOptions& Options, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ToolOptions"));
    setWindowTitle(tr("Tool options"));
    Global = new QCheckBox(tr("&Every pixel within the tolerance, connected to the seed or not"));
    Global->setObjectName(QStringLiteral("Global"));
    Global->setChecked(Options.Global);
    Diagonal = new QCheckBox(tr("&Diagonal neighbours join the region (8-connected)"));
    Diagonal->setObjectName(QStringLiteral("Diagonal"));
    Diagonal->setChecked(Options.Connectivity == 8);
    CloseGaps = new QCheckBox(tr("&Close gaps in lines up to this many pixels:"));
    CloseGaps->setObjectName(QStringLiteral("CloseGaps"));
    CloseGaps->setChecked(Options.CloseGaps != 0);
    GapWidth = new QSpinBox;
    GapWidth->setObjectName(QStringLiteral("GapWidth"));
    GapWidth->setRange(1, 64);
    // ReadGapWidth lets a stored 0 through, hence the max with 1; with nothing stored the box
    // shows 8.
    GapWidth->setValue(Options.CloseGaps != 0
                           ? Options.CloseGaps
                           : std::max(1, ReadGapWidth(Settings().value(GapWidthKey), 8)));
    // The connection below reports only later changes, so the initial state is set by hand.
    GapWidth->setEnabled(CloseGaps->isChecked());
    connect(CloseGaps, &QCheckBox::toggled, GapWidth, &QWidget::setEnabled);
    auto* gaps = new QHBoxLayout;
    gaps->addWidget(CloseGaps);
    gaps->addWidget(GapWidth);
    gaps->addStretch();
    SoftEdges = new QCheckBox(
        tr("&Soft edges: the fill recolours border pixels by how much of each the region covers"));
    SoftEdges->setObjectName(QStringLiteral("SoftEdges"));
    SoftEdges->setChecked(Options.SoftEdges);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The controls were made without a parent; adding them to this layout makes them children of
    // the dialog, which then deletes them.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Diagonal);
    layout->addWidget(Global);
    layout->addLayout(gaps);
    layout->addWidget(SoftEdges);
    layout->addWidget(buttons);
}

// An unchecked box gives 0 whatever width is displayed.
TToolOptions TToolOptionsDialog::Options() const {
    TToolOptions options;
    options.Global = Global->isChecked();
    options.Connectivity = Diagonal->isChecked() ? 8 : 4;
    options.CloseGaps = CloseGaps->isChecked() ? std::uint8_t(GapWidth->value()) : 0;
    options.SoftEdges = SoftEdges->isChecked();
    return options;
}

// The member is set before the preview is refreshed, since a preview request carries the tool
// options.
void TForm1::SetToolOptions(const TToolOptions& Options) {
    toolOptions_ = Options;
    SaveToolOptions(Options);
    UpdatePreview();
}

// Runs modally; Cancel leaves both the current options and the settings file untouched.
void TForm1::ShowToolOptions() {
    TToolOptionsDialog dialog(toolOptions_, this);
    if (dialog.exec() == QDialog::Accepted)
        SetToolOptions(dialog.Options());
}

} // namespace regionlab
