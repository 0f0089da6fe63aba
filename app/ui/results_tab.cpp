// The Solve command and the "Results" tab: status text, the two buttons, the
// state, component and summary pages, and the results CSV export.

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <utility>

#include "analysis/results_report.h"
#include "diagrams/diagrams.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"
#include "ui/results_dialog.h"
#include "ui/results_view.h"
#include "version/version.h"

namespace orvane::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

QWidget* MainWindow::_build_results_tab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 6, 4, 4);  // the tables need the panel's width
    results_status_label = new QLabel(NOT_SOLVED_TEXT);
    results_status_label->setWordWrap(true);
    layout->addWidget(results_status_label);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    open_results_button = new QPushButton("Open Results && Diagrams");
    export_csv_button = new QPushButton("Export CSV");
    open_results_button->setEnabled(false);
    export_csv_button->setEnabled(false);
    buttons->addWidget(open_results_button);
    buttons->addWidget(export_csv_button);
    layout->addLayout(buttons);

    results_tabs = new QTabWidget;
    results_tabs->setDocumentMode(true);  // no second frame inside the side panel's
    layout->addWidget(results_tabs, 1);

    // The results open beside their P-h diagram.
    connect(open_results_button, &QPushButton::clicked, this, [this] { open_diagram("Ph"); });
    const std::pair<QAction*, const char*> diagrams[] = {
        {action_diagram_ts, "Ts"},
        {action_diagram_pv, "Pv"},
        {action_diagram_ph, "Ph"},
        {action_diagram_hs, "Hs"},
    };
    for (const auto& [action, plot_type] : diagrams)
        connect(action, &QAction::triggered, this,
                [this, type = std::string(plot_type)] { open_diagram(type); });
    connect(export_csv_button, &QPushButton::clicked, this, &MainWindow::export_results_csv);
    connect(action_solve, &QAction::triggered, this, &MainWindow::solve_project);
    connect(action_export_csv, &QAction::triggered, this, &MainWindow::export_results_csv);
    return page;
}

void MainWindow::solve_project() {
    _run_solver();
    tabs->setCurrentWidget(results_tab);
}

void MainWindow::_run_solver() {
    statusBar()->showMessage("Solving...");
    // Construction and solve together: an escaping error becomes a "Solver error" result.
    solve_result = orvane::solve_project(project);
    refresh_results();
    _refresh_guided();
}

void MainWindow::refresh_results() {
    const bool solved = solve_result && solve_result->success;
    for (QAction* action : _diagram_actions)
        action->setEnabled(solved);
    open_results_button->setEnabled(solved);
    export_csv_button->setEnabled(solved);
    action_export_csv->setEnabled(solved);

    show_result_tooltips(connection_items, component_items,
                         solve_result ? &*solve_result : nullptr);
    while (results_tabs->count() > 0) {
        QWidget* page = results_tabs->widget(0);
        results_tabs->removeTab(0);
        page->deleteLater();
    }
    if (!solve_result) {
        results_status_label->setText(NOT_SOLVED_TEXT);
        statusBar()->showMessage(READY_MESSAGE);
        return;
    }
    const SolveResult& result = *solve_result;
    if (result.success) {
        results_status_label->setText("Solved: " + q(result.status) + ". " + q(result.message));
        statusBar()->showMessage("Solved: " + q(result.status), 5000);
    } else {
        results_status_label->setText(q(format_solve_failure(result)));
        statusBar()->showMessage("Solve failed: " + q(result.status), 5000);
    }
    // The side panel is narrow: the tables fit their columns to the content.
    if (!result.states.empty()) {
        QTableWidget* states = build_state_table(result);
        fit_columns_to_content(states);
        results_tabs->addTab(states, "States");
    }
    if (!result.components.empty()) {
        QTableWidget* components = build_component_table(result, project.components);
        fit_columns_to_content(components);
        results_tabs->addTab(components, "Components");
    }
    results_tabs->addTab(build_summary_widget(result, project), "Summary");
}

void MainWindow::_invalidate_solve() {
    if (!solve_result)
        return;
    solve_result.reset();
    refresh_results();
    // The guidance read the dropped result too; it must not go on calling the
    // model solved after an edit in the editors.
    _refresh_guided();
}

void MainWindow::open_diagram(const std::string& plot_type) {
    if (!solve_result || !solve_result->success) {
        QMessageBox::warning(this, "Diagram unavailable",
                             "Solve the model successfully before opening a diagram.");
        return;
    }
    std::vector<Curve> curves = build_curves(project, *solve_result, plot_type);
    if (curves.empty()) {
        QMessageBox::warning(this, "Diagram unavailable",
                             "No solved stream path is available for this diagram.");
        return;
    }
    ResultsDialog dialog(this, std::move(curves), plot_type, *solve_result, project,
                         project.components);
    dialog.exec();
}

void MainWindow::export_results_csv() {
    if (!solve_result || !solve_result->success) {
        QMessageBox::warning(this, "Export unavailable",
                             "Solve the model successfully before exporting results.");
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        this, "Export Results", q(project.title) + " results.csv", "CSV (*.csv);;All Files (*)");
    if (path.isEmpty())
        return;
    try {
        _write_results_csv(path.toStdString());
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Could not export results", QString::fromUtf8(e.what()));
        return;
    }
    statusBar()->showMessage("Exported results to " + path, 5000);
}

void MainWindow::_write_results_csv(const std::string& path) {
    if (!solve_result)
        throw ValueError("Solve the model successfully before exporting results.");
    // A temporary file beside the target, then one rename: a failure part-way
    // leaves any previous export whole.
    save_results_csv(std::filesystem::path(std::u8string(path.begin(), path.end())), project,
                     *solve_result, get_version());
}

}  // namespace orvane::ui
