#pragma once

#include <QDialog>
#include <QString>
#include <list>
#include <optional>
#include <vector>

#include "diagrams/diagrams.h"
#include "diagrams/tq_diagram.h"
#include "domain/model.h"
#include "solver/solve.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTabWidget;

namespace orvane::ui {

class CleanPlotWidget;

// The diagram dialog's style: light panels, white tables and boxes, and the
// large bold values of the cycle summary (labels named "metric").
extern const QString RESULTS_DIALOG_STYLESHEET;

// A cycle diagram beside the state table, component table, cycle summary
// and exergy table
// of one solve result, with the T-Q diagrams of its exchangers a click away.
// Built from the result held when it opens and run modally; it is not
// updated while open.
class ResultsDialog : public QDialog {
    Q_OBJECT
  public:
    ResultsDialog(QWidget* parent, std::vector<Curve> curves, PlotType plot_type,
                  const SolveResult& solve_result, const Project& project,
                  const std::list<Component>& components);

    // Child widgets, for the tests and the screenshot tool.
    QSplitter* splitter = nullptr;
    CleanPlotWidget* plot = nullptr;
    QTabWidget* tabs = nullptr;
    QLabel* property_model = nullptr;          // the result's backend name and accuracy note
    QPushButton* save_image_button = nullptr;  // "Save Image…" of the plot
    QPushButton* copy_image_button = nullptr;  // "Copy Image" of the plot
    // "Exergy Chart": where the fuel exergy goes; disabled without figures.
    QPushButton* exergy_chart_button = nullptr;
    // "T-Q Diagram" with one entry per exchanger; null without exchangers.
    QPushButton* tq_diagram_button = nullptr;
    // The chart's background lines: "Isobars" (T-s, h-s, P-v) or "Isotherms"
    // (P-h), and "Quality lines" inside the dome; off when the dialog opens.
    QCheckBox* constant_lines_box = nullptr;
    QCheckBox* quality_lines_box = nullptr;
    QPushButton* close_button = nullptr;

  private:
    // By menu entry: the diagram, or nothing where it cannot be drawn.
    std::vector<std::optional<TqDiagram>> _tq_diagrams;
};

}  // namespace orvane::ui
