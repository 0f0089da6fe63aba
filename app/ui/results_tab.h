#pragma once

#include <QWidget>
#include <string>

#include "diagrams/diagrams.h"

class QLabel;
class QPushButton;
class QTabWidget;

namespace orvane::ui {

class ProjectDocument;

// The Results tab's text before any solve and after every edit.
inline constexpr const char* NOT_SOLVED_TEXT =
    "Not solved yet. Press Solve to run the model using each component's current settings.";

// The "Results" tab: the status text, "Open Results & Diagrams" and "Export
// CSV", and the state, component, summary and exergy pages of the document's held
// solve result, rebuilt whenever a result is held or dropped.
class ResultsTab : public QWidget {
    Q_OBJECT
  public:
    explicit ResultsTab(ProjectDocument* document, QWidget* parent = nullptr);

    QLabel* results_status_label = nullptr;
    // What the solver found and the inputs it did not use as given; hidden
    // when there is neither.
    QLabel* results_diagnosis_label = nullptr;
    QPushButton* open_results_button = nullptr;
    QPushButton* export_csv_button = nullptr;
    // Shown over the greyed tables of a failed solve.
    QLabel* not_converged_banner = nullptr;
    QTabWidget* results_tabs = nullptr;

    void refresh_results();
    void export_results_csv();
    // Throws what the write throws; a failure leaves any previous file as it was.
    void _write_results_csv(const std::string& path);
    // Opens the diagram dialog of a plot type over the held result, modally;
    // warns when there is nothing to draw.
    void open_diagram(PlotType plot_type);
    // Opens the T-Q diagram of an exchanger over the held result, modally;
    // warns with the reason when it has none.
    void open_tq_diagram(const std::string& component_id);

  signals:
    void status_message(const QString& text, int timeout_ms);

  private:
    ProjectDocument* _document;
};

}  // namespace orvane::ui
