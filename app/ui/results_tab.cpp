// The Solve command and the "Results" tab: status text, the two buttons, the
// state, component and summary pages, and the results CSV export.

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <optional>
#include <utility>

#include "analysis/exergy.h"
#include "analysis/results_report.h"
#include "diagrams/diagrams.h"
#include "diagrams/tq_diagram.h"
#include "ui/canvas.h"
#include "ui/project_document.h"
#include "ui/results_dialog.h"
#include "ui/results_tab.h"

#include "ui/guided_panel.h"
#include "ui/results_view.h"
#include "ui/tq_diagram_dialog.h"
#include "version/version.h"

namespace orvane::ui {
namespace {

// Decodes the bytes as UTF-8, so accents and symbols in project text reach the widgets intact.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Builds the tab in its not-solved look and reads nothing from the document yet. The labels,
// buttons and pages change when one of the document signals connected below runs refresh_results.
ResultsTab::ResultsTab(ProjectDocument* document, QWidget* parent)
    : QWidget(parent), _document(document) {
    // Installing the layout on this widget makes the tab the parent of what is added to it, so the
    // widgets created here without a parent are deleted with the tab.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 6, 2, 4);  // the tables need the panel's width
    results_status_label = new QLabel(NOT_SOLVED_TEXT);
    results_status_label->setWordWrap(true);
    layout->addWidget(results_status_label);
    results_diagnosis_label = new QLabel;
    results_diagnosis_label->setWordWrap(true);
    results_diagnosis_label->setVisible(false);
    layout->addWidget(results_diagnosis_label);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    // A doubled ampersand shows as one "&" in a button text; a single one would be taken as a
    // shortcut marker.
    open_results_button = new QPushButton("Open Results && Diagrams");
    export_csv_button = new QPushButton("Export CSV");
    // Both buttons work on a successful result only, so they start disabled and refresh_results
    // sets them together.
    open_results_button->setEnabled(false);
    export_csv_button->setEnabled(false);
    buttons->addWidget(open_results_button);
    buttons->addWidget(export_csv_button);
    layout->addLayout(buttons);

    // The banner sits beside the page stack, not inside it, so it survives when refresh_results
    // throws the pages away.
    not_converged_banner = build_not_converged_banner();
    not_converged_banner->setVisible(false);
    layout->addWidget(not_converged_banner);
    results_tabs = new QTabWidget;
    results_tabs->setDocumentMode(true);  // no second frame inside the side panel's
    layout->addWidget(results_tabs, 1);

    // The results open beside their P-h diagram.
    connect(open_results_button, &QPushButton::clicked, this,
            [this] { open_diagram(PlotType::Ph); });
    connect(export_csv_button, &QPushButton::clicked, this, &ResultsTab::export_results_csv);
    // The three signals share one slot. It reads the document afresh and takes nothing from the
    // signal, so it gives the right view whichever of them fired.
    connect(document, &ProjectDocument::result_held, this, &ResultsTab::refresh_results);
    connect(document, &ProjectDocument::result_dropped, this, &ResultsTab::refresh_results);
    connect(document, &ProjectDocument::project_replaced, this, &ResultsTab::refresh_results);
}

// Rebuilds the whole tab from the held result and keeps nothing of the earlier pages. There are
// three outcomes: no result leaves the page stack empty, a failed solve shows its message and any
// last iterate, and a successful solve adds the exergy figures.
void ResultsTab::refresh_results() {
    const std::optional<SolveResult>& solve_result = _document->solve_result();
    const Project& project = _document->project();
    const bool solved = solve_result && solve_result->success;
    open_results_button->setEnabled(solved);
    export_csv_button->setEnabled(solved);

    // removeTab only detaches a page and does not delete it, so the pointer is taken first and the
    // page deleted afterwards. Working on index 0 until the count is zero avoids skipping pages as
    // the indexes shift. deleteLater waits for the event loop, so a page is not destroyed in the
    // middle of handling its own event.
    while (results_tabs->count() > 0) {
        QWidget* page = results_tabs->widget(0);
        results_tabs->removeTab(0);
        page->deleteLater();
    }
    // Findings are shown for good and failed solves alike; an empty text hides the label so that
    // it takes no room.
    const QString findings = solve_result ? q(format_findings(*solve_result)) : QString();
    results_diagnosis_label->setText(findings);
    results_diagnosis_label->setVisible(!findings.isEmpty());
    if (!solve_result) {
        results_status_label->setText(NOT_SOLVED_TEXT);
        // Clears the colour that an earlier solve left on the label.
        results_status_label->setStyleSheet({});
        not_converged_banner->setVisible(false);
        emit status_message(READY_MESSAGE, 0);
        return;
    }
    const SolveResult& result = *solve_result;
    if (result.success) {
        // Inputs not used as given colour the headline and are counted in it.
        const auto warnings = static_cast<int>(result.warnings.size());
        // Only the first warning is quoted, after the count: three warnings read "3 warning(s):"
        // and then the first message. front() is reached only when the count is not zero. The
        // message is filled in last, so a "%1" inside it is not taken for a placeholder.
        results_status_label->setText("Solved: " + q(std::string(status_text(result.status))) +
                                      ". " + q(result.message) +
                                      (warnings ? QString(" %1 warning(s): %2")
                                                      .arg(warnings)
                                                      .arg(q(result.warnings.front().message))
                                                : QString()));
        results_status_label->setStyleSheet(
            QString("color: %1;")
                .arg(warnings ? level_color(LEVEL_NEEDS_INFO) : level_color(LEVEL_READY)));
        emit status_message("Solved: " + q(std::string(status_text(result.status))), 5000);
    } else {
        results_status_label->setText(q(format_solve_failure(result)));
        results_status_label->setStyleSheet(QString("color: %1;").arg(level_color(LEVEL_CONFLICT)));
        emit status_message("Solve failed: " + q(std::string(status_text(result.status))), 5000);
    }
    // Only a good solve has states worth an exergy balance.
    std::optional<ExergyAnalysis> exergy;
    if (result.success)
        exergy = analyse_exergy(project, result);
    // A null pointer tells the builders to leave out the exergy figures. They copy what they show,
    // so the local analysis need not outlive this call.
    const ExergyAnalysis* exergy_ptr = exergy ? &*exergy : nullptr;
    // A failed solve without states has no last iterate to warn about, so the banner stays hidden
    // then.
    not_converged_banner->setVisible(!result.success && !result.states.empty());
    // The side panel is narrow: the tables fit their columns to the content.
    if (!result.states.empty()) {
        QTableWidget* states = build_state_table(result, exergy_ptr);
        fit_columns_to_content(states);
        results_tabs->addTab(states, "States");
    }
    if (!result.components.empty()) {
        QTableWidget* components = build_component_table(result, project.components);
        fit_columns_to_content(components);
        results_tabs->addTab(components, "Components");
    }
    // Added for failed solves too, since this page holds the solver's message and notes even when
    // both tables are empty.
    results_tabs->addTab(build_summary_widget(result, project, exergy_ptr), "Summary");
    if (exergy) {
        QWidget* page = build_exergy_widget(*exergy);
        // The builder returns only the page, so its table is found by the object name that
        // build_exergy_table sets. fit_columns_to_content uses the pointer without a null test, so
        // the two names must stay the same.
        fit_columns_to_content(page->findChild<QTableWidget*>(EXERGY_TABLE_OBJECT_NAME));
        results_tabs->addTab(page, "Exergy");
    }
}

void ResultsTab::open_diagram(PlotType plot_type) {
    const std::optional<SolveResult>& solve_result = _document->solve_result();
    const Project& project = _document->project();
    // Tested here as well as through the button's enabled state, because this method is public and
    // can be called without the button.
    if (!solve_result || !solve_result->success) {
        QMessageBox::warning(window(), "Diagram unavailable",
                             "Solve the model successfully before opening a diagram.");
        return;
    }
    std::vector<Curve> curves = build_curves(project, *solve_result, plot_type);
    if (curves.empty()) {
        QMessageBox::warning(window(), "Diagram unavailable",
                             "No solved stream path is available for this diagram.");
        return;
    }
    // The curves are moved into the dialog and must not be used afterwards. exec() returns once
    // the dialog is closed, and the dialog is then destroyed with this scope.
    ResultsDialog dialog(window(), std::move(curves), plot_type, *solve_result, project,
                         project.components);
    dialog.exec();
}

void ResultsTab::open_tq_diagram(const std::string& component_id) {
    const std::optional<SolveResult>& solve_result = _document->solve_result();
    if (!solve_result || !solve_result->success) {
        QMessageBox::warning(window(), "Diagram unavailable",
                             "Solve the model successfully before opening a diagram.");
        return;
    }
    // Filled inside the try block and used after it, so that only errors from building the diagram
    // are reported as "unavailable", not those raised while the dialog is open.
    std::optional<TqDiagram> diagram;
    try {
        diagram = build_tq_diagram(_document->project(), *solve_result, component_id);
    } catch (const TqDiagramError& e) {
        QMessageBox::warning(window(), "Diagram unavailable", QString::fromUtf8(e.what()));
        return;
    }
    TqDiagramDialog dialog(window(), *diagram);
    dialog.exec();
}

void ResultsTab::export_results_csv() {
    const std::optional<SolveResult>& solve_result = _document->solve_result();
    const Project& project = _document->project();
    if (!solve_result || !solve_result->success) {
        QMessageBox::warning(window(), "Export unavailable",
                             "Solve the model successfully before exporting results.");
        return;
    }
    // The suggested name comes from the title: a project called "Chiller" offers "Chiller
    // results.csv". Cancelling the dialog returns an empty path, which ends the export without a
    // message.
    const QString path =
        QFileDialog::getSaveFileName(window(), "Export Results", q(project.title) + " results.csv",
                                     "CSV (*.csv);;All Files (*)");
    if (path.isEmpty())
        return;
    // The success message below is sent only once the write has returned; a standard exception
    // becomes an error box instead.
    try {
        _write_results_csv(path.toStdString());
    } catch (const std::exception& e) {
        QMessageBox::critical(window(), "Could not export results", QString::fromUtf8(e.what()));
        return;
    }
    emit status_message("Exported results to " + path, 5000);
}

// Does the writing without any dialog and reports failure by throwing, which export_results_csv
// turns into a message box. The path is UTF-8 text; going through u8string makes the filesystem
// path read it as such and not in the platform's narrow encoding, which matters for non-ASCII
// names on Windows.
void ResultsTab::_write_results_csv(const std::string& path) {
    const std::optional<SolveResult>& solve_result = _document->solve_result();
    const Project& project = _document->project();
    if (!solve_result)
        throw ValueError("Solve the model successfully before exporting results.");
    // A temporary file beside the target, then one rename: a failure part-way
    // leaves any previous export whole.
    save_results_csv(std::filesystem::path(std::u8string(path.begin(), path.end())), project,
                     *solve_result, get_version());
}

}  // namespace orvane::ui
