#pragma once

// An exchanger's T-Q diagram in a window of its own: the plot, the figures
// it is read for (duty, pinch, UA) and the picture commands.

#include <QDialog>
#include <QString>

#include "diagrams/tq_diagram.h"

class QLabel;
class QPushButton;

namespace orvane::ui {

class CleanPlotWidget;

// The text of the commands that open a T-Q diagram.
inline constexpr const char* TQ_DIAGRAM_TEXT = "T-Q Diagram";

// "Duty 44483.4 kW · ΔT min 10 K at 35 % of the duty · UA 815.561 kW/K".
QString tq_figures_text(const TqDiagram& diagram);

class TqDiagramDialog : public QDialog {
    Q_OBJECT
  public:
    TqDiagramDialog(QWidget* parent, const TqDiagram& diagram);

    // Child widgets, for the tests.
    CleanPlotWidget* plot = nullptr;
    QLabel* figures = nullptr;
    QPushButton* save_image_button = nullptr;
    QPushButton* copy_image_button = nullptr;
};

}  // namespace orvane::ui
