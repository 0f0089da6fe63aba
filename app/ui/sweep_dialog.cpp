/*
 * Lets the user vary one numeric parameter of a project over a range, then shows the computed
 * figures in a table and a plot and exports them as CSV. The constructor lists parameters and
 * metrics in two combo boxes whose rows match _parameters and _outputs by index. run() stores its
 * outcome in result, which the table, the plot, the status notes and the export all read. It is
 * empty until a run succeeds, so each of them checks it first.
 */
#include "ui/sweep_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>

#include "common/csv.h"
#include "common/number_format.h"
#include "ui/plot_widget.h"

namespace orvane::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr double SPIN_LIMIT = 1e12;
constexpr int SPIN_DECIMALS = 4;
constexpr int MIN_STEPS = 2;
constexpr int MAX_STEPS = 200;
constexpr int DEFAULT_STEPS = 11;

// The wait cursor for as long as a sweep runs, restored however the run ends.
class WaitCursor {
  public:
    // Qt keeps override cursors on a stack, so every set needs exactly one restore. That is why
    // copying is ruled out below: a copy would restore a second time.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The default range of a QDoubleSpinBox ends at 99.99 and would clamp larger model values. The
// decimals are set first because the range limits are rounded to them.
QDoubleSpinBox* make_value_spin() {
    auto* spin = new QDoubleSpinBox;
    spin->setDecimals(SPIN_DECIMALS);
    spin->setRange(-SPIN_LIMIT, SPIN_LIMIT);
    return spin;
}

}  // namespace

// Suggests 40 percent either side of a positive value, cut to the bounds that exist: 10 gives 6 to
// 14, and 0.9 with a highest of 1 gives 0.54 to 1. Zero gives 0 to 1, and a missing or non-finite
// value is treated as 1.
std::pair<double, double> sweep_prefill_range(std::optional<double> value,
                                              std::optional<double> lowest,
                                              std::optional<double> highest) {
    const double v = (value && std::isfinite(*value)) ? *value : 1.0;
    double low = 0.0;
    double high = 1.0;
    if (v != 0.0) {
        low = 0.6 * v;
        high = 1.4 * v;
    }
    if (high <= low)
        high = low + 1.0;
    if (lowest)
        low = std::max(low, *lowest);
    if (highest)
        high = std::min(high, *highest);
    if (high <= low) {
        // The value sits at an end of its range: sweep the range itself.
        if (lowest && highest && *highest > *lowest)
            return {*lowest, *highest};
        // With a value of 100, a highest of 50 and no lowest, low is 60 and high is cut to 50; the
        // result is then 49 to 50.
        if (highest)
            return {std::min(low, *highest) - 1.0, *highest};
        // With a value of 10 and only a lowest of 20, low rises to 20 above high at 14, and the
        // result is 20 to 21.
        return {low, low + 1.0};
    }
    return {low, high};
}

// NaN becomes an empty text, so its table cell stays blank.
QString sweep_table_text(double value) {
    if (std::isnan(value))
        return {};
    return q(format_general(value, 6));
}

QString label_with_unit(const std::string& label, const std::string& unit) {
    return unit.empty() ? q(label) : q(label) + " [" + q(unit) + "]";
}

