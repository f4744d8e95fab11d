// The tools' options dialog and where the chosen options are kept.
#include "ToolOptions.h"

#include "Unit1.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QSettings>
#include <QVBoxLayout>

namespace regionlab {

namespace {

// One settings file for the program, in the user's configuration folder.
QSettings Settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("regionlab"),
                     QStringLiteral("regionlab"));
}

const QString GlobalKey = QStringLiteral("tools/global");
const QString ConnectivityKey = QStringLiteral("tools/connectivity");
const QString SoftEdgesKey = QStringLiteral("tools/softEdges");

// A flag as written (a bool within this run, its text in the file); anything else leaves Flag.
void ReadFlag(const QVariant& Value, bool& Flag) {
    if (Value.typeId() == QMetaType::Bool)
        Flag = Value.toBool();
    else if (Value.typeId() == QMetaType::QString && (Value.toString() == QLatin1String("true") ||
                                                      Value.toString() == QLatin1String("false")))
        Flag = Value.toString() == QLatin1String("true");
}

} // namespace

TToolOptions LoadToolOptions() {
    const QSettings settings = Settings();
    TToolOptions options;
    ReadFlag(settings.value(GlobalKey), options.Global);
    ReadFlag(settings.value(SoftEdgesKey), options.SoftEdges);
    const QVariant connectivity = settings.value(ConnectivityKey);
    if (connectivity == QVariant(4) || connectivity == QVariant(8) ||
        connectivity == QVariant(QStringLiteral("4")) ||
        connectivity == QVariant(QStringLiteral("8")))
        options.Connectivity = std::uint8_t(connectivity.toInt());
    return options;
}

void SaveToolOptions(const TToolOptions& Options) {
    QSettings settings = Settings();
    settings.setValue(GlobalKey, Options.Global);
    settings.setValue(ConnectivityKey, int(Options.Connectivity));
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
    SoftEdges = new QCheckBox(
        tr("&Soft edges: the fill recolours border pixels by how much of each the region covers"));
    SoftEdges->setObjectName(QStringLiteral("SoftEdges"));
    SoftEdges->setChecked(Options.SoftEdges);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Diagonal);
    layout->addWidget(Global);
    layout->addWidget(SoftEdges);
    layout->addWidget(buttons);
}

TToolOptions TToolOptionsDialog::Options() const {
    TToolOptions options;
    options.Global = Global->isChecked();
    options.Connectivity = Diagonal->isChecked() ? 8 : 4;
    options.SoftEdges = SoftEdges->isChecked();
    return options;
}

void TForm1::SetToolOptions(const TToolOptions& Options) {
    toolOptions_ = Options;
    SaveToolOptions(Options);
    UpdatePreview();
}

void TForm1::ShowToolOptions() {
    TToolOptionsDialog dialog(toolOptions_, this);
    if (dialog.exec() == QDialog::Accepted)
        SetToolOptions(dialog.Options());
}

} // namespace regionlab
