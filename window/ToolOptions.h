// The tools' options beyond the panel (how the region is grown), kept between runs of the program
// and set in a small dialog of their own, so that the panel keeps its controls and texts as they
// are. Every option is off by default, and off the tools work as the panel alone says.
#pragma once

#include "regionlab/unitRegion.h"

#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace regionlab {

// The options as last chosen; the defaults when none were, or when what is stored is not an
// option's value (a settings file edited by hand).
TToolOptions LoadToolOptions();
void SaveToolOptions(const TToolOptions& Options);

class TToolOptionsDialog : public QDialog {
    Q_OBJECT

public:
    TToolOptionsDialog(const TToolOptions& Options, QWidget* parent = nullptr);
    // What the dialog's controls now say.
    TToolOptions Options() const;

    QCheckBox* Global;
    QCheckBox* Diagonal; // connectivity 8
    // close gaps of up to GapWidth pixels
    QCheckBox* CloseGaps;
    QSpinBox* GapWidth;
    QCheckBox* SoftEdges;
};

} // namespace regionlab