// Reads the parameters and metrics once, builds the widgets from them and connects the signals
// last. Nothing is computed until run() is called.
SweepDialog::SweepDialog(const Project& project_, QWidget* parent)
    : QDialog(parent), project(project_) {
    setWindowTitle(q(project.title) + " - Parametric Sweep");
    resize(1200, 760);

    _parameters = discover_parameters(project);
    // The summary's figures, then the plant's exergy figures.
    _outputs = default_outputs(&project);
    for (SweepOutput& o : exergy_outputs())
        _outputs.push_back(std::move(o));

    // run() calls through this member, so assigning another function changes how later sweeps are
    // computed.
    sweep_runner = [](const Project& base, const SweepParameter& parameter,
                      const std::vector<double>& values, const std::vector<SweepOutput>& outputs) {
        return run_sweep(base, parameter, values, outputs);
    };

    auto* root = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    root->addLayout(controls);

    auto* form = new QFormLayout;
    param_combo = new QComboBox;
    // A parameter the model does not read as it stands is listed greyed,
    // with the reason, so that a sweep never draws a line it cannot move.
    int first_read = -1;
    // Unread parameters still get a row, because _current_parameter() uses the combo row as an
    // index into _parameters. Skipping one would shift all rows after it.
    for (std::size_t i = 0; i < _parameters.size(); ++i) {
        const SweepParameter& p = _parameters[i];
        const std::optional<std::string> unread = unread_reason(project, p);
        param_combo->addItem(label_with_unit(p.label, p.unit) +
                             (unread ? " \u2014 " + q(*unread) : QString()));
        const int row = static_cast<int>(i);
        if (unread) {
            if (auto* items = qobject_cast<QStandardItemModel*>(param_combo->model()))
                items->item(row)->setEnabled(false);
            param_combo->setItemData(row, q(*unread), Qt::ToolTipRole);
        } else if (first_read < 0) {
            first_read = row;
        }
    }
    // Row 0 is already current once the combo has items, so only a later first choice needs
    // setting.
    if (first_read > 0)
        param_combo->setCurrentIndex(first_read);
    start_spin = make_value_spin();
    stop_spin = make_value_spin();
    steps_spin = new QSpinBox;
    steps_spin->setRange(MIN_STEPS, MAX_STEPS);
    steps_spin->setValue(DEFAULT_STEPS);
    metric_combo = new QComboBox;
    for (const SweepOutput& o : _outputs)
        metric_combo->addItem(label_with_unit(o.label, o.unit));
    form->addRow("Sweep parameter", param_combo);
    form->addRow("Start", start_spin);
    form->addRow("Stop", stop_spin);
    form->addRow("Steps", steps_spin);
    form->addRow("Plot metric", metric_combo);
    controls->addLayout(form, 1);

    auto* buttons = new QVBoxLayout;
    run_button = new QPushButton("Run Sweep");
    export_button = new QPushButton("Export CSV...");
    export_button->setEnabled(false);
    close_button = new QPushButton("Close");
    buttons->addWidget(run_button);
    buttons->addWidget(export_button);
    buttons->addStretch(1);
    buttons->addWidget(close_button);
    controls->addLayout(buttons);

    status_label = new QLabel("Pick a parameter and range, then Run Sweep.");
    root->addWidget(status_label);

    splitter = new QSplitter(Qt::Horizontal);
    plot_holder = new QWidget;
    plot_layout = new QVBoxLayout(plot_holder);
    plot_layout->setContentsMargins(0, 0, 0, 0);
    table = new QTableWidget;
    // The table reports results; there is nothing in it to edit.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    splitter->addWidget(plot_holder);
    splitter->addWidget(table);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    root->addWidget(splitter, 1);

    // Connected only after both combos are filled, so that adding rows does not call the slots
    // while widgets they use are still missing. The first prefill is therefore called by hand
    // below.
    connect(param_combo, &QComboBox::currentIndexChanged, this, &SweepDialog::_prefill_range);
    connect(metric_combo, &QComboBox::currentIndexChanged, this, &SweepDialog::_populate_plot);
    connect(run_button, &QPushButton::clicked, this, &SweepDialog::run);
    connect(export_button, &QPushButton::clicked, this, &SweepDialog::export_csv);
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);

    if (_parameters.empty()) {
        run_button->setEnabled(false);
        status_label->setText(
            "This model has no numeric parameters to sweep - add components first.");
    } else {
        _prefill_range();
    }
}

// An empty combo reports index -1, which yields no parameter; callers then return without doing
// anything.
std::optional<SweepParameter> SweepDialog::_current_parameter() const {
    const int index = param_combo->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= _parameters.size())
        return std::nullopt;
    return _parameters[static_cast<std::size_t>(index)];
}

