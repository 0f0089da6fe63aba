#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/sweep.h"
#include "domain/model.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTableWidget;
class QVBoxLayout;

namespace orvane::ui {

class CleanPlotWidget;

// The range offered for a parameter whose present value is `value`: 0.6× to
// 1.4× the value, 0 to 1 for a zero, and one unit upwards from 0.6× the value
// when that span would run downwards (a negative value). A missing or
// non-finite value counts as 1.
// Both ends are then held inside the field's range, where it has one.
std::pair<double, double> sweep_prefill_range(std::optional<double> value,
                                              std::optional<double> lowest = std::nullopt,
                                              std::optional<double> highest = std::nullopt);

// A sweep number as the table shows it: six significant digits, no trailing
// zeros (0.6, 1.23457e+06); empty for NaN.
QString sweep_table_text(double value);

// "{label} [{unit}]", or the bare label when the unit is empty.
QString label_with_unit(const std::string& label, const std::string& unit);

// The user's window onto the sweep engine: one input of the project varied over
// a range, every point solved on its own clone, one metric plotted against the
// input and every metric tabulated, and the whole sweep exported as CSV. The
// project is only read.
class SweepDialog : public QDialog {
    Q_OBJECT
  public:
    // Runs the sweep; run_sweep unless replaced.
    using SweepRunner =
        std::function<SweepResult(const Project&, const SweepParameter&, const std::vector<double>&,
                                  const std::vector<SweepOutput>&)>;

    explicit SweepDialog(const Project& project, QWidget* parent = nullptr);

    const Project& project;
    std::optional<SweepResult> result;  // absent at opening and after a failed run

    QComboBox* param_combo = nullptr;
    QDoubleSpinBox* start_spin = nullptr;
    QDoubleSpinBox* stop_spin = nullptr;
    QSpinBox* steps_spin = nullptr;
    QComboBox* metric_combo = nullptr;
    QPushButton* run_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* close_button = nullptr;
    QLabel* status_label = nullptr;
    QSplitter* splitter = nullptr;
    QWidget* plot_holder = nullptr;
    QVBoxLayout* plot_layout = nullptr;
    QTableWidget* table = nullptr;

    // The engine call of a run. Replaceable so that a failure escaping the
    // engine, which no project here provokes, can be shown.
    SweepRunner sweep_runner;

    void run();
    void export_csv();
    // The plot of the chosen metric over the last successful run, in
    // plot_layout; null before any. Replaced, not updated, on every redraw.
    CleanPlotWidget* plot_widget() const { return _plot_widget; }

  private:
    std::optional<SweepParameter> _current_parameter() const;
    void _prefill_range();
    void _populate_table();
    void _populate_plot();
    // " {metric} does not change over this range (v)." for a flat result, else empty.
    QString _flat_note() const;
    // " N point(s) carry warnings, …" when any point has one, else empty.
    QString _warning_note() const;
    QString _status_base;  // the last run's "Swept …" line

    std::vector<SweepParameter> _parameters;  // one per parameter combo entry
    std::vector<SweepOutput> _outputs;        // one per metric combo entry
    CleanPlotWidget* _plot_widget = nullptr;
};

}  // namespace orvane::ui
