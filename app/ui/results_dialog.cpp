// The diagram dialog: the plot on the left, the result pages on the right.

#include "ui/results_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "analysis/exergy.h"
#include "ui/exergy_chart.h"
#include "ui/plot_widget.h"
#include "ui/results_view.h"
#include "ui/tq_diagram_dialog.h"

namespace orvane::ui {

// Fills one dialog from a finished solve result, nearly all of it in the constructor. The curves
// go to the plot, one exergy analysis feeds the tables, the summary and the chart button, and each
// exchanger's T-Q diagram is built up front into a list that the menu entries index. Only the
// background lines are computed later, whenever a check box is toggled. The click handlers work on
// copies or on members, so they do not depend on the constructor's arguments still existing.
const QString RESULTS_DIALOG_STYLESHEET = QStringLiteral(
    "QDialog { background: #f4f6f8; }\n"
    "QTabWidget::pane { border: 1px solid #cfd8de; background: white; }\n"
    "QTabBar::tab { padding: 8px 14px; background: #e9eef2; }\n"
    "QTabBar::tab:selected { background: white; font-weight: 600; }\n"
    "QTableWidget { background: white; alternate-background-color: #f6f9fb; "
    "gridline-color: #dfe6ea; }\n"
    "QHeaderView::section { background: #e8f0f5; padding: 6px; border: 0; "
    "border-bottom: 1px solid #c5d1d8; font-weight: 600; }\n"
    "QGroupBox { font-weight: 600; border: 1px solid #d5dde2; border-radius: 5px; "
    "margin-top: 9px; padding-top: 12px; background: white; }\n"
    "QLabel#metric { font-size: 15px; font-weight: 600; color: #123f62; }\n");

ResultsDialog::ResultsDialog(QWidget* parent, std::vector<Curve> curves, PlotType plot_type,
                             const SolveResult& solve_result, const Project& project,
                             const std::list<Component>& components)
    : QDialog(parent) {
    const AxisDefinition axes = axis_definition(plot_type);
    const QString title = QString::fromStdString(project.title + " - " + axes.title);
    setWindowTitle(title);
    resize(1340, 800);

    // The splitter over one line that names the property model (which decides
    // whether the diagram can show a saturation dome at all) and a row with the
    // picture commands of the plot.
    auto* layout = new QVBoxLayout(this);
    // The splitter, like the plot and the tabs below, is created without a parent; adding it to a
    // layout or splitter hands it to Qt's ownership, so nothing here is deleted by hand.
    splitter = new QSplitter(Qt::Horizontal);
    layout->addWidget(splitter, 1);
    property_model = build_property_model_label(solve_result);
    property_model->setStyleSheet("color: #52626c;");
    layout->addWidget(property_model);

    // The curves are moved into the plot, so the parameter must not be read after this line.
    plot = new CleanPlotWidget(std::move(curves), title, QString::fromStdString(axes.xlabel),
                               QString::fromStdString(axes.ylabel), axes.log_x, axes.log_y);
    tabs = new QTabWidget;
    tabs->setMinimumWidth(455);
    // Analysed once so that the state table, the summary, the exergy page and the chart all show
    // the same figures.
    const ExergyAnalysis exergy = analyse_exergy(project, solve_result);
    tabs->addTab(build_state_table(solve_result, &exergy), "States");
    tabs->addTab(build_component_table(solve_result, components), "Components");
    tabs->addTab(build_summary_widget(solve_result, project, &exergy), "Summary");
    tabs->addTab(build_exergy_widget(exergy), "Exergy");

    splitter->addWidget(plot);
    splitter->addWidget(tabs);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    // Starting widths: 860 + 480 = 1340, the dialog's initial width. The stretch factors 3 and 2
    // matter when the window is resized later.
    splitter->setSizes({860, 480});

    const ImageButtons image = make_image_buttons(plot);
    save_image_button = image.save;
    copy_image_button = image.copy;
    QHBoxLayout* image_row = image.row;
    // The row joins the layout here but keeps growing: later widgets are appended to it, so the
    // order of the addWidget calls is the order on screen, with Close last.
    layout->addLayout(image_row);

    // The classic chart's background lines, drawn on demand from the loop's fluid.
    constant_lines_box = new QCheckBox(plot_type == PlotType::Ph ? "Isotherms" : "Isobars");
    quality_lines_box = new QCheckBox("Quality lines");
    image_row->addWidget(constant_lines_box);
    image_row->addWidget(quality_lines_box);
    // Shared by both boxes and reads both states each time, so toggling one leaves the other's
    // lines as they were. The result and project are captured by value because they arrive as
    // references.
    const auto redraw_lines = [this, plot_type, solve_result, project] {
        plot->isolines =
            build_isolines(project, solve_result, plot_type, constant_lines_box->isChecked(),
                           quality_lines_box->isChecked());
        // Assigning the lines does not repaint by itself; this schedules it.
        plot->update();
    };
    connect(constant_lines_box, &QCheckBox::toggled, this, redraw_lines);
    connect(quality_lines_box, &QCheckBox::toggled, this, redraw_lines);

    exergy_chart_button = new QPushButton(EXERGY_CHART_TEXT);
    exergy_chart_button->setEnabled(exergy.available);
    exergy_chart_button->setToolTip(QString::fromStdString(
        exergy.available ? "Where the fuel exergy is destroyed or lost, biggest first"
                         : exergy.reason));
    image_row->addWidget(exergy_chart_button);
    // The analysis is a local of the constructor, so the handler must own a copy.
    connect(exergy_chart_button, &QPushButton::clicked, this,
            [this, exergy, title = QString::fromStdString(project.title)] {
                ExergyChartDialog dialog(this, exergy, title);
                dialog.exec();
            });

    // The exchangers' T-Q diagrams, drawn now from the same result; one that
    // cannot be drawn keeps its entry, disabled, with the reason.
    std::vector<const Component*> exchangers;
    for (const Component& c : project.components)
        if (has_tq_diagram(c.kind))
            exchangers.push_back(&c);
    if (!exchangers.empty()) {
        auto* tq_menu = new QMenu(this);
        // Qt menus hide action tooltips by default; without this the reason on a disabled entry
        // would never appear.
        tq_menu->setToolTipsVisible(true);
        for (const Component* c : exchangers) {
            QAction* entry = tq_menu->addAction(QString::fromStdString(c->name));
            try {
                // If the build throws, nothing has been appended yet, and the handler then adds an
                // empty slot. Each entry thus gets exactly one slot: with three exchangers and the
                // second failing, slots 0 and 2 hold diagrams and slot 1 is empty. Other exception
                // types leave the constructor.
                _tq_diagrams.emplace_back(build_tq_diagram(project, solve_result, c->id));
            } catch (const TqDiagramError& e) {
                _tq_diagrams.emplace_back(std::nullopt);
                entry->setEnabled(false);
                entry->setToolTip(QString::fromUtf8(e.what()));
            }
            // Must come after the append, since size() - 1 is this entry's slot only then. An
            // index is captured because a pointer into the vector could dangle when it grows.
            connect(entry, &QAction::triggered, this, [this, i = _tq_diagrams.size() - 1] {
                // Keeps an empty slot from being dereferenced.
                if (!_tq_diagrams[i])
                    return;
                TqDiagramDialog dialog(this, *_tq_diagrams[i]);
                dialog.exec();
            });
        }
        tq_diagram_button = new QPushButton(TQ_DIAGRAM_TEXT);
        tq_diagram_button->setMenu(tq_menu);
        image_row->addWidget(tq_diagram_button);
    }

    close_button = new QPushButton("Close");
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    image_row->addWidget(close_button);

    // Set on the dialog, the style reaches its child widgets too; the property model label keeps
    // the text colour from its own style sheet.
    setStyleSheet(RESULTS_DIALOG_STYLESHEET);
}

}  // namespace orvane::ui