// Runs on each change of parameter and replaces whatever start and stop were typed. run() reads
// the spin boxes, so the sweep uses the rounded figures: 0.740736 becomes 0.7407.
void SweepDialog::_prefill_range() {
    const std::optional<SweepParameter> parameter = _current_parameter();
    if (!parameter)
        return;
    const auto [lowest, highest] = parameter_bounds(project, *parameter);
    const auto [low, high] =
        sweep_prefill_range(parameter->current_value(project), lowest, highest);
    // The spin boxes round to their four decimals.
    start_spin->setValue(low);
    stop_spin->setValue(high);
}

// Sweeps the chosen parameter with the range shown, then refreshes table, plot and status. An
// exception from the runner ends in a message box and does not leave this slot.
void SweepDialog::run() {
    const std::optional<SweepParameter> parameter = _current_parameter();
    if (!parameter)
        return;
    const std::vector<double> values =
        linspace(start_spin->value(), stop_spin->value(), steps_spin->value());

    run_button->setEnabled(false);
    QString failure;
    {
        // The inner block ends before any message box opens, so the box does not appear under a
        // wait cursor.
        WaitCursor wait;
        try {
            result = sweep_runner(project, *parameter, values, _outputs);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = "The sweep stopped with an unknown error.";
        }
    }
    run_button->setEnabled(true);
    // Tests for null, not for empty, so an exception whose text is empty still counts as a
    // failure. A throwing runner leaves the earlier result in place, hence the reset.
    if (!failure.isNull()) {
        result.reset();
        QMessageBox::critical(this, "Sweep failed", failure);
        return;
    }

    export_button->setEnabled(result->success_count() > 0);
    // Kept apart from the label because _populate_plot() adds notes to it again for each metric
    // chosen.
    _status_base = QString("Swept %1: %2/%3 points solved.")
                       .arg(q(parameter->label))
                       .arg(result->success_count())
                       .arg(result->points.size());
    _populate_table();
    _populate_plot();
}

// Explains a level line in the plot. Fewer than two values cannot show a change, so they give no
// note.
QString SweepDialog::_flat_note() const {
    const int index = metric_combo->currentIndex();
    if (!result || index < 0 || static_cast<std::size_t>(index) >= _outputs.size())
        return {};
    const SweepOutput& metric = _outputs[static_cast<std::size_t>(index)];
    const auto series = result->series(metric);
    if (series.size() < 2)
        return {};
    const auto [low, high] =
        std::minmax_element(series.begin(), series.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; });
    // The tolerance grows with the size of the figures: at 5000 a spread of up to 0.000005 counts
    // as flat, while below 1 it stays at 1e-9.
    if (high->second - low->second > 1e-9 * std::max(1.0, std::abs(high->second)))
        return {};
    return " " + q(metric.label) + " does not change over this range (" +
           q(format_general(low->second, 6)) + ").";
}

QString SweepDialog::_warning_note() const {
    if (!result)
        return {};
    // Counts points, not warnings: a point with three warnings adds one.
    const auto warned = std::count_if(result->points.begin(), result->points.end(),
                                      [](const SweepPoint& p) { return !p.warnings.empty(); });
    if (warned == 0)
        return {};
    return QString(" %1 point(s) carry warnings, ringed in amber; hover one for the reason.")
        .arg(warned);
}

// Columns are the swept value, one per output and the status. They come from result->outputs, so
// the table matches the run it shows.
void SweepDialog::_populate_table() {
    if (!result)
        return;
    QStringList headings{q(result->parameter.label)};
    for (const SweepOutput& o : result->outputs)
        headings << q(o.label);
    headings << "Status";

    // clear() removes items and headings but keeps the dimensions. The column count has to be set
    // before the headings, since labels apply only to existing columns.
    table->clear();
    table->setColumnCount(static_cast<int>(headings.size()));
    table->setHorizontalHeaderLabels(headings);
    table->setRowCount(static_cast<int>(result->points.size()));
    for (std::size_t r = 0; r < result->points.size(); ++r) {
        const SweepPoint& point = result->points[r];
        const int row = static_cast<int>(r);
        int column = 0;
        table->setItem(row, column++, new QTableWidgetItem(sweep_table_text(point.value)));
        for (const SweepOutput& o : result->outputs) {
            // A null pointer means the point has no such output, and the cell is left blank.
            const double* value = point.outputs.get(o.key());
            table->setItem(row, column++,
                           new QTableWidgetItem(value ? sweep_table_text(*value) : QString()));
        }
        auto* status = new QTableWidgetItem(q(std::string(status_text(point.status))));
        if (!point.warnings.empty()) {
            // A point that used an input other than as given is marked, with
            // the reasons on hover.
            status->setText(q(std::string(status_text(point.status))) + " \u26a0");
            QStringList reasons;
            for (const std::string& w : point.warnings)
                reasons << q(w);
            status->setToolTip(reasons.join("\n"));
        }
        table->setItem(row, column, status);
    }
    table->resizeColumnsToContents();
}

// Builds a new plot widget each time, after a run and on each change of metric. Changing the
// metric needs no new sweep, as result holds the figures already.
void SweepDialog::_populate_plot() {
    if (_plot_widget) {
        plot_layout->removeWidget(_plot_widget);
        // deleteLater() leaves the deletion to the event loop. The pointer is cleared at once,
        // because the return below can leave the dialog without a plot.
        _plot_widget->deleteLater();
        _plot_widget = nullptr;
    }
    const int index = metric_combo->currentIndex();
    if (!result || index < 0 || static_cast<std::size_t>(index) >= _outputs.size())
        return;
    const SweepOutput& metric = _outputs[static_cast<std::size_t>(index)];
    const SweepParameter& parameter = result->parameter;

    // A marker at every computed point; a point without a number breaks the
    // line and is marked on the axis with its reason.
    Curve curve;
    curve.name = metric.label;
    curve.closed = false;
    std::vector<CleanPlotWidget::Gap> gaps;
    std::vector<CleanPlotWidget::Flag> flags;
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const std::string key = metric.key();
    for (const SweepPoint& point : result->points) {
        const double* value = point.outputs.get(key);
        // Only a solved point with a finite figure is drawn. A solved point can still lack this
        // metric, and then becomes a gap just as a failed one does.
        if (point.success && value && std::isfinite(*value)) {
            curve.cycle.push_back({point.value, *value});
            if (!point.warnings.empty()) {
                QStringList reasons;
                for (const std::string& w : point.warnings)
                    reasons << q(w);
                flags.push_back({{point.value, *value}, reasons.join("\n")});
            }
            continue;
        }
        curve.cycle.push_back({point.value, NaN});
        QString reason = q(std::string(status_text(point.status)));
        // A solved point names the missing metric as its reason; a failed one gives its status,
        // followed by its message if there is one.
        if (point.success)
            reason = "no " + q(metric.label) + " at this point";
        else if (!point.message.empty())
            reason += " \u2014 " + q(point.message);
        gaps.push_back({point.value, reason});
    }

    _plot_widget = new CleanPlotWidget({curve}, q(metric.label) + " vs " + q(parameter.label),
                                       label_with_unit(parameter.label, parameter.unit),
                                       label_with_unit(metric.label, metric.unit), false, false);
    _plot_widget->marker_labels = false;
    _plot_widget->direction_arrows = false;
    _plot_widget->gaps = std::move(gaps);
    _plot_widget->flags = std::move(flags);
    plot_layout->addWidget(_plot_widget);
    // Built afresh from the base text, so notes for the metric shown before do not pile up.
    status_label->setText(_status_base + _flat_note() + _warning_note());
}

// Writes the stored result without running the sweep again. A cancelled file dialog gives an empty
// path and ends quietly, and a failed write is reported in a message box. The path goes through
// UTF-16 so that names outside ASCII survive.
void SweepDialog::export_csv() {
    if (!result)
        return;
    const QString path = QFileDialog::getSaveFileName(
        this, "Export sweep CSV", q(project.title) + " sweep.csv", "CSV (*.csv)");
    if (path.isEmpty())
        return;
    try {
        // Rows keep their CR LF; a failed write leaves any earlier file as it was.
        save_csv_text(std::filesystem::path(path.toStdU16String()), sweep_to_csv(*result));
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Export failed", QString::fromUtf8(e.what()));
    }
}

}  // namespace orvane::ui
